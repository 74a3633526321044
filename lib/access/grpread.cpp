// Device groups read from the arrays.
#include "access/grpread.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "access/blockio.h"
#include "access/cfgfile.h"
#include "access/clipage.h"
#include "access/cmddev.h"
#include "access/klivmcfg.h"
#include "access/klivpprc.h"
#include "access/klivwrrd.h"
#include "access/unit.h"
#include "platform/byteorder.h"
#include "platform/klivdg.h"

namespace {

// cli_read sends these in the command's port field, which for this opcode selects the kind of
// group.
constexpr int SUB_CPYGRP = 1;
constexpr int SUB_LDEVGRP = 2;

// The arguments are evaluated only while tracing is on, so they must not have side effects the
// code relies on.
#define GTRACE(level, ...)                                                  \
    do {                                                                    \
        if (dg_tracing()) dg_trace(level, TRC_CAT_COMMON, TRC_END, __VA_ARGS__); \
    } while (0)

int rc_level_id(int id) {
    // The type code is taken as a signed byte: 0xFF becomes -1 and so fails the "at least 18"
    // tests of the callers.
    return static_cast<int8_t>(unit_type_code(id, -1));
}

int vseq_id(int id) {
    int v = unit_get_vseqnum(id);
    // Zero and negative numbers are folded into -1, the one value the callers compare with to tell
    // that a unit is not virtual.
    return v > 0 ? v : -1;
}

int unit_by_serial(int serial) {
    // When several units have the same serial, the lowest unit ID wins.
    for (int id = 0; id < get_unit_count(); id++)
        if (unit_get_serial(id) == serial) return id;
    return -1;
}

// GET_CLI_PARAM of copy groups (sub 1) or LDEV groups (sub 2) by name.
int cli_read(pprc_cmd_t *c, int id, int sub, const char *name, int page) {
    // Several fields have a special use for this opcode: port carries the sub-code and mu the page
    // number, counted from 0. The whole command is cleared first, so a caller can use the same c
    // for page after page.
    memset(c, 0, sizeof *c);
    c->opcode = OP_GET_CLI_PARAM;
    c->port = sub;
    c->unit = id;
    c->serial = unit_get_serial(id);
    c->fctbl = FC_NO_CONVERSION;
    c->mu = page;
    cli_request_put_name(c->blk.b, name, CFG_NAME_LEN);
    return klivwrrd_unit(c, static_cast<int>(sizeof *c));
}

// Port number of an LDEV record: (host group + 1) * 10000 + port. A host
// group byte of 0xFF names no host group (as in the VLUN entries), so the
// port stands alone: (255 + 1) * 10000 would name a host group no array has.
int dev_port(const ldevgrp_rec_t &r) { return r.hostgroup == 0xFF ? r.port : (r.hostgroup + 1) * 10000 + r.port; }

// All three fields must be all ones. An address of 0xFFFE is a separate case, which the callers
// test on their own.
bool unmapped(const ldevgrp_rec_t &r) { return r.port == 0xFF && r.hostgroup == 0xFF && r.addr == 0xFFFF; }

// The flag word of a port of a unit, after klivgetportflag or GETLDEV read it.
int port_flag(int id, int port) {
    // Undoes the host group part of dev_port: host group 2 and port 5 give 30005, and the slot is
    // 5 again.
    int slot = port % 10000;
    // The 0 for a port outside the table makes cfg_addr_to_targ_lun leave the address unconverted.
    if (slot < 0 || slot >= UNIT_PORT_FLAGS) return 0;
    int16_t *pf = unit_port_flags_idx(unitid_to_index(id));
    return pf ? pf[slot] : 0;
}

// The GETLDEV block that reads the flags of a port of a unit (any target, LUN 0).
pprc_cmd_t port_flag_cmd(int port, int unit, int serial) {
    pprc_cmd_t c;
    memset(&c, 0, sizeof c);
    c.opcode = OP_GETLDEV;
    c.port = port;
    c.targ = 0xFFFF;
    c.lun = 0;
    c.unit = unit;
    c.serial = serial;
    c.fctbl = -1;
    return c;
}

// The serial to name for a device already in the configuration.
int dev_serial(const cfg_dev_t *d) { return d->unitid >= 0 ? unit_get_serial(d->unitid) : d->serial; }

// The precision bounds the read as well as the write, so src may be a full-width field without a
// terminator; dst must have room for CFG_NAME_LEN bytes.
void copy_name(char *dst, const char *src) { snprintf(dst, CFG_NAME_LEN, "%.*s", CFG_NAME_LEN - 1, src); }

// Every page of GETLDEVGRP for L: calls fn for each record; false when a read
// failed (logged after fail_prefix with the serial) or fn refused.
template <typename Fn>
int read_ldevgrp(int id, const char *L, const char *fail_prefix, int *total_out, Fn fn) {
    pprc_cmd_t c;
    int total = 0;
    // The page count is known only from a reply, so it starts at 1 to get the first page read and
    // is then renewed from each page.
    for (int page = 0, pages = 1; page < pages; page++) {
        if (cli_read(&c, id, SUB_LDEVGRP, L, page) != 0) {
            log_printf("%sDKC(Ser#:%d) cannot execute GET_CLI_PARAM(GETLDEVGRP).\n", fail_prefix, unit_get_serial(id));
            return -1;
        }
        cli_page_t pg = cli_page_decode(c.blk.b);
        pages = pg.pages;
        total = pg.total;
        int n = cfg_page_records(page, pages, total, LDEVGRP_PER_PAGE);
        for (int i = 0; i < n; i++) {
            // The records lie in c, which the next page overwrites, so fn has to copy what it
            // wants to keep. The commands that the callbacks send use blocks of their own and
            // leave c intact.
            ldevgrp_rec_t r = ldevgrp_rec_decode(pg.records + i * LDEVGRP_REC_LEN);
            // A refusal ends the whole read, not just this record, and nothing is logged here: fn
            // reports its own reason. A record that is merely to be skipped must return 0.
            if (fn(r) != 0) return -1;
        }
        if (total == 0) break;
    }
    // Set only after a complete read; on failure the caller's variable keeps its value.
    if (total_out) *total_out = total;
    return 0;
}

}  // namespace

