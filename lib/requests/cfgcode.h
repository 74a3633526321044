// The command codes of arrcfg. A command is an action (-a), an object (-o)
// and a variant that the command's rule chooses from its parameters; its
// code is action x 4096 + object x 16 + variant. Every code that the rules,
// the dispatcher's table, the handlers and the request functions tell apart
// is named here once, CFG_CC_<action>_<object>[_<variant>], so that a search
// for a name finds every user of that command.
#pragma once
#include <cstdint>

// Actions of -a (ppcfgreq_t::action).
enum : int32_t {
    CFG_A_REG = 1, CFG_A_DEL = 2, CFG_A_QRY = 3, CFG_A_SET = 4, CFG_A_EXT = 5, CFG_A_SHK = 6, CFG_A_SYN = 7,
    CFG_A_LOCK = 8, CFG_A_UNLOCK = 9, CFG_A_WRITE = 10, CFG_A_CONN = 11, CFG_A_DISC = 12, CFG_A_MON = 13,
    CFG_A_RELOC = 14, CFG_A_MAP = 15, CFG_A_UNMAP = 16,
};

// Objects of -o (ppcfgreq_t::object).
enum : int32_t {
    CFG_O_PORT = 1, CFG_O_LUN = 2, CFG_O_JNL = 3, CFG_O_JNLT = 4, CFG_O_POOL = 5, CFG_O_HGRP = 6, CFG_O_LDEV = 7,
    CFG_O_WWN = 8, CFG_O_POOLA = 9, CFG_O_COPYGRP = 10, CFG_O_LDEVGRP = 11, CFG_O_RSGRP = 12, CFG_O_RGRP = 13,
    CFG_O_EGRP = 14, CFG_O_PATH = 15, CFG_O_RCU = 16, CFG_O_SSID = 17, CFG_O_POOLS = 18, CFG_O_SSB = 19,
    CFG_O_CLPR = 20, CFG_O_SNAP = 21, CFG_O_PPC = 22, CFG_O_STAT = 23, CFG_O_ETAR = 24, CFG_O_RTAR = 25,
    CFG_O_WB2PZ = 26, CFG_O_LCPOP = 28, CFG_O_RCPOP = 29, CFG_O_SYSOP = 30, CFG_O_QRM = 31, CFG_O_DRIVE = 32,
    CFG_O_DB = 33, CFG_O_SYS = 34, CFG_O_CONF = 35, CFG_O_SERVER = 36, CFG_O_APN = 38, CFG_O_QOS_GRP = 39,
    CFG_O_USER_SYSTEM_OPT = 40, CFG_O_NVM_SUBSYSTEM = 41, CFG_O_NVM_SUBSYSTEM_PORT = 42, CFG_O_HOST_NQN = 43,
    CFG_O_NAMESPACE_PATH = 44, CFG_O_NAMESPACE = 45,
};

// A command code (ppcfgreq_t::cmd_code). 0 is no command.
enum cfg_code_t : int32_t;

// The code of an action, an object and a variant, and its parts.
constexpr cfg_code_t cfg_code(int32_t action, int32_t object, int32_t variant = 0) {
    return cfg_code_t(action * 4096 + object * 16 + variant);
}
constexpr int32_t cfg_code_action(int32_t code) { return code / 4096; }
constexpr int32_t cfg_code_object(int32_t code) { return (code / 16) & 0xFF; }
constexpr int32_t cfg_code_variant(int32_t code) { return code & 0xF; }
// The code with its variant 0.
constexpr cfg_code_t cfg_code_base(int32_t code) { return cfg_code_t(code & ~0xF); }

