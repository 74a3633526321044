// klivtakeoff: moves the asynchronous journal pair of a cascade from one
// group to the other. The first group's local volume is paired and in PAIR;
// its side decides the sequence. Seven steps of pair operations run through
// the pair-operation module, each announced in the words of the command
// line it stands for; the first that fails ends the command with its code,
// and steps already done stay done.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "commands/events/evtopt.h"
#include "commands/operations/pairop.h"
#include "driver/ctlmain.h"
#include "platform/excodes.h"
#include "platform/klivdg.h"
#include "platform/outend.h"
#include "platform/pairstat.h"
#include "requests/pairopt.h"

namespace {

constexpr int OPS_TIMEOUT = 720000;   // 7200 s in 10 ms units
constexpr uint32_t M_PAIR = 0x1004;
constexpr const char *CASC = "KLIV";

struct takeoff_t {
    const char *prog;
    const evtopt_t *p;      // the primary record (G1)
    const evtopt_t *s;      // the secondary record (G2)
    pairopt_t op[2];
    evtopt_t q;
    int j = 1;
    int kept_fence = 0, kept_pace = 0, kept_ctg = 0, kept_jid_p = 0, kept_jid_s = 0;
    bool say = true;        // the message switch as the command line left it

    // The device text of a record: its device name, or a blank for a group.
    static const char *dev(const evtopt_t *r) { return r->target_kind == 1 ? " " : r->device; }
    const char *g1() const { return p->group; }
    const char *g2() const { return s->group; }
    const char *d1() const { return dev(p); }
    const char *d2() const { return dev(s); }
    int mirror() const { return j + ((p->copy_kind & 1) ? 0 : 64); }

    void out(const char *fmt, ...) __attribute__((format(printf, 2, 3))) {
        if (!say) return;
        va_list ap;
        va_start(ap, fmt);
        vfprintf(stdout, fmt, ap);
        va_end(ap);
        out_flush();
    }
    void err(const char *fmt, ...) __attribute__((format(printf, 2, 3))) {
        if (!say) return;
        va_list ap;
        va_start(ap, fmt);
        vfprintf(stderr, fmt, ap);
        va_end(ap);
    }

    // The volume check of one group (remote volume with at_mirror).
    int check(const evtopt_t *r, bool remote, int mun) {
        q.flags = (p->flags & 7) | (remote ? (uint32_t)EVF_CHECK : 0u);
        q.cmd_type = EVT_VPINSPECT;
        q.target_kind = r->target_kind;
        snprintf(q.group, sizeof q.group, "%s", r->group);
        snprintf(q.device, sizeof q.device, "%s", r->target_kind == 1 ? "" : r->device);
        q.casc_mun = mun;
        q.timeout = -1;
        q.interval = -1;
        return evt_wait_volchk(prog, &q);
    }
    bool passes(int rc, int as) const {
        return rc >= 0 && (rc & 0xFF) == as && (q.rep_fence == 4 || q.rep_fence == 14) && (q.rep_status & ~M_PAIR) == 0;
    }

