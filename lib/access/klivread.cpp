// Command-device open and identification.
#include "access/klivread.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "access/blockio.h"
#include "access/cmddev.h"
#include "access/klivmcfg.h"
#include "access/klivmcfgrd.h"
#include "access/klivpprc.h"
#include "access/klivwrrd.h"
#include "access/unit.h"
#include "platform/cmdlog.h"
#include "platform/cmdutil.h"
#include "platform/errrec.h"
#include "platform/evtlog.h"
#include "platform/excodes.h"
#include "platform/identblk.h"
#include "platform/klivdg.h"
#include "platform/sklivmp.h"

// Opens the command device of a unit, reads its identification block and copies what the block
// says about the array into the per-unit fields behind the unit_*_ref accessors. klivread does the
// full open, with fill steps whose order matters: the type and generation stored early pick
// defaults in later steps. klivtestread is a lighter check that reads one block and keeps it with
// the unit, and klivreaddata tries a unit's devices with it until one answers. When an open, seek
// or read fails, the unit is left closed, so a later attempt starts from a fresh open.
const char IDENT_SIG_01[] = "KORVANE DUAL MIRROR SYNC SYSTEM DATA TYPE 01";
const char IDENT_SIG_WB[] = "KORVANE DUAL MIRROR SYNC SYSTEM DATA TYPE WB";
// sizeof counts the terminating NUL (44 characters make 45), so the memcmp in array_type compares
// the NUL as well and a longer text with the same start does not match.
static_assert(sizeof(IDENT_SIG_01) == IDENT_SIG_LEN && sizeof(IDENT_SIG_WB) == IDENT_SIG_LEN);
static_assert(IDENT_BLOCK == IDENT_BLOCK_SIZE && UNIT_SERIAL_LEN == IDENT_SERIAL_LEN &&
              UNIT_SLPR_MAP_LEN == IDENT_PARTMAP_LEN && UNIT_SYSID_LEN == IDENT_SYSID_LEN);

namespace {

// Stands in until a vendor function is registered. Its null result takes the failed-inquiry path
// of unit_vendor, which treats the unit as a RAID array.
const char *vendor_none(const char *, char *) { return nullptr; }
klivread_vendor_fn g_vendor = vendor_none;
// Null means that there is no converter; convert_name then uses the configured name as it is.
klivread_fntophdr_fn g_fntophdr = nullptr;

void trace(unsigned level, const char *fmt, const char *a = nullptr, const char *b = nullptr) {
    if (dg_tracing()) dg_trace(level, TRC_CAT_COMMON, TRC_END, fmt, a, b);
}

void copy_name(char *dst, const char *src) {
    // Names longer than CFG_DEVFILE_LEN - 1 are cut so that the NUL fits. memmove allows src to
    // lie inside dst.
    size_t n = strnlen(src, CFG_DEVFILE_LEN - 1);
    memmove(dst, src, n);
    dst[n] = '\0';
}

// Step 3 of an open: the configured name becomes the physical drive that
// presents the command device now, unless the reader converts names itself.
void convert_name(cmddev_ent_t *e, const char *who) {
    // On this return and the next one devfile is left untouched, so the open uses the name it
    // already holds.
    if (cfg_startup_discovery() || e->cfgname[0] == '\0') return;
    const char *cfg = e->cfgname;
    if (strncmp(cfg, "\\\\.\\PhysicalDrive", 17) == 0 || name_is_ipcmd(cfg)) return;
    const char *conv = g_fntophdr ? g_fntophdr(cfg) : nullptr;
    // The text is formatted in two passes: snprintf fills in the caller's name and turns each %%s
    // into %s, which trace then fills with the file names.
    char fmt[96];
    if (conv) {
        copy_name(e->devfile, conv);
        snprintf(fmt, sizeof fmt, "[%s]: convert CMDDEV filename [%%s] to [%%s]\n", who);
        trace(4, fmt, cfg, e->devfile);
    } else {
        // A failed conversion is no error here; the configured name is tried, and the open decides
        // whether it works.
        copy_name(e->devfile, cfg);
        snprintf(fmt, sizeof fmt, "[%s]: cannot convert CMDDEV filename,[%%s].\n", who);
        trace(4, fmt, cfg);
    }
}

// asctime_r gives 24 characters and a newline; copying just 24 drops the newline so the text fits
// inside a log line. If a conversion fails, out is the empty string.
void time_text24(time_t t, char out[32]) {
    out[0] = '\0';
    struct tm tmv;
    if (!localtime_r(&t, &tmv)) return;
    char buf[64];
    if (!asctime_r(&tmv, buf)) return;
    memcpy(out, buf, 24);
    out[24] = '\0';
}

}  // namespace

