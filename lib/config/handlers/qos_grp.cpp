// Handlers of the QoS of LDEVs and QoS groups: an LDEV's settings and
// counters, the registration, deletion and settings of QoS groups, the
// groups' settings, members and counters, and the two monitors that print
// the counters of the groups or of LDEVs again and again at an interval of
// tenths of a second (on the monotonic clock, standard output flushed after
// every cycle). Each table prints its header once per run, before its first
// row (a flag of its own). A page that names more entries than it holds is
// refused (-8) and nothing of it is printed.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "config/base/cfghdl.h"
#include "config/handlers/cfghandlers.h"
#include "platform/excodes.h"
#include "platform/outend.h"
#include "platform/procinfo.h"
#include "requests/ldevmapreq.h"
#include "requests/qosreq.h"

namespace {

// Resource-group ids run from 0 to 1023, and every_group tries each of them.
constexpr int RSGIDS = 1024;
// Upper bounds on the page loops, so that a unit which keeps announcing more pages cannot hold a
// view or a member check in an endless loop.
constexpr int GROUP_PAGES_MAX = 4096, LDEV_PAGES_MAX = 65280;
// 19 characters of date and time plus the terminating zero; the 19 is also the width of most time
// cells below.
constexpr int TIME_TEXT = 20;

// The header-pending flags of the tables, one per handler, for the process.
bool g_hdr_ldev_qos = true, g_hdr_ldev_mon = true, g_hdr_grp = true, g_hdr_grp_id = true, g_hdr_members = true,
     g_hdr_grp_mon = true, g_hdr_grp_mon_id = true, g_hdr_ldev_mon_list = true;

// The column titles are as wide as the cells ldev_view prints under them (22, 22, 14, 19 and so
// on), so a width changed there has to change here too.
const char *const kLdevSettingsHeader =
    "LDEV#  UPPER_THROUGHPUT(IOps) UPPER_DATA_TRANS(MBps) UPPER_ALERT(s) UPPER_ALERT_NOTICE  LOWER_THROUGHPUT(IOps) "
    "LOWER_DATA_TRANS(MBps) LOWER_ALERT(s) LOWER_ALERT_NOTICE  PRIORITY RESPONSE_TARGET(ms) RESPONSE_ALERT(s) "
    "RESPONSE_ALERT_NOTICE\n";
// Matches the cell widths of group_settings_row and serves both the list of groups and the view of
// a single one.
const char *const kGroupSettingsHeader =
    " QID UPPER_THROUGHPUT(IOps) UPPER_DATA_TRANS(MBps) UPPER_ALERT(s) UPPER_ALERT_NOTICE  PRIORITY "
    "RESPONSE_TARGET(ms) RESPONSE_ALERT(s) RESPONSE_ALERT_NOTICE\n";
const char *const kLdevCounterHeader =
    "LDEV# RCV_CMD(IOps) RCV_CMD_TRANS(KBps) THROUGHPUT(IOps) DATA_TRANS(KBps) RESPONSE(us)  MONITOR_TIME\n";
const char *const kGroupCounterHeader =
    " QID RCV_CMD(IOps) RCV_CMD_TRANS(KBps) THROUGHPUT(IOps) DATA_TRANS(KBps) RESPONSE(us)  MONITOR_TIME\n";
// Stands in for all the columns after the id. Its right edges fall on the widths 13, 19, 16, 16
// and 12 that counters uses for numbers, so NA rows stay aligned.
const char *const kCountersNa =
    "           NA                  NA               NA               NA           NA  NA";

// Takes the flag by reference and clears it after printing, which is why the later cycles of a
// monitor add rows without titles. Callers reach it only once a row is certain, so a run without
// rows prints no titles either.
void header(bool &pending, const char *text) {
    if (!pending) return;
    cfg_out("%s", text);
    pending = false;
}

// The time-zone choice: local unless -ptime_zone utc.
bool local_zone(const ppcfgreq_t *r) { return !cfg_has(*r, pg5_time_zone); }
// Takes one of the two times a reply carries: pair[0] for local time, pair[1] when a time zone was
// given.
uint32_t of_zone(const ppcfgreq_t *r, const uint32_t pair[2]) { return pair[local_zone(r) ? 0 : 1]; }

// cfg_iso_time reads the seconds as four bytes, highest first, whatever the byte order of the
// host: 0x01020304 becomes 01 02 03 04.
std::string time_text(uint32_t secs) {
    uint8_t be[4] = {(uint8_t)(secs >> 24), (uint8_t)(secs >> 16), (uint8_t)(secs >> 8), (uint8_t)secs};
    char t[TIME_TEXT];
    cfg_iso_time(t, be);
    return t;
}

// A settings cell: the number, "-" for 0, "NA" for a record not applicable.
void num_cell(int width, uint32_t v, bool na) {
    // The NA test comes first because the fields of such a record may well be 0 and would
    // otherwise show as "-". With width 8, a value of 0 gives seven blanks, the dash and the
    // separating blank.
    if (na) cfg_out("%*s ", width, "NA");
    else if (v == 0) cfg_out("%*s ", width, "-");
    else cfg_out("%*u ", width, v);
}
// Unlike num_cell it has no dash for 0: the seconds go to time_text as they are. The cell is
// left-aligned, and last drops only the separating blank, not the padding.
void time_cell(int width, uint32_t secs, bool na, bool last) {
    const std::string t = na ? "NA" : time_text(secs);
    cfg_out(last ? "%-*s" : "%-*s ", width, t.c_str());
}

// Ends a row whose id cell the caller has already printed, and writes the newline in both
// branches. The time must already be in the wanted zone, since nothing is chosen here.
void counters(uint8_t state, uint32_t rcv, uint32_t rcv_kb, uint32_t io, uint32_t kb, uint64_t resp, uint32_t when) {
    if (state == QOS_STATE_NA) {
        cfg_out("%s\n", kCountersNa);
        return;
    }
    cfg_out("%13u %19u %16u %16u %12" PRIu64 "  %-19s\n", rcv, rcv_kb, io, kb, resp, time_text(when).c_str());
}

// The common gate: the LDEV map of the current LDEV; its QoS flags.
int gate(const char *prog, cfg_cmdblk_t &cb, uint8_t *flags, int *rsgid) {
    // Later requests go through the same block, so what the callers need from the map is copied
    // out into flags and rsgid. On a failed request neither is set, and callers must test the
    // result before reading them.
    int rc = req_ldev_map(&cb, prog);
    if (rc < 0) return rc;
    auto info = std::make_unique<ldev_map_info_t>();
    ldev_map_info(cb.reply, info.get());
    *flags = (ldev_has_qos(*info) ? LDEV_QOS_DATA : 0) | (ldev_qos_groups(*info) ? LDEV_QOS_GROUPS : 0);
    // Group views pass a null pointer here, as they have no use for the resource group of the
    // LDEV.
    if (rsgid) *rsgid = info->rsgid;
    return 0;
}

// Every resource group 0..1023 is the user's: 0, or -55 at the first that is not.
int every_group(const ppcfgreq_t *r) {
    // Stops at the first group refused, so the full 1024 checks are made only for a user who holds
    // all of them.
    for (int g = 0; g < RSGIDS; g++)
        if (cfg_object_rsgrp(r, g) < 0) return EX_EGPERM;
    return 0;
}

// A page header, refused when it names more entries than the page holds.
int page_of(const cfg_cmdblk_t &cb, qos_page_kind kind, int most, qos_page_t *pg) {
    *pg = qos_page(cb.reply, kind);
    // Callers test this before decoding any entry, so a refused page leaves no partial rows,
    // though rows of earlier pages are already out. A page without entries passes whatever number
    // it reports.
    return pg->has_entries && pg->reported > most ? EX_OPTINV : 0;
}

}  // namespace

