// The manager's start-up read of its configuration.
#include "access/klivmcfgrd.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "access/blockio.h"
#include "access/cfgfile.h"
#include "access/cmddev.h"
#include "access/grpread.h"
#include "access/klivmcfg.h"
#include "access/klivread.h"
#include "access/ldevmap.h"
#include "access/unit.h"
#include "access/vunit.h"
#include "platform/cmddevname.h"
#include "platform/cmdlog.h"
#include "platform/cmdutil.h"
#include "platform/errrec.h"
#include "platform/evtlog.h"
#include "platform/excodes.h"
#include "platform/inquiry.h"
#include "platform/instenv.h"
#include "platform/klivdg.h"
#include "platform/pathtrust.h"
#include "platform/sklivfl.h"

namespace {

// Turns a configuration file into the shared root, the unit tables and the group chains used after
// start-up. klivm_cfg_create installs the hooks and picks the path; klivmcfgrdf then parses the
// file, checks the encryption settings, opens the command devices unit by unit and has the virtual
// units, device groups and device data read. Span flags and unit chains come last. Later steps
// work on what earlier ones stored, so the order matters. An unready device is normally just
// skipped, but a step that reports failure ends the read with -1, and nothing here undoes what was
// stored so far.
const char MODULE[] = "klivmcfg";
const char CONF_ENV[] = "KLIVM_CONF";

int ssl_loader_none() {
    log_printf("[klivmcfgrdf] ERROR : the secure-channel library cannot be loaded.\n");
    return -1;
}
// Holds a callable from the start, and the setter swaps null for this default, so klivmcfgrdf
// calls it without a check. The default fails, which refuses a file with encryption mode 1.
cfg_ssl_loader_fn g_ssl_loader = ssl_loader_none;

// A trace line of the reader; the texts carry no line end of their own.
void trace(const char *text) {
    if (dg_tracing()) dg_trace(4, TRC_CAT_COMMON, TRC_END, "%s\n", text);
}

// What to do about a configuration file that cannot be read. klivmstart <n>
// names the instance's file itself (KLIVM_CONF=$KLIVM_ROOT/etc/klivm<n>.conf,
// whatever the caller's KLIVM_CONF said), so advice to change the variable
// would mislead: the file is named instead.
void conf_advice(const char *path) {
    // Without an instance number etc stays null and the comparison is skipped. With instance 3, a
    // path equal to the etc directory plus /klivm3.conf gets the advice naming the file; a
    // different path gets the one about the variable.
    const char *etc = is_inst_set() ? osd_rootpath("/etc") : nullptr;
    if (etc && std::string(etc) + "/klivm" + std::to_string(get_inst_no()) + ".conf" == path)
        log_printf_raw("KLIVM inst %d reads its configuration from %s: write the file there\n", get_inst_no(), path);
    else
        log_printf_raw("Make sure your env. variable %s points to this file\n", CONF_ENV);
}

void syserr(const char *call, const char *path, int line) {
    // Saved before the reporting calls, which may change errno, and put back last so the caller
    // can still read the cause.
    int e = errno;
    err_set_sys(MODULE, line, call, "%s", path);
    err_report();
    err_clear();
    errno = e;
}

constexpr int VSERIAL_UNSET = -2;   // not a result code: no virtual serial number seen yet

// The working values of one KLIVM_CMD line while it is walked.
struct line_state {
    const char *first = nullptr;  // device file name of the first ready device
    int serial = 0;
    int vserial = VSERIAL_UNSET;  // or -1 none
    bool slpr_seen = false;
    uint8_t slpr_map[UNIT_SLPR_MAP_LEN] = {};
};

// Step 3 of the walk: the serial numbers of a later ready device of the line.
bool check_line_serials(const line_state &ls, const char *dev, int u) {
    int ser = unit_serial_at(u);
    int vs = *unit_vseqnum_ref(u);
    // A physical mismatch refuses the line whatever the virtual numbers are; the four branches
    // choose the wording. The third names the first device before the new one, because there the
    // first is the one with a virtual number.
    if (ser != ls.serial) {
        if (ls.vserial == -1 && vs == -1)
            log_printf("Seqnum(%d) of the command device(%s) differs from others(%d).\n", ser, dev, ls.serial);
        else if (ls.vserial == -1)
            log_printf("Physical Seqnum(%d) of the command device(%s) of VDKC(vseqnum:%d) differs from others(%d).\n",
                       ser, dev, vs, ls.serial);
        else if (vs == -1)
            log_printf("Physical Seqnum(%d) of the command device(%s) of VDKC(vseqnum:%d) differs from the Physical "
                       "Seqnum(%d) of the DKC(%s).\n",
                       ls.serial, ls.first, ls.vserial, ser, dev);
        else
            log_printf("Physical Seqnum(%d) of the command device(%s) of VDKC(vseqnum:%d) differs from the Physical "
                       "Seqnum(%d) of the VDKC(%s)(vseqnum:%d).\n",
                       ser, dev, vs, ls.serial, ls.first, ls.vserial);
        return false;
    }
    if (vs == ls.vserial) return true;
    if (vs != -1 && ls.vserial != -1) {
        log_printf(" This command device(%s) defines vseqnum(%d:uid[%d]), but other command device(uid[%d]) defines "
                   "different vseqnum(%d).\n",
                   dev, vs, u, u, ls.vserial);
        return false;
    }
    // From here exactly one side is -1. With vs -1 and ls.vserial 500, the joined halves say that
    // this device defines no number but another defines 500.
    char a[160], b[128];
    if (vs == -1)
        snprintf(a, sizeof a, " This command device(%s) defines no vseqnum(uid[%d]), but", dev, u);
    else
        snprintf(a, sizeof a, " This command device(%s) defines vseqnum(%d:uid[%d]), but", dev, vs, u);
    if (ls.vserial == -1)
        snprintf(b, sizeof b, "command device(uid[%d]) which defines no vseqnum exists.", u);
    else
        snprintf(b, sizeof b, "other command device(uid[%d]) defines vseqnum(%d).", u, ls.vserial);
    log_printf("%s %s\n", a, b);
    return false;
}

// Step 4: the virtual serial numbers across the whole file.
bool check_file_vserial(int &file_vs, const char *dev, int u) {
    int vs = *unit_vseqnum_ref(u);
    // The first ready device of the file sets the reference for the later lines. It belongs to
    // unit 0, because walk_unit stops the read when unit 0 has no ready device; that is why a
    // message below can name uid[0].
    if (file_vs == VSERIAL_UNSET) file_vs = vs;
    if (file_vs == -1 && vs == -1) return true;
    if (get_cfgroot()->vcmd_count > 0 && vs != -1) {
        log_printf(" vseqnum(%d) definition by command device(%s) conflicts with vseqnum definition on KLIVM_VCMD.\n",
                   vs, dev);
        return false;
    }
    // Different virtual numbers on different lines are accepted; a mix of some and none is
    // refused. A reference of 100 against 200 passes, while -1 against 200 or 100 against -1
    // fails.
    if (file_vs != vs && (file_vs == -1 || vs == -1)) {
        char a[160], b[96];
        if (vs == -1)
            snprintf(a, sizeof a, " This command device(%s) defines no vseqnum, but", dev);
        else
            snprintf(a, sizeof a, " This command device(%s) defines vseqnum(%d:uid[%d]), but", dev, vs, u);
        if (file_vs == -1)
            snprintf(b, sizeof b, "other command device(uid[0]) defines no vseqnum.");
        else
            snprintf(b, sizeof b, "other command device defines vseqnum(%d).", file_vs);
        log_printf("%s %s\n", a, b);
        return false;
    }
    return true;
}

// Step 5: partitions (only warns).
void check_slpr(line_state &ls, const char *dev, int u) {
    if (unit_get_slprflag_idx(u)) {
        const uint8_t *map = unit_partmap_idx(u);
        if (!ls.slpr_seen) {
            ls.slpr_seen = true;
            log_printf("[KLIVMCFGRDF] SLPR is supported.\n");
            // A copy is kept because the next device of the line is looked up under the same unit
            // index, and the comparison needs the earlier contents.
            memcpy(ls.slpr_map, map, UNIT_SLPR_MAP_LEN);
            dg_hexdump(1, "SLPR bitmap", ls.slpr_map, UNIT_SLPR_MAP_LEN);
        } else if (memcmp(ls.slpr_map, map, UNIT_SLPR_MAP_LEN) != 0) {
            log_printf("[Warning] SLPR BITMAP of command device(%s) differs from others in the Ser#%d.\n", dev,
                       ls.serial);
            dg_hexdump(1, "This CMDDDV bitmap", map, UNIT_SLPR_MAP_LEN);
        } else {
            log_printf("[KLIVMCFGRDF] SLPR bitmap is checked.\n");
        }
    } else if (ls.slpr_seen) {
        log_printf("[Warning] Blend SLPR supported RAID and SLPR non-supported RAID.\n");
    }
}

// The walk of one KLIVM_CMD line (both sweeps). 0 go on, -1 stop the read.
int walk_unit(int u, int &file_vs) {
    line_state ls;
    cmddev_ent_t *e = cmddev_next(nullptr, u);
    if (dg_tracing()) dg_trace(4, TRC_CAT_COMMON, TRC_END, "[klivmcfgrdf] klivcmddev(%d) OK.\n", u);
    for (; e; e = cmddev_next(e, u)) {
        int rc = klivread(e);
        // Running out of memory ends the whole read; another failure costs this one device and the
        // loop goes on to the next.
        if (rc == EX_ENOMEM) return -1;
        if (rc != 0) {
            log_printf("[WARNING] This device(%s) is not ready for receiving a command.\n", e->devfile);
            continue;
        }
        if (!ls.first) {
            ls.first = e->devfile;
            ls.serial = unit_serial_at(u);
            ls.vserial = *unit_vseqnum_ref(u);
        } else if (!check_line_serials(ls, e->devfile, u)) {
            return -1;
        }
        if (!check_file_vserial(file_vs, e->devfile, u)) return -1;
        check_slpr(ls, e->devfile, u);
    }
    if (ls.first) {
        cmddev_set_current(ls.first, 1);
        return 0;
    }
    log_printf("No device is ready for receiving a command in %d line from KLIV_CMD.\n", u + 1);
    if (u == 0) {
        log_printf("CMDDEV for UnitID:0 has not been ready.\n");
        // The presence of the variable is what counts, not its value. It holds back the event log
        // entry, while the log lines above are still written.
        if (!getenv("KLIVM_REST_SUPPRESS_LOG"))
            evlog_report(EVL_ERROR,
                         "[KLIVM_009] Could not connect to KLIV through raw-IO. Lookup KLIVM startup log %s for "
                         "details\n",
                         get_klivm_logfile());
        return -1;
    }
    unit_mark_notready(u);
    return 0;
}

// The SCSI inquiry of a local command device (the block layer passes the
// drive number as int).
inqinfo_t *sdev_inq_local(int page83_only, int verbose, int drive, const char *name) {
    return sdev_inq83(page83_only, verbose, static_cast<unsigned>(drive), name);
}

// The vendor field of a command device's inquiry, local or over IP; null
// when the inquiry failed.
const char *cmddev_vendor(const char *devname, char vendor[9]) {
    inqinfo_t *r = cmddev_inquiry(devname);
    // INQ_NODRIVE is a marker and not a record, so it is ruled out along with null before the
    // vendor field is read.
    if (!r || r == INQ_NODRIVE) return nullptr;
    // The SCSI vendor field is eight characters without a terminator, hence the ninth byte in the
    // caller's buffer.
    memcpy(vendor, r->vendor, 8);
    vendor[8] = '\0';
    return vendor;
}

bool group_has_ldevg(const cfg_group_t *g) { return g->ldevgs.next != &g->ldevgs; }
bool group_has_devs(const cfg_group_t *g) { return g->devs.next != &g->devs; }

}  // namespace

