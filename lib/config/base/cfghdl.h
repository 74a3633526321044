// What every object handler of arrcfg shares: the handler's form, its
// command block, the output rules (standard output and standard error only
// while messages are on), the resource-group check of an object, the request
// ID of an asynchronous change, the port probes of the dispatcher and the
// lookups, the small text utilities and the words that handlers of several
// families print. docs/arrcfg.md ("Handlers").
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "requests/cfgreq.h"

// An object handler: (program name, request record) -> 0, a negative result
// (the command's result) or a positive exit code a view chose.
using cfg_handler_fn = int (*)(const char *prog, ppcfgreq_t *r);

// A zeroed command block whose record is r.
void cfg_block_init(cfg_cmdblk_t *cb, ppcfgreq_t *r);

// Frees every heap list the requests left in a block (and nulls them).
void cfg_block_free_lists(cfg_cmdblk_t *cb);

// A handler's command block, zeroed for the record; every list the requests
// leave in it is freed when it goes. It is the block itself: &cb is what the
// requests take.
struct cfg_block : cfg_cmdblk_t {
    explicit cfg_block(ppcfgreq_t *r) { cfg_block_init(this, r); }
    ~cfg_block() { cfg_block_free_lists(this); }
    cfg_block(const cfg_block &) = delete;
    cfg_block &operator=(const cfg_block &) = delete;
};

// n command blocks of a handler, each zeroed for the record; every list the
// requests leave in them is freed when the holder goes.
class cfg_blocks {
  public:
    explicit cfg_blocks(ppcfgreq_t *r, int n = 1);
    ~cfg_blocks();
    cfg_blocks(const cfg_blocks &) = delete;
    cfg_blocks &operator=(const cfg_blocks &) = delete;
    cfg_cmdblk_t &at(int i) { return cb_[i]; }
  private:
    std::unique_ptr<cfg_cmdblk_t[]> cb_;
    int n_;
};

