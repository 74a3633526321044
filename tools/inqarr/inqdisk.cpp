// The inquiry of one disk (see inqdisk.h).
#include "inqdisk.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "inqdev.h"
#include "platform/hdinq.h"
#include "platform/hostutil.h"
#include "platform/sctl.h"
#include "platform/sense.h"

namespace {

// Runs the inquiries on one disk in a fixed order: open the device, send the standard inquiry,
// then the page inquiry if the disk needs one, and hand the raw bytes to the decoders. The record
// and both reply buffers are process-wide, so each call wipes what the previous one left, and a
// caller must finish with a record before asking for the next disk. Failures end in nullptr, with
// a message unless the CLI flag is set.
inqdev_t g_rec;
alignas(512) uint8_t g_std[INQ_BUF];
alignas(512) uint8_t g_page[INQ_AREA];

// "ioctl: <text>" as perror writes it.
void perror_ioctl(int e) { fprintf(stderr, "ioctl: %s\n", strerror(e)); }

}  // namespace

inqdev_t *inq_device(const char *name, inqdev_t **out, int page_sel, int hostgrp_flag) {
    inqdev_t *r = &g_rec;
    memset(r, 0, sizeof *r);
    *out = r;
    // The decimal disk number becomes the open path, so disk 3 gives \\.\PhysicalDrive3.
    snprintf(r->devname, sizeof r->devname, "\\\\.\\PhysicalDrive%d", hdinq_disk_number(name));
    hostdev_t dev;
    if (open_devname(r->devname, &dev) != 0) {
        if (!cli_flag()) {
            fprintf(stderr, "%s -> ", name);
            print_syserr("OPEN");
        }
        return nullptr;
    }
    // Declared only after the open succeeded, so each later return closes the handle exactly once.
    struct closer_t {
        hostdev_t *d;
        ~closer_t() { hostdev_close(d); }
    } closer{&dev};
    memset(g_std, 0, sizeof g_std);
    if (inq_sc_ioctl(&dev, INQ_STD, g_std) != 0) {
        if (!cli_flag()) {
            // errno is saved first, because the fprintf that follows may change it.
            int e = errno;
            fprintf(stderr, "%s -> ", name);
            perror_ioctl(e);
        }
        return nullptr;
    }
    if (inqdump_flag()) {
        // The dump covers the reported length plus 5 bytes, but at least 36: a length of 91 dumps
        // 96 bytes, a length of 10 still dumps 36.
        int n = inq_std_addlen(g_std) + 5;
        hex_dump("STD inquiry", g_std, (size_t)(n > 36 ? n : 36));
    }
    // Decoded before the device type test, so that the skip messages below can show vendor and
    // product.
    inq_decode_std_fields(g_std, r);
    if (inq_std_devtype(g_std) != 0) {
        if (!cli_flag()) fprintf(stderr, "%s -> %-35s [%s] [%s]\n", name, "NOT harddisk.", r->vendor, r->product);
        return nullptr;
    }
    // With the dump flag on, this branch is passed over and the page inquiry is sent to such a
    // disk too.
    if (!inqdump_flag() && inq_is_midrange(g_std, r)) {
        if (page_sel == INQ_SEL_STD) {
            inq_decode_std_ident(g_std, r, hostgrp_flag);
            return r;
        }
        if (!cli_flag())
            fprintf(stderr, "%s -> %-35s [%s] [%s]\n", name, "NOT supported INQ for PageE2.", r->vendor, r->product);
        return nullptr;
    }
    scsi_ctl_t c;
    memset(&c, 0, sizeof c);
    memset(g_page, 0, sizeof g_page);
    c.flags = 1;
    c.cdb_len = 6;
    inq_cdb_page(c.cdb, page_sel);
    c.data = g_page;
    c.data_len = INQ_PAGE_ALLOC;
    c.timeout_ms = (uint32_t)get_inq_tov();
    // A nonzero return means the request itself failed; a request that went through can still
    // carry a bad device status, sorted out below.
    if (inq_sc_ioctl(&dev, INQ_CMD, &c) != 0) {
        if (!cli_flag()) {
            int e = errno;
            fprintf(stderr, "%s -> %-35s [%s] [%s] ", name, " ", r->vendor, r->product);
            perror_ioctl(e);
        }
        return nullptr;
    }
    switch (c.status) {
    case 0:
        if (inqdump_flag())
            hex_dump(page_sel == INQ_SEL_STD ? "P83 inquiry" : "PE2 inquiry", g_page, (size_t)inq_page_len(g_page) + 4);
        if (page_sel == INQ_SEL_E2) return decode_pageE2(name, r, g_std, g_page, hostgrp_flag);
        if (page_sel == INQ_SEL_E2X) return decode_pageE2_exch(name, r, g_std, g_page, hostgrp_flag);
        return decode_page83(name, r, g_page, hostgrp_flag);
    case 2:
        if (!cli_flag()) {
            sense_fixed_t sd;
            sense_decode(c.sense, sizeof c.sense, &sd);
            fprintf(stderr, "%s -> %-15s SKEY = %1x ASC = 0x%02x on VPD[%02X] [%s] [%s]\n", name, "CheckCondition",
                    sd.key & 0x0F, sd.asc, inq_page_of(page_sel), r->vendor, r->product);
        }
        return nullptr;
    case 0xFF:
        if (!cli_flag()) fprintf(stderr, "%s -> %35s [%s] [%s]\n", name, "Selection Timeout.", r->vendor, r->product);
        return nullptr;
    default:
        if (!cli_flag())
            fprintf(stderr, "%s -> %-23s CDBS = 0x%02x [%s] [%s]\n", name, "Unknown status.", (unsigned)c.status,
                    r->vendor, r->product);
        return nullptr;
    }
}