void klivmcfgrd_set_ssl_loader(cfg_ssl_loader_fn fn) { g_ssl_loader = fn ? fn : ssl_loader_none; }

int klivm_cfg_create() {
    // Command devices named by what their array reports are converted to the
    // drive that presents them now: once while the file is read (the section
    // parser's own default, list taken once), and again by every later open.
    klivread_set_fntophdr(fntophdr);
    // The identification asks each unit's first command device once for its
    // vendor.
    blockio_set_sdev_inq(sdev_inq_local);
    klivread_set_vendor_fn(cmddev_vendor);
    const char *conf = getenv(CONF_ENV);
    if (conf) conf = osd_path_in(conf);
    // The system directory ("windir") is the root's etc directory here.
    const char *windir = osd_rootpath("/etc");
    // The etc directory is required even when KLIVM_CONF names another file, since the default
    // path is built first and then replaced.
    if (!windir) return -1;
    std::string path = std::string(windir) + "/klivm.conf";
    if (conf) path = conf;
    // A path of 255 characters still fits, as buf has one more byte for the terminator. Checking
    // first keeps snprintf from cutting the name and so opening a different file.
    if (path.size() > static_cast<size_t>(CFG_PATH_MAX)) {
        log_printf_raw("The configuration file name is too long: %.*s...\n", 64, path.c_str());
        return -1;
    }
    char buf[CFG_PATH_MAX + 1];
    snprintf(buf, sizeof buf, "%s", path.c_str());
    int rc = klivmcfgrdf(buf);
    // klivmcfgrdf raises this flag midway and has several early returns after that, so one reset
    // behind the call covers both success and failure.
    cfg_set_startup_discovery(0);
    return rc == 0 ? 0 : -1;
}