void sleep_ticks(int32_t ticks) {
    // Zero and negative waits return at once and never reach tm_sleep.
    if (ticks > 0) tm_sleep(ticks);
}

// ---- the QoS of one LDEV ----

namespace {

// Runs from the gate to the resource-group check, then to one request and one row. An LDEV in a
// group that is not the user's is an error, while an LDEV without QoS data, or a record in state
// QOS_STATE_NONE, ends quietly with 0 and no output.
int ldev_view(const char *prog, ppcfgreq_t *r, bool monitor) {
    cfg_block cb(r);
    uint8_t flags;
    int rsgid, rc = gate(prog, cb, &flags, &rsgid);
    if (rc < 0) return rc;
    // Needs the rsgid from the gate, and comes before the QoS flag is looked at, so a user without
    // rights gets the error and not an empty success.
    if ((rc = cfg_object_rsgrp(r, rsgid)) < 0) return rc;
    if (!(flags & LDEV_QOS_DATA)) return 0;
    if ((rc = monitor ? req_get_cli_param_get_qos_monitor(&cb, prog) : req_get_cli_param_get_qos_param(&cb, prog)) < 0)
        return rc;
    const int ldev = cfg_first_ldev(r);
    if (monitor) {
        const qos_monitor_t m = qos_monitor(cb.reply);
        // Left before header is called, so an empty record does not use up the pending titles.
        if (m.state == QOS_STATE_NONE) return 0;
        header(g_hdr_ldev_mon, kLdevCounterHeader);
        cfg_out(cfg_hex(r) ? "%5x " : "%5d ", ldev);
        counters(m.state, m.rcv_io, m.rcv_kb, m.io, m.kb, m.response_us, of_zone(r, m.time));
        return 0;
    }
    const qos_param_t p = qos_param(cb.reply);
    if (p.state == QOS_STATE_NONE) return 0;
    // One state covers the whole record: if it is not applicable, every cell after the LDEV number
    // prints NA.
    const bool na = p.state == QOS_STATE_NA;
    header(g_hdr_ldev_qos, kLdevSettingsHeader);
    cfg_out(cfg_hex(r) ? "%5x  " : "%5d  ", ldev);
    num_cell(22, p.upper_io, na);
    num_cell(22, p.upper_mb, na);
    num_cell(14, p.upper_alert, na);
    time_cell(19, of_zone(r, p.last_upper), na, false);
    num_cell(22, p.lower_io, na);
    num_cell(22, p.lower_mb, na);
    num_cell(14, p.lower_alert, na);
    time_cell(19, of_zone(r, p.last_lower), na, false);
    num_cell(8, p.priority, na);
    num_cell(19, p.response_target, na);
    num_cell(17, p.response_alert, na);
    time_cell(19, of_zone(r, p.last_response), na, true);
    cfg_out("\n");
    return 0;
}

}  // namespace

