// Calls the request functions of the configuration and pair request
// libraries against a running manager, one request (or login) per run, and
// prints what they left behind. Log lines go to standard error as "LOG: ...".
//   reqtest [units=<unit>:<serial>[:login],...] [user=U password=P] [login=<flags>] VERB [k=v ...]
// units= stands in for the manager's unit data of the login; login=<flags>
// runs cmddev_auth first (and prints "auth=<rc>"), so the request carries
// the login words.
// Verbs:
//   auth                       only the login
//   logout                     cmddev_auth_logout; "logout=<rc>"
//   getldev unit= port= hg= lun= [vserial=]   req_getldev_lun; get_lun_ldevs with lunldevs
//   ldevmap unit= ldev= [fmt3=<flags>]         req_ldev_map / req_ldev_map_fmt3
//   ldevmapldev unit= ldev= [override=]        req_ldev_map_ldev
//   nguid unit= ldev= flags=                   ldev_map_fmt3_local
//   allln unit= ldev= [first]                  req_ldev_map_all_ln (_ldev with first)
//   lock|unlock|lockstat unit= rsg= [all] [time=] [noexe]
//   reqid unit= [noexe] [times=]
//   ctqm dev= unit= ldev= order=8|6|5 [marker=] | get | lk [nosend]
// The pair request families work on a group read from the managers: g=<group>
// [d=<device>] (one pair volume) [cas=<group> [casd=<device>]] (the cascaded
// group of the second option record), read=both|local|none (GETLDEV and
// SHOWPAIR of every device, local and remote halves; both by default); the
// option words fill the option record (op= fence= fg ctg= jp= js= vl vr pace=
// local nosend restore svolmode= createmode= pid= cto=o:c:r sm= pr= marker=
// mscas=<mu> force= iomd= startctg= flags= flags2= seqbase= lc mu= collect,
// and for the guard vcf= vmf= vsf= vbf= vm= vs= lba=<start>:<end> vg= rtime=):
//   create|split|delete fn=local|remote|all|remote_all (split also iomode)
//   ctgid fn=local|remote|check_local|check_remote [dev=<index>]
//   ctgbitmap fn=pair|pair_remote|all|cas|casall|fg [dev=<index>]
//   cascade fn=copy|fence|type|size|ctgid|muno|casmuno [dev=<index>] (the checks after the copy)
//   groupstat                  the group summaries
//   guard fn=get|set|scan [port= targ= lun= ldev=] [dev=<index>]
// Each prints "rc=<rc>" and the fields the call changed.
//   cfg <function> [k=v ...] <arrcfg options>   one configuration request on the record that
//                                              arrcfg's parser makes of the options (reqcfg.h;
//                                              the rows of reqcfg_ports.h and reqcfg_lists.h)
//   filldisk dev=<disk>... [hgform]            fill_dev_by_disk of each disk, in order
//   fillinq dev=<word>                         fill_dev_by_inqline
//   searchlun unit= port= ldev= [target=] maxt= maxl= [hg=]   search_ldev_lun (with the
//                                              login records of login=, if any)
// The mapping verbs print "rc=<rc> serial= ldev= port= unit= target= lun= hg=" (target and
// LUN of the mapping found, -1 none; hg the host group, -1 none).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "manager/klivmc.h"
#include "platform/byteorder.h"
#include "platform/klivdg.h"
#include "requests/arrlogin.h"
#include "requests/cascade.h"
#include "requests/ctgreq.h"
#include "requests/ctqmreq.h"
#include "requests/grpctx.h"
#include "requests/guardreq.h"
#include "requests/hostmap.h"
#include "manager/rdevt.h"
#include "manager/dgctl.h"
#include "platform/dbgpkg.h"
#include "requests/ldevmapreq.h"
#include "requests/pairchk.h"
#include "requests/pairqry.h"
#include "requests/pairreq.h"
#include "requests/usrauthreq.h"
#include "reqcfg.h"
#include "reqcfg_lists.h"
#include "reqcfg_ports.h"

