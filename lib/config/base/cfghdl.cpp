// The handler frame of arrcfg: output, checks, request IDs, port probes,
// text utilities and the shared words.
#include "config/base/cfghdl.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "driver/ctlmain.h"
#include "platform/byteorder.h"
#include "platform/clock.h"
#include "platform/ipv6.h"
#include "platform/klivdg.h"
#include "platform/outend.h"
#include "requests/cfgframe.h"
#include "requests/ldevmapreq.h"
#include "requests/lunreq.h"
#include "requests/portreq.h"
#include "requests/usrauthreq.h"

// Supplies the shared groundwork for array configuration commands: command blocks bound to a
// request record, console output, resource group and capability checks, and text formatting. A
// check fills a block through a request call, stops on a negative result, and otherwise passes the
// resource group ID from the reply to one common test. Blocks must be initialised before a request
// uses them, and they only point at the record, so the record has to outlive them. Some text
// helpers return static buffers that a later call overwrites.
void cfg_block_init(cfg_cmdblk_t *cb, ppcfgreq_t *r) {
    memset(cb, 0, sizeof *cb);
    cb->req = r;
}

// The array comes from new without being cleared, so each block is zeroed here; the destructor
// would otherwise pass stray list pointers to free.
cfg_blocks::cfg_blocks(ppcfgreq_t *r, int n) : cb_(new cfg_cmdblk_t[n]), n_(n) {
    for (int i = 0; i < n; i++) cfg_block_init(&cb_[i], r);
}

// Frees the lists hung on a block but neither the block nor its request record. Each pointer is
// nulled after the free, so a second call does no harm.
void cfg_block_free_lists(cfg_cmdblk_t *b) {
    auto drop = [](auto *&list) {
        free(list);
        list = nullptr;
    };
    drop(b->port_list), drop(b->lun_list), drop(b->lunpath_list), drop(b->rsgrp_list), drop(b->cache_list);
    drop(b->drive_list), drop(b->snap_list), drop(b->list), drop(b->pool_list), drop(b->apn_list);
}

cfg_blocks::~cfg_blocks() {
    for (int i = 0; i < n_; i++) cfg_block_free_lists(&cb_[i]);
}

void cfg_out(const char *fmt, ...) {
    if (!ctl_verbose()) return;
    va_list ap;
    va_start(ap, fmt);
    vfprintf(stdout, fmt, ap);
    va_end(ap);
}

void cfg_diag(const char *fmt, ...) {
    if (!ctl_verbose()) return;
    va_list ap;
    va_start(ap, fmt);
    vfprintf(stderr, fmt, ap);
    va_end(ap);
}

int cfg_object_rsgrp(const ppcfgreq_t *r, int g) { return cfg_rsgrp_check(r, g); }

// True only when all three hold: the group filter is on, the record has authority data, and that
// data shows a login. The pointer is tested before cfg_unit_auth runs.
bool cfg_rsgrp_login_check(const ppcfgreq_t *r) {
    return cfg_rsgrp_filter() && r->usr_authp && cfg_logged_in(cfg_unit_auth(r));
}

// The request has to run first because port_rsgid is read from the block it fills. A negative
// request result is returned as it is, without the group test.
int cfg_port_rsgrp(cfg_cmdblk_t &cb, const char *prog) {
    int rc = req_get_lun_port(&cb, prog);
    if (rc < 0) return rc;
    return cfg_object_rsgrp(cb.req, cb.port_rsgid);
}

// Works on a copy of the record, so the caller's port number stays unchanged.
int cfg_port_rsgrp(const char *prog, const ppcfgreq_t *r, int port) {
    ppcfgreq_t copy = *r;
    copy.port = port;
    cfg_block blocks(&copy);
    return cfg_port_rsgrp(blocks, prog);
}