    // Record [0] aimed at a group at a mirror (-1: the group's own pair).
    void aim(const evtopt_t *r, int mun, int cmd_type, int code) {
        pairopt_t &o = op[0];
        o.sel_mode = r->target_kind;
        snprintf(o.group, sizeof o.group, "%s", r->group);
        snprintf(o.device, sizeof o.device, "%s", r->target_kind == 1 ? "" : r->device);
        o.casc_mun = mun;
        o.cmd_type = cmd_type;
        o.op_code = code;
    }
    void create_fields() {
        pairopt_t &o = op[0];
        o.flags |= POPT_FENCE;
        o.fence = kept_fence >= 10 ? kept_fence - 10 : kept_fence;
        if (kept_fence >= 10) o.flags |= POPT_CTGFENCE;
        else o.flags &= ~POPT_CTGFENCE;
        o.pace = (uint8_t)kept_pace;
        o.seq_base = 1;
        o.flags |= POPT_CTGID;
        o.ctgid = kept_ctg;
        o.flags |= POPT_JIDP | POPT_JIDS;
        o.jid_p = (uint8_t)((p->flags & EVF_JID_P) ? p->jid_p : kept_jid_p);
        o.jid_s = (uint8_t)((p->flags & EVF_JID_S) ? p->jid_s : kept_jid_s);
    }
    int run() { return exec_pair_operation(prog, &op[0]); }
    // One operation in the words of its command line: announced, run, and
    // when it fails logged under its step.
    int step(const char *label, const char *fmt, ...) __attribute__((format(printf, 3, 4))) {
        char line[256];
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(line, sizeof line, fmt, ap);
        va_end(ap);
        out("%s : '%s' is in progress.\n", prog, line);
        const int rc = run();
        if (rc != 0) log_printf("%s : '%s' was failed.\n", label, line);
        return rc;
    }

    // The wait until G1's local volume is in PAIR: 0 or its result.
    int wait_pair(bool svol) {
        q.cmd_type = EVT_VPAWAIT;
        q.target_kind = p->target_kind;
        snprintf(q.group, sizeof q.group, "%s", p->group);
        snprintf(q.device, sizeof q.device, "%s", p->target_kind == 1 ? "" : p->device);
        q.flags = (p->flags & 7) | EVF_STATUS | EVF_LOCAL | (svol ? (uint32_t)EVF_SVOL_WORDS : 0u);
        q.stat_mask |= pairstat_table[pairstat_index_by_name(pairstat_table, "pair")].mask;
        q.casc_mun = -1;
        q.timeout = (p->flags & EVF_TIMEOUT) ? p->timeout : OPS_TIMEOUT;
        q.interval = -1;
        return evt_wait_volchk(prog, &q);
    }