int cfg_qry_ldev_pkey_qos(const char *prog, ppcfgreq_t *r) { return ldev_view(prog, r, false); }
int cfg_qry_ldev_pkey_qos_monitor(const char *prog, ppcfgreq_t *r) { return ldev_view(prog, r, true); }

// ---- QoS groups: register, delete, set ----

int cfg_reg_del_set_qos_grp(const char *prog, ppcfgreq_t *r) {
    // Works in three steps: check the user's rights over the LDEV or the group's members, set the
    // block up again, then send the one request that fits the action. Each failed check returns
    // before anything is changed.
    cfg_block cb(r);
    int rc;
    if (cfg_has(*r, pg1_ldev)) {
        if ((rc = req_ldev_map(&cb, prog)) < 0) return rc;
        auto info = std::make_unique<ldev_map_info_t>();
        ldev_map_info(cb.reply, info.get());
        // Tested before the resource group, so an undefined LDEV is reported as a missing object
        // and not as a matter of rights.
        if (ldev_map_undefined(*info)) return EX_ENOOBJ;
        if ((rc = cfg_object_rsgrp(r, info->rsgid)) < 0) return rc;
    } else if (r->action == CFG_A_SET && every_group(r) < 0) {
        // A user who does not hold every group may set a group only when
        // every member is the user's.
        int start = 0;
        // Walks the members page by page, starting at LDEV 0. Running into the page limit is an
        // error, because a walk that did not finish has not shown that every member is the user's.
        for (int page = 0;; page++) {
            if (page >= LDEV_PAGES_MAX) return EX_UNWCMD;
            if ((rc = req_get_cli_param_get_qos_param_in_grp(&cb, prog, start)) < 0) return rc;
            qos_page_t pg;
            if ((rc = page_of(cb, qos_page_kind::C2, QOS_C2_MAX, &pg)) < 0) return rc;
            // A single member outside the user's groups refuses the whole set; the member list, in
            // contrast, merely skips such LDEVs.
            for (int i = 0; pg.has_entries && i < pg.count; i++)
                if ((rc = cfg_object_rsgrp(r, qos_c2_entry(cb.reply, i).rsgid)) < 0) return rc;
            if (!pg.more) break;
            // The next page begins after the last LDEV seen: with last_id 511 the next request
            // asks from 512.
            start = pg.last_id + 1;
        }
    }
    // The checks above used this same block for their own requests, so it is initialised from r
    // again before the change is built.
    cfg_block_init(&cb, r);
    // Limits and alert times are changed by different requests, so the options given decide which
    // one a set sends.
    const bool limits = cfg_has(*r, pg6_upper_target_io) || cfg_has(*r, pg6_upper_target_mb) ||
                        cfg_has(*r, pg6_lower_target_io) || cfg_has(*r, pg6_lower_target_mb) ||
                        cfg_has(*r, pg6_response_priority);
    const bool alerts =
        cfg_has(*r, pg6_upper_allow_time) || cfg_has(*r, pg6_lower_allow_time) || cfg_has(*r, pg6_response_allow_time);
    // An unknown action is turned away here, before a request id is taken for it.
    if (r->action != CFG_A_REG && r->action != CFG_A_DEL && r->action != CFG_A_SET) return EX_OPTINV;
    if ((rc = cfg_take_request_id(&cb, prog)) < 0) return rc;
    switch (r->action) {
    case CFG_A_REG: return req_set_cli_param_set_qos_set_reg(&cb, prog);
    case CFG_A_DEL: return req_set_cli_param_set_qos_del(&cb, prog);
    default:
        // Limits are tested first, then alert times; a set that names neither returns 0 without
        // sending a change.
        if (limits) return req_set_cli_param_set_qos_set_qos_grp_param(&cb, prog);
        if (alerts) return req_set_cli_param_set_qos_set_grp_alert(&cb, prog);
        return 0;
    }
}

