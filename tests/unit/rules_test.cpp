// The command-code rules of pools, journals, quorum disks, cache partitions,
// external volumes, paths, parity groups, drives, copy options, the system,
// servers, QoS groups, drive boxes and NVMe objects: a line is parsed as
// arrcfg parses it, its rule is applied, and the outcome (result, refined
// code, capabilities, levels, context actions, guard view, message) is
// compared with the case. Rules that ask the array are run end to end in
// tests/e2e/arrcfg_objrules_test.cpp.
#include <gtest/gtest.h>

#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "optline.h"
#include "config/cmdline/cfgopt.h"
#include "config/base/cfgstate.h"
#include "config/rules/rulebase.h"
#include "display/dspopt.h"
#include "driver/ctlmain.h"

namespace {

struct outcome {
    int rc = 0;
    int32_t code = 0;
    cfg_rule_t c{};
    std::string err;
    ppcfgreq_t *r = nullptr;
};

outcome apply(const std::vector<std::string> &line) {
    ctl_verbose() = 1;
    ctl_copymode() = 0;
    optline::run_t p = optline::run("arrcfg", line, klivppcfg_start, klivppcfg_option);
    outcome o;
    EXPECT_EQ(cfg_parse_rc(), 0) << p.err;
    ppcfgreq_t &r = cfg_req();
    r.cmd_code = cfg_code(r.action, r.object);
    const cfg_rule_row_t *row = cfg_rule_of(r.cmd_code);
    EXPECT_NE(row, nullptr) << r.cmd_code;
    if (!row) return o;
    testing::internal::CaptureStderr();
    cfg_apply_rule(*row, "arrcfg", r, o.c);
    o.err = testing::internal::GetCapturedStderr();
    o.rc = o.c.rc;
    o.code = r.cmd_code;
    o.r = &r;
    return o;
}

std::vector<std::string> words(const std::string &line) {
    std::istringstream in(line);
    return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

// A line and what its rule settles: a refusal (rc and a text of its
// message), or the code it runs as with the settings named (-1 = not
// checked).
struct rule_case {
    std::string line;
    int rc;
    int32_t code;      // refused: ignored
    std::string err;   // refused: a text of the message; passed: ""
    int cap1 = -1, cap2 = -1, level = -1, micro = -1, ldev_ctx = -1, port_ctx = -1;
};

void run_cases(const std::vector<rule_case> &cases) {
    for (const rule_case &k : cases) {
        outcome o = apply(words(k.line));
        EXPECT_EQ(o.rc, k.rc) << k.line << "\n" << o.err;
        if (k.rc != 0) {
            EXPECT_NE(o.err.find(k.err), std::string::npos) << k.line << "\n" << o.err;
            continue;
        }
        EXPECT_EQ(o.err, "") << k.line;
        EXPECT_EQ(o.code, k.code) << k.line;
        if (k.cap1 >= 0) {
            EXPECT_EQ(o.c.cap1, k.cap1) << k.line;
        }
        if (k.cap2 >= 0) {
            EXPECT_EQ(o.c.cap2, k.cap2) << k.line;
        }
        if (k.level >= 0) {
            EXPECT_EQ(o.c.min_model, k.level) << k.line;
        }
        if (k.micro >= 0) {
            EXPECT_EQ(o.c.min_micro, k.micro) << k.line;
        }
        if (k.ldev_ctx >= 0 && o.r) {
            EXPECT_EQ(o.r->ldev_ctx_action, k.ldev_ctx) << k.line;
        }
        if (k.port_ctx >= 0 && o.r) {
            EXPECT_EQ(o.r->port_ctx_action, k.port_ctx) << k.line;
        }
    }
}

}   // namespace

TEST(CfgRules, Pools) {
    run_cases({
        // An ID and a name without a source rename the pool, as "arrcfg -h pool" shows.
        {"-a reg -o pool -ppid 1 -pname p1", 0, 4177, "", 65, -1, 18},
        {"-a reg -o pool -ppid 1 -pname p1 -pifc y", 0, 4177, "", 65, -1, 18},
        {"-a reg -o pool -pname p1", -2, 0, "requires '-ppid <pool ID#> and -pname <pool naming>' for renaming."},
        {"-a reg -o pools -ppid 1 -pname p1", 0, 4177, "", 65, -1, 18},
        {"-a reg -o poola -ppid 1 -pname p1", -2, 0,
         "requires '-pldev <LDEV#> or -prgrp <gno-sgno> [-prgid <rsgid>] or -pegrp <gno-sgno> [-prgid <rsgid>]' for "
         "registering."},
        {"-a reg -o pool -ppid 1 -pldev 5 -prgrp 1-1", -2, 0, "for renaming."},
        {"-a reg -o pool -ppid 1 -pldev 5 -prgid 2", -2, 0, "for renaming."},
        {"-a reg -o pool -ppid 1 -pldev 5", 0, 4176, "", 65, -1, 18, -1, 11},
        {"-a reg -o pools -ppid 1 -prgrp 1-1", 0, 4176, "", 65, -1, 18, -1, 0},
        {"-a reg -o pool -pldev 5", -2, 0,
         "requires '-ppid <pool ID#> or -pname <pool naming>' for registering/renaming."},
        {"-a reg -o pool -ppid 1 -pldev 5 -psusptipair y", -2, 0,
         "cannot designate '-psusptipair <y/n>'on '-a reg -o pool or -a reg -o pools'."},
        {"-a reg -o pool -ppid 1 -pldev 5 -pauto_add_poolvol enable -pdelete_volume y", -3, 0,
         "requires only '-ppid <pool ID#> -pauto_add_poolvol <enable/disable> [-ppassword <passwd>]' for setting."},
        {"-a del -o pool -ppid 1", 0, 8272, "", 66, -1, 18, -1, 0},
        {"-a del -o pool -ppid 1 -pldev 5", 0, 8273, "", 66, -1, 18, -1, 11},
        {"-a del -o pool -pldev 5", -2, 0, "requires '-ppid <pool ID#>' for deleting."},
        {"-a del -o pool -ppid 1 -pldev 5 -prgrp 1-1", -2, 0,
         "requires '-pldev <LDEV#> or -prgrp <gno-sgno> or -pegrp <gno-sgno>' or nothing for registering."},
        {"-a qry -o pool -pkey opt", 0, 12369, "", -1, -1, 18, 13},
        {"-a qry -o pools -pkey opt", 0, 12369, "", -1, -1, 18, 13},
        {"-a qry -o pools -pkey port", 0, 12578, "", -1, -1, 18, 0},
        {"-a qry -o pool -pkey basic2", 0, 12373, "", -1, -1, 18},
        {"-a qry -o pool -pkey efficiency -ptime_zone utc", 0, 12375, ""},
        {"-a qry -o pool -pkey resource -ppid 2", 0, 12376, ""},
        {"-a qry -o pool -pkey resource", -2, 0, "requires '-ppid <pid> -pkey <resource>' for querying."},
        {"-a qry -o pools -pkey basic", -3, 0, "arrcfg: requires '-pkey <opt>, <port>, <hgrp> ...' for querying.\n"},
        {"-a qry -o pool -pkey frnt", -3, 0,
         "arrcfg: requires '-pkey <opt>, <port>, <hgrp>, <pwsv> ...' for querying.\n"},
        {"-a qry -o pool -ptime_zone utc", -2, 0,
         "requires '-pkey <efficiency>' for querying with '-ptime_zone <timezone>."},
        {"-a qry -o poola -pkey opt", 0, 12433, "", -1, -1, 18, 13},
        {"-a qry -o poola -pkey pwsv", 0, 12436, ""},
        {"-a qry -o poola -pkey basic", -3, 0, "requires '-pkey <opt>, <port> or <hgrp> or <pwsv>' for querying."},
        {"-a mon -o pool -ppid 1 -pope start", 0, 53328, "", 107, -1, 18, 13},
        {"-a reloc -o pool -ppid 1 -pope fmt", -3, 0, "requires '-pope start' or '-pope stop' for this operation."},
        {"-a reloc -o pool -ppid 1", -2, 0, "requires '-ppid <pool ID#>' and '-pope <start/stop>' for this operation."},
    });
}

TEST(CfgRules, PoolSettings) {
    run_cases({
        {"-a set -o pool -ppid 1 -pdelete dsd_volumes", 0, 16464, "", 0, -1, 18},
        {"-a set -o pool -ppid 1 -pdelete dsd_volumes -pths 50", -3, 0,
         "requires only '-ppid <pool ID#> -pdelete dsd_volumes' for setting."},
        {"-a set -o pool -ppid 1 -psusptipair y -pths 50", -3, 0,
         "requires only '-ppid <pool ID#> -psusptipair <y/n>' for setting."},
        {"-a set -o pool -ppid 1", -2, 0,
         "requires '-ppid <pool ID#>' and '-ptier <tier#> ... or -psts <nml> or -pths <%> or -pvcapr <%> or -ppmm "
         "<mode> or -pifc <y/n> or -pdrd <drd/off> or -pope fmt or -ppwsv <spdwn/n>' for setting."},
        // Power saving.
        {"-a set -o pool -ppid 1 -ppwsv y -pspdwnmt 30", 0, 16464, "", 67},
        {"-a set -o pool -ppid 1 -ppwsv spdwn", -3, 0,
         "requires '-pspdwnmt <spindown_monitortime>' setting POOL-POWER_SAVE."},
        {"-a set -o pool -ppid 1 -ppwsv y -pspdwnmt 30 -ppwoffmt 60", -3, 0,
         "cannot be set -ppwoffmt when do not set -ppwoff."},
        {"-a set -o pool -ppid 1 -ppwsv y -pspdwnmt 30 -ppwoff y -ppwoffmt 30", -3, 0,
         "requires '-pspdwnmt < pwoeroff_monitortime <= 720' for setting -ppwoffmt."},
        {"-a set -o pool -ppid 1 -ppwsv y -pspdwnmt 30 -ppwoff y -ppwoffmt 31", 0, 16464, "", 67},
        {"-a set -o pool -ppid 1 -ppwsv y -pspdwnmt 30 -ppwoff y", -3, 0,
         "requires '-ppwoffmt <pwoeroff_monitortime>' setting POOL-POWER_SAVE."},
        {"-a set -o pool -ppid 1 -ppwsv n -ppwoff y", -3, 0, "cannot be set -ppwoff when -ppwsv <n>."},
        {"-a set -o pool -ppid 1 -ppwsv n", 0, 16464, "", 67},
        {"-a set -o pool -ppid 1 -ppwsv n -pths 50", -3, 0,
         "must be specified one for only '-psts <nml> or -ptier <tier#> or -pifc <y/n> or -pdrd <dedup/off> or "
         "-pspdwn <spdwn/n> ...'."},
        // Data reduction.
        {"-a set -o pool -ppid 1 -pdrd comp -pldev 1 2 3 4", 0, 16464, "", 67, -1, 18, 13},
        {"-a set -o pool -ppid 1 -pdrd comp -pldev 1 2 3 4 5", -3, 0,
         "requires 'Num-of-LDEV <= 4' for setting POOL-DRD LDEV(s) on -pdrd."},
        {"-a set -o pool -ppid 1 -pdrd comp", -3, 0, "requires '-pldev <ldev#>' setting POOL-DRD on."},
        {"-a set -o pool -ppid 1 -pdrd off", 0, 16464, "", 67},
        {"-a set -o pool -ppid 1 -pdrd comp -pldev 1 2 -passid 4 5", 0, 16464, ""},
        {"-a set -o pool -ppid 1 -pdrd comp -pldev 1 2 -passid 4", -2, 0,
         "requires same numbers of parameters between '-pldev <ldev#> ...' and '-passid <ssid> ...'."},
        {"-a set -o pool -ppid 1 -pdrd comp -pldev 1 -pths 40", -3, 0,
         "must be specified one for only '-psts <nml> or -ptier <tier#> or -pifc <y/n> or -pdrd <dedup/off>...'."},
        // Operations, status, tiers and the plain attributes.
        {"-a set -o pool -ppid 1 -pope fmt", 0, 16464, "", 65, -1, 18, 13},
        {"-a set -o pool -ppid 1 -pope qfmt", -3, 0, "must be specified only '-pope fmt'."},
        {"-a set -o pool -ppid 1 -pope fmt -pths 50", -3, 0, "or -pope <fmt>...'."},
        {"-a set -o pool -ppid 1 -psts nml", 0, 16464, "", 68},
        {"-a set -o pool -ppid 1 -psts sps", 0, 16464, "", 67},
        {"-a set -o pool -ppid 1 -psts blk", -3, 0, ""},
        {"-a set -o pool -ppid 1 -pifc y", 0, 16464, "", 67, -1, 18, 13},
        {"-a set -o pool -ppid 1 -pths 50 -pvcapr 100", 0, 16464, "", 67, -1, 18, 0},
        {"-a set -o pool -ppid 1 -pths 50 -psts nml", -3, 0,
         "must be specified one for only '-psts <nml> or -ptier <tier#> or -pifc <y/n>...'."},
    });
}

TEST(CfgRules, JournalsQuorumDisksAndCachePartitions) {
    run_cases({
        {"-a reg -o jnl -pjid 1 -pldev 5", 0, 4144, "", 113, -1, 18, -1, 11},
        {"-a reg -o jnl -pjid 1", -2, 0, "requires '-pjid <journal ID#>' and '-pldev <ldev#>...' for registering."},
        {"-a del -o jnl -pjid 1 -pldev 5", 0, 8241, "", 113, -1, 18, -1, 11},
        {"-a del -o jnl", -2, 0, "requires '-pjid <journal ID#>' for deleting."},
        {"-a qry -o jnl -pkey opt", 0, 12337, "", -1, -1, 18},
        {"-a qry -o jnlt -pkey opt", 0, 12337, ""},
        {"-a qry -o jnl -pkey port", -3, 0, "requires '-pkey <opt>' for querying."},
        {"-a set -o jnl -pjid 1 -pmp 2 -pdow 10", -3, 0, "arrcfg: must be specified one for only '-pmp <MP#>'.\n"},
        {"-a set -o jnl -pjid 1 -pmp 2", 0, 16432, "", 113, 41, 18},
        {"-a set -o jnl -pjid 1 -pdow 10", 0, 16432, "", 113, 0},
        {"-a set -o jnl -pjid 1 -pcmddev n -pldev 5", -3, 0,
         "must be specified one for only '-pcmddev y [-pldev <ldev#>]' or '-pcmddev n'."},
        {"-a set -o jnl -pjid 1 -pcmddev y -pdow 10", -3, 0, "'-pcmddev n'."},
        {"-a set -o jnl -pjid 1", -2, 0,
         "arrcfg: requires '-pjid <journal ID#>' and '[-pdow <time>][-pcachmd <y/n>][-pttype <type>][-pcpsz <size>]' "
         "or '[-pmun <mun>][-ppbw <time>][-ppath_blocked_watch_transfer <y/n>][-pcpsz <size>][-transfer_speed "
         "<speed>][-entire_copy <y/n>]' or '-pmp <MP#>' or '[-pmun <mun]-cmddev {y [-pldev <ldev#>]| n}' for "
         "setting.\n"},
        {"-a reg -o qrm -pjid 1 -pcuf 64016 T2 0 -prequest_id auto", 0, 4592, "", 115},
        {"-a reg -o qrm -pjid 1 -pcuf 64016 T2 0 -prequest_id 5", -2, 0,
         "requires '-pjid <QRDID>' and '-pcuf <serial#> <id> 0' and '-prequest_id auto'."},
        {"-a reg -o qrm -pjid 1 -pcuf 64016 T2 0 -prequest_id auto -pmp 1", -2, 0, "'-prequest_id auto'."},
        {"-a del -o qrm -pjid 1 -prequest_id auto", 0, 8688, "", 116},
        {"-a del -o qrm -pjid 1 -pldev 4 -prequest_id auto", -2, 0,
         "requires '-pjid <QRDID>' and '-prequest_id auto'."},
        {"-a qry -o qrm", 0, 12784, ""},
        {"-a qry -o qrm -pjid 1 -pldev 4", -2, 0, "can only designate '-pjid <QRDID>'."},
        {"-a set -o qrm -pjid 1 -ptime 65535", 0, 16880, "", 50},
        {"-a set -o qrm -pjid 1 -ptime 65536", -2, 0, "arrcfg: requires '0 <= timeout < 65536' as argument\n"},
        {"-a set -o qrm -pjid 1", -2, 0, "requires '-pjid <QRDID> and -ptime <timeout>'."},
        {"-a reloc -o qrm -pjid 1", -2, 0, "requires '-pldev <ldev#>' for relocating."},
        {"-a reloc -o qrm -pjid 1 -pldev 4", 0, 57840, "", 115, 116},
        {"-a reg -o clpr -pclpr 1 -pcache_size 100 -pname c1", 0, 4416, "", 38},
        {"-a reg -o clpr -pclpr 1 -pcache_size 100 -pldev 4", -2, 0,
         "requires '-pclpr <clpr#>' and '-pcache_size <cache size>' for setting."},
        {"-a del -o clpr -pclpr 1", 0, 8512, "", 39},
        {"-a del -o clpr -pclpr 1 -pname x", -2, 0, "requires '-pclpr <clpr#>' for setting."},
        {"-a qry -o clpr -pkey dcr", 0, 12611, "", -1, -1, 18},
        {"-a qry -o clpr -pkey opt", -2, 0, "requires '-pkey dcr' for querying."},
        {"-a set -o clpr -pclpr 1 -pname c1", 0, 16704, "", 38, -1, 18, -1, 11},
        {"-a set -o clpr -pclpr 1 -pldev 4", 0, 16704, "", 40},
        {"-a set -o clpr -pclpr 1 -pldev 4 -prgrp 1-1", -3, 0,
         "must be specified one from '-pldev <ldev#> or -prgrp <gno-sgno> or -pegrp <gno-sgno>' for setting."},
        {"-a set -o clpr -pclpr 1 -pdcr_size 10 -prequest_id auto", 0, 16704, "", 38},
        {"-a set -o clpr -pclpr 1 -pdcr_size 10", -2, 0, "or -'pdcr_size <cache size> -prequest_id auto' for setting."},
        {"-a set -o clpr -pclpr 1 -pname c1 -pldev 4", -2, 0, "requires '-pclpr <clpr#>' and '-pldev <ldev#>"},
    });
    // The copy pace of set jnl: unset (the parser's preset) is medium.
    EXPECT_EQ(apply(words("-a set -o jnl -pjid 1 -pdow 10")).r->copy_speed, 2);
    EXPECT_EQ(apply(words("-a set -o jnl -pjid 1 -pcpsz 1")).r->copy_speed, 1);
    EXPECT_EQ(apply(words("-a set -o jnl -pjid 1 -pcpsz 3")).r->copy_speed, 2);
    EXPECT_EQ(apply(words("-a set -o jnl -pjid 1 -pcpsz 4")).r->copy_speed, 3);
}

TEST(CfgRules, GuardViews) {
    struct {
        const char *line;
        int kind, level, micro;
    } cases[] = {
        {"-a qry -o jnl", VIEW_JNL, 9, 0},     {"-a qry -o jnlt", VIEW_JNLT, 9, 0},
        {"-a qry -o pool", VIEW_UPID, 0, 9},   {"-a qry -o pools", VIEW_PIDS, 0, 9},
        {"-a qry -o poola", VIEW_PIDA, 0, 10},
    };
    for (auto &k : cases) {
        outcome o = apply(words(k.line));
        EXPECT_EQ(o.rc, 0) << k.line;
        EXPECT_EQ(o.c.to_guard, 1) << k.line;
        EXPECT_EQ(o.c.guard_kind, k.kind) << k.line;
        EXPECT_EQ(o.c.min_model, k.level) << k.line;
        EXPECT_EQ(o.c.min_micro, k.micro) << k.line;
    }
}

TEST(CfgRules, ExternalVolumesPathsAndRemoteArrays) {
    run_cases({
        {"-a reg -o egrp -ppthg 1 -pegrp 1-1 -pport CL1-A -pwwn 50060e8000000001 -plun 0", 0, 4320, "", 58, -1, 18, -1,
         -1, 11},
        {"-a reg -o egrp -ppthg 1 -pegrp 1-1 -pport CL1-A -pwwn 50060e8000000001", -2, 0,
         "requires '-ppthg <path group#>' and '-pegrp <gno-sgno>' and '-pport <port>' and '-pwwn <wwn strings>' and "
         "'-plun <lun#>' for making."},
        {"-a reg -o egrp -ppthg 1 -pegrp 1-1 -pport CL1-A -pwwn 50060e8000000001 -plun 0 -pcmddev y", -3, 0,
         "must be specified '-pcmddev y -pldev <ldev#>'."},
        {"-a del -o egrp", -2, 0, "requires '-pegrp <gno-sgno>' for deleting."},
        {"-a set -o egrp -pegrp 1-1 -pmp 2", 0, 16608, "", 60, 41},
        {"-a set -o egrp -pegrp 1-1 -pmp 2 -pifc y", -3, 0,
         "must be specified one from '-pcachmd <y/n/dm/sm> or -pifc <y/n> or -pmp <MP#> or -plbmd <nml/ext/dis> or "
         "-pssw <y/n>' for setting."},
        {"-a set -o egrp -pegrp 1-1", -2, 0, "or -pssw <y/n>' and '-pegrp <gno-sgno>' for setting."},
        {"-a conn -o egrp -pldev 5", 0, 45280, "", 62, -1, 18, -1, 11},
        {"-a disc -o egrp", -2, 0, "requires '-pegrp <gno-sgno>' or '-pldev <ldev#>' for connecting/disconnecting."},
        {"-a reg -o path -ppthg 1 -pport CL1-A -pwwn 50060e8000000001", 0, 4336, "", 61, -1, 18, -1, -1, 11},
        {"-a del -o path -pcuf 64016 T2 0 -pmport CL1-A -prport CL1-B", 0, 8433, "", 113},
        {"-a reg -o path -prcu 64016 0 0 -pssid 4 -pmport CL1-A -prport CL1-B", 0, 4337, "", 113},
        {"-a reg -o path -prcu 64016 0 0 -pmport CL1-A -prport CL1-B", -2, 0,
         "for making/deleting E_LUN path.\narrcfg: requires '-prcu <serial#> <mcu#> <rcu#> -pssid <ssid> ...' or "
         "'-pcuf <serial#> <id> <pid>' and '-pmport <port>' and '-prport <port>' for making/deleting RCU path.\n"},
        {"-a set -o path -pwwn 50060e8000000001 -pqdepth 8", 0, 16624, "", 60, -1, 18},
        {"-a set -o path -pwwn 50060e8000000001 -ptime 10", 0, 16624, ""},
        {"-a set -o path -pwwn 50060e8000000001 -ptime 10 -ppbw 5", -2, 0,
         "requires '-pwwn <wwn strings> and '-pqdepth <q_depth> or -ptime <timeout value> or -ppbw <linkdown path "
         "blocked watch>' for modifying E_LUN path."},
        {"-a set -o path -pwwn 50060e8000000001 -ppbw 5 -pdow 3", -2, 0, "for modifying E_LUN path."},
        {"-a conn -o path -ppthg 1 -pport CL1-A", -2, 0,
         "requires '-ppthg <path group#>' and '-pport <port>' and '-pwwn <wwn strings>' for connecting/disconnecting."},
        {"-a reg -o rcu -prcu 64016 0 0 150 -pssid 4 -pmport CL1-A -prport CL1-B", 0, 4352, "", 113, -1, 18, -1, -1,
         11},
        {"-a reg -o rcu -prcu 64016 0 0 151 -pssid 4 -pmport CL1-A -prport CL1-B", -2, 0,
         "requires '-prcu <serial#> <mcu#> <rcu#> <id> -pssid <ssid> ...' or '-pcuf <serial#> <id> <pid>' and "
         "'-pmport <port>' and '-prport <port>' for making."},
        {"-a del -o rcu -prcu 64016 0 0", -2, 0, "' or '-pcuf <serial#> <id> <pid>' for deleting."},
        {"-a set -o rcu -pcuf 64016 T2 0", -2, 0, "and '-prcuopt <mpth> <rto> <rtt> [fz] [im]' for setting."},
        {"-a reg -o ssid -prcu 64016 0 0 5 -pssid 4", 0, 4368, "", 113, -1, 18},
        {"-a reg -o ssid -pcuf 64016 T2 0 -pssid 4", -2, 0,
         "requires '-prcu <serial#> <mcu#> <rcu#> <id> -pssid <ssid> ...' for making/deleting."},
        {"-a del -o ssid -prcu 64016 0 0", -2, 0,
         "requires '-prcu <serial#> <mcu#> <rcu#>  -pssid <ssid> ...' for making/deleting."},
        {"-a qry -o rcu", 0, 12544, "", -1, -1, 18},
    });
}

TEST(CfgRules, ParityGroupsDrivesMigrationAndCopyOptions) {
    const std::string seven = "-pdlcn 0-0 0-1 0-2 0-3 0-4 0-5 0-6";
    run_cases({
        {"-a reg -o rgrp -prgrp 1-1 -prlv 6D2P " + seven, -3, 0,
         "arrcfg: requires correct combination of '-prlv <raid type>' and '-pdlcn <drive location>...'\n"},
        {"-a reg -o rgrp -prgrp 1-1 -prlv 6D1P " + seven, 0, 4304, "", 109, 0},
        {"-a reg -o rgrp -prgrp 1-1 -prlv 6D1P -penc y " + seven, 0, 4304, "", 109, 46},
        {"-a reg -o rgrp -pcrgrp 1-1 1-2 -prlv 7D1P -pdlcn 0-0 0-1 0-2 0-3 0-4 0-5 0-6 0-7 0-8 0-9 0-10 0-11 0-12 "
         "0-13 0-14 0-15",
         0, 4304, ""},
        {"-a reg -o rgrp -pcrgrp 1-1 1-2 1-3 1-4 -prlv 7D1P -pdlcn 0-0 0-1 0-2 0-3 0-4 0-5 0-6 0-7 0-8 0-9 0-10 0-11 "
         "0-12 0-13 0-14 0-15",
         -3, 0, "arrcfg: requires correct combination of '-pdlcn <drive location>...'\n"},
        {"-a reg -o rgrp -pcrgrp 1-1 1-2 1-3 -prlv 7D1P " + seven, -3, 0,
         "requires correct combination of '-prlv <raid type>' and '-pcrgrp <gno-sgno>...'"},
        {"-a reg -o rgrp -prlv 6D1P " + seven, -2, 0, "requires either '-prgrp <gno-sgno>' or '-pcrgrp <gno-sgno>...'"},
        {"-a reg -o rgrp -prgrp 1-1 -pcrgrp 1-2 1-3 -prlv 2D2D " + seven, -3, 0, "requires either"},
        {"-a reg -o rgrp -prgrp 1-1 -prlv 6D1P", -2, 0, "requires '-pdlcn <drive location>...'"},
        {"-a reg -o rgrp -prgrp 1-1 " + seven, -2, 0, "requires '-prlv <raid type>'"},
        {"-a del -o rgrp -prgrp 1-1", 0, 8400, "", 110},
        {"-a qry -o rgrp -pkey opt", 0, 12497, "", -1, -1, 18},
        {"-a qry -o rgrp -pkey opt -prgrp 1-1", -3, 0,
         "must be specified '-pkey <opt>' without -prgrp <gno-sgno> or -pegrp <gno-sgno> for querying."},
        {"-a set -o rgrp -prgrp 1-1 -pope fmt", 0, 16592, "", 133},
        {"-a set -o rgrp -prgrp 1-1 -pope initialize_capacity_saving", -2, 0,
         "cannot designate '-pope initialize_capacity_saving' for setting."},
        {"-a set -o rgrp -prgrp 1-1 -pope qfmt", -2, 0, "requires '-prgrp <gno-sgno>' and '-pifc <y/n> or -pope fmt'"},
        {"-a qry -o drive -pkey port", -3, 0, "requires '-pkey <opt> or <ldev>'  for querying."},
        {"-a qry -o drive -prgrp 1-1 -pusg spare", -3, 0,
         "requires '-prgrp <gno-sgno> or -pusg <usage> or no setting'."},
        {"-a set -o drive -pdlcn 0-1 -pspr y", 0, 16896, ""},
        {"-a set -o drive -pdlcn 0-1 0-2 -pspr y", -3, 0, "requires one parameter as '-pdlcn <drive location>'."},
        {"-a set -o drive -pdlcn 0-1", -2, 0, "requires '-pdlcn <drive location>' and '-pspr <spare>'."},
        {"-a qry -o wb2pz -pcuf 64016 T2 0", 0, 12704, "", -1, -1, 27},
        {"-a conn -o wb2pz", -2, 0, "requires '-pcuf <serial#> Y6[ZLW] 0'."},
        {"-a reloc -o wb2pz -paport CL1-A CL1-B -paipaddr 192.0.2.1 -pcuf 64016 T2 0", -2, 0,
         "requires same numbers of parameters between '-paport <port> ...' and '-paipaddr <ipaddr> ...'."},
        {"-a reloc -o wb2pz -paport CL1-A -paipaddr 192.0.2.1 -pcuf 64016 T2 0", 0, 57760, "", 60, -1, 27},
        {"-a qry -o lcpop -pdtype open", 0, 12736, ""},
        {"-a qry -o lcpop", -2, 0, "requires '-pdtype <open/mf>'."},
        {"-a set -o lcpop -pidnum 2047 -pifc y -pdtype mf", 0, 16832, "", 101},
        {"-a set -o lcpop -pidnum 2048 -pifc y -pdtype mf", -2, 0, "requires '0 <= ID < 2048' as argument"},
        {"-a qry -o rcpop", 0, 12752, ""},
        {"-a qry -o rcpop -pdtype mwx", 0, 12753, ""},
        {"-a qry -o rcpop -pdtype mwx -pkey cu -pcu 3", 0, 12754, ""},
        {"-a qry -o rcpop -pcu 3", -2, 0, "requires '[-pdtype <option type> [-pkey cu [-pcu <cu#>]}'."},
        {"-a set -o rcpop -pdtype mwx -pcopy_activity 8 -pcu 3", 0, 16848, "", 113},
        {"-a set -o rcpop -ppbw 5", 0, 16848, ""},
        {"-a set -o rcpop -ppbw 5 -ppath_blocked_watch_sim 5", -2, 0,
         "or (-ppbw <time(sec)>' or '-ppath_blocked_watch_sim <time(sec)> '."},
    });
}

TEST(CfgRules, SystemServersDriveBoxesAndProcessors) {
    run_cases({
        {"-a qry -o sysop", 0, 12768, "", 32},
        {"-a qry -o sysop -pkey destage -pcu 3", 0, 12769, ""},
        {"-a qry -o sysop -pkey mode -plpr 2", 0, 12770, ""},
        {"-a qry -o sysop -pkey mode", -3, 0,
         "allows '-pkey destage -pcu <cu> or -pkey mode -plpr <clpr#> or no setting'."},
        {"-a set -o sysop -pldev 5 -pdestage_mode enable", 0, 16864, "", 129},
        {"-a set -o sysop -pldev 5 -pdestage_mode enable -pcache_tuning level1", -2, 0,
         "requires '-pspare_disk_recover <interleave/fullspeed>' or"},
        {"-a set -o sysop -psystem_option_mode system -pmode_id 10", -2, 0, "[-ppassword <one time password>]'."},
        {"-a set -o sysop -psystem_option_mode system -pmode_id 10 -pmode enable", 0, 16864, ""},
        {"-a set -o sysop -psystem_option_mode system -pcache_tuning level2", 0, 16864, ""},
        {"-a set -o sysop -psystem_option_mode 3 -pmode_id 10 -pmode enable -ppassword 12345678", 0, 16864, ""},
        {"-a set -o sysop -psystem_option_mode 3 -pcache_tuning level2", -2, 0, "requires"},
        {"-a set -o sysop -pdisk_copy_pace faster", 0, 16864, ""},
        {"-a set -o sysop -pdisk_copy_pace faster -pdynamic_sparing enable", -2, 0, "requires"},
        {"-a qry -o sys -pkey information", 0, 12834, "", -1, -1, 18},
        {"-a qry -o sys -ptime_zone utc", -2, 0,
         "requires '-pkey <efficiency>' for querying with '-ptime_zone <timezone>'."},
        {"-a qry -o sys -pkey opt", -3, 0, "requires '-pkey <efficiency>' for querying."},
        {"-a set -o sys -psystem_operation set_description -pdescription d1", 0, 16928, "", 33, -1, 18},
        {"-a set -o sys -psystem_operation start_prestaging", 0, 16928, "", 44},
        {"-a set -o sys -psystem_operation reset_description -pdescription d1", -2, 0,
         "requires '-psystem_operation set_description -pdescription <description> or -psystem_operation "
         "reset_description or -psystem_operation start_prestaging'."},
        {"-a set -o sys -psystem_operation initialize_pools", -3, 0, "or -psystem_operation start_prestaging'."},
        {"-a write -o sys -psystem_operation initialize_pools", 0, 41504, "", 65, 66, 18},
        {"-a write -o sys -psystem_operation initialize_local_replica_pairs -ppassword 12345678", 0, 41504, "", 128},
        {"-a write -o sys -psystem_operation set_description", -3, 0,
         "requires '-psystem_operation initialize_local_replica_pairs or -psystem_operation initialize_pools'."},
        {"-a write -o sys -psystem_operation initialize_pools -pldev 5", -2, 0,
         "requires '-psystem_operation <operation>'."},
        {"-a set -o conf -prequest_id auto", 0, 16944, "", 128},
        {"-a set -o conf -prequest_id 5", -2, 0, "arrcfg: requires '-prequest_id auto\n"},
        {"-a reg -o server -pserver_name s1 -prequest_id auto", 0, 4672, "", 82},
        {"-a del -o server -pserver_id 1 -pserver_name s1 -prequest_id auto", -2, 0,
         "requires '-pserver_id <server ID>' or '-pserver_name <server name>' and '-prequest_id auto'."},
        {"-a del -o server -pserver_id 1 -prequest_id auto", 0, 8768, "", 83},
        {"-a qry -o server -pkey opt -pserver_id 1", 0, 12864, ""},
        {"-a qry -o server -pserver_id 1", -2, 0,
         "requires '-pkey opt {-pserver_id <server ID>| -pserver_name <server name>}' or no parameters."},
        {"-a set -o server -pserver_id 1 -prequest_id auto -pserver_operation add_host_grp -pport CL1-A-1", 0, 16960,
         "", 84},
        {"-a set -o server -pserver_id 1 -prequest_id auto -pserver_operation add_host_grp", -2, 0,
         "requires '{-pserver_id <server ID>|-pserver_name <server name>} -prequest_id auto -pserver_operation "
         "{add_host_grp|delete_host_grp} -pport <port>\n"},
        {"-a conn -o server -pserver_id 1 -prequest_id auto", 0, 45632, "", 33},
        {"-a qry -o db -pkey pwsv", 0, 12817, "", -1, -1, 18},
        {"-a qry -o db", -3, 0, "requires '-pkey <pwsv>' for querying."},
        {"-a set -o db -pdbid 47 -ppwsv y", 0, 16912, "", 33, -1, 18},
        {"-a set -o db -pdbid 4 -ppwsv spdwn", -2, 0, "requires '-ppwsv <y/n>'."},
        {"-a set -o db -pdbid 4", -2, 0, "requires '-pdbid <db_id#> and -ppwsv <y/n>'."},
        {"-a conn -o db -pdbid 4", 0, 45584, "", 33},
        {"-a qry -o stat -pmp 1 -ptime 10", 0, 12659, ""},
        {"-a qry -o stat -pmp 1 -ptime 10 -pkey opt", 0, 12660, ""},
        {"-a qry -o stat -pmp 1 -pname x -pkey opt", 0, 12658, ""},
        {"-a qry -o stat -pmp 1 -pkey port", -3, 0, "requires '-pkey <opt>' for querying."},
        {"-a qry -o stat", -2, 0, "requires '-pmp <MP#>' for querying."},
    });
    // The MP number counts in blades of four MPs when no count was given.
    outcome o = apply(words("-a qry -o stat -pmp 3"));
    EXPECT_EQ(o.r->mp_count, 4);
    EXPECT_EQ(o.r->mp_first, 12);
    o = apply(words("-a qry -o stat -pmp 3 2"));
    EXPECT_EQ(o.r->mp_count, 2);
    EXPECT_EQ(o.r->mp_first, 3);
}

TEST(CfgRules, QosGroupsAndNvme) {
    run_cases({
        {"-a reg -o qos_grp -pqos_grp_id 1 -prequest_id auto -pldev 5", 0, 4720, "", 159},
        {"-a reg -o qos_grp -pqos_grp_id 1 -prequest_id auto -pport CL1-A", -2, 0,
         "requires '-pqos_grp_id <qos group#> -prequest_id auto [-pldev <ldev#>]'."},
        {"-a del -o qos_grp -pqos_grp_id 1", -2, 0,
         "must be specified with '-pqos_grp_id <qos group#>' and '-prequest_id auto'."},
        {"-a qry -o qos_grp -pqos_grp_id 1 -pkey resource -ptime_zone utc", 0, 12912, ""},
        {"-a qry -o qos_grp -pkey resource", -2, 0, "arrcfg: requires '[-pkey <monitor>] [-ptime_zone utc]'."},
        {"-a qry -o qos_grp -pkey opt", -2, 0,
         "requires '-pqos_grp_id <qos_group#> [-pkey <resource|monitor>] [-ptime_zone utc]' or '[-pkey <monitor>] "
         "[-ptime_zone utc]' or no parameters."},
        {"-a set -o qos_grp -pqos_grp_id 1 -pupper_target_io 100 -prequest_id auto", 0, 17008, "", 159},
        {"-a set -o qos_grp -pqos_grp_id 1 -pupper_target_io 100 -pupper_target_mb 10 -prequest_id auto", -2, 0,
         "arrcfg: -pupper_target_io cannot be specified with other setting parameters.\n"},
        {"-a set -o qos_grp -pqos_grp_id 1 -presponse_priority 1 -presponse_allow_time 10 -prequest_id auto", -2, 0,
         "-presponse_priority cannot be specified"},
        {"-a set -o qos_grp -pqos_grp_id 1 -prequest_id auto", -2, 0, "and one of qos parameters."},
        {"-a reg -o nvm_subsystem -pnvm_subsystem_id 1 -phmd LINUX -prequest_id auto", 0, 4752, "", 160},
        {"-a reg -o nvm_subsystem -pnvm_subsystem_id 1 -prgid 2 -prequest_id auto", -2, 0,
         "requires '-nvm_subsystem_id <nvm subsystem id> [-nvm_subsystem_name"},
        {"-a del -o nvm_subsystem -pnvm_subsystem_name n1 -prequest_id auto", 0, 8848, "", 163},
        {"-a del -o nvm_subsystem -pnvm_subsystem_id 1 -pnvm_subsystem_name n1 -prequest_id auto", -2, 0,
         "-request_id auto'."},
        {"-a qry -o nvm_subsystem -pkey namespace", 0, 12944, ""},
        {"-a qry -o nvm_subsystem -pkey frnt", -2, 0, "[-key <keyword>]'."},
        {"-a set -o nvm_subsystem -pnvm_subsystem_id 1 -pnamespace_security enable -prequest_id auto", 0, 17040, "",
         162},
        {"-a set -o nvm_subsystem -pnvm_subsystem_id 1 -phmd LINUX -prequest_id auto", 0, 17040, "", 161},
        {"-a set -o nvm_subsystem -pnvm_subsystem_id 1 -phmd LINUX -pnamespace_security enable -prequest_id auto", -2,
         0, "-request_id auto'."},
        {"-a reg -o nvm_subsystem_port -pnvm_subsystem_id 1 -pport CL1-A -prequest_id auto", 0, 4768, "", 164},
        {"-a del -o nvm_subsystem_port -pnvm_subsystem_id 1 -pport CL1-A -prequest_id auto", 0, 8864, "", 165},
        {"-a qry -o nvm_subsystem_port -pport CL1-A -pnvm_subsystem_id 1", -2, 0,
         "requires '{-port <port> | -nvm_subsystem_id <nvm subsystem id> | -nvm_subsystem_name"},
        {"-a reg -o host_nqn -pnvm_subsystem_id 1 -phost_nqn nqn.x -prequest_id auto", 0, 4784, "", 166},
        {"-a del -o host_nqn -pnvm_subsystem_id 1 -prequest_id auto", -2, 0, "-host_nqn <host_nqn> -request_id auto'."},
        {"-a qry -o host_nqn -phost_nqn nqn.x -pkey opt", 0, 12976, ""},
        {"-a set -o host_nqn -pnvm_subsystem_id 1 -phost_nqn nqn.x -preset_host_name 0 -prequest_id auto", 0, 17072, "",
         167},
        {"-a reg -o namespace_path -pnvm_subsystem_id 1 -pns_id 3 -phost_nqn nqn.x -prequest_id auto", 0, 4800, "",
         162},
        {"-a reg -o namespace_path -pnvm_subsystem_id 1 -pns_id auto -phost_nqn nqn.x -prequest_id auto", -2, 0,
         "-ns_id <ns#> -host_nqn <host_nqn> -request_id auto'."},
        {"-a qry -o namespace_path -phost_nqn nqn.x -pns_id 3", -2, 0, "requires '{-host_nqn <host_nqn> |"},
        {"-a qry -o namespace_path -pnvm_subsystem_id 1 -pns_id 3", 0, 12992, ""},
        {"-a reg -o namespace -pnvm_subsystem_id 1 -pns_id auto -pldev 5 -prequest_id auto", 0, 4816, "", 85},
        {"-a del -o namespace -pnvm_subsystem_id 1 -pns_id auto -prequest_id auto", -2, 0,
         "requires ' {-nvm_subsystem_id <nvm subsystem id> |"},
        {"-a qry -o namespace -pnvm_subsystem_id 1 -pkey nvm_reservation", 0, 13008, ""},
        {"-a set -o namespace -pnvm_subsystem_id 1 -pns_id 3 -pnvm_reservation_release 0 -prequest_id auto", 0, 17104,
         "", 122},
        {"-a set -o namespace -pnvm_subsystem_id 1 -pns_id 3 -preset_namespace_name 0 -prequest_id auto", 0, 17104, "",
         92},
        {"-a set -o namespace -pnvm_subsystem_id 1 -pns_id 3 -prequest_id auto", -2, 0, "-request_id auto'."},
    });
}