// The port and host group are stored in the block before the request and stay there after the
// call, so a reused block carries them on.
int cfg_hgrp_rsgrp(cfg_cmdblk_t &cb, int port, int hg, const char *prog) {
    cb.port = port;
    cb.hgrp = hg;
    int rc = req_get_lun_hst(&cb, prog);
    if (rc < 0) return rc;
    return cfg_object_rsgrp(cb.req, lun_hst_rsgid(cb.reply));
}

int cfg_ldev_rsgrp(cfg_cmdblk_t &cb, const char *prog) {
    int rc = req_ldev_map(&cb, prog);
    if (rc < 0) return rc;
    ldev_map_info_t i;
    ldev_map_info(cb.reply, &i);
    return cfg_object_rsgrp(cb.req, i.rsgid);
}

int cfg_ldev_rsgrp(const char *prog, const ppcfgreq_t *r) {
    cfg_block blocks(const_cast<ppcfgreq_t *>(r));
    return cfg_ldev_rsgrp(blocks, prog);
}

bool cfg_unit_cap(const ppcfgreq_t *r, int byte, uint8_t mask) { return cfg_cap_has(r, byte, mask); }
bool cfg_unit_lacks(const ppcfgreq_t *r, int byte, uint8_t mask) { return cfg_cap_check(r, byte, mask) != 0; }

bool cfg_ipv6() {
    ipv6_load_quiet();
    return ipv6_available() != 0;
}

int cfg_take_request_id(cfg_cmdblk_t *cb, const char *prog) {
    // Check-only mode sends nothing, so no array grants an ID.
    if (cb->req->run_flags & CFG_RF_NOEXE) {
        // Clears any ID left from an earlier request, so a reused block can't carry it on.
        cb->request_id = 0;
        return 0;
    }
    int rc = req_get_cli_param_getrequestid(cb, prog);
    if (rc < 0) return rc;
    // The ID is out, and in the command log, before the change that carries
    // it is sent: a run that ends while the change runs (killed, a lost
    // answer) still tells which request to look up.
    cfg_out("REQID : %x\n", (unsigned)cb->request_id);
    out_flush();
    // Written whatever ctl_verbose says, so the ID is still recorded when cfg_out prints nothing.
    log_printf("[%s] REQID : %x\n", prog, (unsigned)cb->request_id);
    return 0;
}

namespace {

// The port of a port value on a private copy of the record; the probe's
// command block is read by 'take'.
template <class F>
int probe_port(const ppcfgreq_t *r, int value, bool as_port_query, F take) {
    auto copy = std::make_unique<ppcfgreq_t>(*r);
    // A port value packs the port in its last four digits and the host group plus one above them.
    // For example, 20005 gives port 5 and host group 1, while plain 5 gives port 5 and host group
    // 0.
    copy->port = value % 10000;
    copy->hgrp_id = (uint16_t)(value / 10000 ? value / 10000 - 1 : 0);
    if (as_port_query) {
        // Rewrites the copied record as a port query, so the request doesn't run under the
        // caller's own action and object. Without as_port_query those fields stay as the caller
        // set them.
        copy->action = CFG_A_QRY;
        copy->object = CFG_O_PORT;
        copy->cmd_code = CFG_CC_QRY_PORT;
        copy->run_flags = CFG_RF_TARGET;
        copy->param_set[0] = pg1_port.mask;
    }
    auto cb = std::make_unique<cfg_cmdblk_t>();
    cfg_block_init(cb.get(), copy.get());
    if (req_get_lun_port(cb.get(), "arrcfg") < 0) return -1;
    return take(*cb);
}

}  // namespace

// Returns -1 when the probe fails, as get_port_attr does, so callers must test for that before
// using the value as a type.
int get_port_type(const ppcfgreq_t *r, int port_value) {
    return probe_port(r, port_value, false, [](const cfg_cmdblk_t &cb) { return cb.port_type; });
}

int get_port_attr(const ppcfgreq_t *r, int port_value) {
    return probe_port(r, port_value, true, [](const cfg_cmdblk_t &cb) { return cb.port_attr; });
}