// ---- QoS groups: the views ----

namespace {

// Shared by the list and the single-group view. The callers have already picked the time zone, so
// both times come in as plain seconds.
void group_settings_row(int id, uint8_t state, uint32_t upper_io, uint32_t upper_mb, uint16_t upper_alert,
                        uint32_t last_upper, uint8_t priority, uint16_t target, uint16_t resp_alert, uint32_t last_resp) {
    const bool na = state == QOS_STATE_NA;
    cfg_out("%4d ", id);
    num_cell(22, upper_io, na);
    num_cell(22, upper_mb, na);
    num_cell(14, upper_alert, na);
    time_cell(19, last_upper, na, false);
    num_cell(8, priority, na);
    num_cell(19, target, na);
    num_cell(17, resp_alert, na);
    time_cell(21, last_resp, na, false);
    cfg_out("\n");
}

// The gate of the group views: 0 and *on when the unit offers QoS groups.
int group_gate(const char *prog, cfg_cmdblk_t &cb, bool *on) {
    // Stays unset when gate fails; the test of rc ahead of it in the next expression keeps it from
    // being read then, and *on becomes false.
    uint8_t flags;
    int rc = gate(prog, cb, &flags, nullptr);
    *on = rc == 0 && (flags & LDEV_QOS_GROUPS);
    return rc;
}

// A group view: view(cb) on the record's first block once the gate passed;
// 0 without a call when the unit offers no QoS groups.
template <class View>
int group_view(const char *prog, ppcfgreq_t *r, View view) {
    // The block lives as long as the view runs, so the view can reuse it for each page and decode
    // every reply in place.
    cfg_block cb(r);
    bool on;
    const int rc = group_gate(prog, cb, &on);
    if (rc < 0 || !on) return rc;
    return view(cb);
}

}  // namespace

