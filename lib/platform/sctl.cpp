// SCSI pass-through to command devices, through the SCSI executor.
#include "platform/sctl.h"
#include "platform/byteorder.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/errrec.h"
#include "platform/klivdg.h"
#include "platform/scsiexec.h"
#include "platform/sense.h"
#include "platform/simdev.h"
#include "platform/sklivmp.h"
#include "platform/udpep.h"

namespace {

// Carries SCSI commands to command devices, both for local block transfers at a kept position and
// for commands that arrive in a peer's message. Both paths end in sc_ioctl, which gives the
// request to the device hook when one is set, and otherwise finds the handle in a process-wide
// table and calls the executor. Local transfers go through sc_run_with_retries, which decides by
// status and sense key whether to try again. ip_sctl_io tries each pass once and writes the data
// or sense back into the message. A handle comes from sctl_open, and its number may be given out
// again after sctl_close.
const char MODULE[] = "sklivwin";

struct sc_handle_t {
    bool used = false;
    bool sim = false;
    int osfd = -1;
    int64_t pos = 0;
    std::string name;
    std::string sim_path;   // a simulated device's simulator, found at the open
};

// A handle is an index into this table. Being a local static, the table exists from the first use,
// even if that happens while other globals are still being set up.
std::vector<sc_handle_t> &handles() {
    static std::vector<sc_handle_t> h;
    return h;
}

// Returns null for a negative, too large or closed handle. The pointer holds until the next
// sctl_open, which may grow the vector and move its entries.
sc_handle_t *handle_of(int64_t h) {
    auto &v = handles();
    if (h < 0 || h >= (int64_t)v.size() || !v[(size_t)h].used) return nullptr;
    return &v[(size_t)h];
}

// While this is non-zero, sctl_wtrd fails with EIO before it looks at the handle; sc_ioctl does
// not test it.
int g_sim_eio = 0;
sc_device_fn g_device_hook = nullptr;

// One transfer on the device. Fills status, sense, raw status and the number
// of bytes moved; returns 0 when the device answered, else -1 with the
// executor's error in errno.
int device_call(sc_handle_t *hd, bool read, const uint8_t *cdb, int cdblen, void *data, uint32_t len,
                uint32_t timeout_ms, int *status, uint8_t *sense, int32_t *moved) {
    scsi_dev_t dev;
    dev.sim = hd->sim;
    dev.fd = hd->osfd;
    dev.name = hd->name.c_str();
    // With no path kept, sim_path stays null and the executor takes the simulator that the
    // environment names at that moment.
    if (hd->sim && !hd->sim_path.empty()) dev.sim_path = hd->sim_path.c_str();
    uint32_t n = 0;
    // A request that is no read and has no data goes out as a command without a data phase.
    int rc = scsi_exec_parts(&dev, read ? SCSI_DIR_IN : (len ? SCSI_DIR_OUT : SCSI_DIR_NONE), cdb, cdblen, data, len,
                             timeout_ms, sense, SCSI_SENSE_MAX, status, &n);
    *moved = (int32_t)n;
    return rc;
}

// Whole seconds plus two, so that the executor waits longer than the caller asked: 15000 ms gives
// 17000, 2500 ms gives 4000.
int os_timeout_ms(uint32_t ms) { return (int)((ms / 1000 + 2) * 1000); }

// buf needs room for 256 bytes, the transfer length passed on, although the CDB asks for at most
// 255. Whatever error the executor gives, the caller sees ENXIO.
int ioctl_inquiry(sc_handle_t *hd, void *buf) {
    uint8_t cdb[6];
    scsi_cdb_inquiry(cdb, 0xFF);
    uint8_t sense[256] = {};
    int status = 0;
    int32_t moved = 0;
    uint32_t tov = (uint32_t)get_inq_tov();
    if (device_call(hd, true, cdb, 6, buf, 256, (uint32_t)os_timeout_ms(tov), &status, sense, &moved) != 0) {
        errno = ENXIO;
        return -1;
    }
    if (status == 0) return 0;
    errno = status == 255 ? ENXIO : EIO;
    return -1;
}

int ioctl_request(sc_handle_t *hd, sc_req_t *r) {
    uint8_t sense[256] = {};
    int status = 0;
    int32_t moved = 0;
    // Held to the range the executor takes, so that an odd length is not refused there as EINVAL.
    int cdblen = r->cdblen < 1 ? 1 : (r->cdblen > 16 ? 16 : r->cdblen);
    int rc = device_call(hd, (r->flags & SC_READ) != 0, r->cdb, cdblen, r->data, r->datalen,
                         (uint32_t)os_timeout_ms(r->timeout), &status, sense, &moved);
    // Saved at once, because the error record calls below may change errno before it is judged.
    int oserr = errno;
    if (rc != 0) {
        err_set_sys(MODULE, __LINE__, "#DeviceIoControl", "sc_ioctl");
        err_report_clear();
    }
    r->sense.load(sense);
    // The length is fixed, whatever number of bytes the device wrote; the buffer was zeroed, so
    // the rest reads as 0.
    r->senselen = 96;
    r->rawstatus = status;
    r->xfer = rc == 0 ? moved : (int32_t)r->datalen;
    r->status = status;
    // The executor leaves status at 0 when the device did not answer. Known causes become a status
    // of their own with return 0, so that the retry loop can treat them like a device's answer;
    // other errors return -1 with EIO.
    if (rc != 0 && status == 0) {
        if (oserr == ENXIO || oserr == ENODEV) {
            r->status = SC_ST_NOTCONN;
            return 0;
        }
        if (oserr == EIO || oserr == ETIMEDOUT || oserr == EBUSY || oserr == ENOMEDIUM) {
            r->status = SC_ST_DEVERR;
            return 0;
        }
        errno = EIO;
        return -1;
    }
    return 0;
}

}  // namespace

