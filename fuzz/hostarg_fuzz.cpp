// The host side's readers of words and frames: the first byte picks one, the
// rest is its input. An "INQARR:" line of the inquiry tool, a device-name
// argument word (plain: a disk, a range, a name passed through), the -x
// argument readers (ranges, seconds), and the host's decoders of the
// simulator's host tree (kind 5) and volume operation (kind 6) replies.
#include <cstddef>
#include <cstdint>
#include <string>

#include "driver/devargs.h"
#include "driver/xcmd.h"
#include "fuzzutil.h"
#include "platform/diskvol.h"
#include "platform/hdinq.h"
#include "platform/simdev.h"
#include "requests/hostmap.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    std::string word = text.substr(0, text.find('\0'));
    switch (data[0] % 5) {
    case 0:
        inqline_read(word.c_str());
        break;
    case 1: {
        if (word.size() > 400) word.resize(400);
        int state = 1, extent = 0;
        char path[512], name[512];
        for (int i = 0; i < 8 && finddrive(&state, &extent, word.c_str(), path, name) >= 0; i++) {
        }
        hdinq_disk_number(word.c_str());
        devname_text(word.c_str());
        break;
    }
    case 2: {
        int lo, hi;
        xcmd_range(word.c_str(), &lo, &hi);
        xcmd_seconds(word.c_str());
        break;
    }
    case 3: {
        uint32_t n = 0;
        const uint8_t *objs = nullptr;
        if (simdev_decode_tree_reply(data + 1, size - 1, &n, &objs))
            for (uint32_t i = 0; i < n; i++) {
                simdev_obj_t o;
                simdev_decode_obj(objs + size_t(i) * SIMDEV_OBJ_LEN, &o);
            }
        break;
    }
    case 4: {
        int result, err;
        simdev_decode_volop_reply(data + 1, size - 1, &result, &err);
        break;
    }
    }
    return 0;
}