// Every page but the last is full. With 70 records at 32 a page, the three pages give 32, 32 and
// 70 - 64 = 6. The clamps keep the count within 0..per even when the total and the page count of a
// reply disagree, so the callers never step past a page's records.
int cfg_page_records(int page, int pages, int total, int per) {
    int n = page == pages - 1 ? total - page * per : per;
    if (n > per) n = per;
    if (n < 0) n = 0;
    return n;
}

// Turns the address word of a record into target and LUN. When no conversion applies, the target
// is -1 and the LUN is the whole word.
void cfg_addr_to_targ_lun(int w, int flag, int tbl, int *targ, int *lun) {
    int alpa = flag & 0xFF;
    // The low byte of the port flag is the loop address, where 0 and 0xFF mean none; without one
    // there is no table row to look up.
    bool convert = tbl != FC_NO_CONVERSION && flag != 0 && alpa != 0 && alpa != 0xFF;
    if (convert && tbl >= 0 && tbl < FC_TABLES) {
        const fc_conv_t &e = fc_alpa_table.t[tbl][alpa];
        // A table value of 256 is no target but a sign that the word holds both parts, eight LUNs
        // to a target: word 19 gives target 2, LUN 3. Any other value is the target itself, and
        // the word is the LUN.
        if (e.t == 256) {
            *targ = w / 8;
            *lun = w % 8;
        } else {
            *targ = e.t;
            *lun = w;
        }
        return;
    }
    *targ = -1;
    *lun = w;
}

int cfg_no_devices() {
    cfg_root_t *r = get_cfgroot();
    // A group that has hosts but neither devices nor LDEV groups still counts as empty.
    for (cfg_group_t *g = r->groups.next; g != &r->groups; g = g->next)
        if (g->devs.next != &g->devs || g->ldevgs.next != &g->ldevgs) return 0;
    return 1;
}

