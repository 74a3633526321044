// Reads the manager's configuration as the manager does at start-up
// (klivm_cfg_create) and prints the result, the unit table, the virtual-unit
// map, the command devices and the groups with their devices.
//   cfgdump [-m] [-s]
//     -m: log to the manager's start-up log instead of stderr
//     -s: a secure-channel loader that logs its call and succeeds
#include <cstdio>
#include <cstring>

#include "access/getldev.h"
#include "access/klivmcfg.h"
#include "access/klivmcfgrd.h"
#include "access/ldevmap.h"
#include "access/portname.h"
#include "access/unit.h"
#include "platform/cmdlog.h"
#include "platform/klivdg.h"

namespace {

// The LDEV# of the device's GETLDEV reply data.
int data_ldev(const cfg_dev_t *d) {
    getldev_reply_t r;
    // Decodes the raw reply again on each call, so the data_ldev that dump_group prints comes from
    // arraydata and can be compared with the ldev field beside it.
    getldev_decode(d->arraydata, &r);
    return r.first_ldev;
}

// Returning 0 reports success without loading anything; the log line is the only trace that the
// configuration reader called the loader.
int stub_ssl_loader() {
    log_printf("cfgdump: secure-channel library loaded\n");
    return 0;
}

// The "?" keeps a null name from reaching a %s conversion.
const char *port_text(int port) {
    const char *t = portno_to_name(port, 0);
    return t ? t : "?";
}

// The loop runs to get_unit_total(), while the count and cmd figures are only printed.
void dump_units() {
    printf("units count=%d cmd=%d total=%d vmap=%d\n", get_unit_count(), get_cmd_unit_count(), get_unit_total(),
           get_vmap_count());
    for (int i = 0; i < get_unit_total(); i++) {
        const uint8_t *rv = unit_raidver_ref(i);
        const char *cur = unit_cur_cmddev(i);
        printf("unit %d serial=%d type=%d gen=%d levels=%d,%d maxldev=%d override=%d vseqnum=%d cur=%s", i,
               unit_serial_at(i), unit_get_raidtype_idx(i), unit_get_gen_idx(i), rv[0], rv[1], unit_get_maxldev_idx(i),
               unit_getsv_head(i)->maxldev,
               *unit_vseqnum_ref(i), cur ? cur : "-");
        // One head node serves two circular lists, next for the virtual serials and snext for the
        // servers. The head is not an entry itself: its maxldev was printed above as override, and
        // an empty list prints nothing after the equals sign.
        getsv_node_t *h = unit_getsv_head(i);
        printf(" vdkcs=");
        for (getsv_node_t *n = h->next; n != h; n = n->next)
            printf("%d(maxldev=%d,vluns=%d)%s", n->vserial, n->maxldev, n->nvlun, n->next != h ? "," : "");
        printf(" servers=");
        for (getsv_node_t *n = h->snext; n != h; n = n->snext) printf("%d%s", n->server, n->snext != h ? "," : "");
        printf("\n");
    }
    cfg_root_t *r = get_cfgroot();
    for (int i = 0; i < r->vcmd_count; i++)
        printf("vmap %d serial=%d index=%d\n", i, r->vcmd[i].serial, r->vcmd[i].index);
    for (cmddev_ent_t *e = r->cmddevs.next; e != &r->cmddevs; e = e->next)
        printf("cmddev unit=%d current=%d file=%s name=%s\n", e->unitid, e->current, e->devfile, e->cfgname);
}

// The ring argument is only a label for the list main was walking. Hosts are counted in a pass of
// their own because the count is printed ahead of the addresses.
void dump_group(cfg_group_t *g, int ring) {
    int hosts = 0;
    for (cfg_rhost_t *h = g->hosts.next; h != &g->hosts; h = h->next) hosts++;
    printf("group %s ring=%d span=%d ctqm=%d hosts=%d", g->name, ring, g->spanflag, g->ctqm_mode, hosts);
    for (cfg_rhost_t *h = g->hosts.next; h != &g->hosts; h = h->next)
        printf(" host=%s:%s", h->addr_text, h->serv_text);
    printf(" ldevg=");
    for (cfg_ldevg_t *l = g->ldevgs.next; l != &g->ldevgs; l = l->next)
        printf("%s(mu=%d/%d,jnl=%d/%d)%s", l->name, l->mun, l->mukind, l->jnlflag, l->jnlg,
               l->next != &g->ldevgs ? "," : "");
    printf(" chain=");
    cfg_dev_t *head = &g->devs;
    // This chain follows unext and may end in null as well as at the head, so both are tested; the
    // loop below lists the same group's devices in next order.
    for (cfg_dev_t *d = head->unext; d && d != head; d = d->unext) printf("%s%s", d->name, d->unext != head ? "," : "");
    printf("\n");
    for (cfg_dev_t *d = g->devs.next; d != &g->devs; d = d->next)
        printf("  dev %s unit=%d serial=%d ldev=%d port=%d(%s) targ=%d lun=%d mu=%d/%d jnl=%d/%d alt=%d/%d data_ldev=%d\n",
               d->name, d->unitid, d->serial, d->ldev, d->port, port_text(d->port), d->targ, d->lun, d->mun, d->mukind,
               d->jnlflag, d->jnlg, d->alt_serial, d->alt_ldev, data_ldev(d));
}

}  // namespace

int main(int argc, char **argv) {
    // The hooks and the loader have to be set before klivm_cfg_create runs, since it is the call
    // they are meant to serve. Other arguments are ignored.
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "-m") == 0) dg_set_hooks(klivm_logwrite, nullptr);
        else if (strcmp(argv[i], "-s") == 0) klivmcfgrd_set_ssl_loader(stub_ssl_loader);
    }
    int rc = klivm_cfg_create();
    log_flush();
    printf("result %d\n", rc);
    // A failed read still shows the units found so far, but no groups. The exit status is 1 for
    // every failure, so the actual code appears only in the result line.
    if (rc != 0) {
        if (get_unit_total() > 0) dump_units();
        return 1;
    }
    dump_units();
    cfg_root_t *r = get_cfgroot();
    // Both lists start and end at r->groups, linked by next and by next2. A group linked into both
    // is printed twice, once with ring=0 and once with ring=1.
    for (cfg_group_t *g = r->groups.next; g != &r->groups; g = g->next) dump_group(g, 0);
    for (cfg_group_t *g = r->groups.next2; g != &r->groups; g = g->next2) dump_group(g, 1);
    printf("altldev=%d\n", r->alt_ldev);
    return 0;
}