int64_t sctl_open(const char *path) {
    if (!path || !*path) {
        errno = ENOENT;
        return -1;
    }
    sc_handle_t hd;
    hd.used = true;
    hd.name = path;
    scsi_dev_t dev;
    // Read-only is not accepted here, since the same handle serves reads and writes.
    if (scsi_dev_open(hd.name.c_str(), false, &dev) != 0) return -1;
    hd.sim = dev.sim;
    hd.osfd = dev.fd;
    // Every command of the handle goes to the simulator that took the open
    // (not looked up in the environment again for each one).
    if (hd.sim) {
        // The text is copied into the handle, so a later change of the environment does not
        // redirect it.
        const char *sim = simdev_socket();
        hd.sim_path = sim ? sim : "";
    }
    auto &v = handles();
    // The lowest free slot is taken first, so the table grows only when every slot is in use.
    for (size_t i = 0; i < v.size(); i++) {
        if (!v[i].used) {
            v[i] = hd;
            return (int64_t)i;
        }
    }
    v.push_back(hd);
    return (int64_t)(v.size() - 1);
}

int sctl_close(int64_t h) {
    sc_handle_t *hd = handle_of(h);
    if (!hd) {
        errno = EBADF;
        return -1;
    }
    if (hd->osfd >= 0) close(hd->osfd);
    *hd = sc_handle_t();
    return 0;
}

int sctl_lseek(int64_t h, int64_t offset) {
    sc_handle_t *hd = handle_of(h);
    if (!hd) {
        errno = EBADF;
        return -1;
    }
    // A negative position is refused, because sctl_tell returns -1 for a handle that is not open.
    if (offset < 0) {
        errno = EINVAL;
        return -1;
    }
    hd->pos = offset;
    return 0;
}

int64_t sctl_tell(int64_t h) {
    sc_handle_t *hd = handle_of(h);
    if (!hd) {
        errno = EBADF;
        return -1;
    }
    return hd->pos;
}

void sctl_set_device_hook(sc_device_fn fn) { g_device_hook = fn; }