// Adds one record as a device of a configured group. The MU and journal values come from ent, so
// setldevgrpdata has to fill them in before it reads the records. The new device belongs to this
// function until cfg_add_dev accepts it, and each earlier exit frees it. A result of -1 makes
// read_ldevgrp give up; 0 lets it go on.
int klivmcfgaddphysf(const char *grpname, cfg_ldevg_t *ent, const ldevgrp_rec_t *rec, int unitid) {
    auto *d = static_cast<cfg_dev_t *>(calloc(1, sizeof(cfg_dev_t)));
    if (!d) {
        log_printf("klivmcfgaddphysf : ERROR: Not enough memory to read config data from DKC\n");
        return -1;
    }
    if (cfg_is_reserved(grpname)) {
        log_printf("klivmcfgaddphysf : ERROR: A reserved string is used as groupname, or extra character(s) exist(s) "
                   "behind a reserved string.: %s\n",
                   grpname);
        free(d);
        return -1;
    }
    copy_name(d->name, rec->devname);
    d->port = dev_port(*rec);
    d->ldev = rec->ldev;
    // With unitid set, the serial is not needed here: dev_serial asks the unit for it.
    d->serial = -1;
    d->unitid = unitid;
    d->mun = ent->mun;
    d->mukind = ent->mukind;
    d->jnlflag = ent->jnlflag;
    d->jnlg = ent->jnlg;
    // The command names the unit by its index, while port_flag below takes the ID.
    pprc_cmd_t c = port_flag_cmd(d->port, unitid_to_index(unitid), -1);
    if (klivgetportflag(&c, static_cast<int>(sizeof c)) != 0) {
        free(d);
        return -1;
    }
    // The flag is valid only after the read above, so the conversion cannot be moved before it.
    cfg_addr_to_targ_lun(rec->addr, port_flag(unitid, d->port), fc_default_table(), &d->targ, &d->lun);
    // The name is checked against the devices already in the configuration. A duplicate is dropped
    // with result 0, so the remaining records are still read.
    if (cfg_dev_t *o = cfg_find_dev_main(d->name)) {
        const char *og = cfg_devent_grpname(o);
        log_printf("klivmcfgaddphysf : SKIP : the devicename(%s) is duplicated with a device in the KLIVM instance "
                   "(cpygrp:%s,ldevgrp:%s,found cpygrp[name:%s,ser#%d])\n",
                   d->name, grpname, ent->name, og ? og : "", dev_serial(o));
        free(d);
        return 0;
    }
    int st = 0;
    // Unlike a duplicate, a device that cannot be added ends the read with -1.
    if (cfg_add_dev(grpname, d, &st) != 0) {
        log_printf("klivmcfgaddphysf: SKIP : the devicename(%s) cannot be connected (cpygrp:%s,ldevgrp:%s)\n", d->name,
                   grpname, ent->name);
        free(d);
        return -1;
    }
    return 0;
}

