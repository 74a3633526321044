// L_RDCFG and L_QRY2: configuration lookups answered from the manager's
// configuration without a command device.
#include <cstring>

#include "access/getldev.h"
#include "access/klivmcfg.h"
#include "access/klivpprc.h"
#include "access/unit.h"
#include "manager/klivmreq.h"
#include "manager/rdcfgmsg.h"
#include "platform/byteorder.h"
#include "platform/dbgpkg.h"
#include "platform/excodes.h"
#include "platform/klivdg.h"

namespace {

// Answers two kinds of lookup message. For L_RDCFG, a device name selects one row, returned to the
// caller in the request's own buffer, while an empty device name walks the group and sends one
// response per device. Both ways build the row in fill_row from the device's key, its array data
// and the facts of its group. L_QRY2 just sends back the request's header with a zeroed body. A
// null return means that the responses have already been sent.
constexpr unsigned CAT = TRC_CAT_COMMON;

// A name that fills all FRAME_NAME_LEN bytes gets no terminator, so readers must bound it; null
// text leaves the field all zero.
void put_name(char *field, const char *text) {
    memset(field, 0, FRAME_NAME_LEN);
    if (text) memcpy(field, text, strnlen(text, FRAME_NAME_LEN));
}

// What the rows take from the device's group: its consistency attribute and
// its LDEV group name.
struct grp_facts_t {
    int ctqm = 0;
    const char *ldevgname = nullptr;
};

// The group name is handed on as a pointer, not copied; a device without a group keeps the
// defaults 0 and null.
grp_facts_t facts_of(const char *key) {
    grp_facts_t f;
    if (const char *grp = cfg_devent_grpname(cfgdev_from_name(key))) {
        f.ctqm = cfg_grp_ctqmattr(grp);
        f.ldevgname = cfg_grp_ldevgname(grp);
    }
    return f;
}

// The reply fields of one device; key is the configuration's own name, list
// its array data.
void fill_row(rdcfg_msg_t *m, const char *key, wire_cref list, const grp_facts_t &gf) {
    const int uid = cfgdev_get_unitid(key);
    put_name(m->devname, key);
    m->serial = unit_get_serial(uid);
    const int count = getldev_ldev_count(list);
    // An empty list gives 0xFFFF, and the SSID lookup below then runs with that number.
    m->ldev = count > 0 ? getldev_ldev_at(list, 0) : 0xFFFF;
    m->ssid = unit_ldev_ssid(m->ldev, uid);
    m->port = cfgdev_get_port(key);
    m->targ = cfgdev_get_targ(key);
    m->lun = cfgdev_get_lun(key);
    m->mun = cfgdev_get_mun(key);
    m->maxval4 = (uint16_t)unit_get_maxval4(uid);
    // Attribute and chain flag share one byte by addition: attribute 2 on a device in the chain
    // gives 66. The two can be told apart only while the attribute stays below 64.
    m->flags = (uint8_t)(gf.ctqm + (cfgdev_in_uidchain(key) ? 64 : 0));
    getldev_reply_t own;   // the device's own array data (list), decoded once for both fields
    getldev_decode(list, &own);
    m->info227 = (uint8_t)own.slpr;
    int fct = dg_get_fctbl();
    m->fctbl = fct < 0 ? fc_default_table() : fct;
    m->unitid = uid;
    m->jnlflag = (uint8_t)cfgdev_get_jnlflag(key);
    m->jnlg = (uint8_t)cfgdev_get_jnlg(key);
    m->info238 = (uint16_t)own.ldev_rsgid;
    memset(m->ldevgname, 0, FRAME_NAME_LEN);
    if (gf.ldevgname) memcpy(m->ldevgname, gf.ldevgname, strnlen(gf.ldevgname, FRAME_NAME_LEN));
}

// out needs FRAME_NAME_LEN + 1 bytes, because a full message field has no terminator of its own.
void bounded(char *out, const char *field) {
    size_t n = frame_name_len(field, FRAME_NAME_LEN);
    memcpy(out, field, n);
    out[n] = '\0';
}

cm_msghdr_t *answer(rdcfg_msg_t *m, int sel, int rc) {
    m->hdr.sel = sel;
    m->hdr.rc = rc;
    return &m->hdr;
}

}  // namespace

