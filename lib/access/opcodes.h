// The opcodes of the command blocks, by name: one list for the host's
// requests and the simulator's registry of what it answers. Every other
// file names an opcode by its name here, never by its number.
#pragma once
#include <cstdint>

enum : uint8_t {
    OP_CHECK_SLPR = 15,         // a request of the manager itself: the partition check
    OP_CREATEPAIR = 16, OP_GETCTQMDATA_LK = 17, OP_SUSPPAIR = 18, OP_ERASEPAIR = 19,
    OP_SUSPPAIR_MARKER = 26,    // SUSPPAIR with a marker
    OP_GETSEQDATA = 34,         // 34 + consistency group / 64, up to OP_GETSEQDATA_LAST
    OP_GETSEQDATA_LAST = 37,
    OP_SHOWCU = 48,
    OP_SHOWPAIR = 32, OP_SHOWPAIRP = 33, OP_GETCTQMDATA = 38, OP_SETCTQMORDER = 39,
    OP_GETJNLGINFO = 128, OP_GETPOOLINFO = 129, OP_GETLDEV = 160,
    OP_PPC_PRIORITIZE = 192, OP_PPC_REMOVE = 193, OP_PPC_REGISTER = 194, OP_GET_PPC_PRIORITY = 197,
    OP_GET_LUN_WWN = 201, OP_SETHARDDATA = 203, OP_GETHARDDATA = 204,
    OP_GET_LDEV_PPC_IO = 208, OP_GET_LDEV_PPC_PRIORITY = 209,
    OP_LDEV_PPC_REGISTER = 210, OP_LDEV_PPC_REMOVE = 211, OP_LDEV_MAP = 212, OP_LDEV_MAP_ALL = 213,
    OP_LDEV_LIST = 214, OP_GET_LUN_GRP_LN = 215, OP_GET_PPC_CONF_LN = 216, OP_GET_PPC_LOGIN_LN = 217,
    OP_GET_PPC_IO_EXPORT = 218, OP_LDEV_MAP_ALL_LN = 219, OP_DKC_CACHE = 220,
    OP_LDEV_LIST_EX = 222, OP_GET_LUN_PORT = 224, OP_GET_LUN_HST = 225, OP_SET_LUN_PORT = 226,
    OP_SET_LUN_GRP = 227, OP_SET_LUN_WWN = 228, OP_SET_LUN_HST = 229, OP_MP_BUSY = 231,
    OP_GET_CLI_PARAM = 242, OP_GET_USR_AUTH = 244, OP_SET_CLI_PARAM = 245, OP_SET_USR_AUTH = 247,
    // The parameter commands whose opcode the reply's parameter header
    // echoes as its mark (every other reply marks 0xFF).
    OP_PARAM_MARK_FIRST = 176, OP_PARAM_MARK_LAST = 202,
    // Opcodes no request of the suite sends, that the manager's L_CMD still
    // passes on (by device name 1, 4, 20; by unit 130, 131) and the
    // placement of the virtual serial still knows (175, 178, 180, 200).
    OP_UNSENT_1 = 1, OP_UNSENT_4 = 4, OP_UNSENT_20 = 20, OP_UNSENT_130 = 130, OP_UNSENT_131 = 131,
    OP_UNSENT_175 = 175, OP_UNSENT_178 = 178, OP_UNSENT_180 = 180, OP_UNSENT_200 = 200,
};

// The opcodes whose command blocks expect a reply on the IP command path: the
// write is held and sent with the read that follows; any other is sent at
// once. Most of them no request of the suite sends, and they are known here
// by number only.
inline constexpr uint8_t OP_IP_WTRD[] = {
    OP_SHOWPAIR, OP_SHOWPAIRP, OP_GETSEQDATA, OP_GETSEQDATA + 1, OP_GETSEQDATA + 2, OP_GETSEQDATA_LAST, OP_GETCTQMDATA,
    OP_SHOWCU, 64, 65, 100, 106, 107, 108, 113, OP_GETJNLGINFO, OP_GETPOOLINFO, OP_GETLDEV, 161, 170, 172, 173, 174,
    OP_UNSENT_175, 176, 177, OP_UNSENT_178, 179, OP_UNSENT_180, 181, 182, 183, 184, 185, 187, 195, 196,
    OP_GET_PPC_PRIORITY, 198, 199, OP_UNSENT_200, OP_GET_LUN_WWN, 202, OP_GETHARDDATA, OP_GET_LDEV_PPC_IO,
    OP_GET_LDEV_PPC_PRIORITY, OP_LDEV_MAP, OP_LDEV_MAP_ALL, OP_LDEV_LIST, OP_GET_LUN_GRP_LN, OP_GET_PPC_CONF_LN,
    OP_GET_PPC_LOGIN_LN, OP_GET_PPC_IO_EXPORT, OP_LDEV_MAP_ALL_LN, OP_DKC_CACHE, 221, OP_LDEV_LIST_EX, OP_GET_LUN_PORT,
    OP_GET_LUN_HST, 230, OP_MP_BUSY, 240, 241, OP_GET_CLI_PARAM, 243, OP_GET_USR_AUTH,
};