// The counterpart of klivmcfgaddphysf for groups that come entirely from the array: the MU and
// journal values are decoded from the copy group's record and written both to the device and to
// ent, so that the two agree. The device goes straight into grp, which the caller has not yet
// attached to the configuration.
int klivmcfgaddphysffromdkc(cfg_group_t *grp, cfg_ldevg_t *ent, const cpygrp_ldevg_t *lg, const ldevgrp_rec_t *rec,
                            int unitid) {
    auto *d = static_cast<cfg_dev_t *>(calloc(1, sizeof(cfg_dev_t)));
    if (!d) {
        log_printf("klivmcfgaddphysffromdkc : ERROR: Not enough memory to read config data from DKC\n");
        return -1;
    }
    copy_name(d->name, rec->devname);
    d->unitid = unitid;
    d->serial = -1;
    ent->serial = -1;
    // The first byte selects the form: FF means no MU number (kind 0), FE puts the number in the
    // second byte (FE 03 is 3, kind 2), and anything else is a 16-bit big-endian number (00 01 is
    // 1, kind 1).
    if (lg->mu[0] == 0xFF) {
        d->mun = 0;
        d->mukind = 0;
    } else if (lg->mu[0] == 0xFE) {
        d->mun = lg->mu[1];
        d->mukind = 2;
    } else {
        d->mun = bo::get_be16(lg->mu);
        d->mukind = 1;
    }
    ent->mun = d->mun;
    ent->mukind = d->mukind;
    // FF in the first byte means no journal; otherwise the two bytes are its number, so 00 05 is
    // journal 5. jnlflag is what tells journal 0 from none.
    if (lg->jnl[0] == 0xFF) {
        d->jnlflag = 0;
        d->jnlg = 0;
    } else {
        d->jnlflag = 1;
        d->jnlg = bo::get_be16(lg->jnl);
    }
    ent->jnlflag = d->jnlflag;
    ent->jnlg = d->jnlg;
    d->ldev = rec->ldev;
    d->port = dev_port(*rec);
    // This GETLDEV is sent for its effect on the unit's port flags, which port_flag reads below;
    // the reply itself is not looked at.
    pprc_cmd_t c = port_flag_cmd(d->port, unitid, unit_get_serial(unitid));
    if (klivwrrd_unit(&c, static_cast<int>(sizeof c)) != 0) {
        free(d);
        return -1;
    }
    cfg_addr_to_targ_lun(rec->addr, port_flag(unitid, d->port), fc_default_table(), &d->targ, &d->lun);
    // Only grp is searched, so the same device name in another copy group does not count as a
    // duplicate here.
    if (cfg_dev_t *o = cfg_grp_finddev(grp, d->name)) {
        log_printf("SKIP : klivmcfgaddphysffromdkc : the devicename(%s) is duplicated in the same copygroup "
                   "(cpygrp:%s,ldevgrp:%s,ser#%d])\n",
                   d->name, grp->name, ent->name, dev_serial(o));
        free(d);
        return 0;
    }
    cfg_ring_append(&grp->devs, d);
    return 0;
}

// Makes a new group for one side of a copy group. Two groups may share a name, so it is refused
// (status 2) only when both lookups, 0 and 1, find one; status 3 means that no group could be
// made. On success status is not written, so the caller sets it beforehand. The caller then either
// attaches the group or frees it.
cfg_group_t *cpygrp_get_group(const char *name, int *status) {
    if (cfg_find_group(name, 0) && cfg_find_group(name, 1)) {
        if (status) *status = 2;
        return nullptr;
    }
    cfg_group_t *g = cfg_new_group(name);
    if (!g) {
        if (status) *status = 3;
        return nullptr;
    }
    return g;
}

cfg_rhost_t *cpygrp_add_default_host(cfg_group_t *grp) {
    auto *h = static_cast<cfg_rhost_t *>(calloc(1, sizeof(cfg_rhost_t)));
    if (!h) {
        log_printf("ERROR: Not enough memory to read config data.\n");
        return nullptr;
    }
    const char *addr = get_mon_ipaddr();
    // The words NONE and NONE6 stand for no particular address; a host entry needs one that can be
    // reached, so the loopback address of the same family takes their place.
    if (strcmp(addr, "NONE") == 0) addr = "127.0.0.1";
    else if (strcmp(addr, "NONE6") == 0) addr = "::1";
    const char *serv = get_mon_service();
    cfg_saddr_t *sa = ipcmd_parse(addr, serv);
    // Also taken when the service is not valid, since ipcmd_parse refuses every address without a
    // usable port.
    if (!sa) {
        log_printf("ERROR: grpname:[%s] cannot set default ipaddr:[%s] and port:[%s].\n", grp->name, addr, serv);
        free(h);
        return nullptr;
    }
    // Copied by value because ipcmd_parse returns its static buffer, which the next call
    // overwrites.
    h->addr = *sa;
    h->state = 2;
    snprintf(h->addr_text, sizeof h->addr_text, "%s", addr);
    snprintf(h->serv_text, sizeof h->serv_text, "%s", serv);
    log_printf("grpname:[%s] has set default ipaddr:[%s] and port:[%s].\n", grp->name, addr, serv);
    cfg_ring_append(&grp->hosts, h);
    return h;
}