// Needs room for 20 bytes at out: 19 characters and the terminator. A 32-bit seconds count ends in
// 2106, so the year always has four digits and the length is fixed.
void cfg_utc_text(char *out, uint32_t secs) {
    const time_t t = (time_t)secs;
    struct tm tm {};
    gmtime_r(&t, &tm);
    char text[64];
    snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
             tm.tm_hour, tm.tm_min, tm.tm_sec);
    memcpy(out, text, 19);
    out[19] = '\0';
}

void cfg_iso_time(char *out, const uint8_t *secs_be) {
    const uint32_t s = bo::get_be32(secs_be);
    // Zero means no time here and gives a dash padded to the same 19 characters, which keeps
    // columns aligned. cfg_utc_text itself would turn 0 into 1970-01-01T00:00:00.
    if (s == 0) {
        snprintf(out, 20, "-%18s", "");
        return;
    }
    cfg_utc_text(out, s);
}

// Unless whole is set, v counts hundredths: 1234 with int_width 5 prints as 12.34, right-aligned
// in 8 columns. The 3 extra columns hold the point and two decimals, so the NC and dash texts line
// up with the numbers.
void cfg_print_ratio(uint8_t state, uint64_t v, int int_width, bool whole) {
    const int width = whole ? int_width : int_width + 3;
    if (state == 1 && whole) cfg_out("%*" PRIu64, width, v);
    else if (state == 1) cfg_out("%*" PRIu64 ".%02" PRIu64, int_width, v / 100, v % 100);
    else cfg_out("%*s", width, state == 2 ? "NC" : "-");
}

// The text buffer is filled only for state 1 and read only then. Unlike cfg_iso_time, a zero time
// is printed as a date.
void cfg_print_calc_time(uint8_t state, uint32_t secs) {
    char text[20];
    if (state == 1) cfg_utc_text(text, secs);
    cfg_out("%-19s", state == 1 ? text : state == 2 ? "NC" : "-");
}

void sleep_seconds(int32_t secs) {
    // Widened before multiplying, since more than 2147483 seconds would overflow 32 bits in
    // milliseconds. Zero and negative values return at once.
    if (secs > 0) clk_sleep_ms((int64_t)secs * 1000);
}

const char *ip_addr_text(int kind, const uint8_t *addr) {
    static char text[47];
    // Emptied first, so that a formatter that writes nothing can be detected below. The buffer is
    // static: copy the result before the next call.
    text[0] = '\0';
    ipv6_load_quiet();
    if (kind == 0) {
        inet_ntop_compat(KLIV_AF_INET, addr, text, sizeof text);
        // Without the system's formatter the dotted form is ours.
        if (!text[0])
            for (int i = 0; i < 4; i++) snprintf(text + strlen(text), sizeof text - strlen(text), i ? ".%u" : "%u", addr[i]);
    } else if (kind == 1) {
        inet_ntop_compat(KLIV_AF_INET6, addr, text, sizeof text);
    } else {
        snprintf(text, sizeof text, "-");
    }
    return text;
}

// The buffer needs width + 1 bytes, because a field with no trailing blanks gets its terminator at
// buf[width]. Returns the trimmed length, 0 for an all-blank field, or -1 for a negative width
// with the buffer untouched.
int rtrim_field(char *buf, int width) {
    if (width < 0) return -1;
    int n = width;
    while (n > 0 && buf[n - 1] == ' ') n--;
    buf[n] = '\0';
    return n;
}

// Replaces control bytes, including 0x80 to 0x9F, with dots one for one, so the length is kept and
// the text can't steer a terminal. A null pointer gives an empty string.
std::string cfg_shown(const char *text) {
    std::string s = text ? text : "";
    for (char &ch : s) {
        const unsigned char c = (unsigned char)ch;
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) ch = '.';
    }
    return s;
}

