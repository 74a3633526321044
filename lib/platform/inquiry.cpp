// SCSI inquiry of host disks (module "sklivwin" in error records).
#include "platform/inquiry.h"
#include "platform/byteorder.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "platform/cmdutil.h"
#include "platform/errrec.h"
#include "platform/hostdev.h"
#include "platform/klivdg.h"
#include "platform/scsiexec.h"
#include "platform/sctl.h"
#include "platform/sense.h"

namespace {

// Finds out which array volume a host disk is by sending it SCSI INQUIRY commands and decoding the
// replies. sdev_inq83 starts with the standard data, unless told to use page 0x83 at once, and
// moves on to that page when the standard decoder returns INQ_DEC_PAGE. If the pass-through is
// refused, sysfs attributes stand in for the reply. The decoders fill one process-wide record,
// g_inq, so callers must take what they need before the next query. inq_serial_ldev stands apart:
// it reads a 36-character identity text instead of a reply.
const char MODULE[] = "sklivwin";

const char MSG_NOT_SUPPORTED[] = "This device is NOT supported RAID.\n";
const char MSG_BAD_PORT[] = "This device is reported Invalid port number(%d).\n";
const char MSG_BAD_LDEV[] = "This device is reported Invalid LDEV number(%d).\n";
constexpr int MAX_LDEV = 65279;

inqinfo_t g_inq;
uint8_t g_req[INQ_BUF_LEN];  // request header, sense area, data area

// The characters a..b of d as a signed number in a base: blanks may lead,
// the number ends at the first character that is no digit, no digits give 0.
long num_at(const uint8_t *d, int a, int b, int base) {
    char t[24];
    int n = b - a + 1;
    // A range that is empty or longer than 23 characters also reads as 0.
    if (n <= 0 || n >= (int)sizeof t) return 0;
    // The copy ends the number at b; strtol on the reply itself would run on into the digits of
    // the next field.
    memcpy(t, d + a, (size_t)n);
    t[n] = '\0';
    return strtol(t, nullptr, base);
}
long dec_at(const uint8_t *d, int a, int b) { return num_at(d, a, b, 10); }
long hex_at(const uint8_t *d, int a, int b) { return num_at(d, a, b, 16); }

// Compares without looking for an end of d, so d must hold at least as many bytes as the prefix.
bool starts(const uint8_t *d, const char *p) { return memcmp(d, p, strlen(p)) == 0; }

bool starts_any(const uint8_t *d, std::initializer_list<const char *> prefixes) {
    for (const char *p : prefixes)
        if (starts(d, p)) return true;
    return false;
}

// The destination needs n + 1 bytes.
void copy_text(char *dst, const uint8_t *src, size_t n) {
    memcpy(dst, src, n);
    dst[n] = '\0';
}

// parse_int of the characters a..b (the identity texts of pair replies).
int parse_at(const uint8_t *r, int a, int b, int base) {
    char t[24];
    int n = b - a + 1;
    // There is no range check as in num_at: the range must stay below 24 characters. The callers
    // here pass fixed ranges of at most eight.
    memcpy(t, r + a, (size_t)n);
    t[n] = '\0';
    return parse_int(t, base);
}

// errno values of a pass-through the device does not take from this caller:
// the property query (sysfs) stands in for it.
bool not_ready(int e) { return e == ENOTTY || e == EINVAL || e == EPERM || e == EACCES; }

}  // namespace

// With with_wn false, "WN" texts are left out; inq_decode_std uses this to take their serial and
// LDEV but not their pair and group fields.
bool inq_product_code(const uint8_t *d, const char *product, bool with_wn) {
    // Byte 4 counts the bytes after itself, so 43 means the reply reaches byte 47, the end of the
    // LDEV that inq_std_ident reads.
    if (d[4] < 43 || strncmp(product, "St", 2) == 0) return false;
    const uint8_t *c = d + 36;
    if (starts_any(c, {"0300", "040", "045", "Y27", "Y37"})) return true;
    if (with_wn && starts(c, "WN")) return true;
    if (c[0] == '5' && (c[1] == '0' || c[1] == '1')) return true;
    if (c[0] == '7' && (c[1] == '1' || c[1] == '3' || c[1] == '5' || c[1] == '7')) return true;
    return d[4] >= 139 && memcmp(d + 128, "WB00", 4) == 0;
}

