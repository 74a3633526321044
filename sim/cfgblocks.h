// The configuration blocks of ports, host groups, LUN maps, host names,
// priority control, NVM subsystems, system settings and servers, as the
// simulated arrays lay them out (payload bytes). The names are the
// simulator's own; the host's request files have theirs.
#pragma once
#include <cstddef>
#include <cstdint>

#include "ssbcodes.h"

namespace sim {

// The action byte of a SET_CLI_PARAM change, payload byte 2 of every
// sub-code's block: the change registers, deletes or sets (changes) what the
// block names. A sub-code that only sets something still checks for it.
namespace cliact {
constexpr size_t Byte = 2;
constexpr int Reg = 1, Del = 2, Set = 3;
}  // namespace cliact

// One entry of the port table (16 bytes).
namespace portent {
constexpr size_t Port = 0, Type = 1, Speed = 2, Alpa = 3, Fabric = 4, Topo = 5, Attr = 6, Ssw = 7;
constexpr size_t Slpr = 8, Rsgid = 10, PhysPlus1 = 12;   // 16 bits each
constexpr size_t Size = 16;
constexpr uint8_t FabricOn = 0x10;
}  // namespace portent

// GET_LUN_PORT (224): sub-code 0 a page of 30 entries, sub-code 1 a port's
// detail with its iSCSI settings and virtual ports.
namespace lunport {
constexpr int SubPage = 0, SubDetail = 1;
constexpr size_t Pages = 0, Total = 20, Entries = 24;   // Total: 32 bits
constexpr size_t PerPage = 30;
constexpr size_t DetailVport = 0;                        // request: virtual port + 1
constexpr size_t DetailEntry = 24, Area = 64, AreaLen = 274, VportFlag = 345, VportBitmap = 346;
constexpr int Vports = 16;
// The detail's FCoE bytes (ENode MAC, VLAN ID, FPMA, VP index, FCF index, VP
// state), Fibre bytes (T, S, link speed, current address) and port mode.
constexpr size_t FcoeEnma = 44, FcoeVlan = 50, FcoeFpma = 52, FcoeVpIndex = 58, FcoeFcfIndex = 59, FcoeVpState = 61;
constexpr size_t FcT = 338, FcS = 339, FcSpeed = 340, FcAddr = 342, PortMode = 380;
}  // namespace lunport

// The iSCSI settings area (block offsets: the area sits at 64).
namespace iscsi {
constexpr size_t Mtu = 64, Vtag = 74, VidOld = 75, VidNew = 77;           // 16-bit: Mtu, VidOld, VidNew
constexpr size_t Ipv4 = 93, Mask = 97, Gw4 = 101;                           // 4 bytes each
constexpr size_t Ipv6 = 121, LlMode = 122, Ll = 123, GaMode = 156, Ga = 157, Gw6 = 192, Ga2 = 228;   // 16 bytes
constexpr size_t TcpPort = 259, Sack = 261, Dack = 262, Window = 263, KeepAlive = 280;                // 16, -, -, -, 32
constexpr size_t Isns = 300, NsFamily = 301, NsAddr = 302, NsPort = 318;
// The MAC address, the states of the IPv6 addresses, the second IPv6
// gateway and the mark that every IPv6 state is invalid.
constexpr size_t Mac = 66, LlState = 139, GaState = 173, Gw6b = 208, GwState = 224, Ga2State = 244, AllInvalid = 279;
// The mode (or family) byte and the 16-byte address after it (LlMode, GaMode, NsFamily).
constexpr size_t PairMode = 0, PairAddr = 1;
}  // namespace iscsi

// SET_LUN_PORT (226).
namespace setport {
constexpr size_t Vport = 0, Op = 1, Entry = 24;
constexpr uint8_t OpAdd = 1, OpModify = 2, OpDelete = 3;
// The bytes of the item-present bits of the virtual-port forms: keep-alive;
// TCP port, ACKs and window; global addresses and IPv6 gateway; IPv6 and
// link-local; IPv4 addresses; MTU and VLAN.
constexpr size_t BitsKa = 11, BitsTcp = 12, BitsGa = 13, BitsV6 = 14, BitsV4 = 15, BitsMisc = 16;
}  // namespace setport

// GET_LUN_GRP_LN (215): form 0 short names, 1 extended, 2 iSCSI names, 3
// every host group; GET_LUN_GRP reads the port's resource group of form 0.
namespace lungrp {
constexpr size_t Form = 1, Answered = 2, PortRsgid = 6, RangeFirst = 6, RangeLast = 8;
constexpr size_t Count2 = 16, Count = 20, Entries = 24;
constexpr int FormShort = 0, FormEx = 1, FormIscsi = 2, FormAll = 3;
constexpr size_t ShortName = 16, LongName = 64;
constexpr size_t ShortPerPage = 30, ExPerPage = 7, AllPerPage = 6;
// The 80-byte entry of form 3 and the 290-byte entry of form 2.
constexpr size_t AllSize = 80, AllRsgid = 0, AllName = 4, AllMode = 68, AllServerFlag = 69, AllServer = 70;
constexpr size_t IscsiSize = 290, IscsiName = 0, IscsiTarget = 64, IscsiAuth = 288, IscsiChap = 289;
constexpr uint8_t ServerBound = 0x80;
constexpr uint16_t NoServer = 0xFFFF;
}  // namespace lungrp

// SET_LUN_GRP (227).
namespace setgrp {
constexpr size_t Hgrp = 2, Op = 22, Name = 24, Iscsi = 88, CreateOnly = 328;
constexpr uint8_t OpDelete = 1, OpCreate = 2, OpModify = 3;
constexpr size_t NameLen = 64, IscsiLen = 223;
}  // namespace setgrp

// GET_LUN_HST (225) and SET_LUN_HST (229).
namespace lunhst {
constexpr size_t Hgrp = 2, HmoAsk = 19;
constexpr size_t Rsgid = 4, Hmo12 = 6, HmoForm = 18, Mode = 19, Hmo32 = 20, Count = 20, Entries = 24;
constexpr size_t PerPage = 60, EntrySize = 8;
constexpr size_t EntLun = 0, EntCmddev = 2, EntAttr = 3, EntCount = 5, EntLdev = 6;
// SET_LUN_HST: function and its fields.
constexpr size_t Func = 6, Ssw = 18, Lun = 24, Cmddev = 26, Nldev = 29, Ldevs = 30, Auth = 102, Ifc = 106,
                 LuName = 102, Nalt = 114, Alt = 115, AltSize = 8, AltPort = 0, AltHgrp = 2, AltLun = 4;
constexpr size_t LuNameLen = 32;
constexpr int FuncDel = 1, FuncReg = 2, FuncSet = 3, FuncHmo = 6, FuncLuName = 7, FuncSsw = 8;
// Functions 4 (expand) and 5 (shrink) of a thin-provisioned LDEV (the first
// of Ldevs): the capacity in blocks, 48 bits, and two echoed values.
constexpr int FuncExpand = 4, FuncShrink = 5;
constexpr size_t Capacity = 8, Echo = 108;
constexpr int MaxLdevs = 36, MaxAlts = 5;
}  // namespace lunhst

// SET_CLI_PARAM sub-code 42 (map at a LUN the array chooses) and 49
// (SCSI reservation release).
namespace autolun {
constexpr int Sub = 42;
constexpr size_t Kind = 4, ReqId = 12, Port = 16, Hgrp = 20, Lun = 24;
}  // namespace autolun
// SET_CLI_PARAM sub-code 47: a thin-provisioned LDEV grows, asynchronously,
// under a request ID (the 64-bit block count).
namespace expldev {
constexpr int Sub = 47;
constexpr size_t ReqId = 12, Ldev = 16, Blocks = 32;
}  // namespace expldev
namespace reserve {
constexpr int Sub = 49;
constexpr size_t Mode = 2, Kind = 4, Port = 16, Hgrp = 18, Lun = 20;
constexpr uint8_t All = 2;
}  // namespace reserve

// SET_CLI_PARAM sub-codes 16 (a port's attribute) and 24 (a port's option:
// T10 PI, iSCSI virtual-port mode, port mode under a request ID).
namespace portset {
constexpr int SubAttr = 16, SubOpt = 24;
constexpr size_t Kind = 4, ReqId = 12, Port = 16, Value = 32, Ivpm = 33, Mode = 40;
constexpr int KindT10 = 1, KindIvpm = 2, KindMode = 3;
constexpr uint8_t AttrAll = 0xF0, On = 1, Off = 2;
}  // namespace portset

// DKC_CACHE (220): the cache partitions, seven 64-byte records a page; and
// SET_CLI_PARAM sub-code 30 (SET_CLPR_INFO) that registers, changes and
// deletes them.
namespace clpr {
constexpr size_t HdrPage = 0;   // parameter header: the page, 16 bits
constexpr size_t Form = 0, Pages = 4, Count = 23, Records = 24, RecSize = 64, PerPage = 7;
constexpr uint8_t FormDcr = 0x80;
// A record (32-bit values): write pending, capacity, side file, used; the
// percentages of use, write pending and side file; the name; the residency
// mark, capacity and its free part.
constexpr size_t RWp = 0, RCap = 4, RSf = 8, RUsed = 18, RUse = 22, RWpPct = 23, RSfPct = 24, RName = 32, NameLen = 16,
                 RDcrMark = 54, RDcr = 56, RDcrFree = 60;
constexpr int Sub = 30;
constexpr size_t ReqId = 12, Number = 16, Name = 20, Size = 40, DcrGiven = 44, SizeGiven = 45, DcrSize = 46;
constexpr int Partitions = 255;   // numbers 0..254: the count travels in one byte
}  // namespace clpr

// GET_LUN_WWN (201): the names of a host group in five forms.
namespace lunwwn {
constexpr size_t Form = 1, Name = 4, Count = 20, Entries = 24;
constexpr int FormWwn = 0, FormWwnName = 1, FormIscsi = 2, FormChapIni = 3, FormChapTar = 4;
constexpr size_t WwnPerPage = 60, WwnNamePerPage = 6;
constexpr size_t WwnNameSize = 80, WwnNameNick = 16, NickLen = 64;
constexpr size_t IscsiName = 2, IscsiNick = 258, IscsiNickLen = 32;
constexpr size_t ChapSide = 2, ChapName = 4, ChapNameLen = 224, ChapKey = 228;
constexpr uint8_t SideTarget = 1, SideInitiator = 2;
}  // namespace lunwwn

// SET_LUN_WWN (228): functions 1..3 WWN, 4..6 iSCSI name, 7..9 CHAP user.
namespace setwwn {
constexpr size_t Hgrp = 2, Func = 6;
constexpr size_t Wwn = 24, Nick = 40, NickLen = 64;
constexpr size_t IscsiName = 26, IscsiLen = 223, IscsiNick = 282, IscsiNickLen = 32;
constexpr size_t ChapSide = 26, ChapUser = 28, ChapUserLen = 224, ChapKey = 252, SecretKey = 253, Secret = 284,
                 SecretLen = 32;
}  // namespace setwwn

// GET_PPC_LOGIN_LN (217) and GET_PPC_CONF_LN (216).
namespace ppclist {
constexpr size_t Mode = 1, Ask = 2, Answered = 3, Count = 20, Entries = 24;
constexpr int FormShort = 0, FormLong = 1, FormIscsi = 2, FormNqn = 3;
constexpr size_t ShortSize = 48, ShortPerPage = 10, LongSize = 144, LongPerPage = 3;
constexpr size_t ShortNick = 16, ShortGroup = 32, LongNick = 16, LongGroup = 80;
constexpr size_t ShortTextLen = 16, LongTextLen = 64;
constexpr size_t IscsiName = 0, IscsiNick = 224, IscsiSize = 352;
constexpr size_t Nqn = 24, NqnLen = 224, NqnState = 376;
}  // namespace ppclist

// The priority-control requests of a port and of an LDEV.
namespace ppc {
constexpr size_t Kind = 3, Sel = 4, SelLong = 30, Flag = 20, Limit = 24, Unit = 28;
constexpr size_t RegNameShort = 4, RegName2Short = 24, RegNameLong = 40, RegName2Long = 104, RegNames = 23;
constexpr size_t ShortLen = 15, LongLen = 64, WwnText = 16;
// Replies: the port's mode, found, prioritized, nothing to show, limit.
constexpr size_t RFound = 1, RFlag = 20, RNothing = 21, RLimit = 24, RUnit = 28;
constexpr size_t RIops = 20, RKbps = 148;
// LDEV requests.
constexpr size_t LIoIscsi = 0, LIoWwn = 4, LIops = 28, LKbps = 32;
constexpr size_t LIscsi = 19, LNames = 23, LWwn = 24, LFlag = 32, LLimit = 33, LUnit = 37;
constexpr size_t LCount = 20, LEntries = 24, LEntrySize = 14, LEntryFlag = 8, LEntryLimit = 9, LEntryUnit = 13,
                 LIscsiBitmap = 472;
}  // namespace ppc

// NVM subsystems: GET_USR_AUTH 244 sub-codes 18 and 20, SET_CLI_PARAM 245
// sub-codes 51..56.
namespace nvm {
constexpr int SubInfo = 18, SubList = 20, SubSet = 51, SubPort = 52, SubNqn = 53, SubPath = 54, SubNamespace = 55,
              SubLoginNqn = 56;
constexpr size_t By = 16, Id = 20, Name = 24, NameLen = 32;
constexpr uint8_t ById = 1, ByName = 2;
constexpr size_t ReqId = 12;
constexpr int CapByte = 2;          // the NVMe capability of a session's user: privilege byte 2, bit 0x02
constexpr uint8_t CapBit = 0x02;
constexpr size_t Sec = 64, T10 = 65, RsgFlag = 60, Rsg = 62, HmdFlag = 68, Hmd = 69, HmoFlag = 71, Hmo = 72,
                 Name2Flag = 119, Name2 = 120;
constexpr size_t PortNo = 56, NsLdev = 56, NsMode = 60, NsId = 62, NsName = 72, NqnAt = 56, NqnLen = 223,
                 Nick = 296, NickLen = 32, PathNs = 56, PathNqn = 72, LoginPort = 16;
constexpr uint8_t NsGiven = 1, NsAuto = 2;
// Reads.
constexpr size_t Selector = 4, NsFilter = 5, Key = 12, FilterNs = 70, FilterNqn = 72, InfoBitmap = 312;
constexpr size_t ListKind = 24, ListPort = 36, ListBitmap = 40, ListIds = 40;
constexpr int SelBase = 0, SelNqn = 1, SelNamespace = 2, SelPath = 3;
constexpr int ListDef = 0, ListByPort = 1, ListUndef = 2, ListAll = 3;
constexpr int Ids = 2048;
// Replies of the information reads.
constexpr size_t RId = 20, RName = 24, RDefined = 56, RSec = 57, RT10 = 58, RRsgid = 60, RHmo = 88, RHmd = 120,
                 RPorts = 152, RNqn = 216, RNqnLen = 224;
constexpr size_t RPageCount = 57, RPageMore = 58, RPageEntries = 72;
constexpr size_t RHostNqn = 72, RHostNick = 296;
constexpr size_t NsSize = 48, NsEntId = 0, NsEntLdev = 2, NsEntBlocks = 4, NsEntBlocksLow = 8, NsEntName = 16,
                 NsPerPage = 9;
constexpr size_t PathSize = 4, PathEntNs = 0, PathEntLdev = 2, PathPerPage = 110;
}  // namespace nvm

// System settings (242/245 sub-code 33), user system options (57), the
// password write (245/45), an LDEV's cache residency (242/60).
namespace sys {
constexpr int SubSystem = 33, SubWrite = 45, SubSom = 57, SubLdevDcr = 60;
constexpr size_t Kind = 4, Description = 24, DescriptionLen = 256;
constexpr int KindDescription = 1, KindPrestaging = 2, KindDcr = 2, KindAclf = 3;
constexpr size_t SomId = 24, SomSwitch = 28, SomBitmap = 40;
constexpr int SomCount = 1024;
constexpr size_t WriteOp = 4, Otp = 16, OtpLen = 8, OtpKey = 24;
constexpr size_t DcrTotal = 33, DcrAvail = 37, DcrExtents = 41, DcrExtAvail = 45, DcrPrestage = 49, DcrProgress = 50;
constexpr size_t Aclf = 16;
constexpr size_t LdKey = 20, LdLdev = 26, LdLast = 16, LdCount = 18, LdEntries = 24, LdEntrySize = 32;
// 32-bit start cylinder, start head, end cylinder, end head.
constexpr size_t LdValid = 0, LdMode = 1, LdEnabled = 2, LdStart = 4, LdStartHead = 8, LdEnd = 12, LdEndHead = 16;
constexpr size_t LdPerPortion = 15;
// The local system information (selector 0): the entry count, serial
// number, time, average power + 1, the ratio columns' state bytes, the
// calculation times' state bytes, the ratio values (64 bits each), the
// calculation times (32 bits each), the model code.
constexpr int KindLSys = 0;
constexpr size_t LsEntries = 0, LsSerial = 16, LsTime = 20, LsPower = 24, LsRatioStates = 33, LsTimeStates = 44,
                 LsRatios = 52, LsTimes = 140, LsModel = 156;
}  // namespace sys

// The page (or entry index) of a CLI-parameter read: parameter header bytes
// 3..4.
namespace cli {
constexpr size_t HdrPage = 3;
}  // namespace cli

// Servers: GET_USR_AUTH sub-codes 8 and 15, SET_CLI_PARAM 96 and 97.
namespace server {
constexpr int SubGet = 8, SubBitmap = 15, SubId = 96, SubInfo = 97;
constexpr size_t InfoKind = 4, InfoForm = 5, ReqId = 12, Id = 16, Name = 16, ByName = 245, NameLen = 229;
constexpr size_t RegName = 248, Port = 248, Hgrp = 250;
constexpr uint8_t FormSet = 8, FormConn = 7;
constexpr size_t GetKind = 4, GetId = 5, GetName = 16, GetIndex = 474;
constexpr int GetById = 0, GetByName = 1, GetByIndex = 2;
constexpr size_t BmKind = 4, BmArg = 24, BmBits = 24;
constexpr size_t RId = 5, RName = 16, RIfType = 245;
// The record's status bits (16), protocol, operating-system type and its
// option bits: 256 in the long form (with its mark), 128 in the short one.
constexpr size_t RLong = 247, ROptLong = 248, ROptLongLen = 32, RSts = 472, RStsLen = 2, RProto = 476, ROs = 477,
                 ROptShort = 478, ROptShortLen = 16;
constexpr int Entries = 255;
}  // namespace server

// The array-family migration (GET_CLI_PARAM and SET_CLI_PARAM sub-code 25):
// the question or the start's form, the source serial number; the start's
// ports (count, then 32-byte records: port, address family, address); the
// state reply.
namespace mig {
constexpr int Sub = 25;
constexpr size_t Selector = 4, Serial = 16, Ports = 20, Records = 24, RecSize = 32, RecPort = 0, RecFamily = 3,
                 RecAddr = 4, AddrLen = 16;
constexpr size_t State = 20, Text = 24, TextLen = 128;
constexpr int QryChk = 0, GetEnable = 1, ChkFinish = 2, ChkRestoreFinish = 3;
constexpr int PortsMax = 8;
}  // namespace mig

// The copy functions' options: the local-copy system options (sub-code 26:
// mode, selector, volume type, switch, the 2048-bit map) and the
// remote-copy options (sub-code 41: the copy type and the setting's bytes;
// a read's page count, watch times, the type's activity setting and maximum,
// the used slots and 8-byte entries of a control-unit page).
namespace copt {
constexpr int SubLocal = 26, SubRemote = 41;
constexpr size_t Selector = 4, Type = 16, On = 17, Map = 20, MapLen = 256;
constexpr size_t Scope = 17, Activity = 18, Cu = 20, Pbw = 22, PbwSim = 23;
constexpr size_t RPages = 0, RPbw = 16, RPbwSim = 17, RType = 16, RUsed = 16, RScope = 20, RMaxCa = 22, REntries = 20,
                 EntSize = 8, EntCu = 0, EntMaxCa = 2;
constexpr int SelBase = 0, SelType = 1, SelCu = 2;
constexpr int SetScope = 1, SetActivity = 2, SetPbw = 3, SetPbwSim = 4;
constexpr size_t CuPerPage = 50;
constexpr uint16_t CuAll = 0xFFFF, CuEmpty = 0xFFFF;
}  // namespace copt

// Last errors (GET_USR_AUTH 244 and SET_USR_AUTH 247, sub-code 3).
namespace lasterr {
constexpr int Sub = 3;
constexpr size_t Kind = 4;                         // request: the selector
constexpr int KindLast = 0, KindMsg = 1, KindById = 3;                 // the reads
constexpr int ClrLast = 0, ClrOne = 1, ClrAll = 2, ClrAllForced = 3;   // the clears
constexpr size_t MsgSsb1 = 12, MsgSsb2 = 14, GetId = 16, ClrId = 12;  // request
constexpr size_t Running = 16, Ssb1 = 18, Ssb2 = 20, Count = 24, HasText = 55, Text = 56, TextLen = 128;
constexpr size_t HasId = 245, Id = 246;            // reply of the plain read
constexpr size_t RiHasId = 251, RiId = 252, RiRunning = 260, RiResult = 262, RiSsb1 = 264, RiSsb2 = 266,
                 RiText = 268;                     // reply of the read by request ID
constexpr uint8_t ResultO = 1, ResultT = 0, ResultNone = 0xFF;   // RiResult: no result, for an unknown ID
constexpr uint16_t NoSession = 0xFFFF;             // the message read names no session
}  // namespace lasterr

// The APN table (GET_CLI_PARAM 242 sub-code 46), and the pseudo WWN of an
// iSCSI name (242 sub-code 23 selector 2).
namespace apn {
constexpr int Sub = 46;
constexpr size_t Pages = 0, Entries = 24, EntrySize = 16, PerPage = 30;
constexpr size_t Use = 0, Ap = 2, Ldev = 4, NoWwn = 6, Wwn = 8;
}  // namespace apn
namespace itarg {
constexpr int Sub = 23;
constexpr size_t Sel = 4, Port = 16, Af = 27, Addr = 28, AddrLen = 16, Wwn = 44, Name = 56, NameLen = 224;
constexpr int SelWwnFromName = 2;
// The other selectors: 0 a target's handle (GET_HDL), 1 the registered
// targets (byte 17: 0 the name page, 1 the CHAP page), 3 the name of a
// pseudo WWN, 4 the initiator CHAP entries, 5 and 6 the pseudo WWN of
// priority control and back; SET_CLI_PARAM 23: action 1 selector 0 a
// target's CHAP by handle, action 2 selector 1 a target deleted, action 3
// selector 2 the port's initiator CHAP.
constexpr int SelHandle = 0, SelList = 1, SelRegIniChap = 2, SelNameFromWwn = 3, SelIniChap = 4, SelPpcWwn = 5, SelNameFromPpcWwn = 6;
constexpr size_t Handle = 12, ListKind = 17, Tcp = 18, PpcChange = 20, NoTcp = 22, Auth = 52, Dir = 53,
                 UserSet = 54, SecretSet = 55, Secret = 280, SecretLen = 32, UserKey = 312, SecretKey = 313,
                 VportFlag = 314, Vport = 315;
constexpr size_t Count = 0, VportOn = 492, VportId = 493;   // name page; CHAP page: Auth, Dir, SecretSet, Name, UserKey
// The initiator page: port 16, TCP 18, serial 20, name 24, CHAP user 248
// (key 472), secret set 473, family 475, address 476, virtual port 492, 493.
constexpr size_t IniTcp = 18, IniSerial = 20, IniName = 24, IniUser = 248, IniUserKey = 472, IniSecret = 473,
                 IniAf = 475, IniAddr = 476, IniNameLen = 223;
}  // namespace itarg

// GET_CLI_PARAM 22 (ISCSI_PING): selector 0 the ping, 1 the discovery of a
// portal's targets, 2 the login test; a start carries handle 0.
namespace iping {
constexpr int Sub = 22;
constexpr int SelPing = 0, SelDiscovery = 1, SelLogin = 2;
constexpr size_t Sel = 4, Handle = 12, Port = 16, NoTcp = 17, Tcp = 18, Af = 23, Addr = 24, AddrLen = 16,
                 VportOn = 40, Vport = 41, Name = 104, NameLen = 223;
constexpr size_t Count = 0, RHandle = 12, State = 56, Sent = 57, Received = 58, Target = 59;   // reply
// One discovered target from reply byte 59.
constexpr size_t TReach = 0, TTcp = 1, TPort = 3, TAf = 4, TAddr = 5, TVportOn = 21, TVport = 22, TName = 45,
                 TNameLen = 223;
constexpr uint8_t NotTaken = 1, Taken = 0, Done = 2, Running = 3, LoginNg = 4;
constexpr uint32_t DiscHandle = 1;
constexpr int PingPackets = 4;
}  // namespace iping


// Snapshots (GET_CLI_PARAM 242 and SET_CLI_PARAM 245 sub-code 5).
namespace snapblk {
constexpr int Sub = 5;
// The read: the LDEV (FF FF none), the continuation, the group name.
constexpr size_t QLdev = 4, QCont = 12, QName = 16, QNameLen = 32;
// Its reply: the pages, the continuation, the count, eight entries from 18,
// the entry limit.
constexpr size_t RPages = 0, RCont = 12, RCount = 16, REntries = 18, RLimit = 498;
constexpr size_t PerPage = 8, EntSize = 60;
// An entry: the group name (or the P-VOL's LDEV), status, side, G flag,
// pool, MU#, partner, split time; the bytes a scenario may set.
constexpr size_t EName = 0, EPvol = 0, EStatus = 32, ESide = 33, EGroup = 36, EPool = 42, EMu = 48, EPartner = 50,
                 ESplit = 52, EFirstByte = 35, ELastByte = 58;
constexpr uint8_t SideSvol = 0x80, GroupCtg = 0x80;
// The change: the operation, the names, the option bytes, the pool, the pairs.
constexpr size_t SOp = 2, SName = 16, SNameLen = 63, SCtg = 80, SCasClone = 83, STree = 84, SGarbage = 85,
                 SPool = 108, SCount = 114, SPairs = 116, SName2 = 378, SName2Len = 64;
constexpr size_t PPvol = 0, PMu = 2, PSvol = 4, PSize = 8, PairsMax = 49;
enum { OpReg = 1, OpDel = 2, OpMap = 3, OpUnmap = 4, OpExchg = 5, OpResync = 6, OpSplit = 7, OpRename = 8,
       OpDefrag = 9 };
constexpr uint8_t CloneOn = 1;
constexpr uint16_t None = 0xFFFF;
}  // namespace snapblk

// Quorum disks (GET_CLI_PARAM 242 and SET_CLI_PARAM 245 sub-code 28).
namespace qrmblk {
constexpr int Sub = 28;
constexpr size_t Selector = 4, ReqId = 12, Id = 16, Timeout = 20, RelocLdev = 24, Ldev = 26, Model = 28, Serial = 32;
enum { SelTimeout = 1, SelReloc = 2 };
constexpr size_t RId = 16, RDefined = 20, RModel = 21, RIds = 22, RSerial = 24, RTimeout = 28, RLdev = 32,
                 RRsgid = 34, RStatus = 48;
constexpr uint16_t None = 0xFFFF;
}  // namespace qrmblk

}  // namespace sim
