// The blocks the simulated arrays answer, field by field, as the array lays
// them out. These names are the simulator's own: the host's decoders have
// theirs, and the two never share a table, so that a wrong offset on either
// side shows as a failing test.
#pragma once
#include <cstddef>
#include <cstdint>

namespace sim {

// The identification block of a command device (512 bytes).
namespace ident {
constexpr size_t Signature = 0;        // 44 characters and a NUL
constexpr size_t Serial = 48;          // 12 EBCDIC digits
constexpr size_t RcLevel = 62, LcLevel = 63;
constexpr size_t MicroVersion = 64;    // 32 bits
constexpr size_t CacheMb = 68;         // 32 bits
constexpr size_t SsidTableSmall = 72;  // 16 SSIDs for 1024 LDEVs of 64 per SSID
constexpr size_t Port = 104, Target = 105, LunLow = 106, LunHigh = 107;
constexpr size_t Alpa = 116, Attribute = 117;
constexpr size_t CmdLba = 118;         // 16 bits: the instance's command block address
constexpr size_t Generation = 121, MixPort = 122;
constexpr size_t LdevsPerSsid = 124, MaxLdev = 126, MaxLun = 130;   // 16 bits each
constexpr size_t MaxKliv = 132, MaxLrep = 133;
constexpr size_t MaxCtg = 134, MaxJnlg = 136, Limit3 = 138, Limit4 = 140;   // 16 bits each
constexpr size_t SlprFlag = 142, SlprMap = 144;   // map: 32 bytes
constexpr size_t Limit2 = 176;
constexpr size_t InstancesUsed = 178, InstancesAttached = 180, InstancesSame = 182;   // each count + 1 as laid out
constexpr size_t DataFormat = 188, IdentByte = 203;
constexpr size_t VseqNum = 208;        // 12 EBCDIC digits
constexpr size_t SysId = 220;          // 12 characters
constexpr size_t SsidTableLarge = 256; // up to 128 SSIDs
}  // namespace ident

// The header of a device block as the host writes it: the address header
// (8 bytes; the 12-byte one adds the host group and port words) or the
// parameter header (sub-code in byte 0).
namespace req_hdr {
constexpr size_t PortLu = 0;     // port (6 bits) and LU bits 8..9; the sub-code in a parameter header
constexpr size_t Target = 1, LuLow = 2, Mu = 3, Flags = 4, Opcode = 5, Ldev = 6;
constexpr size_t HostGroupWord = 8, PortWord = 10;   // 12-byte header
constexpr size_t ReleaseLba = 6;  // a write of the identification block: the address to release
}  // namespace req_hdr

// The header of a reply block: the request's header echoed with these set.
namespace reply_hdr {
constexpr size_t Flags = 4, Opcode = 5, LdevEcho = 6;
}

// The payload of a GETLDEV reply.
namespace getldev {
constexpr size_t LdevCount = 0, Ldev = 2;
constexpr size_t Alpa = 258;
constexpr size_t HostGroup = 266, HostGroupLun = 268;
constexpr size_t SizeHigh = 274, SizeLow = 276;     // 16 + 32 bits
constexpr size_t PortType = 314;
constexpr size_t Capacity1Low = 352, Capacity2Low = 356, Capacity1High = 402, Capacity2High = 406;
constexpr size_t PortLus = 360;
constexpr size_t TpUsage = 362, TpThreshold = 363;   // a thin-provisioned volume's U(%), T(%)
constexpr size_t TpPool = 364;                       // 16 bits: its pool
constexpr size_t TpUsedHigh = 366;                   // used blocks: 48 bits
constexpr uint8_t ExtThin = 3;                       // ExtKind of a thin-provisioned volume
constexpr size_t Partition = 382;
constexpr size_t PartitionByte = 385;  // the volume's partition as a status read takes it
constexpr size_t Snap = 311;           // 1: a volume that may be a snapshot's S-VOL
constexpr size_t ExtKind = 315;        // kind of the external LUN mapped to the volume
constexpr size_t Caps = 478;           // bit 7: I/O preference supported; bit 4: forced I/O mode supported
constexpr size_t ExtIdent = 316;       // 36 bytes: its page 0x83 identifier
constexpr size_t Wwn = 408;            // 8 bytes
constexpr size_t LunWwn = 416;         // 16 bytes
constexpr size_t PortRsgid = 434, HgPortRsgid = 436;   // 16 bits each
constexpr size_t LdevRsgid = 438;      // 16 bits: the volume's resource group
constexpr size_t Al = 448, Aas = 449;  // the LU's ALUA states
constexpr size_t VirtualId = 452;      // 14 bytes, as vident:: lays them out
constexpr size_t MaxCtg = 468;
}  // namespace getldev

// A virtual LDEV identity (14 bytes) in SHOWPAIR and GETLDEV replies.
namespace vident {
constexpr size_t Present = 0;          // non-zero
constexpr size_t Serial = 4;           // 32 bits
constexpr size_t Ldev = 8;             // 16 bits
constexpr size_t Length = 14;
}  // namespace vident

// The payload of a SHOWPAIR reply: a simplex volume's fields, and what a
// volume in a pair adds (feature_pair.cpp).
namespace showpair {
constexpr size_t Status = 0, LdevLow = 2;
constexpr size_t Attr = 1;             // bit 7: the S-VOL
constexpr size_t SvolLdevLow = 3;      // an S-VOL's LDEV low byte
constexpr size_t Serial = 6;           // 12 EBCDIC digits; in a pair the P-VOL's array
constexpr size_t PvolSsid = 18;        // in a pair: SSID of the P-VOL
constexpr size_t SvolSerial = 20;      // in a pair: the S-VOL's array, 12 EBCDIC digits
constexpr size_t SvolSsid = 32;        // in a pair: SSID of the S-VOL
constexpr size_t AuxD = 40;
constexpr size_t WriteMode = 41;       // a pair split with its S-VOL read/write: 0x80 on the P-VOL, 0x40 on the S-VOL
constexpr size_t FenceA = 42;          // bit 7: fence ASYNC; bit 0: journal copy
constexpr size_t CtgShort = 43;
constexpr size_t FenceB = 46;          // bit 6: fence DATA; bit 2: fence STATUS
constexpr size_t MuPlus1 = 51;         // (CopyRate at 50: below, with the copy progress)
constexpr size_t Emulation = 60;       // 12 characters
constexpr size_t Ldev = 92, PairLdev = 94;   // in a pair: the P-VOL's and the S-VOL's LDEV
constexpr size_t PvolAddr = 96, SvolAddr = 100;   // port, target, LUN (low byte first)
constexpr size_t Pdub = 104, TypeFlags = 105;
constexpr size_t Exempt = 106;        // exemptions from the group-wide orders (bit 0 resync, 1 split, 2 delete, 3 swap resync, 4 S-VOL split)
constexpr uint8_t TypeBlocked = 0x01;   // type flags bit 0: an LDEV of the volume is blocked
constexpr size_t Mnec = 108, Scec = 112, Bnec = 116, Cfec = 124;   // 32 bits each
constexpr size_t Stat11 = 120;
constexpr size_t AccessCode = 121, ModeCode = 122;
constexpr size_t GuardFlags = 123;     // the volume's, pair or no pair
constexpr size_t Io = 128;             // three 32-bit values
constexpr size_t AuxC = 160, AuxA = 161;
constexpr size_t PoolId = 162, Aux163 = 163;
constexpr size_t PCode = 210;
// (MwxAttr at 214: below; an active-active pair's journal ID + 1)
constexpr size_t VirtualId = 216;      // 14 bytes (vident::), the volume's, pair or no pair
constexpr size_t PartnerVirtualId = 232;   // 14 bytes: the partner volume's
constexpr size_t RCode = 246, WCode = 247;
constexpr size_t StatusExt = 250, QmCode = 251;
constexpr size_t CtgForm = 252;        // bit 7: the long form at 254..255
constexpr size_t DmCode = 253;
constexpr size_t CtgLong = 254;
constexpr size_t PrCode = 256;
}  // namespace showpair

// Fixed-format sense data (24 bytes).
namespace sense {
constexpr size_t ResponseCode = 0, Key = 2, AdditionalLength = 7, Asc = 12, Ascq = 13;
constexpr size_t Csi1 = 8, Csi2 = 10;          // the command-specific words (the older form of the status words)
constexpr size_t Status1 = 20, Status2 = 22;   // the array's status words
constexpr size_t Length = 24;
}  // namespace sense

// Standard INQUIRY data.
namespace inq {
constexpr size_t DeviceType = 0, Version = 2, ResponseFormat = 3, AdditionalLength = 4, Flags = 7;
constexpr size_t Vendor = 8, Product = 16, Revision = 32, Serial = 36, Ldev = 44, Blank = 48;
constexpr size_t Cluster = 49, PortLetter = 50;
constexpr size_t PairStates = 52;      // 4 bytes: remote copy MU#0, local copy MU#0..2
constexpr size_t RaidGroup = 96, RaidLevel = 98, Ssid = 99, Ctg = 101;   // Ctg: 101..102
constexpr size_t RaidInfo = 96, RaidInfoLen = 7;   // group, level, SSID, the byte after, CTG
constexpr size_t CtgId = 102;          // the consistency group (0xFF none)
constexpr size_t RaidInfoEnd = 104;    // the RAID fields are there when the data reaches this
constexpr size_t PortWwn = 104, NodeWwn = 112;   // the host adapter's WWNs, 8 bytes each
constexpr size_t VolAttr = 120, Guard = 121;
constexpr size_t HostGroup = 122, Family = 128;
constexpr size_t Slpr = 140, Clpr = 141;
constexpr size_t RemoteMu = 144, RemoteMuCount = 8;   // one byte per MU#
constexpr size_t LocalMu = 152, LocalMuBytes = 16;    // MU#0..15, one byte each
constexpr size_t LocalMuPacked = 168, LocalMuPackedEnd = 180;   // MU#16..63, 2 bits each, first MU# high
constexpr size_t Bitmap = 192, BitmapCount = 5;       // 32-bit counters
constexpr size_t Nickname = 212, NicknameLen = 32;
constexpr int LongLength = 250;        // additional length of the extended data
}  // namespace inq

// READ CAPACITY(10) data.
namespace capacity {
constexpr size_t LastLba = 0, BlockLength = 4, Length = 8;
}

// The device identification page (0x83): the vendor identifier (20
// characters), then a binary designator with the port (two bytes) and the
// target address of the path (a length byte, the port's WWN, the LUN and the
// loop address).
namespace page83 {
constexpr size_t DeviceType = 0, PageCode = 1, PageLength = 3;
constexpr size_t CodeSet = 4, IdType = 5, IdLength = 7, Id = 8;
constexpr size_t IdLen = 20;
constexpr size_t Addr = 28, AddrCodeSet = 0, AddrLength = 3, AddrId = 32;   // the second designator
constexpr size_t PortHigh = 32, PortLow = 33;
constexpr size_t TargetLength = 37, TargetLen = 20;
constexpr size_t TargetWwn = 38, TargetLun = 46, TargetAlpa = 56;
constexpr size_t Length = 58;
// The 36-byte identity text of pair and GETLDEV replies built from the page:
// the identifier, blanks, and the port bytes at 24 and 25.
constexpr size_t Ident36Len = 36, Ident36PortHigh = 24, Ident36PortLow = 25;
}  // namespace page83

// The vendor page 0xE2 (asked with CDB byte 3 = 0x02): the real volume's
// serial and LDEV (as standard bytes 36..47) and its volume status (as
// standard bytes 96..103).
namespace pagee2 {
constexpr size_t DeviceType = 0, PageCode = 1, Sub = 2, PageLength = 3;
constexpr uint8_t SubCode = 0x02;
constexpr size_t RealId = 28, RealIdLen = 12, RealSerialLen = 8, RealStatus = 40, RealStatusLen = 8;
constexpr size_t Length = 48;
}  // namespace pagee2

}  // namespace sim