// Accepts a subset of what inq_product_code accepts; a prefix added here belongs there too.
bool inq_midrange(const uint8_t *d, const char *product) {
    if (d[4] < 43 || strncmp(product, "St", 2) == 0) return false;
    const uint8_t *c = d + 36;
    if (starts_any(c, {"Y27", "Y37"})) return true;
    if (c[0] == '7' && (c[1] == '1' || c[1] == '3' || c[1] == '5' || c[1] == '7')) return true;
    return d[4] >= 139 && memcmp(d + 128, "WB00", 4) == 0;
}

// Neither output gets a terminating NUL.
void inq_std_names(const uint8_t *d, char *vendor8, char *product16) {
    memcpy(vendor8, d + INQ_STD_VENDOR, 8);
    memcpy(product16, d + INQ_STD_PRODUCT, 16);
}

void inq_std_ident(const uint8_t *d, int32_t *serial, int32_t *ldev) {
    bool wb00 = d[4] >= 139 && memcmp(d + 128, "WB00", 4) == 0;
    // The test of d[37] is needed because strchr also finds the NUL that ends its string, so a
    // zero byte would match.
    bool seven = d[36] == '7' && d[37] && strchr("1357", d[37]);
    bool five = d[36] == '5' && (d[37] == '0' || d[37] == '1');
    // The first form is eight decimal digits; the others are hexadecimal. In the '5' form,
    // "50112345" gives (501 - 500) * 100000 + 0x12345 = 174565, and a blank third character drops
    // the first term.
    if (wb00 || seven)
        *serial = (int32_t)dec_at(d, 36, 43);
    else if (five)
        *serial = (int32_t)(hex_at(d, 39, 43) + (d[38] != ' ' ? (dec_at(d, 36, 38) - 500) * 100000 : 0));
    else
        *serial = (int32_t)hex_at(d, 40, 43);
    *ldev = (int32_t)hex_at(d, 44, 47);
}

namespace {

// The identifiers of page 0x83 the arrays give: their prefixes, where the
// serial and the LDEV stand (characters of the identifier, in one base), and
// how the port is given.
struct p83_row_t {
    // Unused slots are null and are skipped by the search.
    const char *prefixes[6];
    int base;
    int sa, sb, la, lb;
    bool family;      // the serial adds (characters 8..10 - 500) * 100000
    int form;         // INQ_PORT_*
};
const p83_row_t P83_ROWS[] = {
    {{"T877", "T17", "T12", "WN", "T27", "T29"}, 10, 5, 12, 14, 18, false, INQ_PORT_TEXT},
    {{"KORVANE T877", "KORVANE T17", "KORVANE T12", "KORVANE WN"}, 16, 12, 15, 16, 19, false, INQ_PORT_INDEX},
    {{"KORVANE T27", "KORVANE T29"}, 16, 11, 15, 16, 19, false, INQ_PORT_INDEX},
    {{"KORVANE 5", "QEL     5"}, 16, 11, 15, 16, 19, true, INQ_PORT_INDEX},
    {{"KORVANE Y27", "KORVANE Y37"}, 10, 12, 15, 16, 19, false, INQ_PORT_DIGITS},
    {{"KORVANE 7", "KORVANE 8", "KORVANE 9"}, 10, 8, 15, 16, 19, false, INQ_PORT_DIGITS},
};

}  // namespace

bool inq_p83_ident(const uint8_t *d, inq_p83_id_t *out) {
    // The identifier follows the four-byte page header and its own four-byte descriptor header.
    const uint8_t *id = d + 8;
    for (const p83_row_t &row : P83_ROWS) {
        bool hit = false;
        for (const char *p : row.prefixes) hit = hit || (p && starts(id, p));
        if (!hit) continue;
        out->form = row.form;
        out->serial = num_at(id, row.sa, row.sb, row.base);
        // For "KORVANE 5030012C" the characters 11 to 15 give 0x12C = 300, and "503" adds 300000,
        // so the serial is 300300.
        if (row.family) out->serial += (dec_at(id, 8, 10) - 500) * 100000;
        out->ldev = num_at(id, row.la, row.lb, row.base);
        // The port bytes are passed on raw, since their meaning depends on the form;
        // inq_decode_p83 turns them into a name.
        out->port_hi = id[24];
        out->port_lo = id[25];
        return true;
    }
    return false;
}

