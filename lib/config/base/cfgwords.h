// The words of the actions (-a) and objects (-o) of arrcfg, and the codes
// they stand for (CFG_A_*, CFG_O_*). The option frame reads them; the
// dispatcher's table (docs/arrcfg.md, "Dispatch") is written with them.
#pragma once
#include <cstdint>

#include "requests/cfgreq.h"

struct cfg_word_t {
    const char *word;
    int32_t value;
};

inline constexpr cfg_word_t cfg_action_words[] = {
    {"reg", CFG_A_REG}, {"del", CFG_A_DEL}, {"qry", CFG_A_QRY}, {"set", CFG_A_SET},
    {"ext", CFG_A_EXT}, {"shk", CFG_A_SHK}, {"syn", CFG_A_SYN}, {"lock", CFG_A_LOCK},
    {"unlock", CFG_A_UNLOCK}, {"write", CFG_A_WRITE}, {"conn", CFG_A_CONN}, {"disc", CFG_A_DISC},
    {"mon", CFG_A_MON}, {"reloc", CFG_A_RELOC}, {"map", CFG_A_MAP}, {"unmap", CFG_A_UNMAP},
};

inline constexpr cfg_word_t cfg_object_words[] = {
    {"port", CFG_O_PORT}, {"lun", CFG_O_LUN}, {"jnl", CFG_O_JNL}, {"jnlt", CFG_O_JNLT},
    {"pool", CFG_O_POOL}, {"hgrp", CFG_O_HGRP}, {"ldev", CFG_O_LDEV}, {"wwn", CFG_O_WWN},
    {"poola", CFG_O_POOLA}, {"copygrp", CFG_O_COPYGRP}, {"ldevgrp", CFG_O_LDEVGRP}, {"rsgrp", CFG_O_RSGRP},
    {"rgrp", CFG_O_RGRP}, {"egrp", CFG_O_EGRP}, {"path", CFG_O_PATH}, {"rcu", CFG_O_RCU},
    {"ssid", CFG_O_SSID}, {"pools", CFG_O_POOLS}, {"ssb", CFG_O_SSB}, {"clpr", CFG_O_CLPR},
    {"snap", CFG_O_SNAP}, {"ppc", CFG_O_PPC}, {"stat", CFG_O_STAT}, {"etar", CFG_O_ETAR},
    {"rtar", CFG_O_RTAR}, {"wb2pz", CFG_O_WB2PZ}, {"lcpop", CFG_O_LCPOP}, {"rcpop", CFG_O_RCPOP},
    {"sysop", CFG_O_SYSOP}, {"qrm", CFG_O_QRM}, {"drive", CFG_O_DRIVE}, {"db", CFG_O_DB},
    {"sys", CFG_O_SYS}, {"conf", CFG_O_CONF}, {"server", CFG_O_SERVER}, {"apn", CFG_O_APN},
    {"qos_grp", CFG_O_QOS_GRP}, {"user_system_opt", CFG_O_USER_SYSTEM_OPT},
    {"nvm_subsystem", CFG_O_NVM_SUBSYSTEM}, {"nvm_subsystem_port", CFG_O_NVM_SUBSYSTEM_PORT},
    {"host_nqn", CFG_O_HOST_NQN}, {"namespace_path", CFG_O_NAMESPACE_PATH}, {"namespace", CFG_O_NAMESPACE},
};

// The word of a code, or null.
template <size_t N>
constexpr const char *cfg_word_of(const cfg_word_t (&table)[N], int32_t value) {
    for (const cfg_word_t &w : table)
        if (w.value == value) return w.word;
    return nullptr;
}