void klivm_rdcfg_row(rdcfg_msg_t *m, const char *key, wire_cref list) { fill_row(m, key, list, facts_of(key)); }

cm_msghdr_t *klivm_l_rdcfg(cm_msghdr_t *msg, int sel) {
    if (cm_size_refused(msg, sel, RDCFG_SIZE, "L_RDCFG", EX_COMERR)) return msg;
    rdcfg_msg_t *m = reinterpret_cast<rdcfg_msg_t *>(msg);
    if (dg_tracing()) dg_trace(1, CAT, TRC_END, "L_RDCFG:PID %d\n", cm_addr_pid(&msg->sender));
    char group[FRAME_NAME_LEN + 1], dev[FRAME_NAME_LEN + 1];
    bounded(group, m->group);
    bounded(dev, m->devname);
    // Set before the lookups, so that the error answers below carry the end mark too.
    m->mark = END_CFG;

    if (dev[0]) {
        const cfg_dev_t *ent = cfg_find_dev(dev);   // one lookup for its group, list and key
        const char *g = ent ? cfg_devent_grpname(ent) : nullptr;
        if (!g) {
            log_printf("L_RDCFG:'%s' is not found in CONF_FILE\n", dev);
            return answer(m, 0, EX_ENODEV);
        }
        if (strcmp(g, group) != 0) {
            log_printf("L_RDCFG:[%s] is not found in '%s'\n", dev, group);
            return answer(m, 0, EX_ENOENT);
        }
        wire_cref list = wire_cref(ent->arraydata);
        if (!list) {
            log_printf("L_RDCFG:'%s' is not found in CONF_FILE\n", dev);
            return answer(m, sel, EX_ENODEV);
        }
        const char *key = ent->name;
        fill_row(m, key, list, facts_of(key));
        m->mark = END_CFG;
        return answer(m, sel, 0);
    }

    const char *d = cfg_grp_nextdev(group, nullptr);
    if (!d) {
        log_printf("L_RDCFG:'%s' is not found in CONF_FILE\n", group);
        return answer(m, 0, EX_ENOGRP);
    }
    // The rows are built and sent in the request's own buffer, so the header that each response
    // answers is kept aside.
    const cm_msghdr_t hdr = m->hdr;
    // Every row of the walk is of this one group.
    const grp_facts_t gf = facts_of(d);
    for (bool first = true; d; first = false) {
        wire_cref list = cfgdev_ldevlist(d);
        // Rows sent before this point stay sent; the walk then ends with an error answer instead
        // of a further row.
        if (!list) {
            log_printf("L_RDCFG:%s is not found in CONF_FILE\n", d);
            m->mark = END_CFG;
            return answer(m, 0, EX_ENODEV);
        }
        // The successor is fetched before the row goes out because the last row must be marked:
        // three devices give FIRST, CONT, END, and a single device gives only END.
        const char *next = cfgdev_next(d);
        m->mark = !next ? END_CFG : first ? FIRST_CFG : CONT_CFG;
        fill_row(m, d, list, gf);
        cm_rspsnd(m, 0, 0, m->hdr.length + CM_HDR_SIZE, &hdr);
        d = next;
    }
    return nullptr;
}

cm_msghdr_t *klivm_l_qry2(cm_msghdr_t *msg, int sel) {
    if (cm_size_refused(msg, sel, QRY2_SIZE, "L_QRY2", EX_COMERR)) return msg;
    // Zeroed first, so that apart from the header nothing of the request's body is echoed.
    alignas(8) unsigned char reply[QRY2_SIZE] = {};
    memcpy(reply, msg, CM_HDR_SIZE);
    const cm_msghdr_t hdr = *msg;
    cm_rspsnd(reply, sel, 0, QRY2_SIZE, &hdr);
    if (dg_tracing()) dg_trace(3, CAT, TRC_END, "L_QRY2\n");
    return nullptr;
}
