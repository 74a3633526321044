// Event and unit queries against a running manager, one run per question:
//   evtcli status|target GROUP [DEV]     the walk; per reply "rc=R more=M dev=D unit=U ldev=L fence=F status=S
//                                        attr=A flags=X rsrc=G part=P"
//   evtcli walkpos GROUP CURSOR MORE     one STATUS with the given positions; "rc=R more=M"
//   evtcli read FLAGS [lc]               an event read; per reply "rc=R kind=K old=O new=N op=W grp=G dev=D ldev=L mu=M"
//   evtcli getgrp SERIAL LDEV IDX...     "rc=R grp=G dev=D"
//   evtcli setgetgrp IDX FILE|- UNIT SERIAL LDEV   "rc=R grp=G file=F stat=S"
//   evtcli statdv UNIT PORT TARG LUN [LDEV [COPY]]   "rc=R serial=S ldev=L stat=B fence=F status=S attr=A
//                                        flags=X w=A,B,C part=P rsrc=G vkind=V maxldev=M uattr=U"
//   evtcli cmstatdv COPY UNIT PORT       cm_evt_statdv; "rc=R serial=S maxldev=M raidver=V"
//   evtcli getuid SERIAL LDEV            "rc=R maxkliv=K maxlrep=L raidver=V"
//   evtcli grpver GROUP                  "rc=R raidver=V raidtype=T maxkliv=K maxlrep=L"
//   evtcli grpverall                     per call "rc=R cursor=C grp=G"
//   evtcli target-check GROUP RG...      cm_evt_target with a user map of unit 0 holding RG...; "rc=R"
//   evtcli qry1 TYPE [GROUP [UNIT [POS]]] [size=N]   one L_QRY1 block (type 1 or 3); "rc=R pos=P host=H
//                                        serial=S unit=U ver=V cache=C mon=M text=T sysid=I"
//   evtcli wtevt key=value...            one L_WTEVT block: mode= grp= dev= wanted= timeout= interval= state=
//                                        mu= ring= flags= size=; "rc=R state=S fence=F seen=0xM notall=N auxa=A
//                                        auxb=B auxc=C auxd=D ctg=G ctg16=H ctqm=Q"
//   evtcli wtsyn key=value...            one L_WTSYN block: mode= grp= dev= kind= seq= timeout= flags= size=;
//                                        "rc=R ctg=G state=S kind=K target=T unit=U waiters=W current=C"
//   evtcli -u UID ...                    the same as user UID (group UID), for the sender checks
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "manager/rdevt.h"
#include "manager/waitmsg.h"
#include "platform/byteorder.h"
#include "platform/dbgpkg.h"

