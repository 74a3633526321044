// Group context and remote requests through a running manager, one per run:
//   grpcli rdcfg GROUP [DEV] [remote]   l_rdcfg (and r_rdcfg of every device);
//          "rc=R count=N lgrp=G" then per device "dev=D serial=S port=P unit=U ldev=L"
//          and with remote " rserial=S rport=P runit=U rldev=L rgrp=G"
//   grpcli rcmd GROUP DEV OPCODE [flags=N] [ldev=N] [unit=N] [direct=1]   one R_CMD (after an
//          L_RRDCFG for the remote address unless direct=1); per reply
//          "rc=R mark=M ldev=L raw=S own=O partner=P pldev=A sldev=B verdict=V"
//   grpcli rrdcfg GROUP DEV            one L_RRDCFG; per reply "rc=R mark=M dev=D serial=S port=P unit=U lgrp=G"
//   grpcli rqry GROUP                  one L_RQRY; "rc=R"
//   grpcli status GROUP [remote]       GETLDEV and SHOWPAIR of every device (and their remote forms);
//          per device "dev=D ldevs=N first=L alpa=A raw=S class=C attr=T fence=F own=O partner=P
//          ctg=G" and with remote the same fields of the remote half after "| "
//   grpcli fields GROUP                GETLDEV, then SHOWPAIR of every device: the local half's
//          fields as key=value words, one line per device after "dev=D " (the LDEV reply's
//          fields first, read before SHOWPAIR replaces the virtual identity)
//   grpcli peer SRCPORT DSTPORT rcmd|rrdcfg DEV [pass=N] [swap=1] [op=N] [flags=N] [unit=N] [group=G]
//          a peer datagram sent from 127.0.0.1:SRCPORT; per answer "type=T rc=R mark=M ..."
//   grpcli peer SRCPORT DSTPORT wtevt GROUP [mode=N] [state=N] [timeout=N] [incno=N] [vflags=N]
//          [size=N] [again=1] [swap=1] [ack=1]   an R_WTEVT (again: sent twice; ack: sent as an
//          answer, type 13); per answer "type=13 rc=R state=S fence=F seen=0xM ctg16=0xH vflags=0xV incno=I"
//   grpcli peer SRCPORT DSTPORT qry1 - [unit=N] [size=N] [ack=1]   an R_QRY1 (ack: type 9);
//          "type=9 rc=R unit=U serial=S host=H"
//   every peer form takes [count=N]: the datagram sent N times, each once an answer to the one
//          before came (or the wait passed); "answered=A" 
//   grpcli fakepeer PORT[/OTHER] ACTIONS...    a peer at 127.0.0.1:PORT (wrongport answers from
//          OTHER, by default PORT + 1): per datagram received it prints
//          "got type=T incno=I pass=P" and runs the next ACTIONS word, '+'-separated steps of
//          drop | answer:RC | part:RC (mark 258) | wrongport:RC | oldinc:RC | short (an R_WTEVT is
//          answered as a P-VOL in PAIR);
//          it ends 3 s after the last word's datagram
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "manager/klivmc.h"
#include "manager/peermsg.h"
#include "manager/rdcfgmsg.h"
#include "manager/reqframe.h"
#include "requests/pairqry.h"
#include "platform/byteorder.h"
#include "platform/inquiry.h"
#include "requests/grpctx.h"
#include "hexstr.h"