// The journal, pool, sequence and consistency-queue blocks and the pair
// status bytes that feature_jnl.cpp answers.
namespace sim {

// SHOWPAIR reply bytes of the split marker and the copy progress.
namespace showpair {
constexpr size_t CopyRate = 50;        // copy progress in percent
constexpr size_t JnlId = 160;          // the half's journal ID (also the pair's b160 option)
constexpr size_t MwxAttr = 214;        // non-zero: the 16-bit CTG ID at 254..255 counts
constexpr size_t SplitTime = 164;      // 32 bits, 0 = none
constexpr size_t SplitMarker = 168;    // 32 bytes of text, the last one 0
constexpr size_t SplitMarkerLen = 32;
}  // namespace showpair

// The NVMe identifier (NGUID) the arrays give a volume: the serial's leading
// decimal digit in the high nibble of byte 1, the rest of the serial in the
// 20 bits after it, the LDEV at 14..15; bytes 0 and 4..13 the vendor's.
namespace nguid {
constexpr size_t Vendor = 0, Serial = 1, VendorTail = 4, Ldev = 14, Length = 16;
constexpr size_t Condition = 9;        // non-zero (reply byte 81)
constexpr uint32_t RestMax = 0xFFFFF;  // 20 bits
}

// GETLDEV reply byte 440: 1 when the volume has an NVMe identifier (NGUID).
namespace getldev {
constexpr size_t Nvme = 440;
}

// GETJNLGINFO (128) reply: the state of one journal.
namespace jnlinfo {
constexpr size_t Status = 0;           // 0xFF: not reported
constexpr size_t Ap = 3, Ctg = 4, Usage = 7;
constexpr size_t Dow = 8, Pbw = 10;    // 16 bits each
constexpr size_t QMarker = 12;         // 32 bits
constexpr size_t Apw = 16;             // 16 bits
constexpr size_t QCount = 20;          // 32 bits
constexpr size_t DataBlocks = 42;      // 48 bits
constexpr size_t Num = 48;
constexpr size_t Ldev = 52;            // 16 bits
constexpr uint8_t NotReported = 0xFF;
}  // namespace jnlinfo

// GETPOOLINFO (129) reply, format 2: the state of one pool.
namespace poolinfo {
constexpr size_t Status = 0, Kind = 1, Tiered = 2, Mainframe = 3, Warn = 4, High = 6, Usage = 7;
constexpr size_t VcapFlags = 8, Vcap = 10;                             // 16 bits
constexpr size_t TlCap = 14;                                           // 48 bits
constexpr size_t SnapCount = 20;                                       // 32 bits
constexpr size_t AvailableMb = 26;                                     // 48 bits
constexpr size_t Pm = 32, Pm2 = 33, TierMode = 37;
constexpr size_t Snap = 36, Snap2 = 198;   // the snapshot-support bytes; byte 36 also marks the extended data valid
constexpr size_t CapacityMb = 42;                                      // 48 bits
constexpr size_t Bm = 48, Bm2 = 49;
constexpr size_t Num = 50, Ldev = 52;                                  // 16 bits each
constexpr size_t TrCap = 80, Rcnt = 86, DataMapping = 88;              // 48, 16 bits
constexpr size_t CvUsage = 90, CvCap = 92, CvAvail = 100;              // 48 bits each
constexpr size_t Stip = 199, DpSnapCount = 200, SnapUsed = 206;
constexpr size_t FmtValid = 219, FmtCap = 222;
constexpr size_t Name = 472, NameLen = 32;
// The request's parameter header: format 2 arrives as byte 0 = 0, byte 1 = 1,
// format 1 (the tiering data, whose byte 37 is the tier mode) as 0, 0 +1.
constexpr size_t HdrFormatLow = 0, HdrFormatHigh = 1;
// Format 4 (0, 4 +1): the flags (bit 3: answered in format 4), the number of
// pool volume LDEVs and the LDEVs; the plain formats' LDEV list.
constexpr size_t Fmt4Flags = 38, Fmt4Count = 180, Fmt4Ldevs = 182;
constexpr uint8_t Fmt4Bit = 0x08;
constexpr size_t HgCount = 133, HgLdevs = 134;
constexpr size_t Fmt4LdevsMost = (504 - Fmt4Ldevs) / 2, HgLdevsMost = (504 - HgLdevs) / 2;
}  // namespace poolinfo

// GETPOOLINFO formats 1 (0x01, 0 +1: the tiering data of the selector in
// header byte 4) and 3 (1, 1 +1: page n, header byte 3, of the tier records).
namespace tiering {
constexpr size_t Status = 0, Valid = 1, Mode = 2, Dat = 3, Sts = 4, R = 5, Ldev = 8, MonMode = 10, McSet = 12,
                 Mc = 13, Last = 36, RPrefix = 37, Pages = 38, Fmt2 = 39, Count = 182, Entries = 184;
constexpr size_t Entry = 40, EntriesMost = 8;                           // format 1
constexpr size_t Lower = 0, Delta = 4, Tt = 10, Tu = 18, T = 24, P = 25, B = 28;
constexpr size_t Rec = 80, RecsPerPage = 4;                             // format 3
constexpr size_t RLower = 0, RDelta = 4, RT = 24, RP = 25, RB = 28, RTu = 32, RTt = 40;
}  // namespace tiering

// GETJNLGINFO operation code 0x01 (payload byte 1): the option record of the
// journal of the header's LDEV field and the mirror of its MU#.
namespace jnlopt {
constexpr size_t OpCode = 1;
constexpr uint8_t Options = 0x01;
constexpr size_t State = 0, Ctg = 4, Dow = 8, Pbw = 10, Mp = 53, Type = 56, TType = 57, Mode = 58, If = 59,
                 Dm = 68, Cr = 69, T = 70, Cs = 72, Ldev = 74, RcmdKind = 77, Rcmd = 78;
}  // namespace jnlopt

// SET_CLI_PARAM 8 (SET_JNLINFO): register, delete, change a journal.
namespace jnlset {
constexpr int Sub = 8;
constexpr size_t Selector = 4, Jid = 16, Mp = 34, TTypeGiven = 36, TType = 37, CacheMode = 38, DowOn = 39, Dow = 40,
                 PbwOn = 50, Pbw = 54, Count = 70, Slots = 72, Slot = 4, SlotLdev = 2, SlotsMost = 64;
}  // namespace jnlset

// SET_CLI_PARAM 7 (SET_POOLINFO) and 37 (SET_POOLBYPGINFO), GET_CLI_PARAM 37
// (POOLBYPG): pools by their volumes and by their groups.
namespace poolset {
constexpr int Sub = 7;
constexpr size_t Selector = 4, Pool = 16, Kind = 33, Count = 112, Slots = 116, Slot = 4, SlotLdev = 2,
                 SlotsMost = 64, Name = 372, NameLen = 32;
}  // namespace poolset
namespace poolpg {
constexpr int Sub = 37;
constexpr size_t Pool = 16, Kind = 18, Name = 40, NameLen = 32, Bitmap = 120, Ext = 343, ExtGno = 344,
                 ExtSgno = 346, SubGroups = 32;
// The read: the continuation (request and reply), the page count (reply 0..1,
// the pages after the first), this page's records, more to come.
constexpr size_t Cont = 12, Pages = 0, Count = 23, More = 24, Recs = 32, Rec = 50, PerPage = 8;
constexpr size_t RKind = 0, RGno = 2, RSgno = 4, RLevel = 6, RType = 7, RV = 8, RE = 9, RTno = 10, RAvail = 12,
                 RTotal = 20, RAuto = 36;
}  // namespace poolpg

// GETSEQDATA (34..37) reply: the sequence data of the 64 consistency groups
// of one chunk (opcode - 34), 404 bytes.
namespace seqdata {
constexpr size_t Ctg = 0;              // the volume's group
constexpr size_t QValid = 1, QMarker = 3;   // its status (1: carries sequences), its 32-bit Q-Marker
constexpr size_t Entries = 7, EntrySize = 6, EntryCount = 64;   // per group: status, kind, 32-bit marker
constexpr size_t EntryValid = 0, EntryKind = 1, EntryMarker = 2;
constexpr size_t Ifc = 398;            // 0x80 values present, 0x40 off
constexpr size_t OtPerSec = 399;       // 16 bits
constexpr size_t CtMin = 401, RtMin = 402, SfPercent = 403;
constexpr size_t Length = 404;
}  // namespace seqdata

// GETCTQMDATA (38) reply: the consistency-queue record of a volume's group,
// and the order area of SETCTQMORDER (39).
namespace ctqm {
constexpr size_t Ctg = 0, Status = 1, Inc = 2;
constexpr size_t Latest = 3, Committed = 7;           // 32 bits each
constexpr size_t Commission = 11;
constexpr size_t SStatus = 392;                       // the status seen from the S-VOL side
constexpr size_t Received = 394, Destaged = 398;      // 32 bits each
constexpr size_t SCommission = 402;
constexpr size_t StatA = 404, Lock = 405;
constexpr size_t ReqLock = 4;                         // request byte: 1 asks for the queue's lock
constexpr size_t OrderCode = 1, OrderQualifier = 4, OrderValue = 5;   // SETCTQMORDER
}  // namespace ctqm

// The session words (incarnation, handle; 16 bits each) of the request
// families that carry them: the parameter header, LDEV_MAP_ALL_LN, the LUN
// read of a host group (GETLDEV) and the port-class requests (payload).
namespace session {
constexpr size_t HdrInc = 1, HdrHandle = 6;
constexpr size_t MapAllLnInc = 8, MapAllLnHandle = 10;
constexpr size_t GetldevInc = 4, GetldevHandle = 6;
constexpr size_t PortClassInc = 472, PortClassHandle = 474;
// GET_CLI_PARAM 4 (resource groups): 1 in this request byte asks the detail
// form, which a manager reads at its start without a session.
constexpr size_t RsgrpForm = 2;
}  // namespace session

// GET_USR_AUTH sub-code 2 (resource locks) and 16 (request IDs).
namespace rsrclock {
constexpr size_t Group = 16;        // request, 16 bits (not in modes 4 and 5)
constexpr size_t Seconds = 20;      // request, 32 bits: 0 never expires
constexpr size_t Holder = 16;       // reply, 16 bits
constexpr size_t Held = 18;         // reply, 16 bits: the locks there are
constexpr size_t State = 20;        // reply: 0 released, 1 held, 2 not held
}  // namespace rsrclock
namespace reqid {
constexpr size_t Granted = 18;      // 16 bits
constexpr size_t Id = 20;           // 32 bits
constexpr size_t Carried = 12;      // SET_CLI_PARAM: the request ID a change carries, 32 bits
}  // namespace reqid

// LDEV_MAP (212) reply as the LDEV map reads extend it; the request's flag
// word at ReqFlags asks for the NGUID with 0x4000.
namespace ldevmap {
constexpr size_t ReqFlags = 16;
// The LDEV's status text, 18 characters: its state ("DEFINING", ...), its
// emulation, or "NOT DEFINED" for an LDEV the array does not have.
constexpr size_t StatusText = 6, StatusLen = 18;
constexpr size_t Blocks = 24;       // 32 bits
constexpr size_t AttrBits = 32;     // 0x40: the volume has an NGUID
constexpr size_t NguidForm = 64;    // 1
constexpr size_t Nguid = 72;        // 16 bytes
constexpr size_t NguidMark = 81;    // non-zero
constexpr size_t PathCount = 374;   // 16 bits
constexpr size_t Rsgid = 456;       // 16 bits
constexpr size_t Defined = 469;     // 1
constexpr size_t NguidKind = 470;   // 2
}  // namespace ldevmap

// LDEV_MAP_ALL_LN (219) reply: the LUN paths of an LDEV, 15 to a page.
namespace maplnpage {
constexpr size_t Pages = 0, Count = 6;   // 16 bits each
constexpr size_t Entries = 8, EntrySize = 32, PerPage = 15;
constexpr size_t EntryPort = 0, EntryAlpa = 1, EntryHostGroup = 2, EntryHostGroupName = 4, HostGroupNameLen = 16;
constexpr size_t EntryLun = 20;          // 16 bits
}  // namespace maplnpage

// The MU# and journal words of a copy group's LDEV-group record (16 bits
// each; 0xFFFF none; 0xFE in the MU#'s first byte: the MU# of a journal).
namespace grp_mu {
constexpr size_t Mu = 0, Jnl = 2;
}

// Port byte, target ID and LUN (little-endian) of a volume's address.
namespace addr4 {
constexpr size_t Port = 0, Target = 1, Lun = 2;
}

// The first bytes of a DTLS record: content type (20..25; 22 a handshake),
// the version's first byte (0xFE), the epoch, and in a handshake record the
// handshake type (1 a ClientHello).
namespace dtls_rec {
constexpr size_t ContentType = 0, VersionMajor = 1, Epoch = 3, HandshakeType = 13;
constexpr size_t HeaderLen = 13;
}

// A CDB as the simulated devices read it: READ/WRITE(10) and INQUIRY, and
// the IP command devices' unit byte and marks of READ/WRITE(10).
// The WWN of an array port as the identification page gives it: 0x50, 0,
// the array's serial (32 bits), 0, the port number.
namespace port_wwn {
constexpr size_t Naa = 0, Serial = 2, Port = 7, Length = 8;
constexpr uint8_t NaaMark = 0x50;
}

namespace cdb {
constexpr size_t Opcode = 0;
constexpr size_t Unit = 1;              // an IP command device's unit; INQUIRY: EVPD in bit 0
constexpr size_t Lba = 2;               // READ/WRITE(10), 32 bits; INQUIRY: the page at 2
constexpr size_t Alloc = 3;             // INQUIRY, 16 bits
constexpr size_t Group = 6, Control = 9;
constexpr size_t Blocks = 7;            // READ/WRITE(10), 16 bits
constexpr uint8_t Inquiry = 0x12, Read10 = 0x28, Write10 = 0x2A;
}  // namespace cdb

}  // namespace sim