// Asks for groups from a start id, prints the page and moves start past its last id until the unit
// reports no more. A failure on a later page returns its code with the earlier rows already
// printed.
int cfg_qry_qos_grp(const char *prog, ppcfgreq_t *r) {
    return group_view(prog, r, [&](cfg_cmdblk_t &cb) -> int {
        int rc;
        int start = 0;
        for (int page = 0; page < GROUP_PAGES_MAX; page++) {
            // A start of 0 after the first page means the ids have wrapped round, and going on
            // would list the groups again from the beginning.
            if (page > 0 && start == 0) return 0;
            if ((rc = req_get_cli_param_get_qos_allgrpparam(&cb, prog, start, local_zone(r))) < 0) return rc;
            qos_page_t pg;
            if ((rc = page_of(cb, qos_page_kind::C1, QOS_C1_MAX, &pg)) < 0) return rc;
            // Holds for a page without entries that still announces more: the next request goes on
            // from last_id itself, not from the id after it.
            start = pg.last_id;
            if (pg.has_entries) {
                for (int i = 0; i < pg.count; i++) {
                    const qos_grp_entry_t e = qos_c1_entry(cb.reply, i);
                    header(g_hdr_grp, kGroupSettingsHeader);
                    group_settings_row(e.grp, e.state, e.upper_io, e.upper_mb, e.upper_alert, of_zone(r, e.last_upper),
                                       e.priority, e.response_target, e.response_alert, of_zone(r, e.last_response));
                }
                if (!pg.more) return 0;
                // Kept to 16 bits so that the end of the id range shows as 0: a last_id of 65535
                // gives 65536, masked to 0, and the check at the top of the loop ends the list.
                start = (pg.last_id + 1) & 0xFFFF;
            } else if (!pg.more) {
                return 0;
            }
        }
        // Reached only when the page limit is used up. It is a success if the last page happened
        // to wrap the id to 0, otherwise the list is incomplete and an error is returned.
        return start == 0 ? 0 : EX_UNWCOD;
    });
}

// One request and at most one row. The id printed is the one asked for, and a group in state
// QOS_STATE_NONE gives no output and 0.
int cfg_qry_qos_grp_by_id(const char *prog, ppcfgreq_t *r) {
    return group_view(prog, r, [&](cfg_cmdblk_t &cb) -> int {
        int rc;
        if ((rc = req_get_cli_param_get_qos_grpparam(&cb, prog)) < 0) return rc;
        const qos_param_t p = qos_param(cb.reply);
        if (p.state == QOS_STATE_NONE) return 0;
        header(g_hdr_grp_id, kGroupSettingsHeader);
        group_settings_row(r->qos_grp_id, p.state, p.upper_io, p.upper_mb, p.upper_alert, of_zone(r, p.last_upper),
                           p.priority, p.response_target, p.response_alert, of_zone(r, p.last_response));
        return 0;
    });
}