int inq_port_name(int index, char *out) {
    static const char clusters[] = "123456789ABCDEFG";
    static const char letters[] = "ABCDEFGHJKLMNPQR";
    if (index < 0 || index > 255) return -1;
    snprintf(out, 13, "CL%c-%c", clusters[index / 16], letters[index % 16]);
    return 0;
}

int inq_is_cmddev_product(const char *product) {
    char p[17];
    snprintf(p, sizeof p, "%.16s", product);
    // A "-CM" right before the first blank settles it. Otherwise some M must stand before a blank
    // or the end, and the last M must close a "-CM", which also catches "A B-CM".
    const char *b = strchr(p, ' ');
    if (b && b - p >= 3 && memcmp(b - 3, "-CM", 3) == 0) return 1;
    bool m_at_end = false;
    for (const char *q = p; *q; q++)
        if (*q == 'M' && (q[1] == ' ' || q[1] == '\0')) m_at_end = true;
    const char *last = strrchr(p, 'M');
    return m_at_end && last && last - p >= 2 && memcmp(last - 2, "-CM", 3) == 0;
}

inq_decode_t inq_decode_std(const uint8_t *d, inqinfo_t *r, int) {
    memcpy(r->vendor, d + 8, 8);
    r->vendor[8] = '\0';
    memcpy(r->product, d + 16, 16);
    memset(r->product + 16, 0, sizeof r->product - 16);
    r->is_cmddev = (uint8_t)inq_is_cmddev_product(r->product);
    inq_decode_t res = INQ_DEC_OK;
    // A length of 51 reaches byte 55, the last of the pair status. The names already stored stay
    // in the record, as inq_decode_p83 does not touch them.
    if (!inq_product_code(d, r->product, true) || d[4] < 51) return INQ_DEC_PAGE;
    // Without a port byte the caller is sent to page 0x83 for serial, LDEV and port, but the
    // fields below are still filled, because that page does not supply them.
    if (d[49] == 0) {
        res = INQ_DEC_PAGE;
    } else {
        inq_std_ident(d, &r->serial, &r->ldev);
        snprintf(r->port, sizeof r->port, "CL%c-%c", d[49], toupper(d[50]));
    }
    bool family = d[4] >= 51 && inq_product_code(d, r->product, false);
    bool cmddev = r->is_cmddev != 0;
    if (family && !cmddev) memcpy(r->pair_status, d + 52, 4);
    // The record starts out zeroed, so volinfo_valid is what tells a group or kind of 0 from one
    // that was not sent.
    if (family && d[4] >= 99 && !cmddev) {
        r->volinfo_valid = 1;
        r->group_hi = d[96];
        r->group_lo = d[97];
        r->kind = d[98];
        r->ssid_hi = d[99];
        r->ssid_lo = d[100];
        r->vol_byte5 = d[101];
        r->ctgid = d[102];
    }
    // Length 119 reaches byte 123, the second byte of the host group. Command devices get this
    // field too, unlike the two blocks above.
    if (family && d[4] >= 119) {
        r->hg_valid = 1;
        r->host_group = bo::get_be16(d + 122);
    }
    return res;
}

inq_decode_t inq_decode_p83(const uint8_t *d, inqinfo_t *r, int verbose) {
    // A page length of 30 reaches byte 33, the second port byte; 20 identifier characters cover
    // the LDEV, which ends at character 19.
    if (d[3] < 30 || d[7] < 20) {
        if (verbose) log_printf(MSG_NOT_SUPPORTED);
        return INQ_DEC_REFUSED;
    }
    inq_p83_id_t id;
    if (!inq_p83_ident(d, &id)) {
        if (verbose) log_printf(MSG_NOT_SUPPORTED);
        return INQ_DEC_REFUSED;
    }
    long ldev = id.ldev;
    char port[13];
    if (id.form == INQ_PORT_TEXT) {
        snprintf(port, sizeof port, "CL%c-%c", id.port_hi, toupper(id.port_lo));
    } else if (id.form == INQ_PORT_INDEX) {
        // Bytes 4 and 1 give index 17, which is "CL2-B".
        int index = id.port_hi * 4 + id.port_lo;
        if (inq_port_name(index, port) != 0) {
            if (verbose) log_printf(MSG_BAD_PORT, index);
            return INQ_DEC_REFUSED;
        }
    } else {
        // Digit characters are shifted to the name's characters: '0' + 1 is '1' and '3' + 17 is
        // 'D', so "03" becomes "CL1-D".
        snprintf(port, sizeof port, "CL%c-%c", (char)(id.port_hi + 1), (char)(id.port_lo + 17));
    }
    // This has a result of its own because sdev_inq83 answers it like a failed open, while other
    // refusals give null.
    if (ldev < 0 || ldev > MAX_LDEV) {
        if (verbose) log_printf(MSG_BAD_LDEV, (int)ldev);
        return INQ_DEC_BADLDEV;
    }
    // The record is written after the last check, so a refused page leaves these fields as they
    // were.
    r->serial = (int32_t)id.serial;
    r->ldev = (int32_t)ldev;
    memcpy(r->port, port, sizeof r->port);
    return INQ_DEC_OK;
}