int sc_ioctl(int64_t h, int type, void *buf) {
    if (type != SC_INQUIRY && type != SC_REQUEST) {
        errno = EINVAL;
        return -1;
    }
    // The hook comes before the handle lookup, so it also receives handles that the table does not
    // hold. The type has been checked by then.
    if (g_device_hook) return g_device_hook(h, type, buf);
    sc_handle_t *hd = handle_of(h);
    if (!hd) {
        if (type == SC_INQUIRY) {
            errno = ENXIO;
            return -1;
        }
        // EBADF is set for the error record calls; the caller gets EIO, set again afterwards
        // because those calls may change errno.
        errno = EBADF;
        err_set_sys(MODULE, __LINE__, "#DeviceIoControl", "sc_ioctl");
        err_report_clear();
        errno = EIO;
        return -1;
    }
    if (type == SC_INQUIRY) return ioctl_inquiry(hd, buf);
    return ioctl_request(hd, (sc_req_t *)buf);
}

int sc_set_eio(int value) { return g_sim_eio = value; }

// The environment is read at the first call and the result kept. The value must be a whole decimal
// number from 0 to 3600000; text such as "10x" leaves the default of 2000 ms.
int get_inq_tov() {
    static int tov = -1;
    if (tov < 0) {
        tov = 2000;
        const char *s = getenv("KLIVCM_INQ_TOV");
        if (s && *s) {
            char *end = nullptr;
            long v = strtol(s, &end, 10);
            if (end && *end == '\0' && v >= 0 && v <= 3600000) tov = (int)v;
        }
    }
    return tov;
}

namespace {
constexpr int SC_DEFAULT_TMOUT = 3000;  // the configuration's default, in 10 ms ticks
sc_tmout_fn g_tmout_source = nullptr;
}  // namespace

void sctl_set_tmout_source(sc_tmout_fn fn) { g_tmout_source = fn; }

namespace {
sc_block_redact_fn g_redact = nullptr;
}  // namespace
void sctl_set_block_redactor(sc_block_redact_fn fn) { g_redact = fn; }
int sctl_cmd_tmout() { return g_tmout_source ? g_tmout_source() : SC_DEFAULT_TMOUT; }
// Half the command time-out, turned from ticks into milliseconds: 3000 ticks give 15000 ms, to
// which os_timeout_ms adds its margin.
int sctl_request_timeout_ms() { return (sctl_cmd_tmout() / 2) * 10; }
// A thirtieth of the command time-out: 3000 ticks give 100, a pause of one second.
int sctl_retry_pause_ticks() { return sctl_cmd_tmout() / 30; }

namespace {

void pause_retry() { tm_sleep(sctl_retry_pause_ticks()); }

// A retry that the device asks for without using up a try is bounded by the
// command time-out; true when the bound is reached (and logged).
bool retry_bound_reached(const char *tag, const tm_stamp_t *start, const char *what) {
    // Both values are in 10 ms ticks. With the default, the bound is reached at 3000 ticks, logged
    // as 30 sec.
    int bound = sctl_cmd_tmout();
    int spent = tm_elapsed(start);
    if (spent < bound) return false;
    log_printf("%s : Gave up retrying for %s after %d sec.\n", tag, what, spent / 100);
    return true;
}

void log_sense(const char *tag, const sc_req_t &r) {
    // Held to 256 bytes, because senselen comes from whoever filled the request and shown is a
    // fixed buffer.
    int len = r.senselen > 256 ? 256 : r.senselen;
    char title[32];
    snprintf(title, sizeof title, "%s SENSE DATA", tag);
    uint8_t shown[sizeof r.sense];
    r.sense.store(shown, (size_t)len);
    dg_hexdump(1, title, shown, len);
    sense_fixed_t s;
    sense_decode(r.sense, sizeof r.sense, &s);
    log_printf("SKEY = 0x%02x\n", s.key);
    log_printf("ASC  = 0x%02x\n", s.asc);
    // The sense-key bytes are printed only when the sense is long enough to hold them and one is
    // set; otherwise the other pair is shown, if it is not zero.
    if (len >= (int)SENSE_FIXED_SSB_END && (s.ssb1 || s.ssb2))
        log_printf("SSB  = 0x%04x,%04x\n", s.ssb1, s.ssb2);
    else if (s.csi1 || s.csi2)
        log_printf("SSB  = 0x%04x,%04x\n", s.csi1, s.csi2);
}

}  // namespace