// Tables and key : value lines on standard output, diagnostics on standard
// error; both only while messages are on (-nomsg).
void cfg_out(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void cfg_diag(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Check-only mode (-c noexe, KLIVC_NO_EXE).
inline bool cfg_noexe(const ppcfgreq_t *r) { return (r->run_flags & CFG_RF_NOEXE) != 0; }
// -fx: LDEV numbers in hexadecimal.
inline bool cfg_hex(const ppcfgreq_t *r) { return (r->run_flags & CFG_RF_HEX) != 0; }

// The resource-group check of an object of group g: 0, or -55 when the
// object lies outside the user's resource groups (the check of the request
// library: the manager checks groups, the record has an authority table, and
// g is 1..1023 or the unit holds a login; groups of 1024 and more are never
// the user's).
int cfg_object_rsgrp(const ppcfgreq_t *r, int g);
// Whether the check of an object applies at all on this run (the manager
// checks groups, the record has an authority table, the unit holds a login).
bool cfg_rsgrp_login_check(const ppcfgreq_t *r);
// The resource-group check of a port: the port of cb's record read into cb
// (its type, attribute and group), or the port read on a private copy of r;
// 0, -55 when the port lies outside the user's resource groups, or the
// failed read.
int cfg_port_rsgrp(cfg_cmdblk_t &cb, const char *prog);
int cfg_port_rsgrp(const char *prog, const ppcfgreq_t *r, int port);
// The resource-group check of host group hg of a port: the host group read
// into cb (GET_LUN_HST); 0, -55 when it lies outside the user's resource
// groups, or the failed read.
int cfg_hgrp_rsgrp(cfg_cmdblk_t &cb, int port, int hg, const char *prog);
// The resource-group check of the MCU port of -pmport, while groups are
// checked for a logged-in user (cfg_rsgrp_login_check): 0 otherwise.
inline int cfg_mcu_port_rsgrp(const char *prog, const ppcfgreq_t *r) {
    return cfg_rsgrp_login_check(r) ? cfg_port_rsgrp(prog, r, r->mcu_port) : 0;
}
// The resource-group check of an LDEV: the LDEV of the record's first list
// entry read into cb (its LDEV map in cb.reply), or read on a block of its
// own; 0, -55 when the LDEV lies outside the user's resource groups, or the
// failed read.
int cfg_ldev_rsgrp(cfg_cmdblk_t &cb, const char *prog);
int cfg_ldev_rsgrp(const char *prog, const ppcfgreq_t *r);
// A capability bit of the unit's login (false without one).
bool cfg_unit_cap(const ppcfgreq_t *r, int byte, uint8_t mask);
// The same asked by a refusal: true when the bit is missing, which the
// command log then names.
bool cfg_unit_lacks(const ppcfgreq_t *r, int byte, uint8_t mask);
// A virtual port named (-ptcpv <id> ivp) needs the login's capability
// (byte 0, bit 0x20): false when it is named without it (a view that shows
// nothing then); cfg_vport_refused the same for a refusal.
inline bool cfg_vport_ok(const ppcfgreq_t *r) { return !cfg_has(*r, pgi_tcpv_ivp) || cfg_unit_cap(r, 0, 0x20); }
inline bool cfg_vport_refused(const ppcfgreq_t *r) { return cfg_has(*r, pgi_tcpv_ivp) && cfg_unit_lacks(r, 0, 0x20); }
// The IPv6 address functions are there (loaded once, quietly).
bool cfg_ipv6();

// The request ID of an asynchronous change into cb->request_id, printed as
// "REQID : <hex>"; -62 when the array has none left. Every handler asks
// here: in check-only mode (-c noexe) nothing is asked and nothing printed,
// the ID is 0 and the change goes on to report success.
int cfg_take_request_id(cfg_cmdblk_t *cb, const char *prog);

// Port probes on a private copy of the record (the caller's is not
// changed), sent under the command name "arrcfg". port_value: a port number
// 0..255 or (host group + 1) x 10000 + port. The port's type code (index of
// port_type_name) or its attribute byte; -1 when the port could not be read.
int get_port_type(const ppcfgreq_t *r, int port_value);
int get_port_attr(const ppcfgreq_t *r, int port_value);

// "YYYY-MM-DDThh:mm:ss" (UTC) of a big-endian count of seconds since 1970;
// a count of 0 gives "-" and 18 blanks. out holds at least 20 bytes.
void cfg_iso_time(char *out, const uint8_t *secs_be);
// The same of a count of seconds, 0 included (1970-01-01T00:00:00).
void cfg_utc_text(char *out, uint32_t secs);
// A ratio column of the efficiency views: state 1 the value v as v / 100, a
// point and v % 100 in two digits, the integer part int_width wide (whole:
// v itself in int_width); state 2 "NC", any other "-", right-aligned in the
// column.
void cfg_print_ratio(uint8_t state, uint64_t v, int int_width, bool whole);
// A calculation time of the efficiency views: state 1 its text (UTC), 2
// "NC", any other "-", in 19 characters.
void cfg_print_calc_time(uint8_t state, uint32_t secs);
void sleep_seconds(int32_t secs);
// An address (kind 0 IPv4 of 4 bytes, 1 IPv6 of 16) as text in a static
// buffer overwritten by the next call; any other kind gives "-".
const char *ip_addr_text(int kind, const uint8_t *addr);
// Cuts the blanks at the end of a field of the given width in place: the new
// length; -1 (nothing changed) for a negative width.
int rtrim_field(char *buf, int width);

// A text of the array as the views print it: control characters as '.'.
std::string cfg_shown(const char *text);
// A text, or "-" for an empty one.
inline const char *cfg_or_dash(const char *s) { return *s ? s : "-"; }

// Host-mode name of a code ("0x%02X" for a code without one; the text of an
// unnamed code lives in a static buffer overwritten by the next call).
const char *host_mode_name(int code);
// Whether the host-mode table names a code.
bool host_mode_named(int code);
// Port-type name (five characters) of a type code; "-    " outside the table.
const char *port_type_name(int code);
// RAID layout of a parity group's RAID type code; "UNKN" for unknown codes.
const char *raid_type_name(int code);
// Model name of a model code byte: the long list ("- " for an unknown code)
// or the short list of the remote-array views (codes 4..8, 18, 19; "-").
const char *model_name_long(int code);
const char *model_name_short(int code);