namespace {
// The named host modes; null for a code without a name.
const char *host_mode_word(int code) {
    struct named {
        int code;
        const char *name;
    };
    static const named kNames[] = {{0, "LINUX/IRIX"}, {1, "VMWARE"},   {3, "ZQ-UX"},     {4, "DYNIX"},
                                   {5, "OVMS"},       {7, "TRU64"},    {8, "ZQ-QV"},     {9, "SOLARIS"},
                                   {10, "NETWARE"},   {12, "WIN"},     {14, "KO-UX"},    {15, "AIX"},
                                   {33, "VMWARE_EX"}, {44, "WIN_EX"}, {76, "EWB"}};
    for (const named &n : kNames)
        if (n.code == code) return n.name;
    return nullptr;
}
}  // namespace

// An unnamed code comes back as hex, such as 0x02 for 2, in a static buffer that the next unnamed
// code overwrites. Use host_mode_named to tell the two cases apart.
const char *host_mode_name(int code) {
    if (const char *n = host_mode_word(code)) return n;
    static char hex[16];
    snprintf(hex, sizeof hex, "0x%02X", (unsigned)code & 0xFFFFFFFFu);
    return hex;
}

bool host_mode_named(int code) { return host_mode_word(code) != nullptr; }

// Names are padded to five characters for column output, so comparisons must allow for trailing
// blanks. Codes outside 0 to 10 share the dash entry of code 10.
const char *port_type_name(int code) {
    static const char *const kNames[] = {"UNKN ", "SCSI ", "FIBRE", "ESCON", "ISCSI", "ENAS ",
                                         "FICON", "FCoE ", "VELTU", "VELTS", "-    "};
    return code >= 0 && code <= 10 ? kNames[code] : kNames[10];
}

const char *raid_type_name(int code) {
    switch (code) {
    case 1: return "1D+1D";
    case 2: return "2D+2D";
    case 3: return "3D+1P";
    case 4: return "(2D+2D)x2";
    case 6: return "6D+2P";
    case 7: return "7D+1P";
    case 14: return "(7D+1P)x2";
    case 28: return "(7D+1P)x4";
    case 15: return "14D+2P";
    case 80: return "2D+1P";
    case 81: return "4D+1P";
    case 82: return "5D+1P";
    case 83: return "6D+1P";
    case 84: return "8D+1P";
    case 144: return "4D+2P";
    case 145: return "8D+2P";
    case 146: return "10D+2P";
    case 147: return "12D+2P";
    default: return "UNKN";
    }
}

namespace {
struct model_t {
    int code;
    const char *name;
};
constexpr model_t kModels[] = {
    {4, "T2"},         {5, "T3"},          {6, "T4"},         {7, "T6"},         {8, "T0"},
    {18, "W6"},        {19, "W4"},         {100, "TV2"},      {101, "TV3"},      {110, "W6L"},
    {111, "W6W"},      {112, "W6Q"},       {120, "Y6Z"},      {121, "Y6L"},      {122, "Y6W"},
    {128, "W627L7"},   {129, "W627L9"},    {130, "W627L5"},   {131, "W627W8"},   {132, "W627Q"},
    {133, "W627L9J"},  {134, "W627L5J"},   {135, "W627W8J"},  {136, "W627QJ"},   {137, "W627ZL"},
    {138, "T0B"},      {139, "T0J"},       {140, "W0Q"},      {141, "W0W"},      {142, "W0L"},
    {143, "W0L9"},     {144, "TQ97QB"},    {145, "TQ97QJ"},   {146, "TQ97WQJ"},  {147, "TQ97WQB"},
    {148, "W0WB"},     {149, "W0LB"},      {150, "W0L9B"},
};
const char *model_of(int code) {
    for (const model_t &m : kModels)
        if (m.code == code) return m.name;
    return nullptr;
}
}  // namespace

const char *model_name_long(int code) {
    const char *n = model_of(code);
    return n ? n : "- ";
}

// Each code accepted here must also be in kModels, or model_of would return null to the caller.
// Other codes give a dash even when they have a long name, such as 100.
const char *model_name_short(int code) {
    const bool listed = (code >= 4 && code <= 8) || code == 18 || code == 19;
    return listed ? model_of(code) : "-";
}