// Null restores vendor_none, so unit_vendor can call g_vendor without a check.
void klivread_set_vendor_fn(klivread_vendor_fn fn) { g_vendor = fn ? fn : vendor_none; }
void klivread_set_fntophdr(klivread_fntophdr_fn fn) { g_fntophdr = fn; }

namespace {

// The command device opened, the identification block's LBA sought and the
// block read into b: 0, or -19 (logged, the device closed).
int read_ident_block(cmddev_ent_t *e, int u, int64_t *fdp, uint8_t *b) {
    int64_t fd = klivcmddevopen(e->devfile, u, 0);
    if (fd == -1) {
        blk_syserr("#CreateFile", __LINE__);
        err_clear();
        log_printf("klivread():cannot open command device:%s\n", e->devfile);
        // There is no descriptor to close yet, so the unit is just marked closed; the later
        // failures go through blk_close_unit.
        unit_set_fd(u, UNIT_FD_CLOSED);
        return EX_CMDIOE;
    }
    // Stored before the seek because blk_close_unit gets only the unit index and must find the
    // descriptor there if a step fails.
    unit_set_fd(u, fd);
    int ident = cmd_ident_lba();
    trace(4, "[klivread] cmddevopen() finished\n");
    if (dg_tracing()) dg_trace(5, TRC_CAT_COMMON, TRC_END, "[klivread] used LBA=0x%x\n", ident);
    // The seek takes a byte offset, so the block number is multiplied by 512: LBA 3 becomes 1536.
    if (klivcmddevlseek(fd, ident * 512, 0, u) != 0) {
        blk_syserr("#SetFilePointer", __LINE__);
        log_printf("klivread():cannot seek to command blk:%s\n", e->devfile);
        blk_close_unit(u);
        return EX_CMDIOE;
    }
    uint8_t *io = cmd_iobuf();
    // A short read counts as a failure too, so the decoder is given a full block or nothing.
    if (readwtoc(fd, io, IDENT_BLOCK, u, 0) != IDENT_BLOCK) {
        blk_syserr("read", __LINE__);
        log_printf("klivread():cannot read from command blk:%s\n", e->devfile);
        blk_close_unit(u);
        return EX_CMDIOE;
    }
    memcpy(b, io, IDENT_BLOCK);
    *fdp = fd;
    return 0;
}

// The array type of the signature (type 01 or WB), with the generation and
// the format: -8 for a device that is no command device.
int array_type(cmddev_ent_t *e, int u, const ident_blk_t &id) {
    int32_t *rtype = unit_raidtype_ref(u);
    if (memcmp(id.signature, IDENT_SIG_01, sizeof IDENT_SIG_01) == 0) {
        // Only an unknown type is set. On a reopen this keeps the 2 or 3 that unit_vendor stored,
        // which it would not work out again because it runs once a unit.
        if (*rtype == UNIT_RAIDTYPE_UNKNOWN) *rtype = 0;
        *unit_gen_ref(u) = id.gen;
        *unit_fmt3_ref(u) = id.format == 3 ? 1 : 0;
    } else if (memcmp(id.signature, IDENT_SIG_WB, sizeof IDENT_SIG_WB) == 0) {
        if (*rtype == UNIT_RAIDTYPE_UNKNOWN) *rtype = 1;
        *unit_gen_ref(u) = id.gen;
    } else {
        log_printf("klivread():this device is not a command device.:%s\n", e->devfile);
        blk_close_unit(u);
        return EX_OPTINV;
    }
    return 0;
}

// The vendor of the device's inquiry data, once a unit.
void unit_vendor(cmddev_ent_t *e, int u) {
    uint8_t *vend = unit_vendor_ref(u);
    if (*vend != UNIT_VENDOR_UNKNOWN) return;
    // array_type must have set this already: a ZQ vendor turns type 0 into 2 and any other type
    // into 3. unit_maxima and unit_identity read the result, so they come later.
    int32_t *rtype = unit_raidtype_ref(u);
    char vid[9] = {};
    const char *v = g_vendor(e->devfile, vid);
    if (!v) {
        log_printf("klivread: skipped for failed inquiry.:%s\n", e->devfile);
        *vend = 0;
        log_printf("klivread: It seems a RAID Array:cmddev[%s]\n", e->devfile);
    } else if (strncmp(v, "KORVANE", 7) == 0 || strncmp(v, "QEL", 3) == 0) {
        *vend = 0;
        *unit_edition_ref(u) = strncmp(v, "QEL", 3) == 0;
        log_printf("klivread: It's a RAID Array:cmddev[%s],vendor_ID[%s]\n", e->devfile, v);
    } else if (strncmp(v, "ZQ", 2) == 0) {
        *vend = 1;
        *rtype = *rtype != 0 ? 3 : 2;
        log_printf("klivread: It's an ZQ Array:cmddev[%s],vendor_ID[%s]\n", e->devfile, v);
    } else {
        *vend = 1;
        // Another vendor is logged and marked, but the type stays as the signature gave it and the
        // open goes on.
        log_printf("klivread: Not a RAID Array:cmddev[%s],vendor_ID[%s]\n", e->devfile, v);
    }
}

// The serial, the function levels, the micro version and the cache; the
// LDEV and unit counts with the SSID table: 0, or -11 without memory for it.
int unit_facts(int u, const ident_blk_t &id) {
    memcpy(unit_serial_ref(u), id.serial, UNIT_SERIAL_LEN);
    // A level of 0 in the block is replaced by 8.
    unit_set_levels_idx(u, id.raidver ? id.raidver : 8, id.lrepver);
    // The environment setting replaces the micro version, on each full open. 0 is accepted; a
    // negative parse result leaves the version alone.
    const char *lrep = getenv("KLIVM_LREPVER");
    if (lrep) {
        int v = parse_int(lrep, 10);
        if (v >= 0) unit_set_micro_version_idx(u, v);
    }
    memcpy(unit_microver_ref(u), id.microver, 4);
    *unit_cachemb_ref(u) = (int32_t)id.cache_mb;

    int maxldev = id.maxldev;
    int unitnum = id.unitnum;
    // Zero counts get the classic sizes, so a block with both at zero also takes the classic SSID
    // layout below.
    if (maxldev == 0) maxldev = 1024;
    if (unitnum == 0) unitnum = 64;
    *unit_maxldev_ref(u) = maxldev;
    *unit_unitnum_ref(u) = unitnum;
    uint8_t **ssid = unit_ssid_table_ref(u);
    // Allocated at the first open and reused on later ones, hence the memset: the copy may fill
    // only the front, and old entries must not remain behind it.
    if (!*ssid) *ssid = (uint8_t *)calloc(1, UNIT_SSID_TABLE_SIZE);
    if (!*ssid) {
        log_printf("klivread(): cannot allocate memory for SSID info.\n");
        evlog_report(EVL_ERROR,
                     "[KLIVM_006] KLIVM memory allocation failed (size is %d). Lookup KLIVM startup log %s for "
                     "details.\n",
                     UNIT_SSID_TABLE_SIZE, get_klivm_logfile());
        blk_close_unit(u);
        return EX_ENOMEM;
    }
    memset(*ssid, 0, UNIT_SSID_TABLE_SIZE);
    if (maxldev == 1024 && unitnum == 64) {
        memcpy(*ssid, id.ssid_classic, IDENT_SSID_CLASSIC_LEN);
    } else {
        // One 2-byte SSID for each unitnum LDEVs, rounded up: 1000 LDEVs by 64 give 1063 / 64 = 16
        // entries, 32 bytes. 16384 by 64 would give 256, which is cut to 128 entries, 256 bytes.
        int n = (maxldev + unitnum - 1) / unitnum;
        if (n > 128) n = 128;
        memcpy(*ssid, id.ssid_table, (size_t)n * 2);
    }
    log_printf("[KLIVREAD]: maxldev = %d, unitnum = %d\n", maxldev, unitnum);
    return 0;
}

// The device's own address and attributes, and the LBA of its command block.
void device_address(cmddev_ent_t *e, int u, const ident_blk_t &id) {
    e->port = id.port;
    e->targ = id.targ;
    e->lun = id.lun;
    memcpy(unit_identw_ref(u), id.identw, 8);
    e->alpa = id.alpa;
    // Each of the top four attribute bits becomes its own 0 or 1: 0xA0 sets attr80 and attr20 and
    // clears the other two.
    e->attr80 = (id.attr & 0x80) ? 1 : 0;
    e->attr40 = (id.attr & 0x40) ? 1 : 0;
    e->attr20 = (id.attr & 0x20) ? 1 : 0;
    e->attr10 = (id.attr & 0x10) ? 1 : 0;
    // 0 means that the block names no command LBA, and the default is stored instead.
    int lba = id.cmdlba;
    *unit_cmdlba_ref(u) = lba ? lba : cmd_default_lba();
}

// The unit's maxima (MU#s, LUNs, consistency groups, journals, limits; the
// defaults of its type and generation where the block has none), its port
// mode and partitions.
void unit_maxima(int u, const ident_blk_t &id) {
    // Generation and type come from the unit, not from id, so array_type and unit_vendor must have
    // run.
    int gen = *unit_gen_ref(u);
    const int32_t rtype = *unit_raidtype_ref(u);
    bool wb = rtype == 1 || rtype == 3;
    int maxkliv = id.maxkliv ? id.maxkliv : 1;
    int maxlrep = id.maxlrep ? id.maxlrep : (wb ? 1 : 3);
    int maxlun = id.maxlun;
    // With no value in the block, the WB types get 64 LUNs, the others 256, or 120 when the
    // generation is 0.
    if (!maxlun) maxlun = wb ? 64 : (gen ? 256 : 120);
    int maxctg = id.maxctg;
    if (!maxctg) maxctg = wb ? 0 : (gen ? 64 : 16);
    *unit_maxkliv_ref(u) = maxkliv;
    *unit_maxlrep_ref(u) = maxlrep;
    *unit_maxlun_ref(u) = maxlun;
    *unit_maxctg_ref(u) = maxctg;
    *unit_maxjnlg_ref(u) = id.maxjnlg;
    *unit_limit2_ref(u) = id.limit2;
    int l3 = id.limit3, l4 = id.limit4;
    *unit_limit3_ref(u) = l3 ? l3 : 256;
    *unit_limit4_ref(u) = l4 ? l4 : 255;
    *unit_mixport_ref(u) = id.mixport;
    *unit_slprflag_ref(u) = id.slprflag;
    memcpy(unit_partmap_idx(u), id.partmap, UNIT_SLPR_MAP_LEN);
    log_printf("[KLIVREAD]: maxkliv = %d, maxlrep = %d, maxlun = %d, maxctg = %d, maxjnlg = %d, mixport =%d, "
               "slprflag = %d\n",
               maxkliv, maxlrep, maxlun, maxctg, id.maxjnlg, id.mixport, id.slprflag);
}

// The instances on the command device: used, attached, of the same number.
void unit_instances(int u, const ident_blk_t &id) {
    // The block's counts are cumulative and one too high: used 3, attached 6 and same 2 give 2
    // used, 6 - 3 - 1 = 2 attached and 1 same.
    int used = id.used_inst - 1;
    int attached = id.attached_inst - id.used_inst - 1;
    int same = id.same_inst - 1;
    *unit_usedinst_ref(u) = used;
    *unit_attachinst_ref(u) = attached;
    *unit_sameinst_ref(u) = same;
    // A stored count of 0 gives -1, meaning no count. The values are kept in the unit all the
    // same; just the log line is skipped.
    if (used < 0) return;
    char att[16];
    if (attached < 0)
        snprintf(att, sizeof att, "UNKNOWN");
    else
        snprintf(att, sizeof att, "%d", attached);
    log_printf("[KLIVREAD]: Number of used instance(s) = %d, Number of attached instance(s) = %s, Number of "
               "same instance(s) = %d\n",
               used, att, same);
}

// The array's WWN and identity byte, the array's clock against the host's,
// the virtual storage's sequence number and the identification text.
void unit_identity(int u, const ident_blk_t &id) {
    kliv_make_wwn(unit_wwn_idx(u), *unit_raidtype_ref(u), ebcdic12_decode(id.serial), *unit_gen_ref(u));
    *unit_resvword_ref(u) = 0;
    *unit_identbyte_ref(u) = id.identbyte;
    // Zero means the block carries no array time, so there is nothing to compare.
    uint32_t svp = id.svp_time;
    if (svp) {
        int sec = 0, usec = 0;
        osd_gettimeofday(&sec, &usec);
        char ht[32], at[32];
        time_text24((time_t)sec, ht);
        time_text24((time_t)svp, at);
        // The difference is taken in 64 bits, as svp is unsigned and sec signed. A positive value
        // means the array's clock is ahead: 1000 against 940 logs +60.
        log_printf("[KLIVREAD]: AK time:%x(%s), SVP time:%x(%s), diff:%+d(sec)\n", (unsigned)sec, ht, svp, at,
                   (int)((int64_t)svp - sec));
    }
    int vseq = ebcdic12_decode(id.vseq);
    // -1 and 0 both mean that there is no virtual sequence number, and the unit then holds -1 for
    // either.
    if (vseq != -1 && vseq != 0) {
        *unit_vseqnum_ref(u) = vseq;
        log_printf("[KLIVREAD] defined VDKC seqnum:%d on UID:%d\n", vseq, u);
    } else {
        *unit_vseqnum_ref(u) = -1;
    }
    char *sysid = unit_sysid_idx(u);
    if (ident_has_sysid(id)) {
        memcpy(sysid, id.sysid, UNIT_SYSID_LEN);
    } else {
        memcpy(sysid, "000000000000", UNIT_SYSID_LEN);
    }
    // Both copies above bring no NUL, so the unit's field needs room for UNIT_SYSID_LEN + 1 bytes.
    sysid[UNIT_SYSID_LEN] = '\0';
}

}  // namespace

