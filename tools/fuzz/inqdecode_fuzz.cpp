// Fuzz target: the disk inquiry tool's decoders. The first byte picks the
// decoder and whether messages are printed (to /dev/null); the rest is the
// standard data (up to 256 bytes) and then the page, or the attribute file
// that the fallback rebuilds.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "inqcodec.h"
#include "inqdev.h"

namespace {

// The decoders' messages go to /dev/null while they run; libFuzzer keeps
// standard error for its own.
int g_null = -1, g_err = -1;
struct Muted {
    Muted() {
        fflush(stderr);
        dup2(g_null, 2);
    }
    ~Muted() {
        fflush(stderr);
        dup2(g_err, 2);
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    g_null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    g_err = dup(2);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const uint8_t pick = data[0];
    data++, size--;
    cli_flag() = (pick >> 3) & 1;
    static uint8_t std_area[INQ_BUF], page[INQ_AREA];
    memset(std_area, 0, sizeof std_area);
    memset(page, 0, sizeof page);
    size_t n = size < 256 ? size : 256;
    memcpy(std_area, data, n);
    const uint8_t *rest = data + n;
    size_t m = size - n < sizeof page ? size - n : sizeof page;
    memcpy(page, rest, m);
    inqdev_t r;
    memset(&r, 0, sizeof r);
    Muted muted;
    int hg = (pick >> 4) & 1;
    switch (pick & 7) {
    case 0:
        inq_decode_std_fields(std_area, &r);
        if (inq_is_midrange(std_area, &r)) inq_decode_std_ident(std_area, &r, hg);
        else decode_page83("fuzz", &r, page, hg);
        break;
    case 1:
        inq_decode_std_fields(std_area, &r);
        decode_pageE2("fuzz", &r, std_area, page, hg);
        break;
    case 2:
        inq_decode_std_fields(std_area, &r);
        decode_pageE2_exch("fuzz", &r, std_area, page, hg);
        break;
    case 3: {
        // The attribute file of the standard data, then its decode.
        memset(std_area, 0, INQ_STD_BLANK);
        inq_std_from_attr(data, size, std_area);
        inq_decode_std_fields(std_area, &r);
        inq_decode_std_ident(std_area, &r, hg);
        break;
    }
    case 4: {
        // The attribute file of the identification page, rebuilt and decoded.
        memset(page, 0, sizeof page);
        inq_p83_from_attr(data, size, page);
        decode_page83("fuzz", &r, page, hg);
        break;
    }
    default: {
        uint8_t out[64];
        uint8_t in[8];
        memcpy(in, data, n < sizeof in ? n : sizeof in);
        unpack_bits(out, in, (int)(n < sizeof in ? n : sizeof in), 1 + (pick >> 5) % 8);
        break;
    }
    }
    return 0;
}