// The pair orders (feature_pairops.cpp), the CTG fields of a GETLDEV reply
// and the guard block (feature_guard.cpp).
namespace sim {

// CREATEPAIR (16).
namespace createpair {
constexpr uint8_t Function = 0x62;
constexpr size_t Func = 0;
constexpr size_t KindFence = 1;        // kind (0 no copy, 1 copy, 3 resync or swap) + 4 x fence
constexpr size_t LdevLow = 2, PartnerLdevLow = 3, LdevHigh = 40;
constexpr size_t Serial = 4, PartnerSerial = 18;        // 12 EBCDIC digits each
constexpr size_t JnlMode = 33;         // 0x40 asynchronous, 0x44 with journal IDs
constexpr size_t Ctg = 41;
constexpr size_t Scope = 42;           // bit 2: swap; bit 6: this volume alone, else its consistency group
constexpr size_t Addr = 48, PartnerAddr = 52;           // port, target, LUN (low byte first)
constexpr size_t NoCopySuspend = 61;   // 0x10: suspend once created
constexpr size_t Ctg16 = 86, CtgMode = 89;              // mode 0xC0: the 16-bit ID counts
constexpr size_t PvolJnl = 99, SvolJnl = 100, PvolJnlPlus1 = 107;
constexpr uint8_t KindNoCopy = 0, KindCopy = 1, KindResync = 3;
constexpr uint8_t ScopeOne = 0x40;     // byte 42: the order's volume alone, not its consistency group
constexpr uint8_t ScopeSwap = 0x04, JnlAsync = 0x40, JnlIds = 0x44, CtgMember = 0x80, Ctg16Mode = 0xC0;
constexpr uint8_t Suspend = 0x10;
}  // namespace createpair

// SUSPPAIR (18 and 26).
namespace susppair {
constexpr uint8_t Function = 0x63;
constexpr size_t Func = 0, Kind = 1;   // kind 1: PSUE, 2: PSUS
// The volumes of a split that creates its pair split (the pair does not exist yet).
constexpr size_t LdevLow = 2, PartnerLdevLow = 3, Serial = 4, PartnerSerial = 18, LdevHigh = 40, PartnerAddr = 48;
constexpr size_t Mode = 41;            // 0x80: S-VOL read/write, 0x40: the P-VOL into PSUE
constexpr size_t Scope = 42;           // low bits 2: S-VOL takes over (SSWS), 3: back
constexpr size_t IoModeSvol = 43, IoMode = 54;
constexpr size_t MarkerMode = 100, Marker = 102, MarkerLen = 32;
constexpr uint8_t KindError = 1, KindSplit = 2, ScopeTakeover = 2, ScopeBack = 3;
constexpr uint8_t ModePsue = 0x40, ModeSvolRw = 0x80;
constexpr uint8_t ScopeGroup = 0x80;   // the order acts on the volume's whole consistency group or journal
}  // namespace susppair

// ERASEPAIR (19).
namespace erasepair {
constexpr uint8_t Function = 0x64;
constexpr size_t Func = 0, Kind = 1;   // 0: both volumes simplex, 0x40: the S-VOL
constexpr size_t Force = 74;
constexpr size_t Scope = 32;
constexpr uint8_t KindSvol = 0x40;
constexpr uint8_t ScopeGroup = 0x40;   // the order acts on the volume's whole consistency group or journal
}  // namespace erasepair

// The session words of the pair orders and SETHARDDATA (payload 468..471).
namespace pairsession {
constexpr size_t Words = 468;
constexpr size_t Inc = Words, Handle = Words + 2;   // 16 bits each
}

// The CTG fields of a GETLDEV reply (header flag 0x02 asks for a free ID).
namespace ctgid {
constexpr size_t RcFound = 259, RcFree = 260, RcMax = 261;
constexpr size_t LcFound = 270, LcFree = 271, LcMax = 272;
constexpr size_t Flags = 273;          // bit 7: bitmaps
constexpr size_t Bitmap = 280;         // IDs 0..255, 32 bytes
constexpr size_t JnlMax = 313;
constexpr size_t ExtBitmap = 4;        // ID n (256 and more) at byte 4 + n / 8
constexpr uint8_t HasBitmap = 0x80, AskFree = 0x02, NoneFree = 0xFF;
}  // namespace ctgid

// GETHARDDATA (204) reply and SETHARDDATA (203) parameters.
namespace guard {
constexpr size_t Bsc = 0, StartLba = 2, EndLbaLow = 8, BlockSize = 12, EndLbaHigh = 14, Mr = 16, Sr = 24, Br = 32;
constexpr size_t Bnm = 38, Cfec = 40, Mnec = 44, Scec = 48, Bnec = 52;
constexpr size_t GuardSet = 60, Flags = 61, RetainedFlags = 62, RetentionLeft = 64, Em = 68, Serial = 69;
constexpr uint8_t BscEnabled = 0xC0;   // Bsc bits of a block check
}  // namespace guard

}  // namespace sim