// Issues the request until there is a final outcome or t reaches 3. Failures that use up a try
// raise t; BUSY, QUEUE FULL, UNIT ATTENTION and sense key 15 do not, and are bounded by the time
// since start instead. Returns count with errno 0, or -1 with errno set. caller is the data buffer
// of count bytes, which also receives sense on some failures.
int sc_run_with_retries(const sc_retry_t *rt, sc_req_t *req, uint8_t *caller, int count) {
    const char *tag = rt->tag;
    tm_stamp_t start;
    tm_stamp(&start);
    int err = 0;        // errno of the final outcome, 0 for success
    bool done = false;  // a final outcome was reached
    int t = 0;
    while (t < 3 && !done) {
        // Cleared before each try, so that nothing of the last answer is taken for the new one.
        req->status = 0;
        req->senselen = 0;
        // A non-zero return is an errno and ends the loop without a retry; device conditions worth
        // a retry must come back as a status with return 0.
        if (int e = rt->issue(rt->ctx, req)) {
            err = e;
            done = true;
            break;
        }
        switch (req->status) {
        case SC_ST_GOOD:
            err = rt->good(rt->ctx, req);
            done = true;
            break;
        case SC_ST_CHECK: {
            log_printf("%s : Check Condition.\n", tag);
            // Without sense there is no key to decide by, so the command ends as refused.
            if (req->senselen == 0) {
                err = EINVAL;
                done = true;
                break;
            }
            log_sense(tag, *req);
            sense_fixed_t sd;
            sense_decode(req->sense, sizeof req->sense, &sd);
            switch (sd.key) {
            case SKEY_NO_SENSE:
                // Tried again just once, and only if no earlier try was used up; after that it
                // counts as a refusal and the sense goes to the caller.
                if (t == 0) {
                    t++;
                } else {
                    // The sense is copied only when all 16 bytes fit behind the offset; a shorter
                    // buffer is left as it is.
                    if (count >= SC_SENSE_OFFSET + 16) req->sense.store(caller + SC_SENSE_OFFSET, 16);
                    err = EINVAL;
                    done = true;
                }
                break;
            case SKEY_NOT_READY:
            case SKEY_HARDWARE_ERROR:
                // Each pass uses up one try, so a device that stays not ready is asked three
                // times, with a pause after each.
                pause_retry();
                t++;
                break;
            case SKEY_ILLEGAL_REQUEST: {
                int n = req->senselen < (int)SENSE_FIXED_SSB_END ? 16 : (int)SENSE_FIXED_SSB_END;
                if (count >= SC_SENSE_OFFSET + n) req->sense.store(caller + SC_SENSE_OFFSET, (size_t)n);
                err = EINVAL;
                done = true;
                break;
            }
            // Sent again at once without a pause or a try used up, since the device reports this
            // condition before it takes the command; the time bound alone ends a device that keeps
            // reporting it.
            case SKEY_UNIT_ATTENTION:
                if (retry_bound_reached(tag, &start, "UNIT ATTENTION")) {
                    err = EIO;
                    done = true;
                }
                break;
            case SKEY_RESERVED_15:
                if (retry_bound_reached(tag, &start, "sense key 15")) {
                    err = EIO;
                    done = true;
                    break;
                }
                pause_retry();
                break;
            default:
                err = EIO;
                done = true;
                break;
            }
            break;
        }
        case SC_ST_BUSY:
        case SC_ST_QFULL: {
            const char *what = req->status == SC_ST_BUSY ? "BUSY status" : "QUEUE FULL status";
            log_printf("%s : Go to retry for %s.\n", tag, what);
            // A busy device may be asked far more than three times: with the default time-out
            // there is one try a second until 30 seconds have passed.
            if (retry_bound_reached(tag, &start, what)) {
                err = EIO;
                done = true;
                break;
            }
            pause_retry();
            break;
        }
        default:
            // The caller names the status that stands for a selection time-out, which is why this
            // is a comparison and no case label.
            if (req->status == rt->seltmo_status) {
                log_printf("%s : Selection Timeout.\n", tag);
                pause_retry();
                t++;
                break;
            }
            log_printf("%s Unknown Status.\n", tag);
            log_printf("CDB status: 0x%04x\n", req->status);
            if (!rt->retry_unknown) {
                err = EIO;
                done = true;
                break;
            }
            log_printf("%s : Go to retry with Unknown status.\n", tag);
            pause_retry();
            // Two steps at once, so a status that stays unknown is tried twice at most: t goes
            // from 0 to 2, then to 4.
            t += 2;
            break;
        }
    }
    // The tries ran out without a final outcome.
    if (!done) err = EIO;
    errno = err;
    return err ? -1 : count;
}

