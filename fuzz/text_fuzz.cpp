// The text parsers: port names, IP command-device names, numbers, the
// 12-digit EBCDIC serials and the readers of a start-up log. The first byte
// picks the parser, the rest is its text (or bytes).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "access/cfgfile.h"
#include "access/cmddev.h"
#include "access/portname.h"
#include "fuzzutil.h"
#include "manager/ipcmd.h"
#include "platform/cmddevname.h"
#include "platform/cmdutil.h"
#include "platform/inquiry.h"
#include "platform/startlog.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::isolate_network();
    fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    uint8_t pick = data[0];
    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    const char *t = text.c_str();   // cut at the first NUL, as C text is
    switch (pick % 8) {
    case 0: {
        int no = portname_to_no(t);
        portno_to_name(no, pick >> 3);
        portno_to_basename(portname_base_to_no(t));
        break;
    }
    case 1: {
        int32_t unit = -1;
        ip_scsi_open(t, &unit);   // the name is refused or opened
        name_is_ipcmd(t);
        break;
    }
    case 2: {
        const char *end = nullptr;
        cfg_number(t, &end);
        parse_int(t, 10);
        parse_int(t, 16);
        parse_uint(t, 0);
        parse_int64(t, 0);
        parse_int64_checked(t, 16);
        parse_int_to_dash(t, 10);
        int64_t cap = 0;
        parse_capacity(t, &cap, pick >> 3);
        break;
    }
    case 3: {
        uint8_t b[12] = {};
        memcpy(b, data + 1, size - 1 < 12 ? size - 1 : 12);
        int n = ebcdic12_decode(b);
        uint8_t back[12];
        ebcdic12_encode_to(back, n);
        break;
    }
    case 4: {
        size_t cut = text.find(' ');
        std::string addr = text.substr(0, cut), serv = cut == std::string::npos ? "" : text.substr(cut + 1);
        ipcmd_parse(addr.c_str(), serv.c_str());
        break;
    }
    case 5: {
        size_t cut = text.find('\n');
        std::string a = text.substr(0, cut), b = cut == std::string::npos ? "" : text.substr(cut + 1);
        cmddev_name_matches(a.c_str(), b.c_str());
        break;
    }
    case 6:
        // The whole text, NULs and all: a log is read as the file's bytes.
        startlog_first_error(text);
        startlog_cause_record(text);
        startlog_sink_note(text);
        startlog_claim_notes(text);
        break;
    default: {
        char out[13];
        inq_port_name((int)(int8_t)(size > 1 ? data[1] : 0) * (pick >> 3), out);
        break;
    }
    }
    return 0;
}