// Returns 0 when the stages pass and -1 otherwise. It may return with the discovery flag still
// raised, so a direct caller has to clear it as klivm_cfg_create does.
int klivmcfgrdf(const char *path) {
    cfg_root_init();
    cfg_root_t *root = get_cfgroot();

    char native[OSD_PATH_MAX];
    // native goes to the system calls and path to the messages, so the user sees the name as
    // given. If the conversion fails, the given name serves for both.
    if (osd_native_path(path, native, sizeof native) != 0) snprintf(native, sizeof native, "%s", path);
    if (access(native, R_OK) != 0) {
        int e = errno;
        syserr("access", path, __LINE__);
        if (e == ENOENT)
            log_printf_raw("There is not a configuration file: %s.\n", path);
        else
            log_printf_raw("access %s for read failed with errno %d\n", path, e);
        conf_advice(path);
        return -1;
    }
    trace("[klivmcfgrdf] access(conf_file) OK.");
    // Under the rule of a given path (platform/pathtrust.h): opened without
    // waiting (a FIFO would block until a writer comes) and taken only when
    // it is a regular file: a directory, FIFO or device is refused at once,
    // and so is a link of another user on the way.
    pt_why_t why;
    int fd = pt_open(native, O_RDONLY, 0, 0, &why);
    if (fd < 0 && (why.err == EFTYPE_NOTREG || why.err == ELOOP)) {
        if (why.err == EFTYPE_NOTREG)
            log_printf_raw("The configuration file %s is not a regular file.\n", path);
        else
            log_printf_raw("The configuration file %s: %s.\n", path, pt_text(native, why).c_str());
        conf_advice(path);
        return -1;
    }
    if (fd < 0) {
        // syserr takes the cause from errno, while pt_open delivers it in why.
        errno = why.err;
        syserr("fopen", path, __LINE__);
        log_printf_raw("opening %s for read is failed.\n", path);
        return -1;
    }
    FILE *fp = fdopen(fd, "r");
    if (!fp) {
        // Reported before close, which could overwrite errno. A failed fdopen has not taken over
        // the descriptor, so it is closed by hand; after a success fclose does it.
        syserr("fdopen", path, __LINE__);
        close(fd);
        log_printf_raw("opening %s for read is failed.\n", path);
        return -1;
    }
    trace("[klivmcfgrdf] open(conf_file) OK.");

    int status = 0;
    klivmcfgetent(fp, &status);
    // The names are judged once the parse itself has succeeded. They reuse CFG_ST_BADLINE, which
    // leads to the plain -1 below without a second message.
    if (status == 0) {
        if (cfg_enc_cipher_invalid()) {
            log_printf("klivmcfgencmodef(): ERROR: Invalid cipher suite\n");
            status = CFG_ST_BADLINE;
        } else if (cfg_enc_srvauth_invalid()) {
            log_printf("klivmcfgencserverauthf(): ERROR: Invalid server authentication mode\n");
            status = CFG_ST_BADLINE;
        }
    }
    // Just the first mode may be non-zero: 1,0,0 passes and 0,1,0 is refused, whatever the parse
    // status was.
    if (root->enc_mode[1] != 0 || root->enc_mode[2] != 0) {
        log_printf("[klivmcfg][klivmcfgrdf] ERROR : Invalid encryption mode. (%d) (%d) (%d)\n", root->enc_mode[0],
                   root->enc_mode[1], root->enc_mode[2]);
        fclose(fp);
        return -1;
    }
    if (root->enc_mode[0] == 1 && g_ssl_loader() != 0) {
        fclose(fp);
        return -1;
    }
    fclose(fp);
    trace("[klivmcfgrdf] close(conf_file) OK.");

    if (status == CFG_ST_BADLINE) return -1;
    // Tested before the general status, so a file without command devices gets the more exact
    // message.
    if (root->cmddev_count == 0) {
        log_printf_raw("ERROR: can't find any command ctrl device in %s\n", path);
        return -1;
    }
    if (status != 0) {
        log_printf_raw("ERROR: Conf_file %s was missing 1 or more entries.\n", path);
        return -1;
    }
    // The unitid of the list head is read as the number of units, and the loops below run over
    // indexes 0 to nunits - 1.
    int nunits = root->cmddevs.unitid;
    set_cmd_unit_count(nunits);
    if (dg_tracing()) {
        dg_trace(6, TRC_CAT_COMMON, TRC_END, "KLIVM_ENC_MODE:%d,%d,%d\n", root->enc_mode[0], root->enc_mode[1],
                 root->enc_mode[2]);
        dg_trace(6, TRC_CAT_COMMON, TRC_END, "KLIVM_ENC_CIPHER:[%s]\n", root->enc_cipher);
        dg_trace(6, TRC_CAT_COMMON, TRC_END, "KLIVM_ENC_SERVER_AUTH:%d\n", root->enc_srvauth);
    }

    cfg_set_startup_discovery(1);
    int file_vs = VSERIAL_UNSET;
    for (int u = 0; u < nunits; u++)
        if (walk_unit(u, file_vs) != 0) return -1;

    // The second pass reads one entry per unit and passes over closed units. Its result is
    // dropped, because readiness was settled in the first pass.
    for (int u = 0; u < nunits; u++) {
        if (unit_fd_idx(u) == UNIT_FD_CLOSED) continue;
        cmddev_ent_t *e = cmddev_next(nullptr, u);
        if (!e) continue;
        if (dg_tracing()) dg_trace(4, TRC_CAT_COMMON, TRC_END, "[klivmcfgrdf] klivcmddev(%d) OK.\n", u);
        (void)klivread(e);
    }
    trace("[klivmcfgrdf] finish read all cmddev");

    if (vseqnum_map() != 0) return -1;
    if (get_cfgroot()->vcmd_count > 0 && getvlundata() != 0) return -1;
    if (vcmd_resolve() != 0) return -1;
    if (setldevgrpdata() != 0) return -1;

    for (cfg_group_t *g = root->groups.next; g != &root->groups; g = g->next) {
        if (g->hosts.next == &g->hosts) {
            log_printf_raw("ERROR: exists a group with no ipaddr entry in %s\n", path);
            return -1;
        }
        if (!group_has_devs(g) && !group_has_ldevg(g)) {
            log_printf_raw("ERROR: exists a group without device and devgrp entry in %s\n", path);
            return -1;
        }
    }
    trace("[klivmcfgrdf] check(definition of grp) OK.");

    for (int ring = 0; ring < 2; ring++) {
        if (setldevdata(ring) != 0) return -1;
        cfg_set_spanflag(ring);
    }
    trace("[klivmcfgrdf] seldevdata() OK.");
    if (setuidchain(0) != 0 || setuidchain(1) != 0) return -1;
    trace("[klivmcfgrdf] setuidchain() OK.");
    return 0;
}

