// Drives the command-device layer as a manager would, one process per run:
//
//   cmdblk_drv [-t tmout] unit DEV[,DEV...] [unit ...] -- ACTION...
//
// Units are numbered in the order given; each DEV is one alternate command
// device. Actions (each prints one result line on standard output):
//   open U            klivread on the unit's alternates in order until one succeeds
//   read U K          klivread on alternate K of unit U
//   testread U        klivreaddata
//   cmd U OP [k=v...] klivwrrd_unit; wrt U OP ... klivwrt_unit; cmdp U OP ... klivwrrdp
//                     keys: port targ lun mu ldev serial flags slpr fctbl size tag
//                     p<OFF>=<hex bytes> (payload bytes)
//   portflag U PORT   klivgetportflag
//   rel U             klivrelownlba
//   relall            release_all_lba
//   eio               sc_set_eio(1)
//   close U           cmddev_close_unit
// Log lines go to standard error.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "access/blockio.h"
#include "access/cmddev.h"
#include "access/klivmcfg.h"
#include "access/klivpprc.h"
#include "access/klivread.h"
#include "access/klivwrrd.h"
#include "access/unit.h"
#include "drvutil.h"
#include "platform/sctl.h"

namespace {

drv::Units g_units;

using drv::hex;
using drv::num;

void unit_line(int u) {
    printf("unit=%d fd=%s lba=0x%x raidtype=%d gen=%d vendor=%d maxldev=%d unitnum=%d maxlun=%d maxlrep=%d "
           "mixport=%d serial=%d cur=%s wwn=%s\n",
           u, unit_fd_idx(u) == -1 ? "closed" : "open", unit_get_cmdlba_idx(u), unit_get_raidtype_idx(u),
           unit_get_gen_idx(u), unit_get_vendor_idx(u), unit_get_maxldev_idx(u), unit_get_unitnum_idx(u),
           unit_get_maxlun_idx(u), unit_get_maxlrep_idx(u), unit_get_mixport_idx(u), unit_serial_at(u),
           unit_cur_cmddev(u) ? unit_cur_cmddev(u) : "-", hex(unit_wwn_idx(u), 8).c_str());
}

int do_cmd(const std::string &kind, std::vector<std::string> &a, size_t &i) {
    pprc_cmd_t c;
    memset(&c, 0, sizeof c);
    c.unit = (int)num(a[i++]);
    c.opcode = (uint8_t)num(a[i++]);
    c.serial = -1;
    c.fctbl = -1;
    c.targ = 0;
    int size = (int)sizeof c;
    while (i < a.size() && a[i].find('=') != std::string::npos) {
        std::string k = a[i].substr(0, a[i].find('='));
        std::string v = a[i].substr(a[i].find('=') + 1);
        i++;
        if (k == "port") c.port = (int)num(v);
        else if (k == "targ") c.targ = (int)num(v);
        else if (k == "lun") c.lun = (int)num(v);
        else if (k == "mu") c.mu = (int)num(v);
        else if (k == "ldev") c.ldev = (uint16_t)num(v);
        else if (k == "serial") c.serial = (int)num(v);
        else if (k == "flags") c.flags = (uint8_t)num(v);
        else if (k == "slpr") c.slpr = (uint8_t)num(v);
        else if (k == "fctbl") c.fctbl = (int)num(v);
        else if (k == "size") size = (int)num(v);
        else if (k == "tag") pprc_set_tag(&c, (int32_t)num(v));
        else if (k[0] == 'p') {
            int off = (int)num(k.substr(1));
            for (size_t j = 0; j + 1 < v.size() && off < CMDBLK_SIZE; j += 2)
                wire_bytes(c.blk.b)[off++] = (uint8_t)strtol(v.substr(j, 2).c_str(), nullptr, 16);
        }
    }
    int rc;
    if (kind == "cmd") rc = klivwrrd_unit(&c, size);
    else if (kind == "wrt") rc = klivwrt_unit(&c, size);
    else rc = klivwrrdp(&c, size);
    printf("%s rc=%d op=%d unit=%d serial=%d flags=0x%02x pay=%s p258=%d p408=%s cc=%s\n", kind.c_str(), rc,
           c.opcode, c.unit, c.serial, c.flags, hex(wire_bytes(c.blk.b), 16).c_str(), wire_bytes(c.blk.b)[258],
           hex(wire_bytes(c.blk.b) + 408, 24).c_str(), hex(wire_bytes(c.blk.b) + 464, 48).c_str());
    return rc;
}

}  // namespace

int main(int argc, char **argv) {
    std::vector<std::string> a(argv + 1, argv + argc);
    size_t i = 0;
    if (int rc = drv::setup_units(a, i, g_units)) return rc;
    int last = 0;
    while (i < a.size()) {
        std::string act = a[i++];
        if (act == "open") {
            int u = (int)num(a[i++]);
            int rc = drv::open_unit(g_units[(size_t)u]);
            printf("open rc=%d ", rc);
            unit_line(u);
            last = rc;
        } else if (act == "read") {
            int u = (int)num(a[i++]);
            int k = (int)num(a[i++]);
            int rc = klivread(g_units[(size_t)u][(size_t)k]);
            printf("read rc=%d ", rc);
            unit_line(u);
            last = rc;
        } else if (act == "testread") {
            int u = (int)num(a[i++]);
            wire_cref b = klivreaddata(u);
            printf("testread %s lba=0x%x\n", b ? hex(wire_bytes(b), 8).c_str() : "none", unit_get_cmdlba_idx(u));
        } else if (act == "cmd" || act == "wrt" || act == "cmdp") {
            last = do_cmd(act, a, i);
        } else if (act == "portflag") {
            pprc_cmd_t c;
            memset(&c, 0, sizeof c);
            c.opcode = OP_GETLDEV;
            c.unit = (int)num(a[i++]);
            c.port = (int)num(a[i++]);
            c.targ = 0xFFFF;
            last = klivgetportflag(&c, (int)sizeof c);
            int slot = c.port % 10000;
            printf("portflag rc=%d flag=%d cc=%s\n", last, slot < 256 ? unit_port_flags_idx(c.unit)[slot] : -2,
                   hex(wire_bytes(c.blk.b) + 464, 48).c_str());
        } else if (act == "rel") {
            int u = (int)num(a[i++]);
            last = klivrelownlba(u, "-");
            printf("rel rc=%d fd=%s\n", last, unit_fd_idx(u) == -1 ? "closed" : "open");
        } else if (act == "relall") {
            printf("relall %d\n", release_all_lba());
        } else if (act == "eio") {
            sc_set_eio(1);
        } else if (act == "close") {
            cmddev_close_unit((int)num(a[i++]));
        } else {
            fprintf(stderr, "bad action %s\n", act.c_str());
            return 2;
        }
        fflush(stdout);
    }
    return last < 0 ? -last : last;
}