    int pvol_side();
    int svol_side();
};

int takeoff_t::pvol_side() {
    const char *P = prog;
    // Step 1: the journal pair behind G2, at mirror 1 or else 2.
    for (;;) {
        int rc = check(s, true, mirror());
        if (passes(rc, 3)) {
            kept_jid_s = q.rep_jid;
            rc = check(s, false, -1);
            if (!passes(rc, 2)) {
                err("%s : 'vpinspect -g %s %s -c -F%s %d' returned [%d].\n", P, g2(), d2(), CASC, j, rc);
                return rc < 0 ? rc : EX_VOLCRE;
            }
            kept_fence = q.rep_fence;
            kept_pace = q.rep_pace;
            kept_ctg = q.rep_ctgid;
            kept_jid_p = q.rep_jid;
            j = j == 1 ? 2 : 1;
            break;
        }
        if (j == 1 && rc >= 0 && ((rc & 0xFF) == 1 || (rc & 0xFF) == 3)) {
            j = 2;
            continue;
        }
        if (rc >= 0) {
            err("%s : '%s %s' must be specified JX volume and PVOL_PAIR state.\n", P, g2(), d2());
            return EX_VOLCRE;
        }
        err("%s : 'vpinspect -g %s %s -F%s %d' returned [%d].\n", P, g2(), d2(), CASC, j, rc);
        return rc;
    }
    // Step 2: the delete of G1's cascaded pair at mirror j, or of its S-VOL.
    aim(p, mirror(), 2, 108);
    out("%s : 'vpsplit -g %s %s -S -F%s %d' is in progress.\n", P, g1(), d1(), CASC, j);
    int rc = run();
    if (rc == EX_INVVOL || rc == EX_INVSTP) {
        op[0].op_code = 109;
        if ((rc = run()) != 0) {
            log_printf("STEP2 : 'vpsplit -g %s %s -R -F%s %d' was failed.\n", g1(), d1(), CASC, j);
            return rc;
        }
    } else if (rc != 0) {
        log_printf("STEP2 : 'vpsplit -g %s %s -S -F%s %d' was failed.\n", g1(), d1(), CASC, j);
        return rc;
    }
    // Step 3: split G1, delete G2's pair.
    aim(p, -1, 2, 6);
    if ((rc = step("STEP3", "vpsplit -g %s %s", g1(), d1())) != 0) return rc;
    aim(s, -1, 2, 8);
    if ((rc = step("STEP3", "vpsplit -g %s %s -S", g2(), d2())) != 0) return rc;
    // Step 4: the new journal pair from G1's remote volume to G2's, split.
    aim(p, mirror(), 1, 102);
    create_fields();
    rc = step("STEP4", "vpcreate -g %s %s -gs %s %s -F%s %d -nocopy -f async -jp %d -js %d", g1(), d1(), op[1].group,
              op[1].device, CASC, j, op[0].jid_p, op[0].jid_s);
    if (rc != 0) return rc;
    aim(p, mirror(), 2, 106);
    if ((rc = step("STEP4", "vpsplit -g %s %s -F%s %d", g1(), d1(), CASC, j)) != 0) return rc;
    // Step 5: resync G1.
    aim(p, -1, 3, 3);
    op[0].flags &= ~POPT_FENCE;
    if ((rc = step("STEP5", "vpresync -g %s %s", g1(), d1())) != 0) return rc;
    // Step 6: the wait for PAIR.
    if ((rc = wait_pair(false)) != 0) {
        err("%s : 'vpawait -g %s %s -s pair -l -t %d' returned [%d].\n", P, g1(), d1(), q.timeout, rc);
        return rc;
    }
    // The seventh step (named STEP6 in the log): resync the new journal pair.
    aim(p, mirror(), 3, 103);
    return step("STEP6", "vpresync -g %s %s -F%s %d", g1(), d1(), CASC, j);
}

int takeoff_t::svol_side() {
    const char *P = prog;
    // Step 1: the journal pair behind G1's remote volume, at mirror 1 or else 2.
    for (;;) {
        int rc = check(p, true, mirror());
        if (passes(rc, 2)) {
            kept_fence = q.rep_fence;
            kept_pace = q.rep_pace;
            kept_ctg = q.rep_ctgid;
            kept_jid_p = q.rep_jid;
            rc = check(s, true, mirror());
            if (!passes(rc, 3)) {
                err("%s : 'vpinspect -g %s %s -c -F%s %d' returned [%d].\n", P, g2(), d2(), CASC, j, rc);
                return rc < 0 ? rc : EX_VOLCRE;
            }
            kept_jid_s = q.rep_jid;
            break;
        }
        if (j == 1 && rc >= 0 && (rc & 0xFF) == 1) {
            j = 2;
            continue;
        }
        if (rc >= 0) {
            err("%s : '%s %s' cascading must be specified JX volume and PVOL_PAIR state.\n", P, g1(), d1());
            return EX_VOLCRE;
        }
        err("%s : 'vpinspect -g %s %s -c -F%s %d' returned [%d].\n", P, g1(), d1(), CASC, j, rc);
        return rc;
    }
    // Step 2: delete G2's pair, or its S-VOL alone.
    aim(s, -1, 2, 8);
    out("%s : 'vpsplit -g %s %s -S' is in progress.\n", P, g2(), d2());
    int rc = run();
    if (rc == EX_INVVOL || rc == EX_INVSTP) {
        op[0].op_code = 9;
        if ((rc = run()) != 0) {
            log_printf("STEP2 : 'vpsplit -g %s %s -R' was failed.\n", g2(), d2());
            return rc;
        }
        op[0].flags &= ~POPT_LOCAL;
    } else if (rc != 0) {
        log_printf("STEP2 : 'vpsplit -g %s %s -S' was failed.\n", g2(), d2());
        return rc;
    }
    // Step 3: split G1, delete G1's cascaded pair at mirror j.
    aim(p, -1, 2, 6);
    if ((rc = step("STEP3", "vpsplit -g %s %s", g1(), d1())) != 0) return rc;
    aim(p, mirror(), 2, 108);
    if ((rc = step("STEP3", "vpsplit -g %s %s -F%s %d -S", g1(), d1(), CASC, j)) != 0) return rc;
    // Step 4: the new journal pair with G2's local volume as P-VOL, split.
    aim(s, -1, 1, 2);
    create_fields();
    op[0].flags |= POPT_VOLSIDE;
    op[0].vol_side = 1;
    rc = step("STEP4", "vpcreate -g %s %s -vl -nocopy -f async -jp %d -js %d", g2(), d2(), op[0].jid_p, op[0].jid_s);
    if (rc != 0) return rc;
    aim(s, -1, 2, 6);
    if ((rc = step("STEP4", "vpsplit -g %s %s", g2(), d2())) != 0) return rc;
    // Step 5: resync G1.
    aim(p, -1, 3, 3);
    op[0].flags &= ~POPT_FENCE;
    if ((rc = step("STEP5", "vpresync -g %s %s", g1(), d1())) != 0) return rc;
    // Step 6: the wait for the S-VOL's PAIR.
    if ((rc = wait_pair(true)) != 0) {
        err("%s : 'vpawait -g %s %s -ss pair -l -t %d' returned [%d].\n", P, g1(), d1(), q.timeout, rc);
        return rc;
    }
    // Step 7: resync G2.
    aim(s, -1, 3, 3);
    return step("STEP7", "vpresync -g %s %s", g2(), d2());
}

}  // namespace