// Marks a group whose devices differ from its first device in serial or journal group. Serials
// 100, 100, 200 give 1. The journal number counts when bit 0 of the later device's jnlflag is set;
// otherwise the serial alone decides. Empty and single-device groups get 0.
void cfg_set_spanflag(int ring) {
    cfg_root_t *r = get_cfgroot();
    for (cfg_group_t *g = cfg_ring_first(ring); g != &r->groups; g = cfg_ring_next(g, ring)) {
        g->spanflag = 0;
        cfg_dev_t *first = g->devs.next;
        if (first == &g->devs) continue;
        int fser = unit_get_serial(first->unitid);
        for (cfg_dev_t *d = first->next; d != &g->devs; d = d->next) {
            if (unit_get_serial(d->unitid) != fser || ((d->jnlflag & 1) && d->jnlg != first->jnlg)) {
                g->spanflag = 1;
                break;
            }
        }
    }
}

// Links one representative per serial, or per serial and journal group when journals are used,
// into a second ring through unext and uprev. Devices (100,1), (100,2), (100,1), (200,1) give
// three links with journals; serials 100, 100, 100, 200 without journals give two. Groups with
// ctqm_mode 0 or no devices are skipped, and their chain fields are not set here.
int setuidchain(int ring) {
    cfg_root_t *r = get_cfgroot();
    for (cfg_group_t *g = cfg_ring_first(ring); g != &r->groups; g = cfg_ring_next(g, ring)) {
        if (g->ctqm_mode == 0) continue;
        cfg_dev_t *head = &g->devs;
        cfg_dev_t *first = head->next;
        if (first == head) continue;
        head->unext = head->uprev = head;
        int fj = first->jnlflag & 1;
        for (cfg_dev_t *d = first; d != head; d = d->next) {
            // What counts as a duplicate depends on whether journals are used, so a group has to
            // be uniform. On failure, chains built so far stay in place.
            if ((d->jnlflag & 1) != fj) {
                log_printf("ERROR: Both SEQ# with JNLG# and SEQ# without JNLG# are mixed in the group(%s) : "
                           "devname(%s)\n",
                           g->name, d->name);
                return -1;
            }
            // Null links mark a device that is not a representative; the append below overwrites
            // them for one that is.
            d->unext = d->uprev = nullptr;
            int ser = unit_get_serial(d->unitid);
            bool found = false;
            for (cfg_dev_t *c = head->unext; c != head; c = c->unext)
                if (unit_get_serial(c->unitid) == ser && (!fj || c->jnlg == d->jnlg)) found = true;
            if (!found) {
                // Appends at the tail, so the chain keeps the order of the devices. The old tail
                // must be linked before head->uprev moves on to d.
                d->unext = head;
                d->uprev = head->uprev;
                head->uprev->unext = d;
                head->uprev = d;
            }
        }
    }
    return 0;
}