// Reads (dir 0) or writes count bytes at the handle's position. Returns count, or -1 with errno.
// The position moves only after success, so a failed call can be repeated as it is.
int sctl_wtrd(int dir, int64_t h, void *buf, int count) {
    if (g_sim_eio) {
        errno = EIO;
        return -1;
    }
    errno = 0;
    int64_t pos = sctl_tell(h);
    if (pos < 0) {
        // A descriptor that is not open is a descriptor failure (errno 9), never
        // a command the device refused (errno 22).
        errno = EBADF;
        return -1;
    }
    // Position and count must be whole 512-byte blocks, because the CDB addresses blocks: position
    // 1048576 with count 4096 becomes LBA 2048 and 8 blocks.
    if (count < 0 || pos % 512 != 0 || count % 512 != 0) {
        log_printf("SCSI : Block size Error.\n");
        errno = EINVAL;
        return -1;
    }
    uint32_t lba = (uint32_t)(pos / 512);
    uint32_t blocks = (uint32_t)(count / 512);

    sc_req_t req;
    memset(&req, 0, sizeof req);
    req.flags = dir ? 0 : SC_READ;
    req.cdblen = 10;
    scsi_cdb_rw10(req.cdb, dir != 0, lba, (uint16_t)blocks);
    req.data = buf;
    req.datalen = (uint32_t)count;
    req.timeout = (uint32_t)sctl_request_timeout_ms();
    // The callbacks are lambdas without captures, so that they convert to plain function pointers;
    // what they need travels through ctx. It may live on the stack, as the retry loop ends before
    // this function returns.
    struct wtrd_ctx {
        int64_t h, pos;
        int count;
    } ctx{h, pos, count};
    sc_retry_t rt{};
    rt.tag = "SCSI";
    // ioctl_request gives this status for a device that is not connected, so such a device is
    // tried three times instead of failing at once.
    rt.seltmo_status = SC_ST_NOTCONN;
    rt.retry_unknown = true;
    rt.issue = [](void *p, sc_req_t *r) -> int {
        if (sc_ioctl(static_cast<wtrd_ctx *>(p)->h, SC_REQUEST, r) == 0) return 0;
        // Taken before the error record calls, which may change errno; a zero would read as
        // success in the loop, so it becomes EIO.
        int e = errno;
        err_set_sys(MODULE, __LINE__, "ioctl", "sctl_wtrd");
        err_report_clear();
        return e ? e : EIO;
    };
    rt.good = [](void *p, const sc_req_t *r) -> int {
        auto *c = static_cast<wtrd_ctx *>(p);
        if (r->xfer != 0 && r->xfer != c->count) {
            log_printf("SCSI : Data Length Error xferbytes = %d bytes.\n", r->xfer);
            return EIO;
        }
        sctl_lseek(c->h, c->pos + c->count);
        return 0;
    };
    rt.ctx = &ctx;
    return sc_run_with_retries(&rt, &req, (uint8_t *)buf, count);
}

// ---- R_SC_COMMAND service ------------------------------------------------------------

namespace {

// The peer header, then the 16-byte CDB and the data.
constexpr int MSG_BODYLEN = RM_OFF_LENGTH;
constexpr int MSG_CDB = RM_HDR_SIZE;
constexpr int MSG_DATA = MSG_CDB + 16;
constexpr int MSG_MAX = RM_MSG_MAX;
constexpr int MSG_DATA_MAX = MSG_MAX - MSG_DATA;   // 1976

// The datagram's words are little-endian (the peer header's byte order fix
// has been applied by the endpoint).
int32_t msg_get32(const uint8_t *p) { return (int32_t)bo::get_le32(p); }
void msg_put32(uint8_t *p, int32_t v) { bo::put_le32(p, (uint32_t)v); }

}  // namespace

