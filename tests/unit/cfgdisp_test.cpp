// arrcfg's dispatcher and handler frame: every (action, object, variant) row
// and the handler it names, the port probes and gates of the conditional
// rows against a scripted manager, and the frame's utilities and words.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "config/dispatch/cfgdisp.h"
#include "config/base/cfghdl.h"
#include "config/handlers/cfghandlers.h"
#include "fakeframe.h"
#include "platform/byteorder.h"
#include "platform/ipv6.h"
#include "requests/portreq.h"

namespace {

// The action and object words of the command codes.
const std::map<std::string, int> kAct = {{"reg", 1},   {"del", 2},    {"qry", 3},   {"set", 4},
                                         {"ext", 5},   {"lock", 8},   {"unlock", 9}, {"write", 10},
                                         {"conn", 11}, {"disc", 12},  {"mon", 13},  {"reloc", 14},
                                         {"map", 15},  {"unmap", 16}};
// Numbers 4, 27 and 37 have no word here; the sweep in EveryRowNamesItsHandler still visits them
// and expects -26 for them.
const std::map<std::string, int> kObj = {
    {"port", 1},     {"lun", 2},      {"jnl", 3},      {"pool", 5},   {"hgrp", 6},   {"ldev", 7},
    {"wwn", 8},      {"poola", 9},    {"copygrp", 10}, {"ldevgrp", 11}, {"rsgrp", 12}, {"rgrp", 13},
    {"egrp", 14},    {"path", 15},    {"rcu", 16},     {"ssid", 17},  {"pools", 18}, {"ssb", 19},
    {"clpr", 20},    {"snap", 21},    {"ppc", 22},     {"stat", 23},  {"etar", 24},  {"rtar", 25},
    {"wb2pz", 26},   {"lcpop", 28},   {"rcpop", 29},   {"sysop", 30}, {"qrm", 31},   {"drive", 32},
    {"db", 33},      {"sys", 34},     {"conf", 35},    {"server", 36}, {"apn", 38},  {"qos_grp", 39},
    {"user_system_opt", 40}, {"nvm_subsystem", 41}, {"nvm_subsystem_port", 42}, {"host_nqn", 43},
    {"namespace_path", 44}, {"namespace", 45}};

// Packs a command code: the low four bits hold the variant, the next eight the object, and the
// action sits above. Variant 1 of qry port is 3 * 4096 + 1 * 16 + 1 = 12305. A variant must stay
// below 16 or it runs into the object number. at() throws on a word missing from the maps, so a
// mistyped row fails instead of testing some other code.
int code(const std::string &a, const std::string &o, int v = 0) { return kAct.at(a) * 4096 + kObj.at(o) * 16 + v; }

// One row: the actions with their variants on an object, and the handler
// the default request (a Fibre target port, no login, the IPv6 functions
// there, no -p views) reaches.
struct Row {
    const char *obj;
    // Each action carries its own list of variants; the sweep expands them into one expected code
    // per variant, all with this row's handler.
    std::vector<std::pair<const char *, std::vector<int>>> acts;
    const char *handler;
};

// An object may take several rows, since its variants can go to different handlers, and ldev ext
// even goes to the lun handler. No code may be listed twice: the rows are loaded into a map, where
// a later row would silently replace an earlier one.
const std::vector<Row> kRows = {
    {"port", {{"qry", {0, 3}}}, "cfg_qry_port"},
    {"port", {{"qry", {1}}}, "cfg_qry_port_login"},
    {"port", {{"qry", {2}}}, "cfg_qry_port_pkey_opt"},
    {"port", {{"qry", {4}}}, "cfg_qry_port_pkey_login_host_nqn"},
    {"port", {{"set", {0, 2, 3, 6, 7, 8}}}, "cfg_set_port"},
    {"port", {{"set", {1}}}, "cfg_set_port_attr"},
    {"port", {{"set", {4, 5, 9}}}, "cfg_set_port_opt"},
    {"port", {{"set", {10}}}, "cfg_set_port_delete_login_host_nqn"},
    {"lun", {{"reg", {0}}, {"del", {0}}, {"set", {0, 1, 2, 3, 4}}}, "cfg_reg_del_set_lun"},
    {"ldev", {{"ext", {0}}}, "cfg_reg_del_set_lun"},
    {"lun", {{"qry", {0, 1}}}, "cfg_qry_lun"},
    {"jnl", {{"reg", {0}}, {"del", {0, 1}}, {"set", {0}}}, "cfg_reg_del_set_jnl"},
    {"jnl", {{"qry", {1}}}, "cfg_qry_jnl_pkey_opt"},
    {"pool", {{"reg", {0, 1}}, {"del", {0, 1}}, {"set", {0}}, {"mon", {0}}, {"reloc", {0}}},
     "cfg_reg_del_set_mon_reloc_pool"},
    {"poola", {{"reg", {0}}}, "cfg_reg_del_set_mon_reloc_pool"},
    {"pools", {{"reg", {0}}}, "cfg_reg_del_set_mon_reloc_pool"},
    {"pool", {{"qry", {1}}}, "cfg_qry_pool_pkey_opt"},
    {"pool", {{"qry", {2}}}, "cfg_qry_pool_pkey_port"},
    {"poola", {{"qry", {2}}}, "cfg_qry_pool_pkey_port"},
    {"pools", {{"qry", {2}}}, "cfg_qry_pool_pkey_port"},
    {"pool", {{"qry", {3, 6}}}, "cfg_qry_pool_pkey_hgrp_saving2"},
    {"poola", {{"qry", {3}}}, "cfg_qry_pool_pkey_hgrp_saving2"},
    {"pools", {{"qry", {3}}}, "cfg_qry_pool_pkey_hgrp_saving2"},
    {"pool", {{"qry", {4}}}, "cfg_qry_pool_pkey_pwsv"},
    {"pool", {{"qry", {5}}}, "cfg_qry_pool_pkey_basic_basic2"},
    {"pool", {{"qry", {7}}}, "cfg_qry_pool_pkey_efficiency"},
    {"pool", {{"qry", {8}}}, "cfg_qry_pool_pkey_resource"},
    {"pool", {{"qry", {9}}}, "cfg_qry_pool_pkey_total_saving"},
    {"pool", {{"qry", {10}}}, "cfg_qry_pool_pkey_software_saving"},
    {"hgrp", {{"reg", {0}}, {"del", {0}}}, "cfg_reg_del_hgrp"},
    {"hgrp", {{"qry", {0, 1, 4, 6}}}, "cfg_qry_hgrp"},
    {"hgrp", {{"qry", {2, 3, 5}}}, "cfg_qry_hgrp_all"},
    {"ldev", {{"reg", {0, 1, 2}}, {"del", {0, 1, 2, 3}}, {"set", {0}}, {"write", {0}}}, "cfg_reg_del_set_write_ldev"},
    {"ldev", {{"qry", {0}}}, "cfg_qry_ldev"},
    {"wwn", {{"reg", {0, 1, 2}}, {"del", {0, 1, 2}}, {"set", {0, 1, 2, 3, 4, 5}}}, "cfg_reg_del_set_wwn"},
    {"wwn", {{"qry", {0, 1, 2}}}, "cfg_qry_wwn"},
    {"wwn", {{"conn", {0}}}, "cfg_conn_wwn"},
    {"poola", {{"qry", {1}}}, "cfg_qry_poola_pkey_opt"},
    {"copygrp", {{"reg", {0}}, {"del", {0}}}, "cfg_reg_del_copygrp"},
    {"copygrp", {{"qry", {0}}}, "cfg_qry_copygrp"},
    {"ldevgrp", {{"reg", {0}}, {"del", {0}}}, "cfg_reg_del_ldevgrp"},
    {"ldevgrp", {{"qry", {0}}}, "cfg_qry_ldevgrp"},
    {"rsgrp", {{"reg", {0}}, {"del", {0}}, {"set", {0}}, {"map", {0}}, {"unmap", {0}}},
     "cfg_reg_del_set_map_unmap_rsgrp"},
    {"rsgrp", {{"qry", {0}}}, "cfg_qry_rsgrp"},
    {"rsgrp", {{"qry", {1}}}, "cfg_qry_rsgrp_pkey_opt"},
    {"rsgrp", {{"lock", {0, 1}}, {"unlock", {0, 1}}}, "cfg_lock_unlock_rsgrp"},
    {"rgrp", {{"set", {0}}}, "cfg_reg_del_set_rgrp"},
    {"rgrp", {{"qry", {0}}}, "cfg_qry_rgrp_egrp"},
    {"egrp", {{"qry", {0}}}, "cfg_qry_rgrp_egrp"},
    {"rgrp", {{"qry", {1}}}, "cfg_qry_rgrp_pkey_opt"},
    {"egrp", {{"reg", {0}}, {"del", {0}}, {"set", {0}}, {"conn", {0}}, {"disc", {0}}},
     "cfg_reg_del_set_conn_disc_egrp"},
    {"path", {{"reg", {0}}, {"del", {0}}, {"set", {0}}, {"conn", {0}}, {"disc", {0}}},
     "cfg_reg_del_set_conn_disc_path"},
    {"path", {{"reg", {1}}, {"del", {1}}}, "cfg_reg_del_path_rcu"},
    {"path", {{"qry", {0}}}, "cfg_qry_path"},
    {"rcu", {{"reg", {0}}, {"del", {0}}, {"set", {0}}}, "cfg_reg_del_set_rcu"},
    {"rcu", {{"qry", {0}}}, "cfg_qry_rcu"},
    {"ssid", {{"reg", {0}}, {"del", {0}}}, "cfg_reg_del_ssid"},
    {"ssid", {{"qry", {0}}}, "cfg_qry_ssid"},
    {"ssb", {{"qry", {0}}}, "cfg_qry_ssb"},
    {"ssb", {{"qry", {1}}}, "cfg_qry_ssb_by_request_id"},
    {"ssb", {{"set", {0}}}, "cfg_set_ssb"},
    {"clpr", {{"reg", {0}}, {"del", {0}}, {"set", {0}}}, "cfg_reg_del_set_clpr"},
    {"clpr", {{"qry", {0}}}, "cfg_qry_clpr"},
    {"clpr", {{"qry", {3}}}, "cfg_qry_clpr_pkey_dcr"},
    {"snap", {{"reg", {0}}}, "cfg_reg_snap"},
    {"snap", {{"del", {0}}}, "cfg_del_snap"},
    {"snap", {{"del", {1}}}, "cfg_del_snap_pkey_opt"},
    {"snap", {{"qry", {0, 1}}}, "cfg_qry_snap"},
    {"snap", {{"reloc", {0}}}, "cfg_reloc_snap"},
    {"snap", {{"map", {0}}}, "cfg_map_snap"},
    {"snap", {{"unmap", {0}}}, "cfg_unmap_snap"},
    {"ppc", {{"reg", {0}}, {"del", {0}}, {"set", {0}}}, "cfg_reg_del_set_ppc"},
    {"ppc", {{"del", {1, 2}}, {"set", {1, 2}}}, "cfg_del_set_ppc_pkey_ldev"},
    {"ppc", {{"qry", {0}}}, "cfg_qry_ppc"},
    {"ppc", {{"qry", {1}}}, "cfg_qry_ppc_by_wwn_name"},
    {"ppc", {{"qry", {2, 3, 4, 5}}}, "cfg_qry_ppc_pkey_ldev"},
    {"ppc", {{"mon", {0}}}, "cfg_mon_ppc"},
    {"ppc", {{"mon", {1, 2}}}, "cfg_mon_ppc_pkey_ldev"},
    {"stat", {{"qry", {0, 1, 2, 3, 4}}}, "cfg_qry_stat"},
    {"etar", {{"reg", {0}}, {"del", {0}}, {"set", {0, 1}}}, "cfg_reg_del_set_etar"},
    {"etar", {{"qry", {0}}}, "cfg_qry_etar_ifc"},
    {"etar", {{"qry", {1}}}, "cfg_qry_etar"},
    {"etar", {{"conn", {0}}}, "cfg_conn_etar_by_ipaddr"},
    {"etar", {{"conn", {1}}}, "cfg_conn_etar"},
    {"etar", {{"conn", {2}}}, "cfg_conn_etar_by_iqn"},
    {"rtar", {{"reg", {0}}, {"del", {0}}}, "cfg_reg_del_rtar"},
    {"rtar", {{"qry", {0}}}, "cfg_qry_rtar"},
    {"wb2pz", {{"qry", {0}}, {"conn", {0}}}, "cfg_qry_conn_wb2pz"},
    {"wb2pz", {{"reloc", {0}}}, "cfg_reloc_wb2pz"},
    {"lcpop", {{"qry", {0}}}, "cfg_qry_lcpop"},
    {"lcpop", {{"set", {0}}}, "cfg_set_lcpop"},
    {"rcpop", {{"qry", {0}}}, "cfg_qry_rcpop"},
    {"rcpop", {{"qry", {1}}}, "cfg_qry_rcpop_by_dtype"},
    {"rcpop", {{"qry", {2}}}, "cfg_qry_rcpop_pkey_cu"},
    {"rcpop", {{"set", {0}}}, "cfg_set_rcpop"},
    {"sysop", {{"qry", {0}}}, "cfg_qry_sysop"},
    {"sysop", {{"qry", {1}}}, "cfg_qry_sysop_pkey_destage"},
    {"sysop", {{"qry", {2}}}, "cfg_qry_sysop_pkey_mode"},
    {"sysop", {{"set", {0}}}, "cfg_set_sysop"},
    {"qrm", {{"reg", {0}}, {"del", {0}}, {"set", {0}}}, "cfg_reg_del_set_qrm"},
    {"qrm", {{"qry", {0}}}, "cfg_qry_qrm"},
    {"qrm", {{"reloc", {0}}}, "cfg_reloc_qrm"},
    {"drive", {{"qry", {0}}}, "cfg_qry_drive"},
    {"db", {{"qry", {0, 1}}}, "cfg_qry_db"},
    {"db", {{"set", {0}}, {"conn", {0}}}, "cfg_set_conn_db"},
    {"sys", {{"qry", {0}}}, "cfg_qry_sys"},
    {"sys", {{"qry", {1}}}, "cfg_qry_sys_pkey_efficiency"},
    {"sys", {{"qry", {2}}}, "cfg_qry_sys_pkey_information"},
    {"sys", {{"qry", {3}}}, "cfg_qry_sys_pkey_dcr"},
    {"sys", {{"qry", {4}}}, "cfg_qry_sys_pkey_dedupe_compression"},
    {"sys", {{"set", {0}}, {"write", {0}}}, "cfg_set_write_sys"},
    {"conf", {{"set", {0}}}, "cfg_set_conf"},
    {"server", {{"reg", {0}}, {"del", {0}}, {"set", {0}}, {"conn", {0}}}, "cfg_reg_del_set_conn_server"},
    {"server", {{"qry", {0}}}, "cfg_qry_server"},
    {"apn", {{"qry", {0}}}, "cfg_qry_apn"},
    {"qos_grp", {{"reg", {0}}, {"del", {0}}, {"set", {0}}}, "cfg_reg_del_set_qos_grp"},
    {"qos_grp", {{"qry", {0}}}, "cfg_qry_qos_grp"},
    {"user_system_opt", {{"qry", {0}}}, "cfg_qry_user_system_opt"},
    {"user_system_opt", {{"set", {0}}}, "cfg_set_user_system_opt"},
    {"nvm_subsystem", {{"reg", {0}}, {"del", {0}}, {"set", {0}}}, "cfg_reg_del_set_nvm_subsystem"},
    {"nvm_subsystem_port", {{"reg", {0}}, {"del", {0}}}, "cfg_reg_del_nvm_subsystem_port"},
    {"host_nqn", {{"reg", {0}}, {"del", {0}}, {"set", {0}}}, "cfg_reg_del_set_host_nqn"},
    {"namespace_path", {{"reg", {0}}, {"del", {0}}}, "cfg_reg_del_namespace_path"},
    {"namespace", {{"reg", {0}}, {"del", {0}}, {"set", {0}}}, "cfg_reg_del_set_namespace"},
};

// A scripted manager whose GET_LUN_PORT pages show the probed port with a
// type and attribute (no answer at all when fail).
struct Ports {
    // With these values lun and wwn queries land on their plain views. PortAttributeRows sets attr
    // to 4, 0x10 or 0x90 to reach the external-LUN ones.
    int type = PORT_TYPE_FIBRE, attr = 1;
    bool fail = false;
};
// Read by the scripted answer at the moment a command is sent, so a test can change a field
// between two picks and the next probe sees it.
Ports g_ports;

// Fixture around one request record, r. SetUp scripts the port answer and switches on all three
// IPv6 flags, so a test starts with a Fibre port and open IPv6 gates, but with no login. Whatever
// a test changes in r stays for its later picks, so the order of steps inside a test matters.
struct Disp : ::testing::Test {
    fakeframe::Scope scope;
    ppcfgreq_t r{};
    void SetUp() override {
        g_ports = Ports{};
        r.vserial = -1;
        // The scripted answer fills in the entry for port 33, so this must be the same number for
        // a probe of r.port to find g_ports.
        r.port = 33;
        // Gives the same page to whatever command is sent, without looking at which one it is. The
        // failure comes back before the buffer is touched, so a failed probe has no entry to read.
        fakeframe::fake().answer = [](size_t, pprc_cmd_t *c) {
            if (g_ports.fail) return -35;
            uint8_t *b = wire_bytes(c->blk.b);
            b[0] = 9;   // pages
            // Entries are 16 bytes apart, and a port's slot within its page is its number modulo
            // the page size.
            auto *e = (lun_port_ent_t *)((uint8_t *)lun_port_page_entries(b) + 16 * (33 % PORTS_PER_PAGE));
            e->type = (uint8_t)g_ports.type;
            e->attr = (uint8_t)g_ports.attr;
            return 0;
        };
        ipv6_set_linked(true, true, true);
    }
    void TearDown() override { ipv6_reset(); }
    // Picks a handler for a code without running it. The action is kept in a field of its own as
    // well as in the code, so both are set together: 12305 / 4096 gives 3, the qry action. A port
    // probe may still be sent while picking.
    cfg_pick_t pick(int c) {
        r.cmd_code = cfg_code_t(c);
        r.action = c / 4096;
        return cfg_dispatch_pick("arrcfg", &r);
    }
    // Folds both outcomes of a pick into one string, the handler's name or "rc=" with the return
    // code, so that a table can state a refusal in the same column as a handler.
    std::string name(int c) {
        cfg_pick_t p = pick(c);
        return p.fn ? p.name : "rc=" + std::to_string(p.rc);
    }
    // Attaches a login to r with only capability bytes 0 and 2 filled in. The record is cleared
    // first, so nothing from an earlier login remains. Until this is called r.usr_authp is null,
    // which the gates treat as having no capability at all. The value 0x02 in byte 2 is enough by
    // itself for the nvm_subsystem and namespace queries.
    void login(uint8_t cap0, uint8_t cap2) {
        usr_auth_t *t = usr_auth_table(1);
        memset(t, 0, sizeof *t);
        t[0].serial = 64016;
        t[0].login_data[0] = cap0;
        t[0].login_data[2] = cap2;
        r.usr_authp = t;
    }
};

// Sweeps 18 actions, 48 objects and 16 variants, 13824 codes in all, which reaches past the
// highest action word (16) and object word (45). Each code must give its handler or one exact
// refusal, so a row too many in the dispatcher fails here just as a missing or misdirected one
// does.
TEST_F(Disp, EveryRowNamesItsHandler) {
    std::map<int, std::string> want;
    for (const Row &row : kRows)
        for (auto &[a, vs] : row.acts)
            for (int v : vs) want[code(a, row.obj, v)] = row.handler;
    // The rows of the gated objects, with what opens their gates.
    login(0x80, 0x02);
    // These are kept out of kRows because that table describes a request without a login. The
    // first element names the tuple type and the braced ones after it take that type.
    for (auto [a, o, h] : {std::tuple{"reg", "rgrp", "cfg_reg_del_set_rgrp"}, {"del", "rgrp", "cfg_reg_del_set_rgrp"},
                           {"set", "drive", "cfg_set_drive"}, {"qry", "nvm_subsystem", "cfg_qry_nvm_subsystem"},
                           {"qry", "nvm_subsystem_port", "cfg_qry_nvm_subsystem_port"},
                           {"qry", "host_nqn", "cfg_qry_host_nqn"}, {"qry", "namespace_path", "cfg_qry_namespace_path"},
                           {"qry", "namespace", "cfg_qry_namespace"}})
        want[code(a, o)] = h;
    int handlers = 0;
    for (int a = 0; a <= 17; a++)
        for (int o = 0; o <= 47; o++)
            for (int v = 0; v < 16; v++) {
                // The same packing as code(), written out because the sweep also covers numbers
                // that have no word.
                const int c = a * 4096 + o * 16 + v;
                auto it = want.find(c);
                const std::string got = name(c);
                if (it != want.end()) {
                    EXPECT_EQ(got, it->second) << "code " << c;
                    handlers++;
                } else if (c == code("qry", "jnl") || c == code("qry", "pool")) {
                    // These two are known codes with nothing to run: no handler is named, yet the
                    // return code is 0 and not the -26 of an unknown code.
                    EXPECT_EQ(got, "rc=0") << "code " << c;
                } else if (c == code("mon", "rsgrp")) {
                    // No monitor type is given in r, so there is no monitor handler to choose.
                    // ViewsAndWordsOfTheRules sets one and gets the handlers.
                    EXPECT_EQ(got, "rc=-2");
                } else if (c == code("set", "snap")) {
                    // r.cpop is still 0, which names no snapshot operation; values 1 to 8 do.
                    EXPECT_EQ(got, "rc=-8");
                } else {
                    EXPECT_EQ(got, "rc=-26") << "code " << c;
                }
            }
    // Shows that the sweep met each expected code. A row whose action or object lay outside the
    // loops would otherwise go untested without any sign.
    EXPECT_EQ(handlers, (int)want.size());
}

TEST_F(Disp, NothingSentForTheEmptyQueriesAndTheUnknownCodes) {
    // Goes through cfg_dispatch itself, not just the pick. The codes are the two empty queries, an
    // unused port variant, qry on the wordless object 27 (12720), and 0. The comma expression
    // stores the code in r before the address is passed on.
    for (int c : {code("qry", "jnl"), code("qry", "pool"), code("qry", "port", 5), 27 * 16 + 3 * 4096, 0})
        EXPECT_EQ(cfg_dispatch("arrcfg", (r.cmd_code = cfg_code_t(c), &r)), c == code("qry", "jnl") || c == code("qry", "pool") ? 0 : -26);
    // Holds for port variant 5 too: an unknown variant is refused before its port is probed.
    EXPECT_TRUE(fakeframe::fake().sent.empty());
}

// Dispatch rewrites the code in the caller's own record: 3 * 4096 + 13 * 16 + 1 = 12497 goes in
// and 12496 is there afterwards. Anyone who reuses the record after a dispatch must expect this.
// The return value is not compared, as the scripted answer is a port page whatever the handler
// asked for.
TEST_F(Disp, QryRgrpVariantOneReachesItsHandlerAsVariantZero) {
    r.cmd_code = cfg_code_t(code("qry", "rgrp", 1));
    r.action = 3;
    cfg_dispatch("arrcfg", &r);   // the option view: the options of every group read first
    EXPECT_EQ(r.cmd_code, code("qry", "rgrp"));
    // A command was sent, so the handler was really entered and not merely picked.
    EXPECT_FALSE(fakeframe::fake().sent.empty());
}

TEST_F(Disp, CapabilityGates) {
    // Without a login every capability is missing.
    EXPECT_EQ(name(code("reg", "rgrp")), "rc=-46");
    EXPECT_EQ(name(code("del", "rgrp")), "rc=-46");
    // A gate belongs to an action on an object, not to the object alone: set rgrp needs no login
    // where reg and del do, and reg nvm_subsystem passes where its query is refused.
    EXPECT_EQ(name(code("set", "rgrp")), "cfg_reg_del_set_rgrp");
    EXPECT_EQ(name(code("set", "drive")), "rc=-46");
    EXPECT_EQ(name(code("qry", "nvm_subsystem")), "rc=-46");
    EXPECT_EQ(name(code("qry", "namespace")), "rc=-46");
    EXPECT_EQ(name(code("reg", "nvm_subsystem")), "cfg_reg_del_set_nvm_subsystem");
    // 0x7F lacks only 0x80 and 0xFD lacks only 0x02. A gate that merely looked for a nonzero byte
    // would let these through.
    login(0x7F, 0xFD);   // every bit but the ones asked
    EXPECT_EQ(name(code("reg", "rgrp")), "rc=-46");
    EXPECT_EQ(name(code("qry", "host_nqn")), "rc=-46");
    // The gates decide from the login alone, so a refused request has cost no command.
    EXPECT_TRUE(fakeframe::fake().sent.empty());
}

TEST_F(Disp, Ipv6Gates) {
    // Leaves only the first flag on, which shows that it does not open these gates by itself.
    ipv6_set_linked(true, false, false);
    for (int c : {code("reg", "etar"), code("qry", "etar"), code("qry", "etar", 1), code("conn", "etar", 2),
                  code("reg", "rtar"), code("qry", "rtar"), code("conn", "wwn")})
        EXPECT_EQ(name(c), "rc=-46") << c;
    // Must come before the set port checks below: those depend on the type of the port, and
    // finding it sends a probe.
    EXPECT_TRUE(fakeframe::fake().sent.empty());
    // set port on a Fibre port works without them; on an iSCSI port it does not.
    EXPECT_EQ(name(code("set", "port")), "cfg_set_port");
    // The same code as just before now fails, so this gate is decided by the probed type and not
    // by the command code.
    g_ports.type = PORT_TYPE_ISCSI;
    EXPECT_EQ(name(code("set", "port")), "rc=-46");
    EXPECT_EQ(name(code("qry", "port", 2)), "rc=-46");
}

// Runs four queries against each port type. iSCSI changes the view of all four; type 7, which
// port_type_name calls FCoE, changes only the port option view.
TEST_F(Disp, PortTypeRows) {
    struct {
        int type;
        // Sets the pgi_tcpv_ivp bit of iscsi_set. Among these views it matters only for variant 2
        // of qry port on an iSCSI port.
        bool ivp;
        const char *login, *opt, *hgrp, *wwn2;
    } cases[] = {
        {PORT_TYPE_ISCSI, false, "cfg_qry_port_login_iscsi", "cfg_qry_port_pkey_opt_iscsi", "cfg_qry_hgrp_iscsi",
         "cfg_qry_wwn_pkey_opt_iscsi"},
        {PORT_TYPE_ISCSI, true, "cfg_qry_port_login_iscsi", "cfg_qry_port_pkey_opt_iscsi_vp", "cfg_qry_hgrp_iscsi",
         "cfg_qry_wwn_pkey_opt_iscsi"},
        {PORT_TYPE_FIBRE, false, "cfg_qry_port_login", "cfg_qry_port_pkey_opt", "cfg_qry_hgrp", "cfg_qry_wwn"},
        {7, false, "cfg_qry_port_login", "cfg_qry_port_pkey_opt_fcoe", "cfg_qry_hgrp", "cfg_qry_wwn"},
    };
    for (auto &k : cases) {
        g_ports.type = k.type;
        // Assigns the whole word, so that the bit from one case does not carry over into the next.
        r.iscsi_set = k.ivp ? pgi_tcpv_ivp.mask : 0;
        EXPECT_EQ(name(code("qry", "port", 1)), k.login);
        EXPECT_EQ(name(code("qry", "port", 2)), k.opt);
        EXPECT_EQ(name(code("qry", "hgrp", 1)), k.hgrp);
        EXPECT_EQ(name(code("qry", "wwn", 2)), k.wwn2);
    }
    // A failed probe is no iSCSI port.
    g_ports.fail = true;
    EXPECT_EQ(name(code("qry", "hgrp")), "cfg_qry_hgrp");
}

// In these rows attributes 4 and 0x10 lead qry lun to the external-LUN view. Bit 0x80 holds it
// back unless -pwwn is given: 0x90 gives cfg_qry_lun without it and cfg_qry_lun_elun with it. For
// qry wwn, 4 is enough on a Fibre port, while 0x10 and 0x90 also need the attribute option. On
// iSCSI 4 needs that option too, or the iSCSI view is taken.
TEST_F(Disp, PortAttributeRows) {
    struct {
        int type, attr;
        // Which options the request carries: wwn sets the -pwwn bit, and elun sets the attribute
        // bit together with port_attr_sel 4.
        bool wwn, elun;
        const char *lun, *wwn_view;
    } cases[] = {
        {PORT_TYPE_FIBRE, 4, false, false, "cfg_qry_lun_elun", "cfg_qry_wwn_elun"},
        {PORT_TYPE_FIBRE, 0x10, false, false, "cfg_qry_lun_elun", "cfg_qry_wwn"},
        {PORT_TYPE_FIBRE, 0x10, false, true, "cfg_qry_lun_elun", "cfg_qry_wwn_elun"},
        {PORT_TYPE_FIBRE, 0x90, false, true, "cfg_qry_lun", "cfg_qry_wwn_elun"},
        {PORT_TYPE_FIBRE, 0x90, true, false, "cfg_qry_lun_elun", "cfg_qry_wwn"},
        {PORT_TYPE_FIBRE, 1, true, true, "cfg_qry_lun", "cfg_qry_wwn"},
        {PORT_TYPE_ISCSI, 4, false, false, "cfg_qry_lun_elun", "cfg_qry_wwn_iscsi"},
        {PORT_TYPE_ISCSI, 4, false, true, "cfg_qry_lun_elun", "cfg_qry_wwn_elun"},
        {PORT_TYPE_ISCSI, 0x10, false, true, "cfg_qry_lun_elun", "cfg_qry_wwn_elun"},
    };
    for (auto &k : cases) {
        g_ports.type = k.type;
        g_ports.attr = k.attr;
        r.param_set[0] = (k.wwn ? pg1_wwn.mask : 0) | (k.elun ? pg1_attr.mask : 0);
        r.port_attr_sel = k.elun ? 4 : 0;
        // Not cleared again for later rows; the pg1_wwn bit, rewritten on each round, is what
        // tells the dispatcher that a WWN was given.
        if (k.wwn) r.wwn[0] = 0x21;
        EXPECT_EQ(name(code("qry", "lun")), k.lun) << k.attr;
        EXPECT_EQ(name(code("qry", "wwn")), k.wwn_view) << k.attr << " " << k.elun;
    }
    // A failed attribute probe has every bit set: the external-LUN view only with -pwwn.
    g_ports.fail = true;
    // A failed probe yields -1, which contains 0x80 as well as 4 and 0x10, so the two results
    // split on -pwwn just as the 0x90 rows do.
    r.param_set[0] = 0;
    EXPECT_EQ(name(code("qry", "lun")), "cfg_qry_lun");
    r.param_set[0] = pg1_wwn.mask;
    EXPECT_EQ(name(code("qry", "lun")), "cfg_qry_lun_elun");
}

// Checks that the probes can borrow the caller's record without leaving a trace. It starts with
// options and a WWN that do not belong to a port query, and with CFG_RF_NOEXE set, under which the
// probes must still send their commands.
TEST_F(Disp, TheAttributeProbeAsksAsAPortQuery) {
    r.run_flags = CFG_RF_NOEXE;
    r.param_set[0] = pg1_wwn.mask | pg1_name.mask;
    r.wwn[0] = 1;
    EXPECT_EQ(get_port_attr(&r, 20033), 1);
    EXPECT_EQ(get_port_type(&r, 33), PORT_TYPE_FIBRE);
    // The total for both probes together.
    ASSERT_EQ(fakeframe::fake().sent.size(), 4u);
    EXPECT_EQ(r.param_set[0], pg1_wwn.mask | pg1_name.mask);   // the caller's record as it was
    // The attribute probe was asked about 20033, and that number must not stay behind in the
    // record.
    EXPECT_EQ(r.port, 33);
    g_ports.fail = true;
    // Both probes turn a failure into -1; the -35 of the command itself does not come through. As
    // a type, -1 matches no port type, and as an attribute it has all bits set.
    EXPECT_EQ(get_port_type(&r, 33), -1);
    EXPECT_EQ(get_port_attr(&r, 33), -1);
}

TEST_F(Disp, IscsiPortWithoutDerivedWwn) {
    g_ports.type = PORT_TYPE_ISCSI;
    // The request claims a WWN, but r.wwn is still all zero, which is how the dispatcher sees that
    // none was derived from an address and an iSCSI name.
    r.param_set[0] = pg1_port.mask | pg1_wwn.mask;
    testing::internal::CaptureStderr();
    EXPECT_EQ(name(code("qry", "wwn")), "rc=-2");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "arrcfg: requires '-pipaddr <ipaddr>' and '-piqn <iqn>' for iSCSI port.\n");
    // Only the last byte is set, so the test for an empty WWN has to look beyond the first byte.
    r.wwn[7] = 1;
    EXPECT_EQ(name(code("qry", "wwn")), "cfg_qry_wwn_iscsi");
    g_ports.type = PORT_TYPE_FIBRE;
    // On a Fibre port the same all-zero WWN is no reason to refuse.
    r.wwn[7] = 0;
    EXPECT_EQ(name(code("qry", "wwn")), "cfg_qry_wwn");
}