namespace {

// One unit of the "units=" word, as unit_query hands it out: the serial, and whether the entry
// ended in ":login".
struct UnitDef {
    int serial;
    bool login;
};
// Keyed by unit number and filled by main before the login. The map is ordered, so its last key is
// the highest unit, and main passes that key plus one as the number of units: units 0 and 3 give
// 4.
std::map<int, UnitDef> g_units;

// The hook main installs with auth_set_unitquery; the first argument is not used. A unit that
// "units=" does not name gives -37 and leaves *out untouched, so with units 0 and 3 a query for
// unit 1 or 2 fails.
int unit_query(int, int unit, auth_unitinfo_t *out) {
    auto it = g_units.find(unit);
    if (it == g_units.end()) return -37;
    out->serial = it->second.serial;
    // The attributes are assigned, not added to, so AUTH_UATTR_LOGIN or nothing is what the caller
    // sees, whatever *out held before.
    out->uattr = it->second.login ? AUTH_UATTR_LOGIN : 0;
    return 0;
}

int log_to_stderr(const char *text) {
    // The text is passed as an argument and not as the format, so a percent sign in a log line
    // does no harm. No line end is added; the text brings its own. Standard error keeps the log
    // apart from the results on standard output.
    fprintf(stderr, "LOG: %s", text);
    return 0;
}

// An absent word and one with an empty value both give the default, so "hg=" is the same as no
// "hg" at all. Base 0 lets the prefix choose the base: "0x10" is 16, "010" is 8 and "10" is 10.
// Text that is no number gives 0.
long num(const std::map<std::string, std::string> &o, const char *k, long dflt) {
    auto it = o.find(k);
    return it == o.end() || it->second.empty() ? dflt : strtol(it->second.c_str(), nullptr, 0);
}

using reqcfg::hex;

using Opts = std::map<std::string, std::string>;

// The option words of the pair families into the option record.
void pair_options(pairopt_t &o, const Opts &w) {
    // Options are tested by presence, not by value: "fg" and "fg=0" both switch the flag on. A
    // word without a value reads as 0 through n, so a bare "ctg" sets group 0.
    auto has = [&](const char *k) { return w.count(k) != 0; };
    auto n = [&](const char *k) { return num(w, k, 0); };
    if (has("op")) o.op_code = pop_code_t(n("op"));
    if (has("fence")) {
        const std::string &f = w.at("fence");
        // Four names have fixed codes, and 3 is not one of them. Other text is read as a number,
        // so "fence=3" stores 3, while a misspelt name reads as 0, the same as "never".
        o.fence = f == "never" ? 0 : f == "status" ? 1 : f == "data" ? 2 : f == "async" ? 4 : (int)n("fence");
        o.flags |= POPT_FENCE;
    }
    struct {
        const char *word;
        uint32_t flag;
    } const bits[] = {{"fg", POPT_CTGFENCE}, {"local", POPT_LOCAL}, {"nosend", POPT_NOSEND}, {"restore", POPT_RESTORE}};
    // These words only add flags. Nothing here takes one away, so leaving the word out is the way
    // to have the flag clear.
    for (auto &b : bits)
        if (has(b.word)) o.flags |= b.flag;
    // The comma joins the value and its flag into one statement under the if, so both are set or
    // neither is. The flag is what tells a given 0 from no value: "ctg=0" sets POPT_CTGID, while a
    // missing "ctg" leaves it clear. The lines below follow the same pattern.
    if (has("ctg")) o.ctgid = (int)n("ctg"), o.flags |= POPT_CTGID;
    if (has("jp")) o.jid_p = (uint8_t)n("jp"), o.flags |= POPT_JIDP;
    if (has("js")) o.jid_s = (uint8_t)n("js"), o.flags |= POPT_JIDS;
    // If both words are given, "vl" wins and the side is 1; "vr" counts only when it stands alone,
    // and gives 2.
    if (has("vl") || has("vr")) o.vol_side = has("vl") ? 1 : 2, o.flags |= POPT_VOLSIDE;
    // The top bit is set along with the number, so "pace=5" is stored as 0x85. The starting value
    // 0x83 in pair_verb has the same form, for a pace of 3, but is set without POPT_PACE.
    if (has("pace")) o.pace = (uint8_t)(0x80 | n("pace")), o.flags |= POPT_PACE;
    if (has("svolmode")) o.svol_mode = (uint8_t)n("svolmode"), o.flags |= POPT_SVOLMODE;
    if (has("createmode")) o.create_mode = (uint8_t)n("createmode"), o.flags |= POPT_CREATEMODE;
    if (has("pid")) o.pool_id = (uint8_t)n("pid"), o.flags |= POPT_POOLID;
    if (has("cto")) {
        int a = 0, b = 0, c = 0;
        // Parts that are missing stay 0: "cto=60:3" gives 60, 3 and 0. POPT_CTO is set however
        // many parts were read.
        sscanf(w.at("cto").c_str(), "%d:%d:%d", &a, &b, &c);
        o.cto_otime = (int16_t)a, o.cto_ctime = (int8_t)b, o.cto_rtime = (int8_t)c;
        o.flags |= POPT_CTO;
    }
    if (has("sm")) o.sm_mode = (uint8_t)n("sm"), o.flags |= POPT_SMMODE;
    if (has("pr")) o.io_pref = (uint8_t)n("pr"), o.flags |= POPT_IOPREF;
    if (has("marker") || has("mscas")) {
        const std::string &m = has("marker") ? w.at("marker") : std::string();
        // The copy is bounded by the field and adds no terminator, so a marker of full length
        // fills the field to its last byte. With "mscas" alone nothing is copied.
        memcpy(o.marker, m.data(), m.size() < sizeof o.marker ? m.size() : sizeof o.marker);
        // "mscas" decides the kind even when "marker" is given too. Without it the kind is 1 and
        // the number stored below is 0, as n gives 0 for a missing word.
        o.marker_kind = has("mscas") ? 2 : 1;
        o.marker_mun = (int8_t)n("mscas");
        o.flags |= POPT_MARKER;
    }
    // This word, like "op", "seqbase" and "rtime", sets only a value and raises no flag.
    if (has("force")) o.force_mode = (uint8_t)n("force");
    if (has("iomd")) o.iomd_mode = (int)n("iomd"), o.flags2 |= 0x4;
    if (has("startctg")) o.start_ctg = (int)n("startctg"), o.flags2 |= 0x2;
    // The raw flag words are added after the named ones, so they can switch on further bits but
    // cannot clear a bit that a word above has set. The guard words below still add theirs.
    if (has("flags")) o.flags |= (uint32_t)n("flags");
    if (has("flags2")) o.flags2 |= (uint32_t)n("flags2");
    if (has("seqbase")) o.seq_base = (int16_t)n("seqbase");
    // Guard settings.
    struct {
        const char *word;
        // A pointer to member lets one loop write seven different fields. A new guard word needs
        // only a row, provided its field is a uint8_t.
        uint8_t pairopt_t::*field;
        uint32_t flag;
    } const guard[] = {{"vcf", &pairopt_t::vcf_flags, POPT_VCF},  {"vmf", &pairopt_t::vmf_flags, POPT_VMF},
                       {"vsf", &pairopt_t::vsf_flags, POPT_VSF},  {"vbf", &pairopt_t::vbf_flags, POPT_VBF},
                       {"vm", &pairopt_t::chk_bits, POPT_CHKBITS}, {"vs", &pairopt_t::blk_size, POPT_BLKSIZE},
                       {"vg", &pairopt_t::guard_type, POPT_GUARD}};
    // Each value is cut to its low byte before it is stored, so 0x1ff would be kept as 0xff.
    for (auto &g : guard)
        if (has(g.word)) o.*g.field = (uint8_t)n(g.word), o.flags |= g.flag;
    if (has("lba")) {
        unsigned long long a = 0, b = 0;
        // Both ends are read as decimal, unlike the words that go through num, where 0x is
        // accepted. "lba=0:1023" gives start 0 and end 1023; without the colon the end stays 0.
        sscanf(w.at("lba").c_str(), "%llu:%llu", &a, &b);
        o.slba = (int64_t)a, o.elba = b, o.flags |= POPT_LBA;
    }
    if (has("rtime")) o.rtime = (int32_t)n("rtime");
}

// A group read as the pair-operation checks read it: the configuration
// rows, then GETLDEV and the status of every device's halves (SHOWPAIRP of
// the local half, SHOWPAIR of the remote one).
int read_group(grpctx_t **out, pairopt_t *o, bool cascade, const std::string &read) {
    // Both forms get the same option pointer, which pair_verb points at its array of two records.
    // The context may be set even on failure, so the caller releases *out whatever is returned.
    int rc = cascade ? l_rdcfg_cascade(out, o, "reqtest") : l_rdcfg(out, o, "reqtest");
    if (rc != 0 || read == "none") return rc;
    grpctx_t *g = *out;
    for (int i = 0; i < g->dev_count; i++) {
        // The || chain runs the requests from left to right and stops at the first result that is
        // not 0, which is then in rc. One failing device ends the reading, and the devices after
        // it are not asked.
        if ((rc = req_getldev(g, i)) || (rc = req_showpairp(g, i))) return rc;
        // Only "both" goes on to the remote half. Since "none" has returned already, every other
        // word acts like "local".
        if (read != "both") continue;
        // The remote configuration row is read first, ahead of the two requests that ask the
        // remote side about the same device.
        if ((rc = r_rdcfg(g, i)) || (rc = req_getldev_remote(g, i)) || (rc = req_showpair_remote(g, i))) return rc;
    }
    return 0;
}

// Prints the group as the verb left it, including the fields the reading filled, so a test sees
// the effect of a request by comparing runs. Nothing in the context is changed.
void print_group(const grpctx_t *g) {
    printf("split_sent=%d rep_set=%d rep_index=%d lctg=%d rctg=%d lmax=%d rmax=%d ref=%d refflags=%d fg=%d\n",
           g->split_sent, g->rep_set, g->rep_index, g->l_ctg_id, g->r_ctg_id, g->l_ctg_max, g->r_ctg_max, g->ctg_ref,
           g->ctg_ref_flags, g->ctg_fg);
    for (int i = 0; i < g->dev_count; i++) {
        const pairvol_t &v = g->devs[i];
        printf("dev=%s lstatus=%d rstatus=%d lfence=%d rfence=%d lmark=%d rmark=%d lctg=%d lpairdev=%s lemu=%s\n",
               v.dev_name, v.l_status, v.r_status, v.l_fence, v.r_fence, v.l_ctqm_mark, v.r_ctqm_mark, v.l_ctg_id,
               v.l_pair_dev, v.l_emu_type);
    }
    // The heads are part of the context and hold no unit themselves, so the walk starts at the
    // node after the head. It ends on coming back to the head or on a null link, which means that
    // a head that was never linked prints nothing. Comparing h with the local head gives the side.
    for (const unit_node_t *h : {&g->l_units, &g->r_units})
        for (const unit_node_t *n = h->next; n && n != h; n = n->next)
            printf("unit %s serial=%d jnl=%d dev_index=%d taken=%d\n", h == &g->l_units ? "local" : "remote", n->serial,
                   n->jnl_id, n->dev_index, n->rep_taken);
}

// The caller prints "rc=<rc> " without a line end just before this, so the code and the guard
// fields form one line.
void print_guard(const pairvol_t &v) {
    printf("bsc=%d stlba=%llu enlba=%llu bsize=%d mr=%d sr=%d br=%d bnm=%d cfec=%d mnec=%d scec=%d bnec=%d flags=%d "
           "rflags=%d rtime=%d em=%d serial=%d\n",
           v.guard_bsc_flags, (unsigned long long)v.guard_stlba, (unsigned long long)v.guard_enlba, v.guard_bsize,
           v.guard_mr_flags, v.guard_sr_flags, v.guard_br_flags, v.guard_bnm, v.guard_cfec, v.guard_mnec, v.guard_scec,
           v.guard_bnec, v.guard_flags, v.guard_rflags, v.guard_rtime, v.guard_em, v.l_serial);
}

// One verb of the pair families; its result.
int pair_verb(const std::string &verb, Opts &o, usr_auth_t *auth) {
    // Record 0 is for the main group and record 1 for the cascaded one. They are static, so the
    // loop gives both a fresh start before any word is applied.
    static pairopt_t opt[2];
    for (pairopt_t &p : opt) {
        p = pairopt_t{};
        // -1 stands for no number given, which keeps "mu=0" distinct. A bare "mu" gives -1 as
        // well.
        p.mu = o.count("mu") ? (int)num(o, "mu", -1) : -1;
        p.copy_kind = o.count("lc") ? 1 : 0;
        p.pace = 0x83;
        p.seq_base = 1;
        p.unit_id = -1;
        p.msg_on = 1;
        p.auth = auth;
    }
    // Indexing the map adds an empty entry for a missing word, which is why the options are not
    // const here. Names that are too long are cut to the field and still terminated.
    snprintf(opt[0].group, sizeof opt[0].group, "%s", o["g"].c_str());
    snprintf(opt[0].device, sizeof opt[0].device, "%s", o["d"].c_str());
    // Without a device name the mode is 1 and the group name alone selects; with "d=" it is 2, for
    // one pair volume.
    opt[0].sel_mode = o["d"].empty() ? 1 : 2;
    snprintf(opt[1].group, sizeof opt[1].group, "%s", o["cas"].c_str());
    snprintf(opt[1].device, sizeof opt[1].device, "%s", o["casd"].c_str());
    const std::string read = o.count("read") ? o["read"] : "both";
    grpctx_t *g = nullptr, *c = nullptr;
    int rc = read_group(&g, opt, false, read);
    // The test is for an empty value and not for presence, because the lines above have already
    // put a "cas" entry into the map. The cascaded group is read only after the main one has
    // succeeded.
    if (rc == 0 && !o["cas"].empty()) rc = read_group(&c, opt, true, read);
    if (rc != 0) {
        // A failure while reading prints "read=" instead of "rc=", so it cannot be taken for the
        // result of the verb. Both contexts are released here too, as the first may be complete
        // when the second fails.
        printf("read=%d\n", rc);
        free_grpctx(g);
        free_grpctx(c);
        return rc;
    }
    // The option words are applied only after the reading, so they play no part in it; just "mu",
    // "lc" and the names were set earlier. Moving this up would let words such as "nosend" reach
    // the configuration and status requests.
    pair_options(opt[0], o);
    if (o.count("collect")) g->collect = 1;
    const std::string fn = o["fn"];
    // The index counts the devices of the group from 0 and must be below dev_count. The functions
    // for a whole group do not take it.
    const int i = (int)num(o, "dev", 0);
    // For create, split, delete and ctgid an unknown or missing "fn" falls through to the local
    // function of the one device. For ctgbitmap it falls to the pair bitmap, with 1 as the last
    // argument for "pair_remote" and 0 otherwise.
    if (verb == "create")
        rc = fn == "remote" ? req_createpair_remote(g, i) : fn == "all" ? req_createpair_all(g)
             : fn == "remote_all" ? req_createpair_remote_all(g) : req_createpair(g, i);
    else if (verb == "split")
        rc = fn == "remote" ? req_susppair_remote(g, i) : fn == "iomode" ? req_susppair_iomode(g, i)
             : fn == "all" ? req_susppair_all(g) : fn == "remote_all" ? req_susppair_remote_all(g) : req_susppair(g, i);
    else if (verb == "delete")
        rc = fn == "remote" ? req_erasepair_remote(g, i) : fn == "all" ? req_erasepair_all(g)
             : fn == "remote_all" ? req_erasepair_remote_all(g) : req_erasepair(g, i);
    else if (verb == "ctgid")
        rc = fn == "remote" ? req_getctgid_remote(g, i) : fn == "check_local" ? check_local_ctgid(g, i)
             : fn == "check_remote" ? check_remote_ctgid(g, i) : req_getctgid(g, i);
    else if (verb == "ctgbitmap")
        rc = fn == "all" ? getctgid_fromallbitmap(g) : fn == "cas" ? getctgid_fromcasbitmap(g, c, i)
             : fn == "casall" ? getctgid_casallbitmap(g, c) : fn == "fg" ? checkctgid_fg(g, i)
                                : getctgid_frombitmap(g, i, fn == "pair_remote" ? 1 : 0);
    else if (verb == "cascade") {
        // The two muno checks run on the groups as they were read, "casmuno" on the cascaded group
        // and "muno" on the main one, and skip the copy.
        if (fn == "casmuno") rc = check_cascade_remote_muno(c, i);
        else if (fn == "muno") rc = check_cascade_remote_muno(g, i);
        // The other checks look at the main group after the copy has changed its local half, so
        // the copy has to come before them.
        if (fn != "muno" && fn != "casmuno") copy_remote_half_to_local(g, c, i);
        // The chain ends in rc itself, so the result of a muno check is kept, and "fn=copy"
        // reports the 0 left by the reading.
        rc = fn == "fence" ? check_cascade_fence_level(g, i) : fn == "type" ? check_cascade_volume_type(g, i)
             : fn == "size" ? check_cascade_volume_size(g, i) : fn == "ctgid" ? check_cascade_ctgid(g, i) : rc;
    } else if (verb == "groupstat") {
        // The summaries are printed directly and rc is not touched, so the common line further
        // down shows "rc=0" for this verb.
        printf("lstatus=%d rstatus=%d lraw=%d rraw=%d state=%d\n", get_group_local_status(g),
               get_group_remote_status(g), get_group_local_rawstatus(g), get_group_remote_rawstatus(g),
               get_group_state_code(g));
        printf("fence=%d type=%d size=%d\n", check_fence_level_all(g), check_volume_type_all(g),
               check_volume_size(g, i));
    } else if (verb == "guard") {
        // The scan works on a volume of its own, built from the words, and not on a device of the
        // group. The group has still been read by now, so "g=" must name one that can be read.
        if (fn == "scan") {
            static pairvol_t v;
            memset(&v, 0, sizeof v);
            v.tag = -1;
            rc = req_getharddata_scan(&v, (int)num(o, "port", 0), (int)num(o, "targ", 0), (int)num(o, "lun", 0), 0, 0,
                                      (int)num(o, "ldev", 0), (int)num(o, "unit", 0), "reqtest");
            printf("rc=%d ", rc);
            print_guard(v);
        } else {
            rc = req_getharddata(g, i);
            // Setting comes after a successful read of the same device. If the read fails, nothing
            // is set and its code is the one printed.
            if (rc == 0 && fn == "set") rc = req_setharddata(g, i);
            printf("rc=%d ", rc);
            print_guard(g->devs[i]);
        }
    }
    // The guard branch has already printed its code in front of the guard fields. The group is
    // printed for every verb, also after a failed request.
    if (verb != "guard") printf("rc=%d\n", rc);
    print_group(g);
    free_grpctx(g);
    free_grpctx(c);
    return rc;
}

}  // namespace