// Writes 16 bytes of made-up sense where the data would be and returns their number. The body
// length is left to the caller, who adds the 16 bytes of the CDB.
int ip_sctl_check(uint8_t *msg, const char *sender) {
    const uint8_t key = SKEY_ILLEGAL_REQUEST, asc = 0xFF;
    sense_encode(msg + MSG_DATA, 16, key, 0x58, asc, 0);
    log_printf("IP_SCTL_CHECK(Sender IP = %s) : generated Check Condition for Sense Key = 0x%02x, 0x%02x.\n",
               sender ? sender : "", key, asc);
    return 16;
}

namespace {

constexpr int DUMP_BLOCK = 512;

// The CDB and data of a peer's datagram as a dump may show them.
void dump_request(const uint8_t *cdb, int len) {
    uint8_t shown[MSG_MAX];
    if (len > (int)sizeof shown) len = (int)sizeof shown;
    // The first 16 bytes are the CDB and are shown as they are; what follows is data.
    const int head = len < MSG_DATA - MSG_CDB ? len : MSG_DATA - MSG_CDB;
    memcpy(shown, cdb, (size_t)head);
    if (len > head) {
        // One device block is shown redacted; anything beyond it, or any
        // data without the redaction, blank.
        const int n = len - head, blk = n < DUMP_BLOCK ? n : DUMP_BLOCK;
        // Zeroed before the redactor runs, so whatever it does not fill in shows as 0 and not as
        // stack contents.
        memset(shown + head, 0, (size_t)n);
        if (g_redact) g_redact(cdb + head, blk, shown + head);
    }
    dg_hexdump(1, "Sender CDB and DATA", shown, len);
}

}  // namespace