int klivread(cmddev_ent_t *e) {
    if (!e) return EX_CMDIOE;
    // Used directly as the unit's table index, unlike the ID passed to klivreaddata, which is
    // converted first.
    int u = e->unitid;
    if (unit_fd_idx(u) != UNIT_FD_CLOSED) {
        // The release has to come before the close, while the unit still has its descriptor.
        klivrelownlba(u, e->devfile);
        blk_close_unit(u);
    }
    trace(4, "[klivread] cmddevopen() start:'%s'\n", e->devfile);
    *unit_cur_cmddev_ref(u) = e;
    convert_name(e, "klivread");
    int64_t fd;
    uint8_t b[IDENT_BLOCK];
    // fd and b are filled only when this returns 0; on an error the unit is already closed and the
    // code goes straight to the caller.
    if (int rc = read_ident_block(e, u, &fd, b)) return rc;
    cmdblk_trace_ident(b, "klivread");
    ident_blk_t id;
    ident_decode(b, &id);
    if (int rc = array_type(e, u, id)) return rc;
    unit_vendor(e, u);
    if (int rc = unit_facts(u, id)) return rc;
    // From here on no step can fail, so the open is certain to succeed.
    device_address(e, u, id);
    unit_maxima(u, id);
    unit_instances(u, id);
    unit_identity(u, id);
    trace(5, "[KLIVREAD] execute-test read is done.\n");
    log_printf("[KLIVREAD] execute-test read is done.:%s\n", e->devfile);
    // Set only after all steps have passed; a failed open leaves both marks as they were.
    e->current = 1;
    e->ready = 0xFF;
    unit_set_fd(u, fd);
    err_clear();
    return 0;
}