namespace {

long num(const std::string &v) { return strtol(v.c_str(), nullptr, 0); }

void put(char *field, const std::string &v, size_t n = FRAME_NAME_LEN) {
    memset(field, 0, n);
    memcpy(field, v.data(), v.size() < n ? v.size() : n);
}

std::string opt(int argc, char **argv, int from, const std::string &key, const std::string &def = "") {
    for (int i = from; i < argc; i++) {
        std::string a = argv[i];
        if (a.rfind(key + "=", 0) == 0) return a.substr(key.size() + 1);
    }
    return def;
}

int ebcdic_serial(const uint8_t *p) {
    int v = 0;
    for (int i = 0; i < 12; i++)
        if (p[i] >= 0xF0 && p[i] <= 0xF9) v = v * 10 + (p[i] - 0xF0);
    return v;
}

void print_half(const pairvol_t *pv, bool remote) {
    const uint8_t *blk = wire_bytes(remote ? pv->r_ldev_blk : pv->l_ldev_blk);
    printf("ldevs=%d first=%d alpa=%d raw=%d class=%d attr=%d fence=%d own=%d partner=%d ctg=%d", bo::get_be16(blk),
           bo::get_be16(blk + 2), remote ? pv->r_alpa : pv->l_alpa, remote ? pv->r_rawstatus : pv->l_rawstatus,
           remote ? pv->r_status : pv->l_status, remote ? pv->r_attr : pv->l_attr, remote ? pv->r_fence : pv->l_fence,
           remote ? pv->r_own_serial : pv->l_own_serial, remote ? pv->r_partner_serial : pv->l_partner_serial,
           remote ? pv->r_ctg_id : pv->l_ctg_id);
}

int status(int argc, char **argv) {
    pairopt_t o{};
    o.mu = -1;
    o.sel_mode = 1;
    put(o.group, argv[2], sizeof o.group);
    bool remote = argc > 3 && std::string(argv[3]) == "remote";
    grpctx_t *c = nullptr;
    int rc = l_rdcfg(&c, &o, "grpcli");
    printf("rc=%d\n", rc);
    for (int i = 0; c && i < c->dev_count; i++) {
        pairvol_t *pv = &c->devs[i];
        int r1 = req_getldev(c, i);
        int r2 = req_showpair(c, i);
        printf("dev=%s rc=%d,%d ", pv->dev_name, r1, r2);
        print_half(pv, false);
        if (remote) {
            int r3 = r_rdcfg(c, i);
            if (r3 == 0) r3 = req_getldev_remote(c, i);
            int r4 = r3 == 0 ? req_showpair_remote(c, i) : r3;
            printf(" | rc=%d,%d ", r3, r4);
            print_half(pv, true);
        }
        printf("\n");
    }
    free_grpctx(c);
    return 0;
}

// A virtual identity as serial:LDEV, or "-" when absent.
std::string vident(const uint8_t *id) {
    if (!id[0]) return "-";
    return std::to_string(bo::get_be32(id + 4)) + ":" + std::to_string(bo::get_be16(id + 8));
}

int fields(int, char **argv) {
    pairopt_t o{};
    o.mu = -1;
    o.sel_mode = 1;
    put(o.group, argv[2], sizeof o.group);
    grpctx_t *c = nullptr;
    int rc = l_rdcfg(&c, &o, "grpcli");
    printf("rc=%d\n", rc);
    for (int i = 0; c && i < c->dev_count; i++) {
        pairvol_t *pv = &c->devs[i];
        printf("dev=%s", pv->dev_name);
        int r1 = req_getldev(c, i);
        const uint8_t *b = wire_bytes(pv->l_ldev_blk);
        int es = 0, el = 0;
        const char *st, *lt;
        int er = inq_serial_ldev(b + 316, &es, &el, &st, &lt);
        printf(" getldev=%d extkind=%d ext=%d:%d:%d wwn=%s lunwwn=%s portrsg=%d hgrsg=%d ldevrsg=%d vid=%s", r1, b[315],
               er, es, el, testhex::hex(b + 408, 8).c_str(), testhex::hex(b + 416, 16).c_str(), pv->l_port_rsgid, pv->l_hgport_rsgid,
               pv->l_ldev_rsgid, vident(pv->l_vldev_id).c_str());
        memset(pv->l_vldev_id, 0, sizeof pv->l_vldev_id);
        int r2 = req_showpair(c, i);
        printf(" showpair=%d raw=%d rate=%d access=%d mode=%d guard=%d pool=%d x163=%d pcode=%d mwx=%d vid=%s pvid=%s "
               "rcode=%d wcode=%d statext=%d qm=%d dm=%d pr=%d ctg=%d ctgflags=%d\n",
               r2, pv->l_rawstatus, pv->l_copy_rate, pv->l_access_code, pv->l_mode_code, pv->guard_flags,
               pv->l_pool_id, pv->l_stat_extra1, pv->l_p_code, pv->l_mwx_attr, vident(pv->l_vldev_id).c_str(),
               vident(pv->l_partner_vldev_id).c_str(), pv->l_r_code, pv->l_w_code, pv->l_status_ext, pv->l_qm_code,
               pv->l_dm_code, pv->l_pr_code, pv->l_ctg_id, pv->l_ctg_flags);
    }
    free_grpctx(c);
    return 0;
}

int rdcfg(int argc, char **argv) {
    pairopt_t o{};
    o.mu = -1;
    put(o.group, argv[2], sizeof o.group);
    bool remote = false;
    if (argc > 3 && std::string(argv[3]) != "remote") {
        put(o.device, argv[3], sizeof o.device);
        o.sel_mode = 2;
    } else {
        o.sel_mode = 1;
    }
    for (int i = 3; i < argc; i++) remote |= std::string(argv[i]) == "remote";
    grpctx_t *c = nullptr;
    int rc = l_rdcfg(&c, &o, "grpcli");
    printf("rc=%d count=%d lgrp=%s\n", rc, c ? c->dev_count : -1, c ? c->l_devgrp_name : "");
    for (int i = 0; c && i < c->dev_count; i++) {
        pairvol_t *pv = &c->devs[i];
        printf("dev=%s serial=%d port=%s unit=%d ldev=%d", pv->dev_name, pv->l_serial, get_local_port_name(pv),
               pv->l_unit, pv->l_conf_ldev);
        if (remote) {
            int r = r_rdcfg(c, i);
            if (r < 0) printf(" rrc=%d", r);
            else
                printf(" rserial=%d rport=%s runit=%d rldev=%d rgrp=%s", pv->r_serial, get_remote_port_name(pv),
                       pv->r_unit, pv->r_conf_ldev, c->r_devgrp_name);
        }
        printf("\n");
    }
    free_grpctx(c);
    return 0;
}

void print_cmd(int rc, const rcmd_block_t &m) {
    const uint8_t *b = wire_bytes(m.ctx.blk.b);
    printf("rc=%d mark=%d ldev=%d raw=%d own=%d partner=%d pldev=%d sldev=%d verdict=%d\n", rc, frame_get_mark(&m.ctx),
           m.ctx.ldev, b[0], ebcdic_serial(b + 6), ebcdic_serial(b + 20), bo::get_be16(b + 92), bo::get_be16(b + 94),
           m.ctx.regbyte);
}

int rcmd(int argc, char **argv) {
    rcmd_block_t m{};
    put(m.rgroup, argv[2]);
    put(m.ctx.devname, argv[3]);
    m.ctx.opcode = (uint8_t)num(argv[4]);
    m.ctx.serial = -1;
    m.ctx.flags = (uint8_t)num(opt(argc, argv, 5, "flags", "0"));
    m.ctx.ldev = (uint16_t)num(opt(argc, argv, 5, "ldev", "0"));
    m.ctx.unit = (int32_t)num(opt(argc, argv, 5, "unit", "0"));
    // The remote volume's address from the remote row.
    rrdcfg_msg_t q{};
    put(q.group, argv[2]);
    put(q.group2, argv[2]);
    put(q.devname, argv[3]);
    if (argv[2][0] && opt(argc, argv, 5, "direct") != "1" && cm_sndrcv(&q, 0, L_RRDCFG, RRDCFG_SIZE, &q) == 0) {
        m.ctx.serial = q.serial;
        m.ctx.port = q.port;
        m.ctx.targ = q.targ;
        m.ctx.lun = q.lun;
        m.ctx.mu = q.mun < 0 ? 0 : q.mun;
        m.ctx.unit = q.unitid;
    }
    int rc = cm_sndrcv(&m, 0, R_CMD, RCMD_SIZE, &m);
    print_cmd(rc, m);
    while (rc >= 0 && frame_get_mark(&m.ctx) != END_CFG) {
        rc = cm_rcv(R_CMD, &m, RCMD_SIZE);
        print_cmd(rc, m);
    }
    return 0;
}

void print_rrd(int rc, const rrdcfg_msg_t &m) {
    char g[33] = {};
    memcpy(g, m.ldevgname, 32);
    printf("rc=%d mark=%d dev=%.32s serial=%d port=%d unit=%d lgrp=%s\n", rc, m.mode, m.devname, m.serial, m.port,
           m.unitid, g);
}

int rrdcfg(int, char **argv) {
    rrdcfg_msg_t m{};
    put(m.group, argv[2]);
    put(m.group2, argv[2]);
    put(m.devname, argv[3]);
    int rc = cm_sndrcv(&m, 0, L_RRDCFG, RRDCFG_SIZE, &m);
    print_rrd(rc, m);
    while (rc >= 0 && m.mode != END_CFG) {
        rc = cm_rcv(L_RRDCFG, &m, RRDCFG_SIZE);
        print_rrd(rc, m);
    }
    return 0;
}

int rqry(int, char **argv) {
    alignas(8) uint8_t m[QRY2_SIZE] = {};
    memcpy(m + CM_HDR_SIZE, argv[2], strnlen(argv[2], FRAME_NAME_LEN));
    int rc = cm_sndrcv(m, 0, L_RQRY1, QRY2_SIZE, m);
    printf("rc=%d\n", rc);
    return 0;
}

void swap32(uint8_t *p) {
    std::swap(p[0], p[3]);
    std::swap(p[1], p[2]);
}
void swap16(uint8_t *p) { std::swap(p[0], p[1]); }

// The swap list of a type applied to a datagram (header fields included).
void swap_dg(uint8_t *b, int type) {
    swap32(b + 32);
    swap32(b + 44);
    swap32(b + 48);
    for (const peer_swap_t &s : PEER_SWAP) {
        if (s.types[0] != type && s.types[1] != type) continue;
        for (int i = 0; i < s.n32; i++) swap32(b + s.f32[i]);
        for (int i = 0; i < s.n16; i++) swap16(b + s.f16[i]);
        return;
    }
}

int peer(int argc, char **argv) {
    int src = (int)num(argv[2]), dst = (int)num(argv[3]);
    std::string kind = argv[4];
    bool swap = opt(argc, argv, 6, "swap", "0") == "1";
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons((uint16_t)src);
    if (bind(s, (sockaddr *)&a, sizeof a) != 0) {
        perror("bind");
        return 2;
    }
    alignas(8) uint8_t b[2048] = {};
    slmcmrhdr *h = reinterpret_cast<slmcmrhdr *>(b);
    h->sender.family = 2;
    h->sender.port = htons((uint16_t)src);
    h->sender.addr4[0] = 127;
    h->sender.addr4[3] = 1;
    h->hdl_hi = 0x11223344;
    h->hdl_lo = 0x55667788;
    int size, type;
    if (kind == "rcmd") {
        rpprc_cmd_t *d = reinterpret_cast<rpprc_cmd_t *>(b);
        type = 3;
        size = (int)sizeof *d;
        d->incno = 7;
        d->pass = (uint16_t)num(opt(argc, argv, 6, "pass", "0"));
        d->ctx.opcode = (uint8_t)num(opt(argc, argv, 6, "op", "32"));
        put(d->ctx.devname, argv[5]);
        d->ctx.flags = (uint8_t)num(opt(argc, argv, 6, "flags", "0"));
        d->ctx.ldev = (uint16_t)num(opt(argc, argv, 6, "ldev", "0"));
        d->ctx.unit = (int32_t)num(opt(argc, argv, 6, "unit", "0"));
        d->ctx.serial = (int32_t)num(opt(argc, argv, 6, "serial", "-1"));
        d->ctx.port = (int32_t)num(opt(argc, argv, 6, "port", "0"));
        d->ctx.targ = (int32_t)num(opt(argc, argv, 6, "targ", "0"));
        d->ctx.lun = (int32_t)num(opt(argc, argv, 6, "lun", "0"));
        wire_bytes(d->ctx.blk.b)[1] = (uint8_t)num(opt(argc, argv, 6, "mode", "0"));
    } else if (kind == "wtevt") {
        rwait_evt_t *d = reinterpret_cast<rwait_evt_t *>(b);
        type = 5;
        size = (int)num(opt(argc, argv, 6, "size", std::to_string(sizeof *d)));
        d->ws.mode = (int32_t)num(opt(argc, argv, 6, "mode", "1"));
        put(d->ws.group, argv[5], sizeof d->ws.group);
        d->ws.state = (uint8_t)num(opt(argc, argv, 6, "state", "0"));
        d->ws.timeout = (int32_t)num(opt(argc, argv, 6, "timeout", "-1"));
        d->ws.interval = (int32_t)num(opt(argc, argv, 6, "interval", "-1"));
        d->ws.wanted = (uint32_t)num(opt(argc, argv, 6, "wanted", "4"));
        d->ws.mu_override = -1;
        d->ws.devpos = (uint64_t)num(opt(argc, argv, 6, "devpos", "0"));
        d->incno = (int32_t)num(opt(argc, argv, 6, "incno", "7"));
        d->vflags = (uint8_t)num(opt(argc, argv, 6, "vflags", "64"));
    } else if (kind == "qry1") {
        rqry_test_t *d = reinterpret_cast<rqry_test_t *>(b);
        type = 1;
        size = (int)num(opt(argc, argv, 6, "size", std::to_string(sizeof *d)));
        d->unit_index = (int32_t)num(opt(argc, argv, 6, "unit", "0"));
    } else {
        rread_cfg_t *d = reinterpret_cast<rread_cfg_t *>(b);
        type = 4;
        size = (int)sizeof *d;
        d->incno = 7;
        d->mode = (int32_t)num(opt(argc, argv, 6, "mode", "0"));
        put(d->group, opt(argc, argv, 6, "group", ""));
        put(d->devname, argv[5]);
    }
    if (opt(argc, argv, 6, "ack", "0") == "1") type += 8;
    h->type = type;
    h->length = size - RM_HDR_SIZE;
    if (swap) {
        swap_dg(b, type);
        swap16(b);
    }
    sockaddr_in d{};
    d.sin_family = AF_INET;
    d.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    d.sin_port = htons((uint16_t)dst);
    const long count = num(opt(argc, argv, 6, "count", "0"));
    if (count > 0) {
        long answered = 0;
        for (long i = 0; i < count; i++) {
            sendto(s, b, (size_t)size, 0, (sockaddr *)&d, sizeof d);
            pollfd p{s, POLLIN, 0};
            alignas(8) uint8_t r[2048];
            if (poll(&p, 1, (int)num(opt(argc, argv, 6, "wait", "10000"))) > 0 && recv(s, r, sizeof r, 0) > 0) answered++;
        }
        printf("answered=%ld\n", answered);
        return 0;
    }
    sendto(s, b, (size_t)size, 0, (sockaddr *)&d, sizeof d);
    if (opt(argc, argv, 6, "again", "0") == "1") sendto(s, b, (size_t)size, 0, (sockaddr *)&d, sizeof d);
    for (;;) {
        pollfd p{s, POLLIN, 0};
        if (poll(&p, 1, (int)num(opt(argc, argv, 6, "wait", "10000"))) <= 0) {
            printf("timeout\n");
            return 1;
        }
        alignas(8) uint8_t r[2048];
        ssize_t n = recv(s, r, sizeof r, 0);
        if (n < RM_HDR_SIZE) continue;
        slmcmrhdr *rh = reinterpret_cast<slmcmrhdr *>(r);
        int rtype = rh->type;
        int mark = 0;
        memcpy(&mark, r + 92, 4);
        printf("type=%d rc=%d mark=%d hdl=%08x%08x len=%d", rtype, rh->result, mark, rh->hdl_hi, rh->hdl_lo, (int)n);
        if (rtype == 11) {
            const rpprc_cmd_t *a = reinterpret_cast<const rpprc_cmd_t *>(r);
            printf(" ldev=%d raw=%d", a->ctx.ldev, wire_bytes(a->ctx.blk.b)[0]);
        } else if (rtype == 12) {
            const rread_cfg_t *a = reinterpret_cast<const rread_cfg_t *>(r);
            printf(" dev=%.32s serial=%d port=%d unit=%d", a->devname, a->serial, a->port, a->unitid);
        } else if (rtype == 13) {
            const rwait_evt_t *a = reinterpret_cast<const rwait_evt_t *>(r);
            printf(" state=%d fence=%d seen=0x%x ctg16=0x%x vflags=0x%x incno=%d", a->ws.state, a->ws.fence, a->ws.seen,
                   a->ws.ctg16, a->vflags, a->incno);
        } else if (rtype == 9) {
            const rqry_test_t *a = reinterpret_cast<const rqry_test_t *>(r);
            printf(" unit=%d serial=%d host=%.64s", a->unit_index, a->serial, a->host);
        }
        printf("\n");
        if (rtype == 13 || rtype == 9) return 0;
        if (mark == END_CFG || rh->result < 0) return 0;
    }
}

int fakepeer(int argc, char **argv) {
    const std::string ports = argv[2];
    const int port = (int)num(ports);
    const size_t slash = ports.find('/');
    const int other = slash == std::string::npos ? port + 1 : (int)num(ports.substr(slash + 1));
    int s = socket(AF_INET, SOCK_DGRAM, 0), o = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons((uint16_t)port);
    if (bind(s, (sockaddr *)&a, sizeof a) != 0) {
        perror("bind");
        return 2;
    }
    sockaddr_in a2 = a;
    a2.sin_port = htons((uint16_t)other);
    // The other configured host of the tests: answers from any other port
    // would be refused as a stranger's.
    if (bind(o, (sockaddr *)&a2, sizeof a2) != 0 && slash != std::string::npos) {
        perror("bind");
        return 2;
    }
    printf("ready\n");
    fflush(stdout);
    int next = 3;
    for (;;) {
        pollfd p{s, POLLIN, 0};
        if (poll(&p, 1, next >= argc ? 3000 : 60000) <= 0) return 0;
        alignas(8) uint8_t b[2048];
        sockaddr_in from{};
        socklen_t fl = sizeof from;
        ssize_t n = recvfrom(s, b, sizeof b, 0, (sockaddr *)&from, &fl);
        if (n < RM_HDR_SIZE) continue;
        slmcmrhdr *h = reinterpret_cast<slmcmrhdr *>(b);
        const int type = h->type;
        int incno = -1, pass = -1;
        if (type == 3) {
            incno = reinterpret_cast<rpprc_cmd_t *>(b)->incno;
            pass = reinterpret_cast<rpprc_cmd_t *>(b)->pass;
        } else if (type == 4) {
            incno = reinterpret_cast<rread_cfg_t *>(b)->incno;
        } else if (type == 5) {
            incno = reinterpret_cast<rwait_evt_t *>(b)->incno;
        }
        printf("got type=%d incno=%d pass=%d\n", type, incno, pass);
        fflush(stdout);
        if (next >= argc) continue;
        std::string acts = argv[next++];
        size_t i = 0;
        while (i <= acts.size()) {
            size_t e = acts.find('+', i);
            if (e == std::string::npos) e = acts.size();
            std::string act = acts.substr(i, e - i), verb = act.substr(0, act.find(':'));
            int rc = act.find(':') == std::string::npos ? 0 : (int)num(act.substr(act.find(':') + 1));
            i = e + 1;
            if (verb == "drop") continue;
            alignas(8) uint8_t r[2048];
            memcpy(r, b, (size_t)n);
            slmcmrhdr *rh = reinterpret_cast<slmcmrhdr *>(r);
            rh->sender.family = 2;
            rh->sender.port = htons((uint16_t)port);
            rh->type = type + 8;
            rh->result = rc;
            int size = (int)n;
            int32_t mark = verb == "part" ? FIRST_CFG : END_CFG;
            if (type == 3 || type == 4) memcpy(r + 92, &mark, 4);
            if (verb == "oldinc") {
                if (type == 3) reinterpret_cast<rpprc_cmd_t *>(r)->incno--;
                if (type == 4) reinterpret_cast<rread_cfg_t *>(r)->incno--;
                if (type == 5) reinterpret_cast<rwait_evt_t *>(r)->incno--;
            }
            if (type == 5) {
                // An answer of the side that owns the target: a P-VOL in PAIR.
                rwait_evt_t *w = reinterpret_cast<rwait_evt_t *>(r);
                w->ws.state = 2;
                w->ws.seen = 4;
                w->vflags |= RW_SAW_FENCE10;
            }
            if (verb == "short") size = RM_HDR_SIZE + 8;
            rh->length = size - RM_HDR_SIZE;
            sendto(verb == "wrongport" ? o : s, r, (size_t)size, 0, (sockaddr *)&from, fl);
        }
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: grpcli rdcfg|rcmd|rrdcfg|rqry|peer ...\n");
        return 2;
    }
    std::string what = argv[1];
    if (what == "peer") return argc < 6 ? 2 : peer(argc, argv);
    if (what == "fakepeer") return fakepeer(argc, argv);
    if (cm_open() != 0) {
        printf("open failed\n");
        return 1;
    }
    int r = 2;
    if (what == "rdcfg") r = rdcfg(argc, argv);
    else if (what == "rcmd" && argc >= 5) r = rcmd(argc, argv);
    else if (what == "rrdcfg" && argc >= 4) r = rrdcfg(argc, argv);
    else if (what == "rqry") r = rqry(argc, argv);
    else if (what == "status") r = status(argc, argv);
    else if (what == "fields") r = fields(argc, argv);
    cm_close();
    return r;
}