// The codes, by object; variant 0 is the code of the command as given,
// before its rule.
enum cfg_code_t : int32_t {
    // port
    CFG_CC_QRY_PORT = cfg_code(CFG_A_QRY, CFG_O_PORT),   // without -pport: every port
    CFG_CC_QRY_PORT_LOGIN = cfg_code(CFG_A_QRY, CFG_O_PORT, 1),   // -pport: its logins
    CFG_CC_QRY_PORT_OPT = cfg_code(CFG_A_QRY, CFG_O_PORT, 2),   // -pport -pkey opt
    CFG_CC_QRY_PORT_DETAIL = cfg_code(CFG_A_QRY, CFG_O_PORT, 3),   // -pkey detail
    CFG_CC_QRY_PORT_LOGIN_HOST_NQN = cfg_code(CFG_A_QRY, CFG_O_PORT, 4),   // -pport -pkey login_host_nqn
    CFG_CC_SET_PORT = cfg_code(CFG_A_SET, CFG_O_PORT),
    CFG_CC_SET_PORT_ATTR = cfg_code(CFG_A_SET, CFG_O_PORT, 1),   // -pattr
    CFG_CC_SET_PORT_ISCSI = cfg_code(CFG_A_SET, CFG_O_PORT, 2),   // the iSCSI parameters of the port
    CFG_CC_SET_PORT_ISNS = cfg_code(CFG_A_SET, CFG_O_PORT, 3),   // the iSCSI name server
    CFG_CC_SET_PORT_IFC = cfg_code(CFG_A_SET, CFG_O_PORT, 4),   // -pifc
    CFG_CC_SET_PORT_IVPM = cfg_code(CFG_A_SET, CFG_O_PORT, 5),   // -ptcpo ivpm: the virtual port mode
    CFG_CC_SET_PORT_ADD_VPORT = cfg_code(CFG_A_SET, CFG_O_PORT, 6),   // -ptcpv aivp
    CFG_CC_SET_PORT_MOD_VPORT = cfg_code(CFG_A_SET, CFG_O_PORT, 7),   // -ptcpv mivp
    CFG_CC_SET_PORT_DEL_VPORT = cfg_code(CFG_A_SET, CFG_O_PORT, 8),   // -ptcpv divp
    CFG_CC_SET_PORT_MODE = cfg_code(CFG_A_SET, CFG_O_PORT, 9),   // -pport_mode
    CFG_CC_SET_PORT_DELETE_LOGIN_HOST_NQN = cfg_code(CFG_A_SET, CFG_O_PORT, 10),   // -pdelete_login_host_nqn
    // lun
    CFG_CC_REG_LUN = cfg_code(CFG_A_REG, CFG_O_LUN),
    CFG_CC_DEL_LUN = cfg_code(CFG_A_DEL, CFG_O_LUN),
    CFG_CC_QRY_LUN = cfg_code(CFG_A_QRY, CFG_O_LUN),
    CFG_CC_QRY_LUN_OPT = cfg_code(CFG_A_QRY, CFG_O_LUN, 1),   // -pkey opt
    CFG_CC_SET_LUN = cfg_code(CFG_A_SET, CFG_O_LUN),   // the host mode (set hgrp)
    CFG_CC_SET_LUN_HMO = cfg_code(CFG_A_SET, CFG_O_LUN, 1),   // the host mode options (set hgrp -pbit)
    CFG_CC_SET_LUN_NAME = cfg_code(CFG_A_SET, CFG_O_LUN, 2),   // -pname: the LU name
    CFG_CC_SET_LUN_SSW = cfg_code(CFG_A_SET, CFG_O_LUN, 3),   // -plun all -pssw
    CFG_CC_SET_LUN_RELEASE = cfg_code(CFG_A_SET, CFG_O_LUN, 4),   // -preservation release
    // jnl
    CFG_CC_REG_JNL = cfg_code(CFG_A_REG, CFG_O_JNL),
    CFG_CC_DEL_JNL = cfg_code(CFG_A_DEL, CFG_O_JNL),
    CFG_CC_DEL_JNL_VOLUMES = cfg_code(CFG_A_DEL, CFG_O_JNL, 1),   // -pldev: journal volumes leave the journal
    CFG_CC_QRY_JNL = cfg_code(CFG_A_QRY, CFG_O_JNL),
    CFG_CC_QRY_JNL_OPT = cfg_code(CFG_A_QRY, CFG_O_JNL, 1),   // -pkey opt
    CFG_CC_SET_JNL = cfg_code(CFG_A_SET, CFG_O_JNL),
    // jnlt
    CFG_CC_QRY_JNLT = cfg_code(CFG_A_QRY, CFG_O_JNLT),
    // pool
    CFG_CC_REG_POOL = cfg_code(CFG_A_REG, CFG_O_POOL),
    CFG_CC_REG_POOL_RENAME = cfg_code(CFG_A_REG, CFG_O_POOL, 1),   // -ppid with -pname and no source: the pool renamed
    CFG_CC_DEL_POOL = cfg_code(CFG_A_DEL, CFG_O_POOL),
    CFG_CC_DEL_POOL_VOLUMES = cfg_code(CFG_A_DEL, CFG_O_POOL, 1),   // -pldev: pool volumes leave the pool
    CFG_CC_QRY_POOL = cfg_code(CFG_A_QRY, CFG_O_POOL),
    CFG_CC_QRY_POOL_OPT = cfg_code(CFG_A_QRY, CFG_O_POOL, 1),   // -pkey opt (also of qry pools)
    CFG_CC_QRY_POOL_PORT = cfg_code(CFG_A_QRY, CFG_O_POOL, 2),   // -pkey port
    CFG_CC_QRY_POOL_HGRP = cfg_code(CFG_A_QRY, CFG_O_POOL, 3),   // -pkey hgrp
    CFG_CC_QRY_POOL_PWSV = cfg_code(CFG_A_QRY, CFG_O_POOL, 4),   // -pkey pwsv
    CFG_CC_QRY_POOL_BASIC = cfg_code(CFG_A_QRY, CFG_O_POOL, 5),   // -pkey basic, basic2
    CFG_CC_QRY_POOL_SAVING2 = cfg_code(CFG_A_QRY, CFG_O_POOL, 6),   // -pkey saving2
    CFG_CC_QRY_POOL_EFFICIENCY = cfg_code(CFG_A_QRY, CFG_O_POOL, 7),   // -pkey efficiency
    CFG_CC_QRY_POOL_RESOURCE = cfg_code(CFG_A_QRY, CFG_O_POOL, 8),   // -pkey resource
    CFG_CC_QRY_POOL_TOTAL_SAVING = cfg_code(CFG_A_QRY, CFG_O_POOL, 9),   // -pkey total_saving
    CFG_CC_QRY_POOL_SOFTWARE_SAVING = cfg_code(CFG_A_QRY, CFG_O_POOL, 10),   // -pkey software_saving
    CFG_CC_SET_POOL = cfg_code(CFG_A_SET, CFG_O_POOL),
    CFG_CC_MON_POOL = cfg_code(CFG_A_MON, CFG_O_POOL),
    CFG_CC_RELOC_POOL = cfg_code(CFG_A_RELOC, CFG_O_POOL),
    // hgrp
    CFG_CC_REG_HGRP = cfg_code(CFG_A_REG, CFG_O_HGRP),
    CFG_CC_DEL_HGRP = cfg_code(CFG_A_DEL, CFG_O_HGRP),
    CFG_CC_QRY_HGRP = cfg_code(CFG_A_QRY, CFG_O_HGRP),   // -pport: the host groups of the port
    CFG_CC_QRY_HGRP_HGRP = cfg_code(CFG_A_QRY, CFG_O_HGRP, 1),   // -pport -pkey hgrp
    CFG_CC_QRY_HGRP_ALL = cfg_code(CFG_A_QRY, CFG_O_HGRP, 2),   // -pifc without -pport: the host groups of every port
    CFG_CC_QRY_HGRP_ALL_HGRP = cfg_code(CFG_A_QRY, CFG_O_HGRP, 3),   // -pifc -pkey hgrp
    CFG_CC_QRY_HGRP_SERVER = cfg_code(CFG_A_QRY, CFG_O_HGRP, 4),   // -pport -pkey server
    CFG_CC_QRY_HGRP_ALL_SERVER = cfg_code(CFG_A_QRY, CFG_O_HGRP, 5),   // -pifc -pkey server
    CFG_CC_QRY_HGRP_DETAIL = cfg_code(CFG_A_QRY, CFG_O_HGRP, 6),   // -pport -pkey detail
    CFG_CC_SET_HGRP = cfg_code(CFG_A_SET, CFG_O_HGRP),
    // ldev
    CFG_CC_REG_LDEV = cfg_code(CFG_A_REG, CFG_O_LDEV),
    CFG_CC_REG_LDEV_ALU = cfg_code(CFG_A_REG, CFG_O_LDEV, 1),   // -palu: an ALU LDEV
    CFG_CC_REG_LDEV_SLU = cfg_code(CFG_A_REG, CFG_O_LDEV, 2),   // -pslu: an SLU LDEV
    CFG_CC_DEL_LDEV = cfg_code(CFG_A_DEL, CFG_O_LDEV),
    CFG_CC_DEL_LDEV_ASYNC = cfg_code(CFG_A_DEL, CFG_O_LDEV, 1),   // -pope initialize_capacity_saving
    CFG_CC_DEL_LDEV_ALUSLU = cfg_code(CFG_A_DEL, CFG_O_LDEV, 2),   // -pallow_delete_aluslu
    CFG_CC_DEL_LDEV_ALUSLU_REQID = cfg_code(CFG_A_DEL, CFG_O_LDEV, 3),   // -prequest_id without -pallow_delete_aluslu
    CFG_CC_QRY_LDEV = cfg_code(CFG_A_QRY, CFG_O_LDEV),
    CFG_CC_SET_LDEV = cfg_code(CFG_A_SET, CFG_O_LDEV),
    CFG_CC_EXT_LDEV = cfg_code(CFG_A_EXT, CFG_O_LDEV),
    CFG_CC_WRITE_LDEV = cfg_code(CFG_A_WRITE, CFG_O_LDEV),
    // wwn
    CFG_CC_REG_WWN = cfg_code(CFG_A_REG, CFG_O_WWN),
    CFG_CC_REG_WWN_ISCSI = cfg_code(CFG_A_REG, CFG_O_WWN, 1),   // -piqn
    CFG_CC_REG_WWN_CHAP = cfg_code(CFG_A_REG, CFG_O_WWN, 2),   // -pchap
    CFG_CC_DEL_WWN = cfg_code(CFG_A_DEL, CFG_O_WWN),
    CFG_CC_DEL_WWN_ISCSI = cfg_code(CFG_A_DEL, CFG_O_WWN, 1),   // -piqn
    CFG_CC_DEL_WWN_CHAP = cfg_code(CFG_A_DEL, CFG_O_WWN, 2),   // -pchap
    CFG_CC_QRY_WWN = cfg_code(CFG_A_QRY, CFG_O_WWN),
    CFG_CC_QRY_WWN_NICK = cfg_code(CFG_A_QRY, CFG_O_WWN, 1),   // the list with nicknames
    CFG_CC_QRY_WWN_OPT = cfg_code(CFG_A_QRY, CFG_O_WWN, 2),   // -pkey opt
    CFG_CC_SET_WWN = cfg_code(CFG_A_SET, CFG_O_WWN),   // -pwwn
    CFG_CC_SET_WWN_NICK = cfg_code(CFG_A_SET, CFG_O_WWN, 1),   // -pwwn -pname
    CFG_CC_SET_WWN_ISCSI = cfg_code(CFG_A_SET, CFG_O_WWN, 2),   // -piqn
    CFG_CC_SET_WWN_ISCSI_NICK = cfg_code(CFG_A_SET, CFG_O_WWN, 3),   // -piqn -pname
    CFG_CC_SET_WWN_CHAP = cfg_code(CFG_A_SET, CFG_O_WWN, 4),   // -pchap
    CFG_CC_SET_WWN_CHAP_SECRET = cfg_code(CFG_A_SET, CFG_O_WWN, 5),   // -pchap -pname: the CHAP secret
    CFG_CC_CONN_WWN = cfg_code(CFG_A_CONN, CFG_O_WWN),
    // poola
    CFG_CC_REG_POOLA = cfg_code(CFG_A_REG, CFG_O_POOLA),
    CFG_CC_QRY_POOLA = cfg_code(CFG_A_QRY, CFG_O_POOLA),
    CFG_CC_QRY_POOLA_OPT = cfg_code(CFG_A_QRY, CFG_O_POOLA, 1),   // -pkey opt
    CFG_CC_QRY_POOLA_PORT = cfg_code(CFG_A_QRY, CFG_O_POOLA, 2),   // -pkey port
    CFG_CC_QRY_POOLA_HGRP = cfg_code(CFG_A_QRY, CFG_O_POOLA, 3),   // -pkey hgrp
    CFG_CC_QRY_POOLA_PWSV = cfg_code(CFG_A_QRY, CFG_O_POOLA, 4),   // -pkey pwsv
    // copygrp
    CFG_CC_REG_COPYGRP = cfg_code(CFG_A_REG, CFG_O_COPYGRP),
    CFG_CC_DEL_COPYGRP = cfg_code(CFG_A_DEL, CFG_O_COPYGRP),
    CFG_CC_QRY_COPYGRP = cfg_code(CFG_A_QRY, CFG_O_COPYGRP),
    // ldevgrp
    CFG_CC_REG_LDEVGRP = cfg_code(CFG_A_REG, CFG_O_LDEVGRP),
    CFG_CC_DEL_LDEVGRP = cfg_code(CFG_A_DEL, CFG_O_LDEVGRP),
    CFG_CC_QRY_LDEVGRP = cfg_code(CFG_A_QRY, CFG_O_LDEVGRP),
    // rsgrp
    CFG_CC_REG_RSGRP = cfg_code(CFG_A_REG, CFG_O_RSGRP),
    CFG_CC_DEL_RSGRP = cfg_code(CFG_A_DEL, CFG_O_RSGRP),
    CFG_CC_QRY_RSGRP = cfg_code(CFG_A_QRY, CFG_O_RSGRP),
    CFG_CC_QRY_RSGRP_OPT = cfg_code(CFG_A_QRY, CFG_O_RSGRP, 1),   // -pkey opt
    CFG_CC_SET_RSGRP = cfg_code(CFG_A_SET, CFG_O_RSGRP),
    CFG_CC_LOCK_RSGRP = cfg_code(CFG_A_LOCK, CFG_O_RSGRP),
    CFG_CC_LOCK_RSGRP_ALL = cfg_code(CFG_A_LOCK, CFG_O_RSGRP, 1),   // without -pname: every resource group
    CFG_CC_UNLOCK_RSGRP = cfg_code(CFG_A_UNLOCK, CFG_O_RSGRP),
    CFG_CC_UNLOCK_RSGRP_ALL = cfg_code(CFG_A_UNLOCK, CFG_O_RSGRP, 1),   // without -pname: every resource group
    CFG_CC_MON_RSGRP = cfg_code(CFG_A_MON, CFG_O_RSGRP),
    CFG_CC_MAP_RSGRP = cfg_code(CFG_A_MAP, CFG_O_RSGRP),
    CFG_CC_UNMAP_RSGRP = cfg_code(CFG_A_UNMAP, CFG_O_RSGRP),
    // rgrp
    CFG_CC_REG_RGRP = cfg_code(CFG_A_REG, CFG_O_RGRP),
    CFG_CC_DEL_RGRP = cfg_code(CFG_A_DEL, CFG_O_RGRP),
    CFG_CC_QRY_RGRP = cfg_code(CFG_A_QRY, CFG_O_RGRP),
    CFG_CC_QRY_RGRP_OPT = cfg_code(CFG_A_QRY, CFG_O_RGRP, 1),   // -pkey opt
    CFG_CC_SET_RGRP = cfg_code(CFG_A_SET, CFG_O_RGRP),
    // egrp
    CFG_CC_REG_EGRP = cfg_code(CFG_A_REG, CFG_O_EGRP),
    CFG_CC_DEL_EGRP = cfg_code(CFG_A_DEL, CFG_O_EGRP),
    CFG_CC_QRY_EGRP = cfg_code(CFG_A_QRY, CFG_O_EGRP),
    CFG_CC_SET_EGRP = cfg_code(CFG_A_SET, CFG_O_EGRP),
    CFG_CC_CONN_EGRP = cfg_code(CFG_A_CONN, CFG_O_EGRP),
    CFG_CC_DISC_EGRP = cfg_code(CFG_A_DISC, CFG_O_EGRP),
    // path
    CFG_CC_REG_PATH = cfg_code(CFG_A_REG, CFG_O_PATH),
    CFG_CC_REG_PATH_RCU = cfg_code(CFG_A_REG, CFG_O_PATH, 1),   // a remote-copy path
    CFG_CC_DEL_PATH = cfg_code(CFG_A_DEL, CFG_O_PATH),
    CFG_CC_DEL_PATH_RCU = cfg_code(CFG_A_DEL, CFG_O_PATH, 1),   // a remote-copy path
    CFG_CC_QRY_PATH = cfg_code(CFG_A_QRY, CFG_O_PATH),
    CFG_CC_SET_PATH = cfg_code(CFG_A_SET, CFG_O_PATH),
    CFG_CC_CONN_PATH = cfg_code(CFG_A_CONN, CFG_O_PATH),
    CFG_CC_DISC_PATH = cfg_code(CFG_A_DISC, CFG_O_PATH),
    // rcu
    CFG_CC_REG_RCU = cfg_code(CFG_A_REG, CFG_O_RCU),
    CFG_CC_DEL_RCU = cfg_code(CFG_A_DEL, CFG_O_RCU),
    CFG_CC_QRY_RCU = cfg_code(CFG_A_QRY, CFG_O_RCU),
    CFG_CC_SET_RCU = cfg_code(CFG_A_SET, CFG_O_RCU),
    // ssid
    CFG_CC_REG_SSID = cfg_code(CFG_A_REG, CFG_O_SSID),
    CFG_CC_DEL_SSID = cfg_code(CFG_A_DEL, CFG_O_SSID),
    CFG_CC_QRY_SSID = cfg_code(CFG_A_QRY, CFG_O_SSID),
    // pools
    CFG_CC_REG_POOLS = cfg_code(CFG_A_REG, CFG_O_POOLS),
    CFG_CC_QRY_POOLS = cfg_code(CFG_A_QRY, CFG_O_POOLS),
    CFG_CC_QRY_POOLS_PORT = cfg_code(CFG_A_QRY, CFG_O_POOLS, 2),   // -pkey port
    CFG_CC_QRY_POOLS_HGRP = cfg_code(CFG_A_QRY, CFG_O_POOLS, 3),   // -pkey hgrp
    CFG_CC_QRY_POOLS_PWSV = cfg_code(CFG_A_QRY, CFG_O_POOLS, 4),   // -pkey pwsv
    // ssb
    CFG_CC_QRY_SSB = cfg_code(CFG_A_QRY, CFG_O_SSB),
    CFG_CC_QRY_SSB_REQID = cfg_code(CFG_A_QRY, CFG_O_SSB, 1),   // -prequest_id: the outcome of an asynchronous request
    CFG_CC_SET_SSB = cfg_code(CFG_A_SET, CFG_O_SSB),
    // clpr
    CFG_CC_REG_CLPR = cfg_code(CFG_A_REG, CFG_O_CLPR),
    CFG_CC_DEL_CLPR = cfg_code(CFG_A_DEL, CFG_O_CLPR),
    CFG_CC_QRY_CLPR = cfg_code(CFG_A_QRY, CFG_O_CLPR),
    CFG_CC_QRY_CLPR_DCR = cfg_code(CFG_A_QRY, CFG_O_CLPR, 3),   // -pkey dcr
    CFG_CC_SET_CLPR = cfg_code(CFG_A_SET, CFG_O_CLPR),
    // snap
    CFG_CC_REG_SNAP = cfg_code(CFG_A_REG, CFG_O_SNAP),
    CFG_CC_DEL_SNAP = cfg_code(CFG_A_DEL, CFG_O_SNAP),
    CFG_CC_DEL_SNAP_OPT = cfg_code(CFG_A_DEL, CFG_O_SNAP, 1),   // -pkey opt: the snapshots of a root LDEV
    CFG_CC_QRY_SNAP = cfg_code(CFG_A_QRY, CFG_O_SNAP),
    CFG_CC_QRY_SNAP_OPT = cfg_code(CFG_A_QRY, CFG_O_SNAP, 1),   // -pkey opt
    CFG_CC_SET_SNAP = cfg_code(CFG_A_SET, CFG_O_SNAP),
    CFG_CC_RELOC_SNAP = cfg_code(CFG_A_RELOC, CFG_O_SNAP),
    CFG_CC_MAP_SNAP = cfg_code(CFG_A_MAP, CFG_O_SNAP),
    CFG_CC_UNMAP_SNAP = cfg_code(CFG_A_UNMAP, CFG_O_SNAP),
    // ppc
    CFG_CC_REG_PPC = cfg_code(CFG_A_REG, CFG_O_PPC),
    CFG_CC_DEL_PPC = cfg_code(CFG_A_DEL, CFG_O_PPC),
    CFG_CC_DEL_PPC_LDEV_WWN = cfg_code(CFG_A_DEL, CFG_O_PPC, 1),   // -pkey ldev with -pwwn
    CFG_CC_DEL_PPC_LDEV_ISCSI = cfg_code(CFG_A_DEL, CFG_O_PPC, 2),   // -pkey ldev with -piqn
    CFG_CC_QRY_PPC = cfg_code(CFG_A_QRY, CFG_O_PPC),
    CFG_CC_QRY_PPC_BY_NAME = cfg_code(CFG_A_QRY, CFG_O_PPC, 1),   // -pwwn, -pname or a host group
    CFG_CC_QRY_PPC_LDEV_ALL = cfg_code(CFG_A_QRY, CFG_O_PPC, 2),   // -pkey ldev: every LDEV
    CFG_CC_QRY_PPC_LDEV_WWN = cfg_code(CFG_A_QRY, CFG_O_PPC, 3),   // -pkey ldev -pwwn
    CFG_CC_QRY_PPC_LDEV_ISCSI = cfg_code(CFG_A_QRY, CFG_O_PPC, 4),   // -pkey ldev -piqn
    CFG_CC_QRY_PPC_LDEV = cfg_code(CFG_A_QRY, CFG_O_PPC, 5),   // -pkey ldev -pldev
    CFG_CC_SET_PPC = cfg_code(CFG_A_SET, CFG_O_PPC),
    CFG_CC_SET_PPC_LDEV_WWN = cfg_code(CFG_A_SET, CFG_O_PPC, 1),   // -pkey ldev with -pwwn
    CFG_CC_SET_PPC_LDEV_ISCSI = cfg_code(CFG_A_SET, CFG_O_PPC, 2),   // -pkey ldev with -piqn
    CFG_CC_MON_PPC = cfg_code(CFG_A_MON, CFG_O_PPC),
    CFG_CC_MON_PPC_LDEV_WWN = cfg_code(CFG_A_MON, CFG_O_PPC, 1),   // -pkey ldev with -pwwn
    CFG_CC_MON_PPC_LDEV_ISCSI = cfg_code(CFG_A_MON, CFG_O_PPC, 2),   // -pkey ldev with -piqn
    // stat
    CFG_CC_QRY_STAT = cfg_code(CFG_A_QRY, CFG_O_STAT),
    CFG_CC_QRY_STAT_CMD_MS = cfg_code(CFG_A_QRY, CFG_O_STAT, 1),   // -pname
    CFG_CC_QRY_STAT_CMD_PCT = cfg_code(CFG_A_QRY, CFG_O_STAT, 2),   // -pname -pkey opt
    CFG_CC_QRY_STAT_TIME_MS = cfg_code(CFG_A_QRY, CFG_O_STAT, 3),   // -ptime
    CFG_CC_QRY_STAT_TIME_PCT = cfg_code(CFG_A_QRY, CFG_O_STAT, 4),   // -ptime -pkey opt
    // etar
    CFG_CC_REG_ETAR = cfg_code(CFG_A_REG, CFG_O_ETAR),
    CFG_CC_DEL_ETAR = cfg_code(CFG_A_DEL, CFG_O_ETAR),
    CFG_CC_QRY_ETAR = cfg_code(CFG_A_QRY, CFG_O_ETAR),   // -pifc: the initiator
    CFG_CC_QRY_ETAR_TARGETS = cfg_code(CFG_A_QRY, CFG_O_ETAR, 1),   // without -pifc: the external targets
    CFG_CC_SET_ETAR = cfg_code(CFG_A_SET, CFG_O_ETAR),   // the initiator's CHAP
    CFG_CC_SET_ETAR_TARGET = cfg_code(CFG_A_SET, CFG_O_ETAR, 1),   // -pipaddr -piqn: a target
    CFG_CC_CONN_ETAR = cfg_code(CFG_A_CONN, CFG_O_ETAR),   // -pipaddr: the targets at an address
    CFG_CC_CONN_ETAR_ALL = cfg_code(CFG_A_CONN, CFG_O_ETAR, 1),   // without -pipaddr: every target of the port
    CFG_CC_CONN_ETAR_IQN = cfg_code(CFG_A_CONN, CFG_O_ETAR, 2),   // -pipaddr -piqn
    // rtar
    CFG_CC_REG_RTAR = cfg_code(CFG_A_REG, CFG_O_RTAR),
    CFG_CC_DEL_RTAR = cfg_code(CFG_A_DEL, CFG_O_RTAR),
    CFG_CC_QRY_RTAR = cfg_code(CFG_A_QRY, CFG_O_RTAR),
    // wb2pz
    CFG_CC_QRY_WB2PZ = cfg_code(CFG_A_QRY, CFG_O_WB2PZ),
    CFG_CC_CONN_WB2PZ = cfg_code(CFG_A_CONN, CFG_O_WB2PZ),
    CFG_CC_RELOC_WB2PZ = cfg_code(CFG_A_RELOC, CFG_O_WB2PZ),
    // lcpop
    CFG_CC_QRY_LCPOP = cfg_code(CFG_A_QRY, CFG_O_LCPOP),
    CFG_CC_SET_LCPOP = cfg_code(CFG_A_SET, CFG_O_LCPOP),
    // rcpop
    CFG_CC_QRY_RCPOP = cfg_code(CFG_A_QRY, CFG_O_RCPOP),
    CFG_CC_QRY_RCPOP_DTYPE = cfg_code(CFG_A_QRY, CFG_O_RCPOP, 1),   // -pdtype
    CFG_CC_QRY_RCPOP_CU = cfg_code(CFG_A_QRY, CFG_O_RCPOP, 2),   // -pdtype -pkey cu
    CFG_CC_SET_RCPOP = cfg_code(CFG_A_SET, CFG_O_RCPOP),
    // sysop
    CFG_CC_QRY_SYSOP = cfg_code(CFG_A_QRY, CFG_O_SYSOP),
    CFG_CC_QRY_SYSOP_DESTAGE = cfg_code(CFG_A_QRY, CFG_O_SYSOP, 1),   // -pkey destage
    CFG_CC_QRY_SYSOP_MODE = cfg_code(CFG_A_QRY, CFG_O_SYSOP, 2),   // -pkey mode
    CFG_CC_SET_SYSOP = cfg_code(CFG_A_SET, CFG_O_SYSOP),
    // qrm
    CFG_CC_REG_QRM = cfg_code(CFG_A_REG, CFG_O_QRM),
    CFG_CC_DEL_QRM = cfg_code(CFG_A_DEL, CFG_O_QRM),
    CFG_CC_QRY_QRM = cfg_code(CFG_A_QRY, CFG_O_QRM),
    CFG_CC_SET_QRM = cfg_code(CFG_A_SET, CFG_O_QRM),
    CFG_CC_RELOC_QRM = cfg_code(CFG_A_RELOC, CFG_O_QRM),
    // drive
    CFG_CC_QRY_DRIVE = cfg_code(CFG_A_QRY, CFG_O_DRIVE),
    CFG_CC_SET_DRIVE = cfg_code(CFG_A_SET, CFG_O_DRIVE),
    // db
    CFG_CC_QRY_DB = cfg_code(CFG_A_QRY, CFG_O_DB),
    CFG_CC_QRY_DB_PWSV = cfg_code(CFG_A_QRY, CFG_O_DB, 1),   // -pkey pwsv
    CFG_CC_SET_DB = cfg_code(CFG_A_SET, CFG_O_DB),
    CFG_CC_CONN_DB = cfg_code(CFG_A_CONN, CFG_O_DB),
    // sys
    CFG_CC_QRY_SYS = cfg_code(CFG_A_QRY, CFG_O_SYS),
    CFG_CC_QRY_SYS_EFFICIENCY = cfg_code(CFG_A_QRY, CFG_O_SYS, 1),   // -pkey efficiency
    CFG_CC_QRY_SYS_INFORMATION = cfg_code(CFG_A_QRY, CFG_O_SYS, 2),   // -pkey information
    CFG_CC_QRY_SYS_DCR = cfg_code(CFG_A_QRY, CFG_O_SYS, 3),   // -pkey dcr
    CFG_CC_QRY_SYS_DEDUPE_COMPRESSION = cfg_code(CFG_A_QRY, CFG_O_SYS, 4),   // -pkey dedupe_compression
    CFG_CC_SET_SYS = cfg_code(CFG_A_SET, CFG_O_SYS),
    CFG_CC_WRITE_SYS = cfg_code(CFG_A_WRITE, CFG_O_SYS),
    // conf
    CFG_CC_SET_CONF = cfg_code(CFG_A_SET, CFG_O_CONF),
    // server
    CFG_CC_REG_SERVER = cfg_code(CFG_A_REG, CFG_O_SERVER),
    CFG_CC_DEL_SERVER = cfg_code(CFG_A_DEL, CFG_O_SERVER),
    CFG_CC_QRY_SERVER = cfg_code(CFG_A_QRY, CFG_O_SERVER),
    CFG_CC_SET_SERVER = cfg_code(CFG_A_SET, CFG_O_SERVER),
    CFG_CC_CONN_SERVER = cfg_code(CFG_A_CONN, CFG_O_SERVER),
    // apn
    CFG_CC_QRY_APN = cfg_code(CFG_A_QRY, CFG_O_APN),
    // qos_grp
    CFG_CC_REG_QOS_GRP = cfg_code(CFG_A_REG, CFG_O_QOS_GRP),
    CFG_CC_DEL_QOS_GRP = cfg_code(CFG_A_DEL, CFG_O_QOS_GRP),
    CFG_CC_QRY_QOS_GRP = cfg_code(CFG_A_QRY, CFG_O_QOS_GRP),
    CFG_CC_SET_QOS_GRP = cfg_code(CFG_A_SET, CFG_O_QOS_GRP),
    // user_system_opt
    CFG_CC_QRY_USER_SYSTEM_OPT = cfg_code(CFG_A_QRY, CFG_O_USER_SYSTEM_OPT),
    CFG_CC_SET_USER_SYSTEM_OPT = cfg_code(CFG_A_SET, CFG_O_USER_SYSTEM_OPT),
    // nvm_subsystem
    CFG_CC_REG_NVM_SUBSYSTEM = cfg_code(CFG_A_REG, CFG_O_NVM_SUBSYSTEM),
    CFG_CC_DEL_NVM_SUBSYSTEM = cfg_code(CFG_A_DEL, CFG_O_NVM_SUBSYSTEM),
    CFG_CC_QRY_NVM_SUBSYSTEM = cfg_code(CFG_A_QRY, CFG_O_NVM_SUBSYSTEM),
    CFG_CC_SET_NVM_SUBSYSTEM = cfg_code(CFG_A_SET, CFG_O_NVM_SUBSYSTEM),
    // nvm_subsystem_port
    CFG_CC_REG_NVM_SUBSYSTEM_PORT = cfg_code(CFG_A_REG, CFG_O_NVM_SUBSYSTEM_PORT),
    CFG_CC_DEL_NVM_SUBSYSTEM_PORT = cfg_code(CFG_A_DEL, CFG_O_NVM_SUBSYSTEM_PORT),
    CFG_CC_QRY_NVM_SUBSYSTEM_PORT = cfg_code(CFG_A_QRY, CFG_O_NVM_SUBSYSTEM_PORT),
    // host_nqn
    CFG_CC_REG_HOST_NQN = cfg_code(CFG_A_REG, CFG_O_HOST_NQN),
    CFG_CC_DEL_HOST_NQN = cfg_code(CFG_A_DEL, CFG_O_HOST_NQN),
    CFG_CC_QRY_HOST_NQN = cfg_code(CFG_A_QRY, CFG_O_HOST_NQN),
    CFG_CC_SET_HOST_NQN = cfg_code(CFG_A_SET, CFG_O_HOST_NQN),
    // namespace_path
    CFG_CC_REG_NAMESPACE_PATH = cfg_code(CFG_A_REG, CFG_O_NAMESPACE_PATH),
    CFG_CC_DEL_NAMESPACE_PATH = cfg_code(CFG_A_DEL, CFG_O_NAMESPACE_PATH),
    CFG_CC_QRY_NAMESPACE_PATH = cfg_code(CFG_A_QRY, CFG_O_NAMESPACE_PATH),
    // namespace
    CFG_CC_REG_NAMESPACE = cfg_code(CFG_A_REG, CFG_O_NAMESPACE),
    CFG_CC_DEL_NAMESPACE = cfg_code(CFG_A_DEL, CFG_O_NAMESPACE),
    CFG_CC_QRY_NAMESPACE = cfg_code(CFG_A_QRY, CFG_O_NAMESPACE),
    CFG_CC_SET_NAMESPACE = cfg_code(CFG_A_SET, CFG_O_NAMESPACE),
};