// Checks that a device can be read, opening it only when the unit has no descriptor. It neither
// tests the signature nor refreshes the unit's facts, except for the command LBA, and it leaves
// ready alone.
int klivtestread(cmddev_ent_t *e) {
    if (!e) return EX_CMDIOE;
    int u = e->unitid;
    trace(4, "[klivtestread] cmddevopen() start\n");
    int64_t fd = unit_fd_idx(u);
    bool opened = false;
    if (fd == UNIT_FD_CLOSED) {
        convert_name(e, "klivtestread");
        fd = klivcmddevopen(e->devfile, u, 0);
        if (fd == -1) {
            blk_syserr("#CreateFile", __LINE__);
            log_printf("klivtestread():cannot open command device:%s\n", e->devfile);
            trace(4, "[klivtestread] klivcmddevopen() error\n");
            unit_set_fd(u, UNIT_FD_CLOSED);
            err_clear();
            return EX_CMDIOE;
        }
        unit_set_fd(u, fd);
        opened = true;
    }
    trace(4, "[klivtestread] cmddevopen() end\n");
    // A device just opened is read at the identification address, since the unit's command LBA may
    // not be known yet; on an open unit the command block itself is read.
    int lba = opened ? cmd_ident_lba() : unit_get_cmdlba_idx(u);
    if (klivcmddevlseek(fd, lba * 512, 0, u) != 0) {
        blk_syserr("#SetFilePointer", __LINE__);
        log_printf("klivtestread():cannot seek to command blk:%s\n", e->devfile);
        trace(4, "[klivtestread] klivcmddevlseek() error\n");
        // Closes the unit even if it was open before this call, so that the next device
        // klivreaddata tries is opened itself instead of reusing this descriptor.
        blk_close_unit(u);
        err_clear();
        return EX_CMDIOE;
    }
    trace(4, "[klivtestread] klivcmdlseek() end\n");
    uint8_t *io = cmd_iobuf();
    if (readwtoc(fd, io, IDENT_BLOCK, u, 0) != IDENT_BLOCK) {
        trace(4, "[klivtestread] readwtoc() error\n");
        log_printf("klivtestread():cannot read command blk:%s\n", e->devfile);
        blk_syserr("read", __LINE__);
        blk_close_unit(u);
        err_clear();
        return EX_CMDIOE;
    }
    // Kept with the unit because the I/O buffer is reused; klivreaddata hands out this copy.
    unit_testblk_idx(u)->load(io, IDENT_BLOCK);
    cmdblk_trace_error(io, "klivwrrd");
    int a = ident_cmdlba(io);
    *unit_cmdlba_ref(u) = a ? a : cmd_default_lba();
    e->current = 1;
    trace(4, "[klivtestread] readwtoc() end\n");
    unit_set_fd(u, fd);
    err_clear();
    return 0;
}

// Takes a unit ID and returns a reference to the unit's stored test block, not a copy: the next
// successful klivtestread on that unit overwrites it. The result is null for an ID out of range or
// when no device of the unit can be read.
wire_cref klivreaddata(int id) {
    if (id < 0 || id >= get_unit_count()) return nullptr;
    int idx = unitid_to_index(id);
    cmddev_ent_t *e = cmddev_next(nullptr, idx);
    // Stops at the first device that can be read; each failing one is logged and the search moves
    // on from it.
    while (e && klivtestread(e) != 0) {
        log_printf("klivreaddata():This device is not for sending a command.:%s\n", e->devfile);
        e = cmddev_next(e, idx);
    }
    if (!e) return nullptr;
    const wire_block<UNIT_TESTBLK_LEN> *tb = unit_testblk_idx(idx);
    return tb ? wire_cref(*tb) : nullptr;
}
