// arrcmd on the real arrcfg, a manager and arraysim: arrcfg's questions are
// known by their mark, never by a listing's text. An LDEV group whose name
// reads like arrcfg's command prompt ends the first 4,096-byte buffer of a
// listing right after its "]: ", and the array is slow to answer what arrcfg
// asks next: arrcmd takes no line of its own input for that piece, and the
// listing comes out whole.
#include <gtest/gtest.h>
#include <dirent.h>

#include <string>
#include <vector>

#include "cfgsite.h"

using cfgsite::has;
using e2e::Result;

TEST(ArrcmdPrompt, AListingThatReadsLikeAPromptIsNoQuestion) {
    NEED_DRIVEN_CLOCK();
    cfgsite::Options o;
    o.driven = true;
    cfgsite::Site in("tests/fixtures/cfgldevs/arrays.scn", "op1", "pw1", o);
    std::string dict = e2e::slurp(e2e::src("examples/arrcmd/Arrcmd_Dic_Raid_AK.txt"));
    const std::string row = "act=show,obj=ldev_group,<cfg>,<ProvOutCommandForAK1>,bact=-a qry,bobj=-o ldevgrp,form=both,=\n";
    dict.insert(dict.find('\n', dict.find("CMDALIAS")) + 1, row);
    in.root().write("KLIVM/etc/Arrcmd_Dic_Raid_AK.txt", dict);

    // arrcfg lists a group as "%-25s %10u\n" (a name of 26 to 31 characters
    // makes the line that much longer) under a header of 37 bytes; G5 of the
    // fixture comes first. Names of 25 and 31 characters fill the buffer up
    // to the prompt-like name, which the buffer's end cuts after "]: ";
    // two groups follow: 109 in all.
    const std::string target = "arrcmd[x]:";
    int need = 4096 - 37 - 37 - (int)(target.size() + 1), wide = 0;
    while ((need - 43 * wide) % 37 != 0) wide++;
    const int narrow = (need - 43 * wide) / 37;
    std::vector<std::string> names;
    for (int i = 0; i < narrow + wide; i++) {
        std::string n = "G" + std::to_string(1000 + i);
        n.resize(i < wide ? 31 : 25, 'x');
        names.push_back(n);
    }
    names.push_back(target);
    names.push_back("H1");
    names.push_back("H2");
    ASSERT_EQ(names.size() + 1, 109u);
    for (const std::string &n : names) ASSERT_EQ(in.sim().ctl("cfg 64016 ldevgrp " + n + " a:513").status, 0) << n;
    Result direct = in.arrcfg({"-u", "1", "-a", "qry", "-o", "ldevgrp"});
    ASSERT_EQ(direct.status, 0) << direct.err;
    ASSERT_GT(direct.out.size(), 4096u);
    ASSERT_EQ(direct.out.substr(4096 - target.size() - 1, target.size() + 1), target + " ") << direct.out.substr(4000, 200);

    // The array holds back its answer to the last exchange of the listing
    // (the member check of the last group, long after the buffer went out)
    // for 1.5 s on its clock, which arrcmd follows too.
    std::string op;
    size_t exchanges = 0;
    for (const std::string &l : in.sim().log("blk serial=64016 lba="))
        if (cfgsite::Site::seq(l) > in.mark_) op = l.substr(l.find(" op=") + 4, l.find(' ', l.find(" op=") + 4) - l.find(" op=") - 4);
    for (const std::string &l : in.sim().log("blk serial=64016 lba="))
        if (cfgsite::Site::seq(l) > in.mark_ && has(l, " op=" + op + " ")) exchanges++;
    in.mark();
    ASSERT_GT(exchanges, 1u);
    in.stop_clock();
    ASSERT_EQ(in.sim().ctl("fault delay ms=1500 serial=64016 cdb=0x28 op=" + op + " skip=" + std::to_string(exchanges - 1) +
                           " count=1").status,
              0);

    in.root().write("three-lines.txt", "LINE-ONE\nLINE-TWO\nLINE-THREE\n");
    e2e::Proc shell({"/bin/sh", "-c", "\"$0\" show ldev_group -unit 1; echo \"exit $?\"; cat", e2e::bin("frontend/arrcmd")},
                    in.env({{"KLIVMINST", "0"}}), in.root().file("three-lines.txt"));
    const pid_t top = shell.pid();
    EXPECT_TRUE(e2e::drive_until(
        in.sim(), [&] { return !shell.alive(); }, 100,
        [&] {
            std::vector<pid_t> w = in.waiting_set({top}), below = e2e::descendants(top);
            w.insert(w.end(), below.begin(), below.end());
            return w;
        },
        60000));
    EXPECT_FALSE(in.sim().log(" fault=delay").empty());
    // The listing as arrcfg wrote it, arrcmd's end, then every line of its
    // input for the next reader.
    EXPECT_EQ(shell.out(), direct.out + "exit 0\nLINE-ONE\nLINE-TWO\nLINE-THREE\n");
    EXPECT_EQ(shell.err(), "");
}