int main(int argc, char **argv) {
    // The hooks go in before anything else, so that log lines from opening the manager connection
    // and from the login are already sent to standard error.
    dg_set_hooks(log_to_stderr, log_discard);
    std::map<std::string, std::string> o;
    std::string verb;
    // 0 means that no cfg verb was found. A real value is at least 2, because the program name and
    // "cfg" come before it.
    int cfg_at = 0;   // the cfg verb's function word: the words after it are its own
    for (int i = 1; i < argc && !cfg_at; i++) {
        std::string a = argv[i];
        // "cfg" counts as the verb only if no plain word came earlier. Words such as "units=" and
        // "login=" therefore belong in front of it; those behind it are left to reqcfg::verb and
        // never reach this map.
        if (a == "cfg" && verb.empty()) {
            verb = a;
            cfg_at = i + 1;
            break;
        }
        // The first plain word is the verb and later ones become options with an empty value. The
        // split is at the first equals sign, so "dev=a=b" gives the value "a=b". A repeated key
        // keeps its last value.
        size_t eq = a.find('=');
        if (eq == std::string::npos && verb.empty()) verb = a;
        else if (eq == std::string::npos) o[a] = "";
        else o[a.substr(0, eq)] = a.substr(eq + 1);
    }
    if (o.count("units")) {
        for (const std::string &e : reqcfg::items(o["units"])) {
            int u = 0, serial = 0;
            char flag[16] = "";
            // Two numbers are enough: "0:1234" defines unit 0 without a login and "0:1234:login"
            // with one. An entry with fewer is skipped without a message. The width of 15 leaves
            // room for the terminator in flag.
            if (sscanf(e.c_str(), "%d:%d:%15s", &u, &serial, flag) >= 2) g_units[u] = {serial, !strcmp(flag, "login")};
        }
        // The hook is installed only when "units=" is given, and after the map is filled, so that
        // a query finds its units.
        auth_set_unitquery(unit_query);
    }
    if (cm_open() != 0) {
        printf("ATTACHFAIL\n");
        return 1;
    }
    // Static storage starts as zeros, so request fields that no word sets are 0.
    static ppcfgreq_t req;
    req.vserial = (int32_t)num(o, "vserial", -1);
    req.unit_id = (int32_t)num(o, "unit", 0);
    if (o.count("noexe")) req.run_flags |= CFG_RF_NOEXE;
    // The pointers lead into the strings held by the map. They stay valid because entries added to
    // a std::map later do not move the existing ones, and these two values are not changed again.
    const char *user = o.count("user") ? o["user"].c_str() : nullptr;
    const char *password = o.count("password") ? o["password"].c_str() : nullptr;
    if (o.count("login") || verb == "auth") {
        // The unit count is the highest unit number plus one, or 1 without "units=", because the
        // login records are indexed by unit number. The verb "auth" logs in even without "login=",
        // with flags 0.
        int rc = cmddev_auth("reqtest", &req.usr_authp, (int)num(o, "login", 0), g_units.empty() ? 1 : (int)g_units.rbegin()->first + 1,
                             user, password, -1, (int)num(o, "tmo", 0));
        printf("auth=%d\n", rc);
        // The array may still be null after the login. Otherwise it is indexed by unit number, and
        // only the units named in "units=" are printed, so gaps are left out.
        if (req.usr_authp)
            for (auto &[u, d] : g_units) {
                const usr_auth_t &a = req.usr_authp[u];
                printf("unit=%d serial=%d handle=%u inc=%d status=%d rsrc0=%02x priv=%s\n", u, a.serial, a.handle,
                       a.incarnation, a.status, a.rsrc_bitmap[0], hex(a.login_data, 4).c_str());
            }
    }
    static cfg_cmdblk_t cb;
    // The command block reaches the request record through this pointer, so unit, serial and login
    // words set above apply to the verbs that use cb.
    cb.req = &req;
    int rc = 0;
    if (verb == "auth") {
    } else if (verb == "cfg") {
        // The tables are passed as a list closed by a null pointer, ports first. A new table goes
        // in front of the null.
        static const reqcfg::fn_t *const tables[] = {reqcfg::kPorts, reqcfg::kLists, nullptr};
        rc = reqcfg::verb(argc, argv, cfg_at, tables, req.usr_authp);
    } else if (verb == "logout") {
        // The logout starts from a null pointer of its own and not from the array of a login made
        // earlier in this run.
        usr_auth_t *t = nullptr;
        printf("logout=%d\n", cmddev_auth_logout("reqtest", &t, g_units.empty() ? 1 : (int)g_units.rbegin()->first + 1, -1));
    } else if (verb == "getldev" || verb == "lunldevs") {
        cb.port = (int)num(o, "port", 0);
        cb.hgrp = (int)num(o, "hg", 0);
        cb.lun = (int)num(o, "lun", 0);
        rc = verb == "getldev" ? req_getldev_lun(&cb, "reqtest") : get_lun_ldevs(&cb, "reqtest");
        int stored = 0;
        // Slots that are not 0 are counted over the whole list, so "stored=" can differ from the
        // count the request reports; a slot holding LDEV 0 is not counted.
        for (int i = 0; i < 64; i++) stored += cb.ldevs[(size_t)i] != 0;
        printf("rc=%d count=%d stored=%d first=%d last=%d serial=%d vserial=%d\n", rc, cb.count, stored,
               cb.ldevs[0], cb.ldevs[63], cb.ans_serial, req.vserial);
    } else if (verb == "ldevmap") {
        req.ldev_count = 1;
        req.ldev_list[0] = (uint16_t)num(o, "ldev", 0);
        rc = o.count("fmt3") ? req_ldev_map_fmt3(&cb, "reqtest", (uint16_t)num(o, "fmt3", 0)) : req_ldev_map(&cb, "reqtest");
        // The values are taken straight from the reply bytes: a big-endian 16-bit number at 456,
        // one byte at 469 and 16 bytes from 72. They are printed after a failure too, so "rc="
        // tells whether they mean something.
        printf("rc=%d rsg=%u status=%u nguid=%s serial=%d\n", rc, bo::get_be16(wire_bytes(cb.reply) + 456), wire_bytes(cb.reply)[469],
               hex(wire_bytes(cb.reply) + 72, 16).c_str(), cb.ans_serial);
    } else if (verb == "ldevmapldev") {
        // The override and the answer serial are set before the call, as input. The override is
        // printed again afterwards to show whether the call changed it.
        cb.vserial_override = (int32_t)num(o, "override", 0);
        cb.ans_serial = (int32_t)num(o, "ans", 0);
        rc = req_ldev_map_ldev(&cb, (int)num(o, "ldev", 0), req.unit_id, "reqtest");
        printf("rc=%d rsg=%d count=%d override=%d\n", rc, cb.ldev_rsgid, cb.count, cb.vserial_override);
    } else if (verb == "nguid") {
        static pairvol_t v;
        // The LDEV number goes big-endian into bytes 2 and 3 of the block: "ldev=0x1234" stores 12
        // and then 34.
        bo::put_be16(wire_bytes(v.l_ldev_blk) + 2, (uint32_t)num(o, "ldev", 0));
        v.l_unit = req.unit_id;
        // The identifier and out are filled with patterns before the call. If the line still shows
        // all aa or 0xffff, the call did not write them.
        memset(v.l_nguid, 0xAA, sizeof v.l_nguid);
        uint16_t out = 0xFFFF;
        rc = ldev_map_fmt3_local(&v, "reqtest", (uint16_t)num(o, "flags", 0), &out);
        printf("rc=%d out=%#x nguid=%s\n", rc, out, hex(v.l_nguid, 16).c_str());
    } else if (verb == "allln") {
        req.ldev_count = 1;
        req.ldev_list[0] = (uint16_t)num(o, "ldev", 0);
        rc = o.count("first") ? req_ldev_map_all_ln_ldev(&cb, "reqtest") : req_ldev_map_all_ln(&cb, "reqtest");
        printf("rc=%d count=%d\n", rc, cb.count);
        // Nothing is listed after a failure or without a list. With "first" the loop stops after
        // 15 paths even if the count is higher.
        for (int i = 0; rc == 0 && cb.lunpath_list && i < cb.count && (o.count("first") == 0 || i < 15); i++) {
            // Path entries are 32 bytes apart, with the port in byte 0, the host group in byte 2
            // and the LUN big-endian at byte 20, so entry 2 starts at byte 64.
            const uint8_t *e = cb.lunpath_list + 32 * i;
            printf("path port=%d hg=%d lun=%d\n", e[0], e[2], bo::get_be16(e + 20));
        }
        free(cb.lunpath_list);
    } else if (verb == "lock" || verb == "unlock" || verb == "lockstat") {
        cb.ldev_rsgid = (int32_t)num(o, "rsg", 0);
        req.automatic_unlock = (int32_t)num(o, "time", 0);
        if (o.count("all")) req.cmd_code = verb == "lock" ? CFG_CC_LOCK_RSGRP_ALL : CFG_CC_UNLOCK_RSGRP_ALL;
        rc = verb == "lock" ? req_get_usr_auth_rsrcgrplock_lock(&cb, "reqtest")
             : verb == "unlock" ? req_get_usr_auth_rsrcgrplock_unlock(&cb, "reqtest")
                                : req_get_cli_param_rsrcgrplock_getstat(&cb, "reqtest");
        printf("rc=%d state=%u holder=%u mode=%u serial=%d\n", rc, wire_bytes(cb.reply)[20], bo::get_be16(wire_bytes(cb.reply) + 16), wire_bytes(cb.reply)[2],
               cb.ans_serial);
    } else if (verb == "reqid") {
        for (long i = 0, n = num(o, "times", 1); i < n; i++) {
            // The id is cleared before each request, so a round that gets none prints 0 and not
            // the id of the round before.
            cb.request_id = 0;
            rc = req_get_cli_param_getrequestid(&cb, "reqtest");
            printf("rc=%d REQID : %x\n", rc, (unsigned)cb.request_id);
        }
    } else if (verb == "ctqm") {
        // This verb builds a group of one device by hand and reads none from the managers. Index 0
        // is therefore the only valid one in the calls below.
        static pairopt_t opt;
        static pairvol_t v;
        static grpctx_t g;
        if (o.count("nosend")) opt.flags |= POPT_NOSEND;
        g.opt = &opt;
        g.cmd_name = "reqtest";
        g.devs = &v;
        g.dev_count = 1;
        snprintf(v.dev_name, sizeof v.dev_name, "%s", o["dev"].c_str());
        // Static storage would leave these fields at 0, so the values that differ from 0 have to
        // be written out before the request looks at the volume.
        v.l_serial = -1;
        v.l_unit = req.unit_id;
        v.l_port = (int32_t)num(o, "port", 0);
        v.l_lun = (int32_t)num(o, "lun", 0);
        v.l_fctbl = -1;
        v.l_raid_type = 0xFF;
        bo::put_be16(wire_bytes(v.l_ldev_blk) + 2, (uint32_t)num(o, "ldev", 0));
        // "order" comes before "lk", and without either word the verb is a get, so the word "get"
        // itself is not needed.
        const std::string what = o.count("order") ? "order" : o.count("lk") ? "lk" : "get";
        const long ord = num(o, "order", 0);
        // Orders 8 and 6 have their own functions; any other number goes to the order 5 call, the
        // only one of the three that takes the marker.
        if (what == "order")
            rc = ord == 8 ? req_setctqmorder_ord8(&g, 0)
                 : ord == 6 ? req_setctqmorder_ord6(&g, 0)
                            : req_setctqmorder_ord5(&g, 0, (uint32_t)num(o, "marker", 0));
        else
            rc = what == "lk" ? req_getctqmdata_lk(&g, 0) : req_getctqmdata(&g, 0);
        printf("rc=%d latest=%08x rcv=%08x\n", rc, bo::get_be32(wire_bytes(v.l_ctqm_data) + 3), bo::get_be32(wire_bytes(v.l_ctqm_data) + 394));
    } else if (verb == "create" || verb == "split" || verb == "delete" || verb == "ctgid" || verb == "ctgbitmap" ||
               verb == "cascade" || verb == "groupstat" || verb == "guard") {
        // The verb prints its own result lines, so the returned code is not used here. Without a
        // login the pointer passed is null.
        pair_verb(verb, o, req.usr_authp);
    } else if (verb == "filldisk" || verb == "fillinq" || verb == "searchlun") {
        static devrec_t rec;
        static evt_unitinfo_t ui;
        std::vector<std::string> devs;
        // The arguments are gone through again because the option map holds only the last "dev=".
        // This keeps all of them, in the order given.
        for (int i = 1; i < argc; i++)
            if (!strncmp(argv[i], "dev=", 4)) devs.push_back(argv[i] + 4);
        // The search takes no device name. One empty entry makes the loop below run exactly once.
        if (verb == "searchlun") devs = {""};
        // The tables are loaded only if the unit count shows that they are not there yet. A
        // failure is reported, but the verb still runs.
        if (cmc_unit_count() < 0 && dg_init_cmd() != 0) printf("dg_init_cmd failed\n");   // units, Fibre table
        for (const std::string &d : devs) {
            // The record is reset for each device, so one result cannot leak into the next line.
            // The flags and inputs must therefore be set inside the loop.
            rec = devrec_t{};
            if (o.count("hgform")) rec.flags |= DEVREC_HGFORM;
            if (verb == "filldisk") {
                rc = fill_dev_by_disk("reqtest", cmc_unit_count(), d.c_str(), &rec, &ui);
            } else if (verb == "fillinq") {
                rc = fill_dev_by_inqline("reqtest", cmc_unit_count(), d.c_str(), &rec, &ui);
            } else {
                rec.auth = req.usr_authp;
                rec.unit_no = (int)num(o, "unit", 0);
                rec.port_no = (int)num(o, "port", 0);
                rec.ldev = (int)num(o, "ldev", 0);
                rec.max_target = (int)num(o, "maxt", 15);
                rec.max_lun = (int)num(o, "maxl", 7);
                // The flag tells the search that a target was named, so "target=0" differs from no
                // target. "hg" below works the same way.
                if (o.count("target")) {
                    rec.target = (int)num(o, "target", 0);
                    rec.flags |= DEVREC_TARGET;
                }
                if (o.count("hg")) {
                    rec.hgrp = (uint16_t)num(o, "hg", 0);
                    rec.flags |= DEVREC_HGRP;
                }
                rc = search_ldev_lun("reqtest", &rec);
            }
            // The mapping entry is null when none was found, and target and LUN then print as -1.
            // The host group goes by its flag instead, so one given with "hg=" is shown even if
            // the search fails.
            printf("rc=%d serial=%d ldev=%d port=%s unit=%d target=%d lun=%d hg=%d\n", rc, rec.scan_seqno, rec.ldev,
                   rec.port_text, rec.unit_no, rec.lun_ent ? rec.lun_ent->target : -1,
                   rec.lun_ent ? rec.lun_ent->lun : -1, (rec.flags & DEVREC_HGRP) ? rec.hgrp : -1);
        }
    } else if (!verb.empty()) {
        printf("unknown verb %s\n", verb.c_str());
        rc = 2;
    }
    // The results leave the buffer before the connection is closed, so they are already out
    // whatever happens during the close.
    fflush(stdout);
    cm_close();
    // The exit status is 0 whatever the verb returned, and 1 only if the connection could not be
    // opened. A test script has to read the printed codes.
    return 0;
}