int sdev_query_std(hostdev_t *dev, uint8_t *data) {
    memset(data, 0, 144);
    uint8_t raw[INQ_DATA_LEN];
    int n = hostdev_sysfs_attr(dev, "inquiry", raw, sizeof raw);
    if (n < 0) return 0;
    if (n > 35) {
        memcpy(data, raw, (size_t)n);   // n is bounded by the data area
        // The length is set from the bytes really read, so the decoders' length checks hold: 96
        // bytes give 91, and the group fields, which need 99, are left out. With 35 bytes or fewer
        // the area stays zero and the decoder asks for page 0x83.
        data[4] = (uint8_t)(n - 5 > 255 ? 255 : n - 5);
    }
    return 1;
}

int sdev_query_p83(hostdev_t *dev, uint8_t *data) {
    memset(data, 0, 34);
    uint8_t raw[INQ_DATA_LEN];
    int n = hostdev_sysfs_attr(dev, "vpd_pg83", raw, sizeof raw);
    if (n < 0) return 0;
    // The attribute holds the page itself; it is taken as far as it fits the
    // data area.
    if (n >= 4) memcpy(data, raw, (size_t)n);
    // An attribute shorter than its header still counts as an answer, but the page length stays 0
    // and inq_decode_p83 refuses it.
    data[1] = 0x83;
    return 1;
}

inqinfo_t *sdev_inq83(int page83_only, int verbose, unsigned drive_no, const char *path) {
    char drive[40];
    const char *name = path;
    if (!name) {
        snprintf(drive, sizeof drive, "\\\\.\\PhysicalDrive%u", drive_no);
        name = drive;
    }
    // A failed open, a failed transfer or an LDEV out of range gives INQ_NODRIVE for a drive
    // number and null for a path. A disk that answers but is not recognised gives null either way.
    inqinfo_t *failed = path ? nullptr : INQ_NODRIVE;
    hostdev_t dev;
    if (hostdev_open(name, &dev) != 0) {
        if (verbose) {
            err_set_sys(MODULE, __LINE__, "#CreateFile", "%s", "sdev_inq83");
            err_report_clear();
        }
        return failed;
    }
    memset(&g_inq, 0, sizeof g_inq);
    bool page = page83_only != 0;
    inqinfo_t *result = nullptr;
    uint8_t *sense = g_req + INQ_SENSE_OFF;
    uint8_t *data = g_req + INQ_DATA_OFF;
    for (int pass = 0; pass < 2; pass++) {
        // Wiped on each pass, so nothing of the standard reply can be taken for part of page 0x83.
        memset(g_req, 0, sizeof g_req);
        const uint8_t cdb[6] = {SCSI_OP_INQUIRY, (uint8_t)(page ? 1 : 0), (uint8_t)(page ? 0x83 : 0), 0, 255, 0};
        // Whole seconds plus two: a setting of 2500 gives 4000.
        uint32_t timeout_ms = (uint32_t)(get_inq_tov() / 1000 + 2) * 1000;
        int status = 0;
        uint32_t moved = 0;
        if (hostdev_scsi_in(&dev, cdb, 6, data, 255, timeout_ms, &status, sense, INQ_SENSE_LEN, &moved) != 0) {
            // Kept because the sysfs queries may change errno; the error report needs the value
            // from the pass-through.
            int e = errno;
            if (!(not_ready(e) && (page ? sdev_query_p83(&dev, data) : sdev_query_std(&dev, data)) == 1)) {
                if (verbose) {
                    errno = e;
                    err_set_sys(MODULE, __LINE__, "#DeviceIoControl", "%s", "sdev_inq83");
                    err_report_clear();
                }
                hostdev_close(&dev);
                return failed;
            }
            status = 0;
        }
        if (status != 0) {
            if (verbose) {
                sense_fixed_t sd;
                sense_decode(sense, INQ_SENSE_LEN, &sd);
                // Status 2 is CHECK CONDITION, the case in which sense data explains the failure.
                if (status == 2)
                    log_printf("SKEY = 0x%02x, ASC  = 0x%02x\n", sd.key, sd.asc);
                else
                    log_printf("ScsiStatus: 0x%02x\n", status);
            }
            break;
        }
        inq_decode_t r = page ? inq_decode_p83(data, &g_inq, verbose) : inq_decode_std(data, &g_inq, verbose);
        // Happens at most once, since page is then set; the second pass ends in a result or a
        // refusal.
        if (r == INQ_DEC_PAGE && !page) {
            page = true;
            continue;
        }
        if (r == INQ_DEC_OK) result = &g_inq;
        if (r == INQ_DEC_BADLDEV) result = failed;
        break;
    }
    hostdev_close(&dev);
    return result;
}

