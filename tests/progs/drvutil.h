// Shared parts of the driver programs that run command devices one process
// per run: argument helpers, the unit list before "--", and opening a unit.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "access/klivmcfg.h"
#include "access/klivread.h"
#include "access/unit.h"
#include "hexstr.h"

namespace drv {

using Units = std::vector<std::vector<cmddev_ent_t *>>;

using testhex::hex;

inline long num(const std::string &s) { return strtol(s.c_str(), nullptr, 0); }

// One more unit from "DEV[,DEV...]": every DEV becomes one alternate command
// device of it (numbered after the units already there), in the order given.
inline void add_unit(const std::string &list, Units &units) {
    std::vector<cmddev_ent_t *> ents;
    size_t s = 0;
    while (s <= list.size()) {
        size_t e = list.find(',', s);
        if (e == std::string::npos) e = list.size();
        // The configuration frees its entries with free().
        auto *ent = static_cast<cmddev_ent_t *>(calloc(1, sizeof(cmddev_ent_t)));
        ent->unitid = (int32_t)units.size();
        ent->port = 255;
        snprintf(ent->devfile, sizeof ent->devfile, "%s", list.substr(s, e - s).c_str());
        snprintf(ent->cfgname, sizeof ent->cfgname, "%s", list.substr(s, e - s).c_str());
        cmddev_append(ent);
        ents.push_back(ent);
        s = e + 1;
    }
    units.push_back(ents);
}

// The unit table for the units; unit_table_create's result.
inline int make_unit_table(const Units &units) {
    get_cfgroot()->cmddevs.unitid = (int32_t)units.size();
    int rc = unit_table_create((int)units.size());
    if (rc != 0) return rc;
    set_cmd_unit_count((int)units.size());
    return 0;
}

// Reads "[-t tmout] unit DEV[,DEV...] [unit ...] --" from a[i..]: every DEV
// becomes one alternate command device of its unit, units numbered in the
// order given, and the unit table is made for them. i is left at the first
// action. 0, or the exit code: 2 for a bad argument, 3 when the table fails.
inline int setup_units(const std::vector<std::string> &a, size_t &i, Units &units) {
    cfg_root_init();
    while (i < a.size() && a[i] != "--") {
        if (a[i] == "-t" && i + 1 < a.size()) {
            get_cfgroot()->tmout = (int32_t)num(a[i + 1]);
            i += 2;
        } else if (a[i] == "unit" && i + 1 < a.size()) {
            add_unit(a[i + 1], units);
            i += 2;
        } else {
            fprintf(stderr, "bad argument %s\n", a[i].c_str());
            return 2;
        }
    }
    if (make_unit_table(units) != 0) return 3;
    if (i < a.size()) i++;
    return 0;
}

// klivread on the unit's alternates in order until one succeeds; -19 when it has none.
inline int open_unit(const std::vector<cmddev_ent_t *> &alts) {
    int rc = -19;
    for (cmddev_ent_t *e : alts) {
        rc = klivread(e);
        if (rc == 0) break;
    }
    return rc;
}

}  // namespace drv