// Walks through the rules that choose a handler by option, not by variant. One record serves the
// whole test and option bits persist, so each block overwrites the param_set words it relies on; a
// new block should do the same.
TEST_F(Disp, ViewsAndWordsOfTheRules) {
    // Adds the -key bit to the other options already in word 0 and replaces the key itself.
    // Callers that need the key alone must clear the word first.
    auto key = [&](int k) {
        r.param_set[0] |= pg1_key.mask;
        r.pkey = k;
    };
    // A key without a view of its own is treated differently by object: qry ldev falls back to its
    // plain handler, as with CFG_KEY_NAA, whereas qry server and qry qos_grp refuse it with -2.
    struct {
        int code, key;
        const char *want;
    } cases[] = {
        {code("qry", "ldev"), CFG_KEY_FRNTP, "cfg_qry_ldev_pkey_frnt_frntp"},
        {code("qry", "ldev"), CFG_KEY_ELUN, "cfg_qry_ldev_pkey_rgrp_elun"},
        {code("qry", "ldev"), CFG_KEY_PWSV, "cfg_qry_ldev_pkey_pwsv"},
        {code("qry", "ldev"), CFG_KEY_ACCESS_ATTRIBUTE, "cfg_qry_ldev_pkey_access_attribute"},
        {code("qry", "ldev"), CFG_KEY_SOFTWARE_SAVING, "cfg_qry_ldev_pkey_software_saving"},
        {code("qry", "ldev"), CFG_KEY_QOS, "cfg_qry_ldev_pkey_qos"},
        {code("qry", "ldev"), CFG_KEY_QOS_MONITOR, "cfg_qry_ldev_pkey_qos_monitor"},
        {code("qry", "ldev"), CFG_KEY_DCR, "cfg_qry_ldev_pkey_dcr"},
        {code("qry", "ldev"), CFG_KEY_FRONT_END_NVME, "cfg_qry_ldev_pkey_front_end_nvme"},
        {code("qry", "ldev"), CFG_KEY_NAA, "cfg_qry_ldev"},
        {code("qry", "server"), CFG_KEY_OPT, "cfg_qry_server_pkey_opt"},
        {code("qry", "server"), CFG_KEY_IF, "cfg_qry_server_pkey_if"},
        {code("qry", "server"), CFG_KEY_LDEV, "rc=-2"},
        {code("qry", "qos_grp"), CFG_KEY_MONITOR, "cfg_qry_qos_grp_pkey_monitor"},
        {code("qry", "qos_grp"), CFG_KEY_RESOURCE, "cfg_qry_qos_grp_pkey_resource"},
        {code("qry", "qos_grp"), CFG_KEY_OPT, "rc=-2"},
    };
    for (auto &k : cases) {
        r.param_set[0] = 0;
        key(k.key);
        EXPECT_EQ(name(k.code), k.want) << k.key;
    }
    // -ptest words take the plain LDEV view whatever the view.
    key(CFG_KEY_QOS);
    r.test_count = 1;
    EXPECT_EQ(name(code("qry", "ldev")), "cfg_qry_ldev");
    r.test_count = 0;
    r.param_set[0] = 0;
    // The group id bit stays set for the next check as well, where it combines with the monitor
    // key to give the by-id form of that view.
    r.param_set[5] = pg6_qos_grp_id.mask;
    EXPECT_EQ(name(code("qry", "qos_grp")), "cfg_qry_qos_grp_by_id");
    key(CFG_KEY_MONITOR);
    EXPECT_EQ(name(code("qry", "qos_grp")), "cfg_qry_qos_grp_pkey_monitor_by_id");
    // nvm and namespace views behind the NVMe capability.
    login(0, 0x02);
    r.param_set[0] = 0;
    // Here an unsuitable key gives -8, not the -2 of server and qos_grp.
    for (auto [k, want] : {std::pair{CFG_KEY_PORT, "cfg_qry_nvm_subsystem_pkey_port"},
                          {CFG_KEY_OPT, "cfg_qry_nvm_subsystem_pkey_opt"},
                          {CFG_KEY_DETAIL, "cfg_qry_nvm_subsystem_pkey_detail"},
                          {CFG_KEY_NAMESPACE, "cfg_qry_nvm_subsystem_pkey_namespace"},
                          {CFG_KEY_UNDEFINED, "cfg_qry_nvm_subsystem_pkey_undefined"}, {CFG_KEY_LDEV, "rc=-8"}}) {
        key(k);
        EXPECT_EQ(name(code("qry", "nvm_subsystem")), want);
    }
    // The option key has no separate namespace view; it leads to the same handler as a query
    // without any key.
    key(CFG_KEY_OPT);
    EXPECT_EQ(name(code("qry", "namespace")), "cfg_qry_namespace");
    key(CFG_KEY_NVM_RESERVATION);
    EXPECT_EQ(name(code("qry", "namespace")), "cfg_qry_namespace_pkey_nvm_reservation");
    key(CFG_KEY_PORT);
    EXPECT_EQ(name(code("qry", "namespace")), "rc=-8");
    // poola .1 by -ppid and -pcap; rcu by -prcu/-pcuf; qrm by -pjid.
    r.param_set[0] = pg1_pid.mask;
    EXPECT_EQ(name(code("qry", "poola", 1)), "cfg_qry_poola_pkey_opt_by_pid");
    r.param_set[4] = pg5_cap.mask;
    EXPECT_EQ(name(code("qry", "poola", 1)), "cfg_qry_poola_pkey_opt_cap_by_pid");
    r.param_set[0] = 0;
    EXPECT_EQ(name(code("qry", "poola", 1)), "cfg_qry_poola_pkey_opt_cap");
    r.param_set[1] = pg2_cu.mask;
    EXPECT_EQ(name(code("qry", "rcu")), "cfg_qry_rcu_by_rcu_cuf");
    r.param_set[0] = pg1_jid.mask;
    EXPECT_EQ(name(code("qry", "qrm")), "cfg_qry_qrm_by_jid");
    // snapshot operations and the QoS monitor.
    const char *ops[] = {"rc=-8",
                         "cfg_set_snap_snapshot",
                         "cfg_set_snap_snapresync_snaprestore_revert",
                         "cfg_set_snap_snapresync_snaprestore_revert",
                         "cfg_set_snap_rename",
                         "cfg_set_snap_snapclone",
                         "cfg_set_snap_delete_garbage_stop_deleting_garbage",
                         "cfg_set_snap_delete_garbage_stop_deleting_garbage",
                         "cfg_set_snap_snapresync_snaprestore_revert",
                         "rc=-8"};
    // Operations 0 and 9 lie just outside the valid range and give -8. Several operations share a
    // handler: 2, 3 and 8 one of them, 6 and 7 another.
    for (int op = 0; op <= 9; op++) {
        r.cpop = op;
        EXPECT_EQ(name(code("set", "snap")), ops[op]) << op;
    }
    // Overwrites word 5 and with it the QoS group id bit. Type 1 monitors LDEVs and type 2 QoS
    // groups.
    r.param_set[5] = pg6_monitor_type.mask;
    r.monitor_type = 1;
    EXPECT_EQ(name(code("mon", "rsgrp")), "cfg_mon_rsgrp_qos_ldev");
    r.monitor_type = 2;
    EXPECT_EQ(name(code("mon", "rsgrp")), "cfg_mon_rsgrp_qos_grp");
    r.param_set[5] |= pg6_start_id.mask;
    // 65536 is the first value that no longer fits in 16 bits; with type 2 still set, the request
    // is now refused with -3.
    r.start_id = 65536;
    EXPECT_EQ(name(code("mon", "rsgrp")), "rc=-3");
}