namespace {

long num(const char *v) { return strtol(v, nullptr, 0); }

int send(rdevt_block_t *b) { return cm_sndrcv(b, 0, L_RDEVT, RDEVT_SIZE, b); }

void print_walk(int rc, const rdevt_block_t &b) {
    printf("rc=%d more=%s dev=%.32s unit=%d ldev=%d fence=%d status=%d attr=%d flags=%d rsrc=%d part=%d\n", rc,
           b.more == 0 ? "0" : b.more == ~0ull ? "-1" : "set", b.dev_name, b.unit, b.ldev, wire_bytes(b.stat_reply)[4],
           wire_bytes(b.stat_reply)[5], wire_bytes(b.stat_reply)[6], wire_bytes(b.stat_reply)[7], b.rsrc, b.partition);
}

int walk(int opcode, const char *grp, const char *dev) {
    rdevt_block_t b{};
    uint64_t more = 0, cursor = 0;
    for (int i = 0; i < 100; ++i) {
        b = rdevt_block_t{};
        b.opcode = opcode;
        strncpy(b.grp_name, grp, 31);
        if (dev) strncpy(b.dev_name, dev, 31);
        b.more = more;
        b.grp_cursor = cursor;
        int rc = send(&b);
        print_walk(rc, b);
        if (rc != 0 || b.more == 0 || b.more == ~0ull) break;
        more = b.more;
        cursor = b.grp_cursor;
    }
    return 0;
}

void print_event(int rc, const rdevt_block_t &b) {
    printf("rc=%d kind=%d old=%d new=%d op=%d grp=%.32s dev=%.32s ldev=%d mu=%d\n", rc, rdevt_evkind(&b), wire_bytes(b.stat_reply)[4],
           wire_bytes(b.stat_reply)[5], b.opcode, b.grp_name, b.dev_name, b.ldev, b.mun);
    fflush(stdout);
}

int read_events(int flags, bool lc) {
    rdevt_block_t b{};
    b.opcode = flags;
    b.copy_kind = lc ? 1 : 0;
    printf("queued\n");
    fflush(stdout);
    int rc = send(&b);
    print_event(rc, b);
    while (rc == 0 && b.opcode == EVT_REPLY_MORE) {
        rc = cm_rcv(L_RDEVT, &b, RDEVT_SIZE);
        print_event(rc, b);
    }
    return 0;
}

// A name field filled to its end when the text is as long (not terminated then).
void fill(char *field, size_t n, const std::string &v) { memcpy(field, v.data(), v.size() < n ? v.size() : n); }

// key=value words from argv[first] on.
std::string opt(int argc, char **argv, int first, const char *key, const char *dflt) {
    const size_t n = strlen(key);
    for (int i = first; i < argc; ++i)
        if (strncmp(argv[i], key, n) == 0 && argv[i][n] == '=') return argv[i] + n + 1;
    return dflt;
}
long numopt(int argc, char **argv, int first, const char *key, long dflt) {
    std::string v = opt(argc, argv, first, key, "");
    return v.empty() ? dflt : strtol(v.c_str(), nullptr, 0);
}

// A block with room behind it, for sizes larger than the block's own.
template <class T> struct roomy {
    alignas(8) T b{};
    uint8_t more[64] = {};
};

int qry1(int argc, char **argv) {
    static roomy<qry1_block_t> r;
    qry1_block_t &b = r.b;
    const int type = (int)num(argv[2]);
    int pos = 3;
    if (argc > pos && !strchr(argv[pos], '=')) fill(b.group, sizeof b.group, argv[pos++]);
    b.unit = argc > pos && !strchr(argv[pos], '=') ? (int)num(argv[pos++]) : 0;
    if (argc > pos && !strchr(argv[pos], '=')) b.hostpos = strtoull(argv[pos++], nullptr, 0);
    const int size = (int)numopt(argc, argv, 3, "size", QRY1_SIZE);
    int rc = cm_sndrcv(&b, 0, type, size, &b);
    printf("rc=%d pos=0x%llx host=%.64s serial=%d unit=%d ver=%02x%02x%02x%02x cache=%d mon=%.64s text=%.50s sysid=%.12s\n",
           rc, (unsigned long long)b.hostpos, b.host, b.serial, b.unit, b.version[0], b.version[1], b.version[2],
           b.version[3], b.cache_mb, b.mon_addr, b.version_text, b.sysid);
    return 0;
}

int wtevt(int argc, char **argv) {
    static roomy<wtevt_block_t> r;
    wtevt_block_t &b = r.b;
    waitstat_rec_t &w = b.ws;
    w.mode = (int32_t)numopt(argc, argv, 2, "mode", 1);
    w.flags = (uint8_t)numopt(argc, argv, 2, "flags", 0);
    fill(w.group, sizeof w.group, opt(argc, argv, 2, "grp", ""));
    fill(w.device, sizeof w.device, opt(argc, argv, 2, "dev", ""));
    w.wanted = (uint32_t)numopt(argc, argv, 2, "wanted", 0);
    w.timeout = (int32_t)numopt(argc, argv, 2, "timeout", -1);
    w.interval = (int32_t)numopt(argc, argv, 2, "interval", -1);
    w.state = (uint8_t)numopt(argc, argv, 2, "state", 0);
    w.mu_override = (int32_t)numopt(argc, argv, 2, "mu", -1);
    w.ring = (uint8_t)numopt(argc, argv, 2, "ring", 0);
    w.devpos = (uint64_t)numopt(argc, argv, 2, "devpos", 0);
    const int size = (int)numopt(argc, argv, 2, "size", WTEVT_SIZE);
    printf("queued\n");
    fflush(stdout);
    int rc = cm_sndrcv(&b, 0, L_WTEVT, size, &b);
    printf("rc=%d state=%d fence=%d seen=0x%x notall=%d auxa=%d auxb=%d auxc=%d auxd=%d ctg=%d ctg16=0x%x ctqm=%d\n", rc,
           w.state, w.fence, w.seen, w.notall, w.aux_a, w.aux_b, w.aux_c, w.aux_d, w.ctg, w.ctg16, w.ctqm);
    return 0;
}

int wtsyn(int argc, char **argv) {
    static roomy<wtsyn_block_t> r;
    wtsyn_block_t &b = r.b;
    b.mode = (int32_t)numopt(argc, argv, 2, "mode", 0);
    b.flags = (uint8_t)numopt(argc, argv, 2, "flags", 0);
    fill(b.group, sizeof b.group, opt(argc, argv, 2, "grp", ""));
    fill(b.device, sizeof b.device, opt(argc, argv, 2, "dev", ""));
    b.kind_in = (uint8_t)numopt(argc, argv, 2, "kind", 0);
    b.seq_in = (uint32_t)numopt(argc, argv, 2, "seq", 0);
    b.timeout = (int32_t)numopt(argc, argv, 2, "timeout", -1);
    const int size = (int)numopt(argc, argv, 2, "size", WTSYN_SIZE);
    printf("queued\n");
    fflush(stdout);
    int rc = cm_sndrcv(&b, 0, L_WTSYN, size, &b);
    printf("rc=%d ctg=%d state=%d kind=%d target=0x%x unit=%d waiters=%d current=0x%x\n", rc, b.ctg, b.state, b.kind,
           b.target, b.unit, b.waiters, b.current);
    return 0;
}

const uint8_t *one_map(int unit, void *arg) { return unit == 0 ? static_cast<const uint8_t *>(arg) : nullptr; }

}  // namespace

