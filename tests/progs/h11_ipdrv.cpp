// Drives IP command devices as the block layer and a manager would, one
// process per run:
//
//   h11_ipdrv [-t tmout] unit DEV[,DEV...] [unit ...] -- ACTION...
//
// Units are numbered in the order given. Actions (one result line each):
//   open U              klivread on the unit's alternates until one succeeds
//   cmd U OP [ldev=N]   klivwrrd_unit (flag 0x20: by LDEV number)
//   inq NAME            ip_sdevinq83
//   name NAME           ip_scsi_open: the unit ID of the name, or the failure
//   raw NAME LBA N      READ(10) of N blocks at LBA through a fresh descriptor
//   raw1 NAME LBA N     the same with the retry flag
//   blk NAME LBA STEPS  one descriptor, one block at LBA per step of the comma
//                       list: "w<op>" writes a command block with that opcode,
//                       "r" reads
//   fds NAME            opens NAME until the table is full, then closes all
// Log lines go to standard error.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "access/blockio.h"
#include "access/klivmcfg.h"
#include "access/klivpprc.h"
#include "access/klivread.h"
#include "access/klivwrrd.h"
#include "access/unit.h"
#include "manager/ipcmd.h"
#include "drvutil.h"
#include "platform/udpep.h"

using drv::hex;
using drv::num;

int main(int argc, char **argv) {
    scmcinit();
    ipcmd_install();
    std::vector<std::string> a(argv + 1, argv + argc);
    drv::Units units;
    size_t i = 0;
    if (int rc = drv::setup_units(a, i, units)) return rc;
    int last = 0;
    while (i < a.size()) {
        std::string act = a[i++];
        if (act == "open" && i < a.size()) {
            int u = (int)num(a[i++]);
            int rc = drv::open_unit(units[(size_t)u]);
            printf("open rc=%d unit=%d serial=%d lba=0x%x raidtype=%d gen=%d fd=%lld\n", rc, u, unit_serial_at(u),
                   unit_get_cmdlba_idx(u), unit_get_raidtype_idx(u), unit_get_gen_idx(u), (long long)unit_fd_idx(u));
            last = rc;
        } else if (act == "cmd" && i + 1 < a.size()) {
            pprc_cmd_t c;
            memset(&c, 0, sizeof c);
            c.unit = (int)num(a[i++]);
            c.opcode = (uint8_t)num(a[i++]);
            c.serial = -1;
            c.fctbl = -1;
            while (i < a.size() && a[i].rfind("ldev=", 0) == 0) {
                c.ldev = (uint16_t)num(a[i].substr(5));
                c.flags |= 0x20;
                i++;
            }
            int rc = klivwrrd_unit(&c, (int)sizeof c);
            printf("cmd rc=%d op=%d pay=%s\n", rc, c.opcode, hex(wire_bytes(c.blk.b), 24).c_str());
            last = rc;
        } else if (act == "inq" && i < a.size()) {
            inqinfo_t *r = ip_sdevinq83(a[i++].c_str());
            if (r)
                printf("inq vendor=%s product=%.16s serial=%d ldev=%d port=%s cmddev=%d\n", r->vendor, r->product,
                       r->serial, r->ldev, r->port, r->is_cmddev);
            else
                printf("inq none\n");
            last = r ? 0 : 1;
        } else if (act == "name" && i < a.size()) {
            int32_t u = -1;
            errno = 0;
            cfg_saddr_t *to = ip_scsi_open(a[i++].c_str(), &u);
            int e = errno;
            printf("name rc=%d unit=%d errno=%d\n", to ? 0 : -1, to ? u : -1, to ? 0 : e);
        } else if (act == "blk" && i + 2 < a.size()) {
            std::string name = a[i++];
            long lba = num(a[i++]);
            std::string steps = a[i++] + ",";
            int64_t fd = ip_sctl_open(name.c_str(), 2);
            if (fd == -1) {
                printf("blk fd=-1\n");
                last = 1;
                continue;
            }
            for (size_t s = 0, e; (e = steps.find(',', s)) != std::string::npos; s = e + 1) {
                std::string st = steps.substr(s, e - s);
                uint8_t b[512] = {};
                int dir = st[0] == 'w' ? 1 : 0;
                if (dir) b[5] = (uint8_t)num(st.substr(1));
                ip_sctl_lseek(fd, lba * 512, 0);
                errno = 0;
                int rc = ip_sctl_wtrd(dir, fd, b, 512, 0);
                printf("blk %s rc=%d errno=%d\n", st.c_str(), rc, rc < 0 ? errno : 0);
                if (rc < 0) last = 1;
            }
            ip_sctl_close(fd);
        } else if ((act == "raw" || act == "raw1") && i + 2 < a.size()) {
            std::string name = a[i++];
            long lba = num(a[i++]);
            int n = (int)num(a[i++]);
            int64_t fd = ip_sctl_open(name.c_str(), 2);
            std::vector<uint8_t> buf((size_t)n * 512);
            int rc = -1, e = 0;
            if (fd != -1) {
                ip_sctl_lseek(fd, lba * 512, 0);
                rc = ip_sctl_wtrd(0, fd, buf.data(), n * 512, act == "raw1" ? 1 : 0);
                e = errno;
                ip_sctl_close(fd);
            }
            printf("raw fd=%lld rc=%d errno=%d head=%s\n", (long long)fd, rc, e, hex(buf.data(), 8).c_str());
            last = rc < 0 ? 1 : 0;
        } else if (act == "fds" && i < a.size()) {
            std::string name = a[i++];
            std::vector<int64_t> fds;
            int64_t fd;
            while ((fd = ip_sctl_open(name.c_str(), 2)) != -1) fds.push_back(fd);
            int e = errno;
            printf("fds opened=%zu first=%lld last=%lld errno=%d\n", fds.size(), fds.empty() ? 0LL : (long long)fds.front(),
                   fds.empty() ? 0LL : (long long)fds.back(), e);
            for (int64_t f : fds) ip_sctl_close(f);
            printf("fds reopen=%lld\n", (long long)ip_sctl_open(name.c_str(), 2));
        } else {
            fprintf(stderr, "bad action %s\n", act.c_str());
            return 2;
        }
        fflush(stdout);
    }
    return last < 0 ? -last : last;
}