int ip_sctl_io(int64_t h, uint8_t *msg, const char *sender) {
    if (!sender) sender = "";
    // The body length counts the CDB too, so D is the data alone: a body of 528 bytes carries 512
    // bytes of data.
    int32_t L = msg_get32(msg + MSG_BODYLEN);
    int32_t D = L - 16;
    uint8_t *cdb = msg + MSG_CDB;
    uint8_t *data = msg + MSG_DATA;
    // This must come before the CDB is copied into the passes, so that the device gets the cleared
    // bytes.
    if (scsi_cdb_group10(cdb) != 0) {
        if (dg_tracing())
            dg_trace(4, 11, 510, TRC_END, "ip_sctl_io : clear retry flag from out-of-bounds.\n");
        scsi_cdb_set_marks10(cdb, 0, 0);
    }
    // L comes from the message, so the dump length is held to what the message buffer can contain
    // behind the header.
    int dumplen = L < 0 ? 0 : (L > MSG_MAX - MSG_CDB ? MSG_MAX - MSG_CDB : L);

    struct pass_t {
        sc_req_t req;
        bool read;
    };
    pass_t passes[2];
    int npass = 1;
    memset(passes, 0, sizeof passes);
    // The answer's size is taken from the block count for READ(10), and is 256 bytes for any other
    // opcode.
    auto read_len = [](const uint8_t *c) -> int64_t {
        if (scsi_cdb_opcode(c) == SCSI_OP_READ10) return (int64_t)scsi_cdb_blocks10(c) * 512;
        return 256;
    };
    // A read that would not fit behind the CDB is refused before any transfer.
    auto refuse_read = [&](int64_t n) {
        log_printf("IP_SCTL_IO(Sender IP = %s) : Data Length Error xferbytes = %d bytes.\n", sender, (int)n);
        int s = ip_sctl_check(msg, sender);
        msg_put32(msg + MSG_BODYLEN, 16 + s);
        return (int)SC_ST_CHECK;
    };
    uint32_t tmo = (uint32_t)sctl_request_timeout_ms();
    // Without data behind the CDB the command is run as a read, whatever its opcode, and the
    // answer lands in the message where request data would be.
    if (D <= 0) {
        sc_req_t &r = passes[0].req;
        passes[0].read = true;
        memcpy(r.cdb, cdb, 16);
        r.flags = SC_READ;
        r.cdblen = L < 1 ? 1 : (L > 16 ? 16 : L);
        int64_t n = read_len(cdb);
        // The room is 1976 bytes: a READ(10) of three blocks (1536) fits, one of four (2048) is
        // refused.
        if (n > MSG_DATA_MAX) return refuse_read(n);
        r.datalen = (uint32_t)n;
        r.data = data;
        r.timeout = tmo;
    } else {
        // The length is the sender's word; held to the room, it cannot lead the transfer past the
        // message buffer.
        if (D > MSG_DATA_MAX) D = MSG_DATA_MAX;
        sc_req_t &w = passes[0].req;
        memcpy(w.cdb, cdb, 16);
        w.flags = 0;
        w.cdblen = 10;
        w.data = data;
        w.datalen = (uint32_t)D;
        w.timeout = tmo;
        // READ(10) with data means write, then read: the data goes out as a WRITE(10) at the same
        // LBA, then the original command fetches the answer into the same buffer. With 512 bytes
        // of data the write covers one block.
        if (scsi_cdb_opcode(cdb) == SCSI_OP_READ10) {
            int64_t n = read_len(cdb);
            // Checked before the write pass is run, so a request whose answer would not fit
            // changes nothing on the device.
            if (n > MSG_DATA_MAX) return refuse_read(n);
            scsi_cdb_set_opcode(w.cdb, SCSI_OP_WRITE10);
            scsi_cdb_set_blocks10(w.cdb, (uint16_t)((uint32_t)D / 512));
            sc_req_t &r = passes[1].req;
            passes[1].read = true;
            memcpy(r.cdb, cdb, 16);
            r.flags = SC_READ;
            r.cdblen = 10;
            r.data = data;
            r.datalen = (uint32_t)n;
            r.timeout = tmo;
            npass = 2;
        }
    }
    int outcome = 0;
    for (int p = 0; p < npass; p++) {
        sc_req_t &r = passes[p].req;
        // Cleared for each pass, so a write that succeeds, or a status not handled below, leaves
        // an answer with no body.
        msg_put32(msg + MSG_BODYLEN, 0);
        if (sc_ioctl(h, SC_REQUEST, &r) != 0) {
            err_set_sys(MODULE, __LINE__, "sc_ioctl", "ip_sctl_io");
            err_report_clear();
            // The sender gets a local failure in the form of a Check Condition, with a body of 32
            // bytes: the CDB and 16 bytes of sense.
            ip_sctl_check(msg, sender);
            msg_put32(msg + MSG_BODYLEN, 16 + 16);
            outcome = SC_ST_CHECK;
        } else if (r.status == SC_ST_GOOD) {
            if (passes[p].read) {
                int32_t n = scsi_cdb_opcode(cdb) == SCSI_OP_READ10 ? (int32_t)r.datalen : r.xfer;
                if (n > MSG_DATA_MAX) n = MSG_DATA_MAX;
                msg_put32(msg + MSG_BODYLEN, 16 + n);
                if (r.xfer == 0) {
                    log_printf("IP_SCTL_IO(Sender IP = %s) : Data Length Error xferbytes = %d bytes.\n", sender,
                               r.xfer);
                    dump_request(cdb, dumplen);
                }
            }
            outcome = SC_ST_GOOD;
        } else if (r.status == SC_ST_CHECK) {
            // Held to 256 bytes, which fits the data area; the sense then replaces the request's
            // data, so the dump has to come first.
            int sl = r.senselen < 0 ? 0 : (r.senselen > 256 ? 256 : r.senselen);
            log_printf("IP_SCTL_IO(Sender IP = %s) : Check Condition Sense bytes = %d.\n", sender, sl);
            dump_request(cdb, dumplen);
            if (sl) {
                r.sense.store(data, (size_t)sl);
                dg_hexdump(1, "SCSI SENSE DATA", data, sl);
                msg_put32(msg + MSG_BODYLEN, 16 + sl);
            }
            outcome = SC_ST_CHECK;
        } else {
            log_printf("IP_SCTL_IO(Sender IP = %s) : Unknown Status 0x%08x.\n", sender, (unsigned)r.status);
            dump_request(cdb, dumplen);
            outcome = SC_ST_DEVERR;
        }
        // The read pass must not run after a failed write, or the sender would take old data for
        // the answer to its request.
        if (outcome != SC_ST_GOOD) break;
    }
    return outcome;
}
