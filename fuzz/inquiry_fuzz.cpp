// The inquiry decoders: standard data, the device identification page, the
// volume identity text of pair replies and the inquiry answer of an IP
// command device. The first byte picks the decoder.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzzutil.h"
#include "manager/ipcmd.h"
#include "platform/cmddevname.h"
#include "platform/inquiry.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    uint8_t pick = data[0];
    // The data area the device filled: zero beyond what it returned.
    uint8_t area[INQ_DATA_LEN] = {};
    size_t n = size - 1 < sizeof area ? size - 1 : sizeof area;
    memcpy(area, data + 1, n);
    int verbose = (pick >> 2) & 1;
    inqinfo_t r;
    memset(&r, 0, sizeof r);
    switch (pick & 3) {
    case 0:
        // The family tests of the disk inquiry tool too: which families need the page.
        inq_midrange(area, r.product);
        if (inq_decode_std(area, &r, verbose) == INQ_DEC_PAGE) {
            // The page follows in a second area: the rest of the input.
            uint8_t page[INQ_DATA_LEN] = {};
            if (size - 1 > sizeof area) {
                size_t m = size - 1 - sizeof area;
                memcpy(page, data + 1 + sizeof area, m < sizeof page ? m : sizeof page);
            }
            inq_decode_p83(page, &r, verbose);
        }
        break;
    case 1:
        inq_decode_p83(area, &r, verbose);
        break;
    case 2: {
        int serial = 0, ldev = 0;
        const char *st = nullptr, *lt = nullptr;
        inq_serial_ldev(area, &serial, &ldev, &st, &lt);
        break;
    }
    default:
        if (ipsc_decode_inquiry(area, &r) == 0) {
            char name[64];
            cmddev_name_of(&r, name, sizeof name);
        }
        break;
    }
    return 0;
}