// Pages through the members like the rights check of a set, but prints those the user may see and
// passes over the others.
int cfg_qry_qos_grp_pkey_resource(const char *prog, ppcfgreq_t *r) {
    return group_view(prog, r, [&](cfg_cmdblk_t &cb) -> int {
        int rc;
        int start = 0;
        for (int page = 0; page < LDEV_PAGES_MAX; page++) {
            if ((rc = req_get_cli_param_get_qos_param_in_grp(&cb, prog, start)) < 0) return rc;
            qos_page_t pg;
            if ((rc = page_of(cb, qos_page_kind::C2, QOS_C2_MAX, &pg)) < 0) return rc;
            start = pg.last_id;
            if (pg.has_entries) {
                for (int i = 0; i < pg.count; i++) {
                    const qos_member_t m = qos_c2_entry(cb.reply, i);
                    // Comes before header, so a group whose members all belong to others prints no
                    // titles at all.
                    if (cfg_object_rsgrp(r, m.rsgid) < 0) continue;
                    header(g_hdr_members, " QID LDEV#\n");
                    cfg_out("%4d ", r->qos_grp_id);
                    cfg_out(cfg_hex(r) ? "%5x\n" : "%5d\n", m.ldev);
                }
                if (!pg.more) return 0;
                // Only a page with entries moves past its last LDEV; an empty page that announces
                // more is continued from last_id.
                start = pg.last_id + 1;
            } else if (!pg.more) {
                return 0;
            }
        }
        return EX_UNWCOD;
    });
}

namespace {

// One cycle of the counter lists: groups, or LDEVs (of -pqos_grp_id, or all).
int counter_list(const char *prog, ppcfgreq_t *r, bool groups) {
    return group_view(prog, r, [&](cfg_cmdblk_t &cb) -> int {
        int rc;
        // Without a start id the list begins at 0. The monitors come through here on every cycle,
        // so each cycle starts from the same id.
        int start = cfg_has(*r, pg6_start_id) ? r->start_id : 0;
        // 0 means no limit. The row limit in r->cnt counts only when pg6_monitor_interval is set.
        const int limit = cfg_has(*r, pg6_monitor_interval) ? r->cnt : 0;
        const int pages_max = groups ? GROUP_PAGES_MAX : LDEV_PAGES_MAX;
        int rows = 0;
        for (int page = 0; page < pages_max; page++) {
            // Saves a request when the limit was met exactly at the end of a page; the same test
            // inside the row loop stops in mid-page. With a limit of 5 and pages of 3 rows, the
            // second page prints 2 and the third is never asked for.
            if (limit > 0 && rows >= limit) return 0;
            // The three requests answer in the same page layout, so only the choice of request and
            // the id column differ. The time zone goes into the request, which is why e.time is
            // printed below without of_zone.
            if (groups) rc = req_get_cli_param_get_qos_monitor_allgrp(&cb, prog, start, local_zone(r));
            else if (cfg_has(*r, pg6_qos_grp_id))
                rc = req_get_cli_param_get_qos_ldev_monitoring_in_grp(&cb, prog, start, local_zone(r));
            else rc = req_get_cli_param_get_qos_ldev_all_monitoring(&cb, prog, start, local_zone(r));
            if (rc < 0) return rc;
            qos_page_t pg;
            if ((rc = page_of(cb, qos_page_kind::C3, QOS_C3_MAX, &pg)) < 0) return rc;
            start = pg.last_id;
            for (int i = 0; pg.has_entries && i < pg.count; i++) {
                if (limit > 0 && rows >= limit) return 0;
                const qos_mon_entry_t e = qos_c3_entry(cb.reply, i);
                if (groups) {
                    header(g_hdr_grp_mon, kGroupCounterHeader);
                    cfg_out("%4d ", e.id);
                } else {
                    header(g_hdr_ldev_mon_list, kLdevCounterHeader);
                    cfg_out(cfg_hex(r) ? "%5x " : "%5d ", e.id);
                }
                counters(e.state, e.rcv_io, e.rcv_kb, e.io, e.kb, e.response_us, e.time);
                rows++;
            }
            if (!pg.more) return 0;
            // Sets the start after the last id shown; for a page without entries it remains
            // last_id.
            if (pg.has_entries) start = pg.last_id + 1;
        }
        return EX_UNWCOD;
    });
}

// The repeated monitors: every resource group the user's, cycles interval
// x 100 ms apart, no sleep after the last.
int monitor(const char *prog, ppcfgreq_t *r, bool groups) {
    tm_stamp_t watch;
    tm_stamp(&watch);
    {
        // This block serves only the gate and ends with the scope; each cycle below makes its own
        // through group_view.
        cfg_block blocks(r);
        uint8_t flags;
        int rc = gate(prog, blocks, &flags, nullptr);
        if (rc < 0) return rc;
        // A monitor on a unit without QoS groups is an error, whereas the one-shot views return 0
        // with no output.
        if (!(flags & LDEV_QOS_GROUPS)) return EX_ENOSUP;
    }
    if (!cfg_rsgrp_login_check(r)) return EX_EGPERM;
    // Checked once before the first cycle and not again while the monitor runs.
    if (every_group(r) < 0) return EX_EGPERM;
    int rc = 0;
    // A count of -1 runs until a query fails; a count of 0 runs no cycle and returns 0.
    for (long cycle = 0; r->monitor_count == -1 || cycle < r->monitor_count; cycle++) {
        const int t0 = tm_elapsed(&watch);
        if ((rc = groups ? cfg_qry_qos_grp_pkey_monitor(prog, r) : cfg_print_qos_ldev_monitor(prog, r)) != 0) return rc;
        out_flush();
        const int t1 = tm_elapsed(&watch);
        const bool more = r->monitor_count == -1 || cycle + 1 < r->monitor_count;
        // One unit of the interval is ten ticks. The time spent on the query, the printing and the
        // flush is taken off the wait, so cycles start at a steady pace: interval 5 wants 50
        // ticks, and a cycle that took 12 sleeps 38.
        const uint32_t want = (uint32_t)r->monitor_interval * 10u, took = (uint32_t)(t1 - t0);
        // A cycle that took as long as the interval or longer is followed at once by the next. The
        // comparison must come first, since the unsigned difference would otherwise wrap to a huge
        // number.
        if (more && want > took) sleep_ticks((int32_t)(want - took));
    }
    return rc;
}

}  // namespace

