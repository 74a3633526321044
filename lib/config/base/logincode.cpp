// The relayed login's time code.
#include "config/base/logincode.h"

#include <cstdint>
#include <cstdio>

#include "platform/base64.h"
#include "platform/excodes.h"
#include "platform/klivdg.h"

namespace {

constexpr int CODE_MAX = 64;     // decoded bytes
constexpr int TEXT_BYTES = 56;   // bytes that carry the time
constexpr int PAIR_GAP = 28;     // a character is byte p XOR byte p + 28

int invalid(const char *line) {
    log_printf("%s\n", line);
    return EX_ENAUTH;
}

}  // namespace

int logincode_check(const char *code, time_t now) {
    if (!code) return invalid("Code is not set.");
    uint8_t raw[CODE_MAX];
    const int n = base64_decode_strict(code, raw, sizeof raw);
    if (n < TEXT_BYTES) return invalid("Code is invalid");
    // Fourteen characters: a blank after the 4th and after every 2nd further.
    char text[32];
    int k = 0;
    for (int p = 1, i = 0; p < PAIR_GAP; p += 2, i++) {
        if (i >= 4 && i % 2 == 0) text[k++] = ' ';
        text[k++] = char(raw[p] ^ raw[p + PAIR_GAP]);
    }
    text[k] = '\0';
    unsigned short y, mo, d, h, mi, s;
    char tail;
    if (sscanf(text, "%4hu %2hu %2hu %2hu %2hu %2hu%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6)
        return invalid("Code is invalid");
    if (y < 1970 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59)
        return invalid("Code is invalid");
    struct tm t = {};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    const time_t when = timegm(&t);
    struct tm back;
    // A day the month does not have (31 April) comes back as another date.
    if (when == (time_t)-1 || !gmtime_r(&when, &back) || back.tm_mday != d || back.tm_mon != mo - 1)
        return invalid("Code is invalid");
    if (when > now || now - when > LOGINCODE_AGE) return invalid("Code is invalid (E)");
    return 0;
}
