// The listings of arrquery: the host listing (this instance's units, or
// the units of a group's remote hosts, one query block per host and unit)
// and the group listing (the local groups with their unit's RAID type,
// function levels and MU counts, or those in consistency-group
// arbitration). Other programs read these tables by word position: their
// texts and widths stay as they are (the adapter's decoders of -l and -g,
// adapter/sratables.h, are tested against pfm_host_row and pfm_group_row).
#include <cstdio>
#include <cstring>

#include "commands/activity/pfmopt.h"
#include "driver/ctlmain.h"
#include "manager/klivmc.h"
#include "manager/rdevt.h"
#include "manager/waitmsg.h"
#include "platform/excodes.h"
#include "platform/outend.h"
#include "requests/arrlogin.h"

namespace {

void print_host_header(const pfmopt_t &o) {
    if (o.flags & PFMF_FLOAT)
        printf("No Group    Floatable Host      KLIVM_ver  Uid  Serial#    Micro_ver Cache(MB)\n");
    else if (o.flags & PFMF_FULLVER)
        printf("No Group    Hostname            KLIVM_ver  Uid  Serial#   Micro_version \n");
    else
        printf("No Group    Hostname            KLIVM_ver  Uid  Serial#    Micro_ver Cache(MB)\n");
}

// A fixed-width text field of the block as a C string.
template <size_t N>
void field_text(char (&out)[N + 1], const char *field) {
    memcpy(out, field, N);
    out[N] = '\0';
}

}  // namespace

const char *pfm_raid_type(const evt_unitinfo_t &u) {
    if (u.edition == 1) return "QEL_RAID";
    switch (u.raidtype) {
    case 0: return "KVN_RAID";
    case 1: return "KVN_WB";
    case 2: return "QV_RAID";
    default: return "QV_WB";
    }
}

void pfm_host_row(const pfmopt_t &o, int j, const qry1_block_t &b, char *out, size_t size) {
    char group[sizeof b.group + 1], host[sizeof b.host + 1], ver[sizeof b.version_text + 1], mon[sizeof b.mon_addr + 1];
    field_text<sizeof b.group>(group, b.group);
    field_text<sizeof b.host>(host, b.host);
    field_text<sizeof b.version_text>(ver, b.version_text);
    field_text<sizeof b.mon_addr>(mon, b.mon_addr);
    // The micro version: four hex bytes "XX-XX-XX/XX", or with -lm the
    // first ten characters of the unit's identification "cc-cc-cc-cc/cc".
    char micro[24];
    char *p = micro;
    if ((o.flags & PFMF_FULLVER) && !(o.flags & PFMF_FLOAT)) {
        for (int k = 0; k < 5; ++k) {
            for (int c = 2 * k; c < 2 * k + 2; ++c) *p++ = b.sysid[c] ? b.sysid[c] : ' ';
            if (k < 4) *p++ = k < 3 ? '-' : '/';
        }
        *p = '\0';
        snprintf(out, size, "%2d %-8s %-16s %12s  %3d %8d  %s\n", j, group, host, ver, b.unit, b.serial, micro);
        return;
    }
    for (int k = 0; k < 4; ++k) p += snprintf(p, micro + sizeof micro - p, k < 3 ? "%02X%c" : "%02X", b.version[k], k < 2 ? '-' : '/');
    snprintf(out, size, "%2d %-8s %-16s %12s  %3d %8d  %s  %8d\n", j, group, (o.flags & PFMF_FLOAT) ? mon : host, ver, b.unit,
             b.serial, micro, b.cache_mb / 16);
}

int pfm_query_hosts(const char *prog, pfmopt_t *opt) {
    const pfmopt_t &o = *opt;
    const bool remote = o.flags & PFMF_REMOTE;
    qry1_block_t b{};
    int type = L_QRY1;
    if (remote) {
        int rc = cm_evt_target(o.auth ? usr_auth_rgmap : nullptr, o.auth, 1, o.group, nullptr);
        if (rc != 0) return rc;
        snprintf(b.group, sizeof b.group, "%s", o.group);
        type = L_QRY1B;
    } else {
        snprintf(b.group, sizeof b.group, "%s", " --- ");
    }
    int rc = 0;
    bool header = false;
    bool printed = true;
    for (int unit = 0; printed && (rc == 0 || rc == EX_ENORMT); ++unit) {
        printed = false;
        int32_t first_serial = 0;
        bool mismatch = false;
        uint64_t more = 1;
        for (int j = 1; more != 0 && (rc == 0 || rc == EX_ENORMT); ++j) {
            if (j == 1) b.hostpos = 0;
            b.unit = unit;
            const int r = cm_sndrcv(&b, 0, type, QRY1_SIZE, &b);
            more = remote ? b.hostpos : 0;
            const bool counts = (type == L_QRY1 || more != 0) && (r == 0 || r == EX_ENORMT);
            if (!counts) {
                // The answer that ends the walk keeps the last host's result.
                if (r != 0) rc = r;
                break;
            }
            rc = r;
            if (!header) {
                print_host_header(o);
                header = true;
            }
            if (rc == 0) {
                int32_t serial = -1;
                if (b.unit >= 0) {
                    char row[256];
                    pfm_host_row(o, j, b, row, sizeof row);
                    fputs(row, stdout);
                    printed = true;
                    serial = b.serial;
                }
                if (first_serial == 0) first_serial = serial;
                else if (serial != first_serial) mismatch = true;
            } else {
                char group[sizeof b.group + 1];
                field_text<sizeof b.group>(group, b.group);
                printf("%2d %-8s %-16s\n", j, group, "Remote Timeout!");
            }
        }
        if (mismatch) ctl_say(stderr, "%s: [WARNING] The serial# of this unitid must be samed among remote hosts.\n", prog);
    }
    out_flush();
    return rc;
}

void pfm_group_row(int n, const char *name, const evt_unitinfo_t &u, char *out, size_t size) {
    snprintf(out, size, "%3d  %-16s %-9s   %4d  %4d  %5d  %5d\n", n, name, pfm_raid_type(u), (u.raidver >> 8) & 0xFF,
             u.raidver & 0xFF, u.maxkliv, u.maxlrep);
}

int pfm_query_groups(const char *prog, pfmopt_t *opt) {
    const pfmopt_t &o = *opt;
    const bool arb = o.flags & PFMF_ARB;
    uint64_t cursor = 0;
    int n = 1, rc;
    for (;;) {
        char name[32];
        evt_unitinfo_t u{};
        rc = cm_evt_getgrpverall(&cursor, name, &u);
        if (rc != 0 || cursor == 0) {
            if (n == 1 && rc == 0) ctl_say(stderr, "%s: There is no group on the local instance.\n", prog);
            break;
        }
        if (cm_evt_target(o.auth ? usr_auth_rgmap : nullptr, o.auth, 1, name, nullptr) != 0) continue;
        if (!arb) {
            if (n == 1)
                printf("%3s  %-16s %-9s   %4s  %4s  %5s  %5s\n", "GNo", "Group", "RAID_type", "IV/H", "IV/M", "MUN/H", "MUN/M");
            char row[160];
            pfm_group_row(n, name, u, row, sizeof row);
            fputs(row, stdout);
        } else {
            if (u.arb_word == 0) continue;
            if (n == 1) printf("%3s  %-16s %-1s\n", "GNo", "Group", "S");
            printf("%3d  %-16s %-1s\n", n, name, u.arb_state == 1 ? "N" : "Y");
        }
        ++n;
    }
    out_flush();
    return rc;
}