TEST(CfgUtil, TimesFieldsAndWords) {
    char t[32];
    // The time is four bytes, most significant first, counting seconds since 1970: 00 01 51 80 is
    // 86400, exactly one day.
    const uint8_t zero[4] = {0, 0, 0, 0}, day[4] = {0, 1, 0x51, 0x80};
    cfg_iso_time(t, zero);
    // Zero means no time. The dash and 18 spaces make 19 characters, as wide as a full time, so
    // columns stay aligned.
    EXPECT_EQ(std::string(t), "-" + std::string(18, ' '));
    cfg_iso_time(t, day);
    EXPECT_STREQ(t, "1970-01-02T00:00:00");
    struct {
        const char *in;
        int width, rc;
        const char *out;
    } trims[] = {{"AB  ", 4, 2, "AB"}, {"    ", 4, 0, ""}, {"ABCD", 4, 4, "ABCD"}, {"AB  xyz", 4, 2, "AB"},
                 {"AB", 0, 0, ""}};
    // The field is cut in place and its new length returned. Only the first width characters
    // count: in "AB  xyz" with width 4, the spaces at 2 and 3 are trailing and the text after them
    // is lost. Width 0 leaves an empty string.
    for (auto &k : trims) {
        char b[16];
        strcpy(b, k.in);
        EXPECT_EQ(rtrim_field(b, k.width), k.rc) << k.in;
        EXPECT_STREQ(b, k.out);
    }
    // A negative width returns -1 and leaves the string as it was.
    char keep[] = "AB  ";
    EXPECT_EQ(rtrim_field(keep, -1), -1);
    EXPECT_STREQ(keep, "AB  ");
    // A mode without a word is shown as two upper-case hex digits, so 90 becomes 0x5A.
    EXPECT_STREQ(host_mode_name(2), "0x02");
    EXPECT_STREQ(host_mode_name(90), "0x5A");
    EXPECT_STREQ(host_mode_name(12), "WIN");
    EXPECT_STREQ(host_mode_name(76), "EWB");
    // Port type words are padded to five characters, and the dash for a type without a word is
    // padded likewise.
    EXPECT_STREQ(port_type_name(7), "FCoE ");
    EXPECT_STREQ(port_type_name(10), "-    ");
    EXPECT_STREQ(port_type_name(99), "-    ");
    EXPECT_STREQ(raid_type_name(146), "10D+2P");
    EXPECT_STREQ(raid_type_name(5), "UNKN");
    EXPECT_STREQ(raid_type_name(200), "UNKN");
    EXPECT_STREQ(model_name_long(150), "W0L9B");
    // The two model lookups differ in their fallback: the long one returns a dash and a space, the
    // short one a bare dash. Number 150 has a long name but no short one.
    EXPECT_STREQ(model_name_long(9), "- ");
    EXPECT_STREQ(model_name_short(19), "W4");
    EXPECT_STREQ(model_name_short(150), "-");
    const uint8_t v4[4] = {192, 168, 0, 5};
    // The bytes not listed start as zero, so with the last one set to 3 the text shows the run of
    // zeros shortened to "::".
    uint8_t v6[16] = {0x20, 0x01, 0x0d, 0xb8};
    v6[15] = 3;
    // The first argument selects the family, 0 for IPv4 and 1 for IPv6; with 2 the result is a
    // dash.
    EXPECT_STREQ(ip_addr_text(0, v4), "192.168.0.5");
    EXPECT_STREQ(ip_addr_text(1, v6), "2001:db8::3");
    EXPECT_STREQ(ip_addr_text(2, v4), "-");
}

}  // namespace