// Fills in the LDEV groups that the configuration names. For each one it finds the unit by serial,
// checks that the unit can answer, takes the MU and journal from the array's copy group of the
// same name, and then adds the devices. The first failure ends it with -1, and devices added up to
// then stay in their groups.
int setldevgrpdata() {
    GTRACE(4, "[setldevgrpdata] check if no devs exist OK.\n");
    // With the environment variable set, an empty configuration also goes through the loop below
    // instead of being filled from all arrays.
    if (cfg_no_devices() && !getenv("KLIVM_DISABLE_RDGRPCONF")) return setallldevgrpdata();
    GTRACE(4, "[setldevgrpdata] read ldevgrp from DKC\n");
    cfg_root_t *root = get_cfgroot();
    for (cfg_group_t *g = root->groups.next; g != &root->groups; g = g->next) {
        for (cfg_ldevg_t *N = g->ldevgs.next; N != &g->ldevgs; N = N->next) {
            int s = N->serial;
            const char *L = N->name;
            int id = unit_by_serial(s);
            if (id < 0) {
                log_printf("setldevgrpdata: DKC(Ser#:%d) is not found from command device(s).\n", s);
                return -1;
            }
            // Both are needed: a unit type level of at least 18 and attribute 10 on its command
            // device.
            if (rc_level_id(id) < 18 || unit_cmddev_attr10(id) == 0) {
                log_printf("ERROR : setldevgrpdata: DKC(Ser#:%d) does not support KLIVM_LDEVG.\n", s);
                return -1;
            }
            if (vseq_id(id) != -1) {
                log_printf("ERROR : setldevgrpdata: CMDDEV of VDKC(Ser#:%d) does not support COPYGRP/LDEVGRP.\n", s);
                return -1;
            }
            GTRACE(4, "[setldevgrpdata] get ldevgroup(%s) from DKC(Ser#:%d).\n", L, s);
            pprc_cmd_t c;
            // The request names a single copy group, so page 0 and its first record are enough.
            if (cli_read(&c, id, SUB_CPYGRP, g->name, 0) != 0) {
                log_printf("setldevgrpdata: ERROR: DKC(Ser#:%d) cannot execute GET_CLI_PARAM(GETCPYGRP).\n", s);
                return -1;
            }
            cpygrp_rec_t first = cpygrp_rec_decode(cli_page_decode(c.blk.b).records);
            const cpygrp_ldevg_t *lg = first.ldevg;
            // An empty first name means that the array gave no such copy group. That is no error:
            // the LDEV group is read all the same, with the MU and journal values N already has.
            if (lg[0].name[0]) {
                char cg[CFG_NAME_LEN + 1];
                // The name field may fill all its CFG_NAME_LEN bytes, hence the extra byte for the
                // terminator.
                memcpy(cg, first.name, CFG_NAME_LEN);
                cg[CFG_NAME_LEN] = '\0';
                log_printf("setldevgrpdata: COPYGRP(%s) is found in DKC(Ser#:%d).\n", cg, s);
                // k is the side of the copy group that names this LDEV group, or -1 when neither
                // does.
                int k = strncmp(L, lg[0].name, 32) == 0 ? 0 : (strncmp(L, lg[1].name, 32) == 0 ? 1 : -1);
                if (k >= 0) {
                    log_printf("setldevgrpdata: LDEVGRP(%s) is found in COPYGRP(%s) of DKC(Ser#:%d). Set MU# and JID# "
                               "if defined on COPYGRP.\n",
                               L, cg, s);
                    // The same coding as in klivmcfgaddphysffromdkc, except that FF changes
                    // nothing here: the value in N stays. The same holds for the journal below.
                    if (lg[k].mu[0] == 0xFE) {
                        N->mun = lg[k].mu[1];
                        N->mukind = 2;
                    } else if (lg[k].mu[0] != 0xFF) {
                        N->mun = bo::get_be16(lg[k].mu);
                        N->mukind = 1;
                    }
                    if (lg[k].jnl[0] != 0xFF) {
                        N->jnlflag = 1;
                        N->jnlg = bo::get_be16(lg[k].jnl);
                    }
                } else {
                    log_printf("setldevgrpdata: LDEVGRP(%s) is NOT found in COPYGRP(%s) of DKC(Ser#:%d). Cannot Set "
                               "MU# and JID# from the COPYGRP of DKC.\n",
                               L, cg, s);
                }
            }
            int total = 0;
            int rc = read_ldevgrp(id, L, "setldevgrpdata: ERROR: ",
                                  &total, [&](const ldevgrp_rec_t &r) {
                                      if (unmapped(r)) {
                                          log_printf("setldevgrpdata: SKIP : DKC(Ser#:%d)-COPYGRPNAME(%s)-LDEVGRPNAME(%s)-"
                                                     "DEVNAME(%s)-LDEV#(%d) is not mapped with any LUNs.\n",
                                                     s, g->name, L, r.devname, r.ldev);
                                          return 0;
                                      }
                                      // Such a record is left out without a message and does not
                                      // count as a failure.
                                      if (r.addr == 0xFFFE) return 0;
                                      return klivmcfgaddphysf(g->name, N, &r, id);
                                  });
            if (rc != 0) return -1;
            // No records at all means that the array does not know the name. A group whose records
            // were all skipped has a total above 0 and is caught by the device check below.
            if (total == 0) {
                log_printf("setldevgrpdata: ERROR: ldevgrpname(%s) is not found in DKC(Ser#:%d)\n", L, s);
                return -1;
            }
        }
        // Tested after all LDEV groups of g, so one without usable devices is tolerated as long as
        // another supplied some.
        if (g->devs.next == &g->devs) {
            log_printf("setldevgrpdata: ERROR : GRPNAME(%s) has no valid devices.\n", g->name);
            return -1;
        }
    }
    GTRACE(4, "[setldevgrpdata] read sequence is end.\n");
    return 0;
}