int main(int argc, char **argv) {
    if (argc > 3 && std::string(argv[1]) == "-u") {
        const uid_t uid = (uid_t)num(argv[2]);
        if (setgid(uid) != 0 || setuid(uid) != 0) {
            printf("SETUIDFAIL\n");
            return 1;
        }
        argv += 2;
        argc -= 2;
    }
    if (argc < 2) return 2;
    std::string w = argv[1];
    if (cm_open() != 0) {
        printf("ATTACHFAIL\n");
        return 1;
    }
    int r = 0;
    if ((w == "status" || w == "target") && argc >= 3) {
        walk(w == "status" ? EVT_STATUS : EVT_TARGET, argv[2], argc > 3 ? argv[3] : nullptr);
    } else if (w == "walkpos" && argc == 5) {
        rdevt_block_t b{};
        b.opcode = EVT_STATUS;
        strncpy(b.grp_name, argv[2], 31);
        b.grp_cursor = strtoull(argv[3], nullptr, 0);
        b.more = strtoull(argv[4], nullptr, 0);
        int rc = send(&b);
        printf("rc=%d more=%s\n", rc, b.more == 0 ? "0" : "set");
    } else if (w == "read" && argc >= 3) {
        read_events((int)num(argv[2]), argc > 3 && std::string(argv[3]) == "lc");
    } else if (w == "getgrp" && argc >= 5) {
        uint8_t map[RDEVT_MUMAP_LEN] = {};
        for (int i = 4; i < argc; ++i) {
            int n = (int)num(argv[i]);
            map[n / 8] |= (uint8_t)(1 << (n % 8));
        }
        char g[32], d[32];
        int rc = cm_evt_getgrp(map, -1, (int)num(argv[2]), (int)num(argv[3]), g, d);
        printf("rc=%d grp=%s dev=%s\n", rc, g, d);
    } else if (w == "setgetgrp" && argc == 7) {
        char file[256] = "";
        if (strcmp(argv[3], "-") != 0) snprintf(file, sizeof file, "%s", argv[3]);
        char g[32] = "";
        const rdevt_block_t *entry = nullptr;
        const uint8_t *st = nullptr;
        int rc = cm_evt_setgetgrp((int)num(argv[2]), file, (int)num(argv[4]), (int)num(argv[5]), (int)num(argv[6]), g,
                                  &entry, &st);
        const auto *blk = reinterpret_cast<const rdevt_block_t *>(st - offsetof(rdevt_block_t, mu_map));
        printf("rc=%d grp=%s file=%s stat=%d\n", rc, g, file, st ? blk->mu_stat : -1);
    } else if (w == "statdv" && argc >= 6) {
        rdevt_block_t b{};
        b.opcode = EVT_STATDV;
        b.unit = (int)num(argv[2]);
        b.port = (int)num(argv[3]);
        b.target = (int)num(argv[4]);
        b.lun = (int)num(argv[5]);
        b.ldev = argc > 6 ? (uint16_t)num(argv[6]) : 0xFFFF;
        b.copy_kind = argc > 7 ? (uint8_t)num(argv[7]) : 0;
        int rc = send(&b);
        printf("rc=%d serial=%d ldev=%d stat=%d fence=%d status=%d attr=%d flags=%d w=%u,%u,%u part=%d rsrc=%d vkind=%d "
               "maxldev=%d uattr=0x%x\n",
               rc, b.serial, b.ldev, b.mu_stat, wire_bytes(b.stat_reply)[4], wire_bytes(b.stat_reply)[5], wire_bytes(b.stat_reply)[6], wire_bytes(b.stat_reply)[7],
               rdevt_statword(&b, 0), rdevt_statword(&b, 1), rdevt_statword(&b, 2), b.partition, b.rsrc, b.vkind, b.maxldev,
               b.uattr);
    } else if (w == "cmstatdv" && argc == 5) {
        evt_unitinfo_t u{};
        int rc = cm_evt_statdv((int)num(argv[2]), (int)num(argv[3]), (int)num(argv[4]), &u);
        printf("rc=%d serial=%d maxldev=%d raidver=0x%x\n", rc, u.serial, u.maxldev, u.raidver);
    } else if (w == "getuid" && argc == 4) {
        evt_unitinfo_t u{};
        int rc = cm_evt_getuid((int)num(argv[2]), (int)num(argv[3]), &u);
        printf("rc=%d maxkliv=%d maxlrep=%d raidver=0x%x\n", rc, u.maxkliv, u.maxlrep, u.raidver);
    } else if (w == "grpver" && argc == 3) {
        evt_unitinfo_t u{};
        int rc = cm_evt_getgrpver(argv[2], &u);
        printf("rc=%d raidver=0x%x raidtype=%d maxkliv=%d maxlrep=%d\n", rc, u.raidver, u.raidtype, u.maxkliv, u.maxlrep);
    } else if (w == "grpverall") {
        uint64_t cur = 0;
        for (int i = 0; i < 100; ++i) {
            char g[32] = "";
            evt_unitinfo_t u{};
            int rc = cm_evt_getgrpverall(&cur, g, &u);
            printf("rc=%d cursor=%s grp=%s\n", rc, cur ? "set" : "0", g);
            if (rc != 0 || cur == 0) break;
        }
    } else if (w == "qry1" && argc >= 3) {
        qry1(argc, argv);
    } else if (w == "wtevt") {
        wtevt(argc, argv);
    } else if (w == "wtsyn") {
        wtsyn(argc, argv);
    } else if (w == "target-check" && argc >= 3) {
        uint8_t map[EVT_RGMAP_LEN] = {};
        for (int i = 3; i < argc; ++i) {
            int n = (int)num(argv[i]);
            bo::set_bit_msb(map, n);
        }
        // The manager's flag word, as a command takes it when it attaches.
        if (dg_init_cmd() != 0) printf("dg_init_cmd failed\n");
        printf("rc=%d\n", cm_evt_target(one_map, map, 1, argv[2], nullptr));
    } else {
        r = 2;
    }
    fflush(stdout);
    cm_close();
    return r;
}
