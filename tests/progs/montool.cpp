// The pair monitor's lookups run directly in this process: the
// configuration is read as the manager reads it and the monitor built over
// it, then one lookup runs and prints its result.
//   montool waitstat GROUP MODE STATE WANTED [MUOVR]
//        "rc=R state=S seen=0xM notall=N fence=F ctg=C aux=A,B,C,D"
//   montool rdctgseq UNIT        "rc=R chunks=XXXX XXXX XXXX XXXX" (record bytes 0 and 1 of each chunk)
//   montool volstat UNIT LDEV MU FLAGS OPCODE   "rc=R ldev=L mu=M fctbl=F attr=A"
//   montool tblsearch SERIAL LDEV MU FLAGS      "rc=R grp=G dev=D reg=B unit=U"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "access/klivmcfgrd.h"
#include "manager/klivmloop.h"
#include "manager/klivmmon.h"
#include "manager/timer.h"
#include "platform/klivdg.h"

namespace {

long num(const char *v) { return strtol(v, nullptr, 0); }

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) return 2;
    dg_set_hooks(log_discard, log_discard);
    tm_init();
    if (klivm_cfg_create() != 0 || klivm_monitor_create() < 0) {
        printf("START FAILED\n");
        return 1;
    }
    const std::string w = argv[1];
    if (w == "waitstat" && argc >= 6) {
        waitstat_t ws{};
        snprintf(ws.group, sizeof ws.group, "%s", argv[2]);
        ws.mode = (int)num(argv[3]);
        ws.state = (uint8_t)num(argv[4]);
        ws.wanted = (uint32_t)strtoul(argv[5], nullptr, 0);
        ws.mu_override = argc > 6 ? (int)num(argv[6]) : -1;
        int rc = mon_waitstat(&ws);
        printf("rc=%d state=%d seen=0x%x notall=%d fence=%d ctg=%d aux=%d,%d,%d,%d\n", rc, ws.state, ws.seen, ws.notall,
               ws.fence, ws.ctg, ws.aux_a, ws.aux_b, ws.aux_c, ws.aux_d);
    } else if (w == "rdctgseq" && argc == 3) {
        static uint8_t buf[1627];
        pprc_cmd_t *c = reinterpret_cast<pprc_cmd_t *>(buf);
        memset(buf, 0, sizeof buf);
        c->opcode = 34;
        c->unit = (int)num(argv[2]);
        c->serial = -1;
        c->fctbl = -1;
        c->flags = 0x20;
        int rc = mon_rdctgseq(c, buf + sizeof(pprc_cmd_t));
        const uint8_t *rec = buf + 84 + 7;
        printf("rc=%d chunks=", rc);
        for (int k = 0; k < 4; ++k) printf("%02x%02x%s", rec[384 * k], rec[384 * k + 1], k < 3 ? " " : "\n");
    } else if (w == "volstat" && argc == 7) {
        pprc_cmd_t c{};
        c.unit = (int)num(argv[2]);
        c.ldev = (uint16_t)num(argv[3]);
        c.mu = (int)num(argv[4]);
        c.flags = (uint8_t)num(argv[5]);
        c.opcode = (uint8_t)num(argv[6]);
        c.serial = -1;
        c.fctbl = -1;
        int rc = mon_volstat(0, &c);
        printf("rc=%d ldev=%d mu=%d fctbl=%d attr=%d\n", rc, c.ldev, c.mu, c.fctbl, rc == 0 ? mon_derive(c.blk.b).attr : 0);
    } else if (w == "tblsearch" && argc == 6) {
        pprc_cmd_t c{};
        c.serial = (int)num(argv[2]);
        c.ldev = (uint16_t)num(argv[3]);
        c.mu = (int)num(argv[4]);
        c.flags = (uint8_t)num(argv[5]);
        c.unit = -1;
        char grp[32];
        int reg = 0;
        int rc = mon_tblsearch(0, grp, &c, nullptr, &reg, nullptr);
        printf("rc=%d grp=%.32s dev=%.32s reg=%d unit=%d\n", rc, grp, c.devname, c.regbyte, c.unit);
    } else {
        return 2;
    }
    return 0;
}
