// The -p parameters of ports, host groups, LUNs, WWNs, names, host modes,
// port settings and the iSCSI words.
#include <climits>
#include <cstring>

#include "access/portname.h"
#include "config/base/cfgstate.h"
#include "config/params/params_port.h"
#include "platform/byteorder.h"
#include "platform/cmdutil.h"
#include "platform/excodes.h"

namespace cfgp {

namespace {

// Turns the words of one -p group into values in the shared request record. A handler checks its
// arguments, stores into c.r and reports success through accept(), which marks the row's parameter
// as given; refusals go to cfg_fail. p_ipaddr, p_tcpo and p_tcpv set the marks themselves, because
// there the second argument picks the given bit. Several handlers read what earlier parameters
// left in the record, such as the object, the action, the unit flag or a given bit, so the order
// in which the groups are handled matters.
constexpr int kHgrpMax = 254;

void port_refused(const pctx_t &c) {
    cfg_fail(EX_INVARG, "%s: requires '-%s CL1-A or cl1-a... CL3-a... for the port' as argument\n", c.prog, c.opt());
}
void unit_refused(const pctx_t &c) {
    cfg_fail(EX_INVARG, "%s: requires '-%s CL1-An or cl1-an-0 for the port and unit#n' as argument\n", c.prog, c.opt());
}
void hgrp_refused(const pctx_t &c) { cfg_fail(EX_INVARG, "%s: requires '0...%d' as host group\n", c.prog, kHgrpMax); }

// The unit digits after the port letter ("CL1-A1-3" is unit 1, "CL1-A" 0);
// -1 when they do not read. The text has at least five characters.
int unit_of(const char *port) { return parse_int_to_dash(port + 5, 10); }

// The host group a port number names, -1 for none.
int hgrp_of(int portno) { return portno / 10000 - 1; }

void set_hmo_bit(ppcfgreq_t &r, int n) { bo::set_bit_msb(r.hmo_bits, n); }

// -pbit and -pbits: the bits of the arguments replace the host-mode options;
// false when an argument is no bit number.
bool read_hmo_bits(const pctx_t &c) {
    // Clearing first makes the arguments replace the old options instead of adding to them. A bad
    // number does not end the loop: '2 300 7' sets bits 2 and 7 and returns false, so callers must
    // go by the result and not by the field.
    memset(c.r.hmo_bits, 0, sizeof c.r.hmo_bits);
    bool good = true;
    for (int i = 0; i < c.n(); i++) {
        int v = parse_int(c.a(i), 10);
        if (v < 0 || v > 255)
            good = false;
        else
            set_hmo_bit(c.r, v);
    }
    return good;
}

void choose_one_bit_form(const pctx_t &c) {
    cfg_fail(EX_INVARG, "%s: requires to choose one option from '-p%s/-p%ss/-p%sr' \n", c.prog, "bit", "bit", "bit");
}

void bitno_refused(const pctx_t &c) {
    cfg_fail(EX_INVARG, "%s: requires '0 <= bitno < %d' as argument\n", c.prog, 256);
}

// Words match whole and in this letter case, so WIN does not catch WIN_EX. LINUX and IRIX share
// mode 0. A word not listed here is tried as a number by p_hmd.
constexpr choice_t kHostModes[] = {
    {"ZQ-UX", 3, false},   {"DYNIX", 4, false},   {"OVMS", 5, false},      {"TRU64", 7, false},
    {"SOLARIS", 9, false}, {"NETWARE", 10, false}, {"WIN", 12, false},     {"KO-UX", 14, false},
    {"AIX", 15, false},    {"LINUX", 0, false},   {"IRIX", 0, false},      {"VMWARE", 1, false},
    {"ZQ-QV", 8, false},   {"VMWARE_EX", 33, false}, {"WIN_EX", 44, false}, {"EWB", 76, false},
};

}  // namespace

// Splits the number from portname_to_no: the ten-thousands hold the host group plus one, the rest
// is the port. 30005 gives host group 30005 / 10000 - 1 = 2 and port 5; a plain 5 gives -1, no
// host group.
void p_port(pctx_t &c) {
    ppcfgreq_t &r = c.r;
    const char *t = c.a(0);
    // unit_of skips five characters, so a shorter text must be refused before it is called.
    if (strlen(t) < 5) return port_refused(c);
    // -u given earlier keeps its unit; otherwise the port name says it.
    if (!(r.run_flags & CFG_RF_UNITFIXED)) {
        r.unit_id = unit_of(t);
        if (r.unit_id < 0) return unit_refused(c);
    }
    int p = portname_to_no(t);
    if (p < 0) return port_refused(c);
    int hg = hgrp_of(p);
    if (hg > kHgrpMax) return hgrp_refused(c);
    // Host group 0 and no host group both leave hgrp_id at 0; only pg1_port_hgrp tells them apart,
    // so it has to be cleared when the port names no group.
    if (hg >= 0) {
        r.hgrp_id = (uint16_t)hg;
        cfg_set(r, pg1_port_hgrp);
    } else {
        r.hgrp_id = 0;
        cfg_clear(r, pg1_port_hgrp);
    }
    r.port = p % 10000;
    c.accept();
    // The optional second argument is kept in pool_name. Emptying it first keeps an older text
    // from staying behind when only a port is given.
    r.pool_name[0] = '\0';
    if (c.n() >= 2) {
        if (strlen(c.a(1)) > 64) {
            cfg_fail(EX_INVARG, "%s: hstgrp_naming must be specified within %d characters\n", c.prog, 64);
            return;
        }
        copy_text(r.pool_name, c.a(1));
    }
}

// Fills alt_ports by argument position. A refused argument does not end the loop, so the ones
// after it are still checked and get their own messages.
void p_aport(pctx_t &c) {
    ppcfgreq_t &r = c.r;
    constexpr int kMax = (int)(sizeof r.alt_ports / sizeof r.alt_ports[0]);
    if (c.n() > kMax) {
        cfg_fail(EX_INVARG, "%s: requires 'Num-of-Alternate-Port <= %d' for registering alternate port(s) with -p%s.\n",
                 c.prog, kMax, "aport");
        return;
    }
    for (int i = 0; i < c.n(); i++) {
        const char *t = c.a(i);
        if (strlen(t) < 5) {
            port_refused(c);
            continue;
        }
        // The unit only has to be readable here; unit_id is left alone.
        if (!(r.run_flags & CFG_RF_UNITFIXED) && unit_of(t) < 0) {
            unit_refused(c);
            continue;
        }
        int p = portname_to_no(t);
        if (p < 0) {
            port_refused(c);
            continue;
        }
        if (hgrp_of(p) >= 0)
            cfg_fail(EX_INVARG, "%s: Altenate port can not designate host group(%s) as argument.\n", c.prog, t);
        r.alt_ports[i] = p % 10000;
        c.accept();
    }
    r.alt_port_count = c.n();
}

// The row decides which field receives the port. A host group in the name is range-checked and
// then dropped by the remainder: 30005 stores 5.
void p_xport(pctx_t &c) {
    int p = portname_to_no(c.a(0));
    if (p < 0) return port_refused(c);
    if (hgrp_of(p) > kHgrpMax) return hgrp_refused(c);
    store(c.r, c.e.field, p % 10000);
    c.accept();
}

void p_lun(pctx_t &c) {
    ppcfgreq_t &r = c.r;
    const char *t = c.a(0);
    const bool can_auto = cfg_has(r, pg5_supportautolun);
    // Reset first, so 'all' or a number given after 'auto' does not keep the automatic choice.
    r.lun_auto = 0;
    // Without pg5_supportautolun the word auto is not special and goes on to the number parse; the
    // refusal then does not offer it either.
    if (can_auto && is(t, "auto")) {
        r.lun = CFG_LUN_AUTO;
        r.lun_auto = 1;
    } else if (is(t, "all")) {
        r.lun = CFG_LUN_ALL;
    } else {
        int v = parse_num(t);
        if (v < 0 || v > 4095) {
            if (can_auto)
                cfg_fail(EX_INVARG, "%s: requires '0 <= %s < %d' or 'all' or 'auto ' as argument\n", c.prog, "lun",
                         4096);
            else
                cfg_fail(EX_INVARG, "%s: requires '0 <= %s < %d' or 'all' as argument\n", c.prog, "lun", 4096);
            return;
        }
        r.lun = (uint16_t)v;
    }
    c.accept();
}

// Decodes into a local array and copies only when eight bytes are complete, so bad or short text
// leaves the field in the record as it was.
void p_wwn(pctx_t &c) {
    const bool disc = !is(c.kw(), "wwn");
    const char *name = c.kw();
    // Pairs of hexadecimal digits, commas skipped, until eight bytes; what
    // follows them, and a last single digit, is not read.
    uint8_t bytes[8];
    int n = 0, k = 0;
    char pair[2];
    for (const char *p = c.a(0); *p && n < 8; p++) {
        // A comma may fall anywhere, even inside a pair: '5,006' gives the bytes 0x50 (5 * 16 + 0
        // = 80) and 0x06.
        if (*p == ',') continue;
        pair[k++] = *p;
        if (k < 2) continue;
        k = 0;
        int hi = hex_digit(pair[0]), lo = hex_digit(pair[1]);
        if (hi < 0 || lo < 0) {
            cfg_fail(EX_INVARG, "%s: '%s' must be specified with HEX strings\n", c.prog, name);
            return;
        }
        bytes[n++] = (uint8_t)(hi * 16 + lo);
    }
    if (n < 8) {
        cfg_fail(EX_INVARG, "%s: requires '%s strings >= %d' as argument\n", c.prog, name, 16);
        return;
    }
    // Eight bytes are written whatever size the row states, so a row using this handler must point
    // at a field at least that wide.
    memcpy(reinterpret_cast<uint8_t *>(&c.r) + c.e.field.off, bytes, sizeof bytes);
    // Keywords other than wwn are valid only in a WWN query, so the action and object must already
    // be in the record when this runs.
    if (disc && !(c.r.action == CFG_A_QRY && c.r.object == CFG_O_WWN)) {
        cfg_fail(EX_REQARG, "%s: cannot use '-p%s' in the command.\n", c.prog, name);
        return;
    }
    c.accept();
}

// The arguments are all measured before anything is stored, so an overlong one leaves the names
// untouched. The limits follow r.object, which therefore has to be set before the name is handled:
// 64 and then 32 by default, 16 throughout for CFG_O_CLPR.
void p_name(pctx_t &c) {
    ppcfgreq_t &r = c.r;
    // The object given so far sets the longest name.
    int first = 64, next = 32;
    switch (r.object) {
    case CFG_O_CLPR: first = next = 16; break;
    case CFG_O_STAT: first = next = 256; break;
    case CFG_O_PPC: first = next = 64; break;
    default: break;
    }
    int limit = first;
    bool too_long = false;
    for (int i = 0; i < c.n(); i++) {
        limit = i == 0 ? first : next;
        if (strlen(c.a(i)) > (size_t)limit) too_long = true;
    }
    if (too_long) {
        cfg_fail(EX_INVARG, "%s: '-p%s <naming strings>' must be specified within %d characters\n", c.prog, "name",
                 limit);
        return;
    }
    c.accept();
    const char *w[3];
    // Missing arguments read as empty texts, so the copies below also erase old values.
    for (int i = 0; i < 3; i++) w[i] = i < c.n() ? c.a(i) : "";
    // An empty name marks the first use. A repeat keeps name and starts one field later: 'a b' and
    // then 'c' leave name a, name2 c, and name3 and name4 empty.
    if (!r.name[0]) {
        copy_text(r.name, w[0]);
        copy_text(r.name2, w[1]);
        copy_text(r.name3, w[2]);
    } else {
        cfg_set(r, pg1_name2);
        copy_text(r.name2, w[0]);
        copy_text(r.name3, w[1]);
        copy_text(r.name4, w[2]);
    }
}

// Accepts first and takes it back only when the text is neither a listed word nor a number from 0
// to 255; host_mode then keeps its value.
void p_hmd(pctx_t &c) {
    c.accept();
    const char *t = c.a(0);
    if (const choice_t *m = match(kHostModes, t)) {
        c.r.host_mode = (uint8_t)m->value;
        return;
    }
    int v = parse_num(t);
    if (v < 0 || v > 255) {
        c.unaccept();
        cfg_fail(EX_INVARG, "%s: requires '0 <= %s < %d(0x%x)' as argument\n", c.prog, "hmd", 256, 256);
        return;
    }
    c.r.host_mode = (uint8_t)v;
}

// When pg1_bit is already set, the clash of forms is reported ahead of any bad bit number.
void p_bit(pctx_t &c) {
    bool good = read_hmo_bits(c);
    if (cfg_has(c.r, pg1_bit))
        choose_one_bit_form(c);
    else if (!good)
        bitno_refused(c);
    else
        c.accept();
}

void p_bit_family(pctx_t &c) {
    const char *kw = c.kw();
    // The fourth letter is the operation, 's' in bits and 'r' in bitr, and hmo_op keeps it as a
    // character.
    const char op = kw[3];
    c.r.hmo_op = (uint8_t)op;
    if (cfg_has(c.r, pg1_bit)) return choose_one_bit_form(c);
    // kw[4] is looked at only once kw[3] is 's' or 'r', so a keyword that ends after three letters
    // is not read past its end.
    if ((op != 's' && op != 'r') || kw[4]) {
        cfg_fail(EX_INVARG, "%s: requires '-p%s/-p%ss/-p%sr' as argument\n", c.prog, "bit", "bit", "bit");
        return;
    }
    if (op == 'r') {
        // The options stay as they are: the request clears them.
        if (is(c.a(0), "clear"))
            c.accept();
        else
            cfg_fail(EX_INVARG, "%s: requires '-p%sr %s' as argument\n", c.prog, "bit", "clear");
        return;
    }
    if (!read_hmo_bits(c))
        bitno_refused(c);
    else
        c.accept();
}

void p_spd_family(pctx_t &c) {
    ppcfgreq_t &r = c.r;
    const char letter = c.kw()[3];
    const char *t = c.a(0);
    // The cast turns values with the top bit set negative: 3000000000 becomes -1294967296 and is
    // refused as not above 0. The 64-bit type leaves room for the multiplication below.
    int64_t limit = (int32_t)parse_uint(t, num_base(t));
    if (limit > 0) {
        c.accept();
        switch (letter) {
        case 'i': r.spd_unit = 0; break;
        case 'k': r.spd_unit = 1; break;
        case 'm':
            // MB per second are kept as KB per second; a product beyond the
            // field is refused, never wrapped.
            r.spd_unit = 1;
            // 2097151 is the highest value that passes, giving 2147482624; 2097152 gives
            // 2147483648, one above INT_MAX.
            limit *= 1024;
            r.spd_scale = 2;
            break;
        default: cfg_fail(EX_INVARG, "%s: requires '%si/k/m <value>' as argument\n", c.prog, "spd"); break;
        }
    }
    if (limit > 0 && limit <= INT_MAX) {
        r.spd_limit = (int32_t)limit;
        return;
    }
    cfg_fail(EX_INVARG, "%s: requires '%s > 0' as argument\n", c.prog, c.kw());
}

// fabric has a field of its own and combines with either of the others, while fcal and ptop share
// topo_conn, so the later of the two wins. One unknown word keeps the whole parameter from being
// accepted.
void p_ftop(pctx_t &c) {
    ppcfgreq_t &r = c.r;
    bool good = true;
    for (int i = 0; i < c.n(); i++) {
        const char *t = c.a(i);
        if (is(t, "fabric"))
            r.topo_fabric = 16;
        else if (is(t, "fcal"))
            r.topo_conn = 2;
        else if (is(t, "ptop"))
            r.topo_conn = 1;
        else
            good = false;
    }
    if (good)
        c.accept();
    else
        cfg_fail(EX_INVARG, "%s: requires '%s or %s or %s' as argument\n", c.prog, "fabric", "fcal", "ptop");
}

// iSCSI addresses: at most 64 characters each.
namespace {

constexpr size_t kAddrMax = 64;

bool addr_fits(const pctx_t &c, const char *t) {
    if (strlen(t) <= kAddrMax) return true;
    cfg_fail(EX_INVARG, "%s: ip_address must be specified within %d characters\n", c.prog, (int)kAddrMax);
    return false;
}

struct addr_item_t {
    const char *word;
    cfg_pbit_t bit;
    // The array size is part of the type, so only fields of exactly 65 bytes can be listed: the 64
    // characters addr_fits allows plus the terminator.
    char (ppcfgreq_t::*field)[kAddrMax + 1];
};
constexpr addr_item_t kAddrItems[] = {
    {"SM", pgi_ipaddr_sm, &ppcfgreq_t::ip_addr_sm},   {"GW4", pgi_ipaddr_gw4, &ppcfgreq_t::ip_addr_gw4},
    {"LA", pgi_ipaddr_la, &ppcfgreq_t::ip_addr_la},   {"GA", pgi_ipaddr_ga, &ppcfgreq_t::ip_addr_ga},
    {"GW6", pgi_ipaddr_gw6, &ppcfgreq_t::ip_addr_gw6}, {"NS", pgi_ipaddr_ns, &ppcfgreq_t::ip_addr_ns},
    {"GA2", pgi_ipaddr_ga2, &ppcfgreq_t::ip_addr_ga2},
};

struct tcpo_item_t {
    const char *word;
    cfg_pbit_t bit;
};
constexpr tcpo_item_t kTcpoItems[] = {
    {"ip6", pgi_tcpo_ip6}, {"sak", pgi_tcpo_sak}, {"dak", pgi_tcpo_dak},   {"wsc", pgi_tcpo_wsc},
    {"ins", pgi_tcpo_ins}, {"vtm", pgi_tcpo_vtm}, {"ivpm", pgi_tcpo_ivpm},
};

struct tcpv_item_t {
    const char *word;
    cfg_pbit_t bit;
    int32_t ppcfgreq_t::*field;
    int max;       // highest value
    // Only printed, never compared; p_tcpv decides on 0 in a branch of its own.
    int shown;     // lowest value the refusal names
    bool vlan;     // one of the three VLAN IDs, which exclude each other
};
constexpr tcpv_item_t kTcpvItems[] = {
    {"mtu", pgi_tcpv_mtu, &ppcfgreq_t::tcp_mtu, 65535, 0, false},
    {"tcp", pgi_tcpv_tcp, &ppcfgreq_t::tcp_tcp, 65535, 0, false},
    {"nsp", pgi_tcpv_nsp, &ppcfgreq_t::tcp_nsp, 65535, 0, false},
    {"atm", pgi_tcpv_atm, &ppcfgreq_t::tcp_atm, 65535, 0, false},
    {"svid", pgi_tcpv_svid, &ppcfgreq_t::tcp_vid, 65535, 0, true},
    {"rvid", pgi_tcpv_rvid, &ppcfgreq_t::tcp_vid, 65535, 0, true},
    {"mvid", pgi_tcpv_mvid, &ppcfgreq_t::tcp_vid, 65535, 0, true},
    {"ivp", pgi_tcpv_ivp, &ppcfgreq_t::tcp_ivp, 15, 0, false},
    {"aivp", pgi_tcpv_aivp, &ppcfgreq_t::tcp_aivp, 15, 1, false},
    {"mivp", pgi_tcpv_mivp, &ppcfgreq_t::tcp_mivp, 15, 0, false},
    {"divp", pgi_tcpv_divp, &ppcfgreq_t::tcp_divp, 15, 1, false},
};

}  // namespace

// The second argument chooses both field and given bit: with GA the address goes to ip_addr_ga,
// and an address alone goes to ip_addr.
void p_ipaddr(pctx_t &c) {
    ppcfgreq_t &r = c.r;
    const char *t = c.a(0);
    if (!addr_fits(c, t)) return;
    r.run_flags |= CFG_RF_TARGET;
    if (c.n() == 1) {
        cfg_set(r, pgi_ipaddr);
        copy_text(r.ip_addr, t);
        return;
    }
    if (const addr_item_t *it = by_word(kAddrItems, c.a(1))) {
        cfg_set(r, it->bit);
        copy_text(r.*(it->field), t);
        return;
    }
    r.run_flags &= ~CFG_RF_TARGET;
    cfg_fail(EX_INVARG, "%s: requires '%s/%s/%s/%s/%s/%s/%s' as argument\n", c.prog, "SM", "GW4", "LA", "GA", "GW6",
             "NS", "GA2");
}

// An address that is too long is reported and skipped; the others still go to the slot of their
// argument position.
void p_aipaddr(pctx_t &c) {
    ppcfgreq_t &r = c.r;
    constexpr int kMax = (int)(sizeof r.aip_addr_list / sizeof r.aip_addr_list[0]);
    if (c.n() > kMax) {
        cfg_fail(EX_INVARG,
                 "%s: requires 'Num-of-Alternate-IPADDR <= %d' for registering alternate ipaddr(s) with -p%s.\n",
                 c.prog, kMax, "aipaddr");
        return;
    }
    for (int i = 0; i < c.n(); i++) {
        if (!addr_fits(c, c.a(i))) continue;
        c.accept();
        copy_text(r.aip_addr_list[i], c.a(i));
    }
    r.aip_addr_count = c.n();
}

// Only the first letter of the first argument counts, so 'enable' and 'e' mean the same. Without a
// second argument the option is ip6.
void p_tcpo(pctx_t &c) {
    ppcfgreq_t &r = c.r;
    const char how = c.a(0)[0];
    if (how != 'e' && how != 'd') {
        cfg_fail(EX_INVARG, "%s: requires '%c or %c' as argument\n", c.prog, 'e', 'd');
        return;
    }
    r.run_flags |= CFG_RF_TARGET;
    const tcpo_item_t *it = by_word(kTcpoItems, c.n() >= 2 ? c.a(1) : "ip6");
    if (!it) {
        r.run_flags &= ~CFG_RF_TARGET;
        cfg_fail(EX_INVARG, "%s: requires '%s/%s/%s/%s/%s/%s' as argument\n", c.prog, "ip6", "sak", "dak", "wsc", "ins",
                 "vtm");
        return;
    }
    // The given bit says that the option was named, tcp_enable_bits that it is to be on: 'd sak'
    // sets only the given bit. Just the mask is kept there, so the masks in kTcpoItems must differ
    // from each other.
    cfg_set(r, it->bit);
    if (how == 'e') r.tcp_enable_bits |= it->bit.mask;
}

// Sorts by value before looking at the item: 1 to 65535 goes through the table, 0 is taken for
// mivp and ivp only, and anything else is refused. Without a second argument the item is mtu.
void p_tcpv(pctx_t &c) {
    ppcfgreq_t &r = c.r;
    int v;
    const bool number = parse_num_ok(c.a(0), &v);
    const char *item = c.n() >= 2 ? c.a(1) : "mtu";
    // v has no starting value, so number must be tested before it.
    if (number && v >= 1 && v <= 65535) {
        r.run_flags |= CFG_RF_TARGET;
        const tcpv_item_t *it = by_word(kTcpvItems, item);
        if (!it) {
            r.run_flags &= ~CFG_RF_TARGET;
            cfg_fail(EX_INVARG, "%s: requires '%s/%s/%s/%s/%s/%s/%s/%s/%s/%s/%s' as argument\n", c.prog, "mtu", "tcp",
                     "nsp", "atm", "svid", "rvid", "mvid", "ivp", "aivp", "mivp", "divp");
            return;
        }
        // The range above is the widest of the items: 16 passes it, but for ivp 16 > 15 is refused
        // here.
        if (v > it->max) {
            cfg_fail(EX_INVARG, "%s: requires '%d <= %s <= %d' as argument\n", c.prog, it->shown, "tcpv", it->max);
            return;
        }
        r.*(it->field) = v;
        // The three VLAN items share tcp_vid, so at most one of their bits may stand. Clearing has
        // to come before the cfg_set below: 100 for svid and then 200 for mvid leave 200 with only
        // the mvid bit.
        if (it->vlan) {
            cfg_clear(r, pgi_tcpv_svid);
            cfg_clear(r, pgi_tcpv_rvid);
            cfg_clear(r, pgi_tcpv_mvid);
        }
        cfg_set(r, it->bit);
    } else if (number && v == 0) {
        r.run_flags |= CFG_RF_TARGET;
        // A zero is a real setting here, and the given bit is what tells it from a field nobody
        // set.
        if (is(item, "mivp")) {
            r.tcp_mivp = 0;
            cfg_set(r, pgi_tcpv_mivp);
        } else if (is(item, "ivp")) {
            r.tcp_ivp = 0;
            cfg_set(r, pgi_tcpv_ivp);
        } else {
            cfg_fail(EX_INVARG, "%s: requires '0 <= %s <= %d' as argument\n", c.prog, "tcpv", 65536);
        }
    } else {
        cfg_fail(EX_INVARG, "%s: requires '0 < %s < %d' as argument\n", c.prog, "tcpv", 65536);
    }
}

}  // namespace cfgp
