// Command, option and value conversion on the test dictionary: the back-end
// words a command becomes, and the refusals with their results.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "clid.h"
#include "conv.h"
#include "dict.h"
#include "stages.h"

namespace {

// Returns the whole dictionary text. A file that cannot be opened gives an empty string here, with
// no error of its own.
std::string fixture() {
    std::ifstream f(std::string(KLIVM_SOURCE_DIR) + "/tests/fixtures/arrcmd/Arrcmd_Dic_Raid_AK.txt");
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Runs one complete conversion in the constructor and keeps its result, its stderr text and the
// context, so a test only has to compare the members afterwards. The context belongs to the
// object, while the exit override lives outside it.
struct Conv {
    std::unique_ptr<clid_ctx_t> ctx{new clid_ctx_t};
    int rc = 0;
    std::string err;

    explicit Conv(const std::vector<std::string> &words, int login_index = -1) {
        // The exit override outlives the context. Without this reset, a case ending in 253 would
        // make the next case's comparison with 0 fail.
        cli_exit_set() = 0;
        cli_exit_code() = 0;
        CliTransMgr_Init(ctx.get());
        // A failed load is recorded and the constructor goes on, since gtest's ASSERT macros
        // cannot be used in a constructor.
        EXPECT_EQ(CliConv_ReadText(&ctx->conv, fixture(), 0), 0);
        for (const std::string &w : words) {
            // The slot needs storage before the copy below. The count moves on only in that copy,
            // so both lines address the same slot.
            CliDrvArg_ArgAreaAlloc(w.c_str(), &ctx->in.words[ctx->in.count]);
            strcpy(ctx->in.words[ctx->in.count++], w.c_str());
        }
        ctx->in.login_index = login_index;
        // Capturing starts after the dictionary load, so err holds messages of the two conversion
        // steps alone.
        testing::internal::CaptureStderr();
        rc = CliConv_PrmAssume(ctx.get());
        // The command is resolved only when the first step returned 0; otherwise rc stays the
        // first step's result.
        if (rc == 0) rc = CliConv_ResolveMnemo(ctx.get());
        err = testing::internal::GetCapturedStderr();
    }
    ~Conv() {
        CliDrvArg_AllArgAreaFree(&ctx->in);
        CliDrvArg_AllArgAreaFree(&ctx->trn);
    }
    // The back-end words after the reserved word 0, joined by "|".
    std::string words() const {
        std::string s;
        // Index 1 gets no separator, so get and ldev at 1 and 2 give "get|ldev". A list with
        // nothing after word 0 gives an empty string.
        for (int i = 1; i < ctx->trn.count; ++i) s += (i > 1 ? "|" : "") + std::string(ctx->trn.words[i]);
        return s;
    }
};

}  // namespace

// A range becomes its start and a count of last - first + 1, in decimal: 100-199 gives 100 and
// 0x10-0x1f gives 16. A single colon number becomes one lower-case hex number, where 00:3C keeps
// one zero (0x03c) and 0:3c none. A value alias can bring extra words, as emub adds -cvs.
TEST(Conversion, BackEndWords) {
    struct {
        std::vector<std::string> in;
        std::string out;
    } cases[] = {
        {{"show", "ldev"}, "get|ldev"},
        {{"show", "ldev", "-ldev", "100-199"}, "get|ldev|-ldev_id|100|-pcnt|100"},
        {{"show", "ldev", "-ldev", "0x10-0x1f"}, "get|ldev|-ldev_id|0x10|-pcnt|16"},
        {{"show", "ldev", "-ldev", "00:10-00:1f"}, "get|ldev|-ldev_id|0x10|-pcnt|16"},
        {{"show", "ldev", "-ldev", "5-5"}, "get|ldev|-ldev_id|5|-pcnt|1"},
        {{"show", "ldev", "-ldev", "00:3C"}, "get|ldev|-ldev_id|0x03c"},
        {{"show", "ldev", "-ldev", "0:3c"}, "get|ldev|-ldev_id|0x3c"},
        {{"show", "ldev", "-ldev", "12"}, "get|ldev|-ldev_id|12"},
        {{"show", "ldev", "-ldevs", "1", "2", "3"}, "get|ldev|-ldev_list|1|2|3"},
        {{"show", "ldev", "-ldevs"}, "get|ldev|-ldev_list"},
        {{"show", "ldev", "-emul", "emua"}, "get|ldev|-emulation|EMU-A"},
        {{"show", "ldev", "-emul", "emub"}, "get|ldev|-emulation|EMU-B|-cvs"},
        {{"show", "ldev", "-emul", "EMU-C"}, "get|ldev|-emulation|EMU-C"},
        {{"show", "ldev", "-label", "my disk"}, "get|ldev|-ldev_name|my disk"},
        {{"show", "ldev", "-p", "CL1-A", "3"}, "get|ldev|-port|CL1-A|3"},
        {{"show", "ldev", "-IH3"}, "get|ldev|-I3"},
        {{"show", "ldev", "-size", "-1"}, "get|ldev|-capacity|-1"},
        {{"show", "ldev", "-force"}, "get|ldev|-forced"},
        {{"show", "ldev", "-login", "u", "p"}, "get|ldev|-login|u|p"},
        {{"", "", "-login", "u", "p"}, "-login|u|p"},
        {{"show", "ldev", "-server_name", std::string(229, 's')}, "get|ldev|-server_name|" + std::string(229, 's')},
    };
    for (auto &c : cases) {
        // The login case has two empty words in place of a command; its empty first word selects
        // login index 1, where the other cases pass -1.
        Conv v(c.in, c.in[0].empty() ? 1 : -1);
        EXPECT_EQ(v.rc, 0) << c.in.back() << "\n" << v.err;
        EXPECT_EQ(v.words(), c.out) << c.in.back();
        EXPECT_EQ(v.err, "") << c.in.back();
    }
}

// Some cases sit right next to an accepted one in BackEndWords: 230 characters for -server_name
// against 229, 7-5 against 5-5. In 0x10-1f just one end has the 0x prefix, and 0x80000000 is one
// past the largest signed 32-bit number.
TEST(Conversion, Refusals) {
    const std::string invopt = "arrcmd: [EW_INVOPT] Invalid option\n";
    const std::string invopa = "arrcmd: [EW_INVOPA] Invalid option argument\n";
    struct {
        std::vector<std::string> in;
        // The return value is independent of the exit code below: -1 occurs both with 0 and with
        // 253.
        int rc;
        int exit;   // 0 = no override
        std::string err;
    } cases[] = {
        {{"show"}, -1, 0, "arrcmd: [EW_REQCMD] Required action/object list\n"},
        {{"nosuch", "cmd"}, CONV_NOCMD, 230,
         "arrcmd: Argument is unknown command 'nosuch cmd'\narrcmd: [EW_UNWCMD] Unknown command\n"},
        {{"show", "ldev", "-bogus"}, CONV_UNWOPT, 252,
         "arrcmd: Arguments of an option is incorrect '-bogus'\narrcmd: [EW_UNWOPT] Unknown option\n"},
        {{"show", "ldev", "-IHX"}, CONV_UNWOPT, 252, ""},
        {{"show", "ldev", "-ldev", "7-5"}, -1, 0, invopa},
        {{"show", "ldev", "-ldev", "5-"}, -1, 253, "arrcmd: [EW_INVARG] Invalid argument\n"},
        {{"show", "ldev", "-ldev", "-5"}, -1, 253, "arrcmd: [EW_INVARG] Invalid argument\n"},
        {{"show", "ldev", "-ldev", "0x10-1f"}, -1, 0, invopa},
        {{"show", "ldev", "-ldev", "0x7fffffff-0x80000000"}, -1, 0, invopa},
        {{"show", "ldev", "-ldevs", "1", "2", "3-5"}, -1, 0,
         "arrcmd: An option or arguments of an option are incorrect '-ldevs'\n" + invopt},
        {{"show", "ldev", "-ldevs", "3-5", "4"}, -1, 0,
         "arrcmd: An option or arguments of an option are incorrect '-ldevs'\n" + invopt},
        {{"show", "ldev", "-ldev", "00:1g"}, -1, 0, invopa},
        {{"show", "ldev", "-size"}, CONV_VALCOUNT, 0,
         "arrcmd: An option or arguments of an option are incorrect '-size'\n" + invopt},
        {{"show", "ldev", "-size", "1", "2"}, CONV_VALCOUNT, 0,
         "arrcmd: An option or arguments of an option are incorrect '-size'\n" + invopt},
        {{"show", "ldev", "-force", "1"}, CONV_NOVALUE, 0, "arrcmd: Arguments of an option is incorrect '-force'\n" + invopa},
        {{"show", "ldev", "-IH"}, CONV_NOVALUE, 0, "arrcmd: Arguments of an option is incorrect '-IH'\n" + invopa},
        {{"show", "ldev", "-IH3x"}, -1, 0, "arrcmd: Arguments of an option is incorrect '-IH3x'\n" + invopa},
        {{"show", "ldev", "-_x"}, -1, 0, invopt},
        {{"show", "ldev", "-"}, -1, 0, invopt},
        {{"show", "ldev", "a/b"}, -1, 0, invopt},
        {{"add", "ldev", "-size", "1"}, -1, 0, "arrcmd: [EW_REQOPT] Required option list\n"},
        {{"add", "ldev", "-ldevid", "1"}, -1, 0, "arrcmd: [EW_REQOPT] Required option list\n"},
        {{"add", "ldev", "-ldev", "1", "-force"}, -1, 0,
         "arrcmd: An option or arguments of an option are incorrect '-force'\n" + invopt},
        {{"add", "ldev", "-ldev", "1-5"}, CONV_NORANGE, 253,
         "arrcmd: An option is incorrect '-ldev'\narrcmd: [EW_INVARG] Invalid argument\n"},
        {{"show", "ldev", "-server_name", std::string(230, 's')}, -1, 253, "arrcmd: [EW_INVARG] Invalid argument\n"},
    };
    for (auto &c : cases) {
        Conv v(c.in);
        std::string label = c.in.back();
        EXPECT_EQ(v.rc, c.rc) << label << "\n" << v.err;
        // The code counts only while the set flag is on; otherwise the case compares as 0.
        EXPECT_EQ(cli_exit_set() ? cli_exit_code() : 0, c.exit) << label;
        // An empty expected text, as for -IHX, means the message is not compared.
        if (!c.err.empty()) {
            EXPECT_EQ(v.err, c.err) << label;
        }
    }
}