int inq_serial_ldev(const uint8_t *text36, int *serial_out, int *ldev_out, const char **serial_text_out,
                    const char **ldev_text_out) {
    // The texts handed out point to these buffers, so the next call overwrites them.
    static char serial_text[13];
    static char ldev_text[17];
    // "-" in a text and -1 in a number mark a part that was not found.
    strcpy(serial_text, "-");
    strcpy(ldev_text, "-");
    *serial_text_out = serial_text;
    *ldev_text_out = ldev_text;
    static const uint8_t zero[36] = {};
    // An all-zero text returns before *serial_out and *ldev_out are set; the caller must not read
    // them then.
    if (memcmp(text36, zero, 36) == 0) return -1;
    uint8_t r[37];
    memcpy(r, text36, 36);
    r[36] = 0;
    int serial = -1, ldev = -1;
    if (starts_any(r, {"KORVANE T27", "KORVANE T29", "KORVANE 5"})) {
        ldev = parse_at(r, 16, 19, 16);
        serial = parse_at(r, 11, 15, 16);
        if (starts(r, "KORVANE 5")) serial += (parse_at(r, 8, 10, 10) - 500) * 100000;
    } else if (starts_any(r, {"KORVANE T877", "KORVANE T17", "KORVANE T12", "KORVANE WN"})) {
        ldev = parse_at(r, 16, 19, 16);
        serial = parse_at(r, 12, 15, 16);
    } else if (starts(r, "QEL     5")) {
        ldev = parse_at(r, 16, 19, 16);
        serial = parse_at(r, 11, 15, 16) + (parse_at(r, 8, 10, 10) - 500) * 100000;
    } else if (starts_any(r, {"T877", "T17", "T12", "WN", "T27", "T29"})) {
        // The LDEV has five digits, or four when the fifth place is blank.
        ldev = parse_at(r, 14, r[18] == ' ' ? 17 : 18, 10);
        serial = parse_at(r, 5, 12, 10);
    } else if (starts_any(r, {"KORVANE Y27", "KORVANE Y37"})) {
        ldev = parse_at(r, 16, 19, 10);
        serial = parse_at(r, 12, 15, 10);
    } else if (starts_any(r, {"KORVANE 7", "KORVANE 8", "KORVANE 9"})) {
        ldev = parse_at(r, 16, 19, 10);
        serial = parse_at(r, 8, 15, 10);
    } else if (starts(r, "$-CM")) {
        // A '$' before a part marks it as a hexadecimal number; otherwise it is kept as text.
        // "$-CM $0000012C $0010" gives serial 300 and LDEV 16.
        if (r[5] == '$') {
            serial = parse_at(r, 6, 13, 16);
            if (r[15] == '$')
                ldev = parse_at(r, 16, 19, 16);
            else
                copy_text(ldev_text, r + 16, 16);
        } else {
            // With a text serial the LDEV part starts four characters later, and its 16 characters
            // end exactly at the last one, 35.
            copy_text(serial_text, r + 6, 12);
            if (r[19] == '$')
                ldev = parse_at(r, 20, 23, 16);
            else
                copy_text(ldev_text, r + 20, 16);
        }
    }
    *serial_out = serial;
    *ldev_out = ldev;
    // A text that matches no prefix also returns 0, with both numbers -1 and both texts "-".
    return 0;
}