// Prints a single cycle; it is both a handler of its own and the body of the repeated group
// monitor.
int cfg_qry_qos_grp_pkey_monitor(const char *prog, ppcfgreq_t *r) { return counter_list(prog, r, true); }
int cfg_print_qos_ldev_monitor(const char *prog, ppcfgreq_t *r) { return counter_list(prog, r, false); }

// The reply holds both times, so the zone is chosen here with of_zone, unlike in counter_list. The
// id comes from the request, and state QOS_STATE_NONE prints nothing.
int cfg_qry_qos_grp_pkey_monitor_by_id(const char *prog, ppcfgreq_t *r) {
    return group_view(prog, r, [&](cfg_cmdblk_t &cb) -> int {
        int rc;
        if ((rc = req_get_cli_param_get_qos_monitor_grp(&cb, prog)) < 0) return rc;
        const qos_monitor_t m = qos_monitor(cb.reply);
        if (m.state == QOS_STATE_NONE) return 0;
        header(g_hdr_grp_mon_id, kGroupCounterHeader);
        cfg_out("%4d ", r->qos_grp_id);
        counters(m.state, m.rcv_io, m.rcv_kb, m.io, m.kb, m.response_us, of_zone(r, m.time));
        return 0;
    });
}

int cfg_mon_rsgrp_qos_ldev(const char *prog, ppcfgreq_t *r) { return monitor(prog, r, false); }
int cfg_mon_rsgrp_qos_grp(const char *prog, ppcfgreq_t *r) { return monitor(prog, r, true); }