// Builds the groups from what the arrays hold. For every suitable unit it reads all pages of copy
// groups, and each named side becomes a group of its own with one LDEV group and its devices. A
// side is built apart from the configuration and attached only once it has a device. A failed read
// ends everything with -1, while groups attached before stay.
int setallldevgrpdata() {
    GTRACE(4, "[setldevallgrpdata] check cmddev\n");
    for (int id = 0; id < get_unit_count(); id++) {
        // Besides the level and attribute 10, the command device must have attribute 80 or 40 and
        // must not have attribute 20; other units are passed over silently.
        if (rc_level_id(id) < 18 || !unit_cmddev_attr10(id) || unit_cmddev_attr20(id) ||
            !(unit_is_protect(id) || unit_cmddev_attr40(id)))
            continue;
        int s = unit_get_serial(id);
        // Here a virtual unit is only skipped, whereas setldevgrpdata fails on one, because there
        // the configuration asked for it by serial.
        if (vseq_id(id) != -1) {
            log_printf("setallldevgrpdata: SKIP , because CMDDEV of VDKC(Ser#:%d::unitid:%d) does not support "
                       "COPYGRP/LDEVGRP\n",
                       s, id);
            continue;
        }
        GTRACE(4, "[setldevallgrpdata] get all copygroups from DKC(Ser#:%d).\n", s);
        pprc_cmd_t c;
        for (int page = 0, pages = 1; page < pages; page++) {
            if (cli_read(&c, id, SUB_CPYGRP, "", page) != 0) {
                log_printf("setldevallgrpdata: DKC(Ser#:%d) cannot execute GET_CLI_PARM(GETCPYGRP/ALL).\n", s);
                return -1;
            }
            // The records of this page are kept: the LDEV group reads reuse no context of it.
            uint8_t page_copy[CMDBLK_SIZE];
            c.blk.b.store(page_copy);
            cli_page_t pg = cli_page_decode(page_copy);
            pages = pg.pages;
            int total = pg.total;
            int n = cfg_page_records(page, pages, total, CPYGRP_PER_PAGE);
            for (int i = 0; i < n; i++) {
                cpygrp_rec_t rec = cpygrp_rec_decode(pg.records + i * CPYGRP_REC_LEN);
                char K[CFG_NAME_LEN];
                snprintf(K, sizeof K, "%.*s", CFG_NAME_LEN - 1, rec.name);
                // What is already defined wins, whether it came from the configuration or from a
                // unit read earlier. The test is made once per record, before its sides, so that
                // the second side can still join the first under the same name.
                if (cfg_lookup_group(K)) {
                    log_printf("setldevallgrpdata: SKIP : copygroup(%s) has already been defined.\n", K);
                    continue;
                }
                for (int side = 0; side < 2; side++) {
                    const cpygrp_ldevg_t &lg = rec.ldevg[side];
                    // A copy group may have just one side filled.
                    if (!lg.name[0]) continue;
                    char L[CFG_NAME_LEN];
                    snprintf(L, sizeof L, "%.*s", CFG_NAME_LEN - 1, lg.name);
                    int st = 0;
                    cfg_group_t *G = cpygrp_get_group(K, &st);
                    if (!G) {
                        log_printf("setldevallgrpdata: There are three ldevgroup in a copygroup(%s).\n", K);
                        return -1;
                    }
                    // N is not part of G until the append below, so until then each error path has
                    // to free both of them.
                    auto *N = static_cast<cfg_ldevg_t *>(calloc(1, sizeof(cfg_ldevg_t)));
                    if (!N) {
                        log_printf("setldevallgrpdata: Not enough memory for LDEVGROUP.\n");
                        cfg_group_free(G);
                        return -1;
                    }
                    snprintf(N->name, sizeof N->name, "%s", L);
                    snprintf(G->ldevg_name, sizeof G->ldevg_name, "%s", L);
                    int rc = read_ldevgrp(
                        id, L, "setldevallgrpdata: ", nullptr,
                        [&](const ldevgrp_rec_t &r) {
                            if (unmapped(r)) {
                                log_printf("setldevallgrpdata: DKC(Ser#:%d)-LDEVNAME(%s)-DEVNAME(%s) is not mapped with "
                                           "any LUNs. Not registered to KLIVM.\n",
                                           s, L, r.devname);
                                return 0;
                            }
                            if (r.addr == 0xFFFE) return 0;
                            // The callback fills G and N, which nothing else refers to yet, so
                            // giving up halfway leaves no trace in the configuration.
                            return klivmcfgaddphysffromdkc(G, N, &lg, &r, id);
                        });
                    if (rc != 0) {
                        free(N);
                        cfg_group_free(G);
                        return -1;
                    }
                    // Only this side is dropped; the other side and the following records are
                    // still read.
                    if (G->devs.next == &G->devs) {
                        log_printf("setldevallgrpdata: DKC(Ser#:%d)-LDEVNAME(%s) has no valid LUNs. It doesn't "
                                   "register to KLIVM.\n",
                                   s, L);
                        free(N);
                        cfg_group_free(G);
                        continue;
                    }
                    cfg_attach_arraygroup(K, G);
                    cfg_ring_append(&G->ldevgs, N);
                    // From here on G is part of the configuration and N part of G, so a failure
                    // returns without freeing either. The default host is added only to a group
                    // that has none.
                    if (G->hosts.next == &G->hosts && !cpygrp_add_default_host(G)) return -1;
                }
            }
        }
    }
    GTRACE(4, "[setldevallgrpdata] finish getting all ldevgrps\n");
    return 0;
}