int evt_takeoff(const char *prog, evtopt_t *opt) {
    takeoff_t t{};
    t.prog = prog;
    t.p = opt;
    t.s = &evtopt()[1];
    // The message switch is off for the whole sequence (the checks and the
    // operations only log) and back as it was on every return path; the
    // sequence's own lines follow the switch as it was given.
    ctl_quiet_t quiet;
    t.say = quiet.was_on();
    pairopt_t &o = t.op[0];
    memset(t.op, 0, sizeof t.op);
    o.flags = opt->flags & 7;
    o.sel_mode = opt->target_kind;
    o.copy_kind = opt->copy_kind;
    o.msg_on = opt->msg_on;
    o.auth = opt->auth;
    o.timeout = OPS_TIMEOUT;
    o.casc_mun = -1;
    o.mu = -1;
    o.unit_id = -1;
    pairopt_t &c = t.op[1];
    c.flags = t.s->flags;
    c.sel_mode = t.s->target_kind;
    snprintf(c.group, sizeof c.group, "%s", t.s->group);
    snprintf(c.device, sizeof c.device, "%s", t.s->target_kind == 1 ? "" : t.s->device);
    c.auth = opt->auth;
    c.casc_mun = -1;
    c.mu = -1;
    c.unit_id = -1;
    memset(&t.q, 0, sizeof t.q);
    t.q.auth = opt->auth;
    t.q.copy_kind = opt->copy_kind;
    t.q.msg_on = opt->msg_on;
    t.q.unit_id = -1;
    // G1's own pair must be in PAIR; its side picks the sequence.
    int rc = t.check(opt, false, -1);
    if (rc < 0) {
        t.err("%s : 'vpinspect -g %s %s' returned [%d].\n", prog, t.g1(), t.d1(), rc);
        return rc;
    }
    const int attr = rc & 0xFF;
    if (attr == 1 || (t.q.rep_status & ~M_PAIR) != 0) {
        t.err("%s : '%s %s' must be specified on PAIR state.\n", prog, t.g1(), t.d1());
        return EX_VOLCRE;
    }
    rc = attr == 2 ? t.pvol_side() : t.svol_side();
    if (rc == 0) t.out("%s : klivtakeoff done.\n", prog);
    return rc;
}
