// The adapter's request reader on any bytes: the line splitter, the state
// machine, the value limits and the entity decoding; then the escaping of
// what was read, as the responses write it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sra.h"

namespace {

struct bytes_src {
    const uint8_t *data;
    size_t size, pos;
    static int get(void *ctx) {
        auto *s = static_cast<bytes_src *>(ctx);
        return s->pos < s->size ? s->data[s->pos++] : -1;
    }
};

// The text is UTF-8 of characters XML allows (no control character, no
// surrogate, no U+FFFE or U+FFFF, the shortest form of each).
bool xml_utf8(const std::string &t) {
    for (size_t i = 0; i < t.size();) {
        const unsigned char c = static_cast<unsigned char>(t[i]);
        if (c < 0x80) {
            if (c < 0x20 || c == 0x7f) return false;
            ++i;
            continue;
        }
        const size_t n = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 0;
        if (n == 0 || i + n > t.size()) return false;
        uint32_t cp = c & (0x7fu >> n);
        for (size_t k = 1; k < n; ++k) {
            const unsigned char d = static_cast<unsigned char>(t[i + k]);
            if ((d & 0xc0) != 0x80) return false;
            cp = cp << 6 | (d & 0x3fu);
        }
        const uint32_t least = n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
        if (cp < least || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff) || cp == 0xfffe || cp == 0xffff)
            return false;
        i += n;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    sra_ctx_t cx;
    cx.loglevel = 0;
    bytes_src s{data, size, 0};
    sra_src_t src{bytes_src::get, &s};
    sra_req_t *q = sra_req_new();
    const bool prompt = size > 0 && (data[0] & 1);
    sra_read_request(cx, src, "aksra20", q, prompt);
    // What a response writes of the values: no markup character left, no
    // quote in an attribute, and only UTF-8 that XML allows.
    std::string text = xml_esc(q->name), attr = xml_esc(q->output_file, true);
    for (sra_conn_t *c : q->conns) text += xml_esc(c->address);
    for (sra_group_t *g : q->groups) attr += xml_esc(g->key, true), text += xml_esc(g->sync_id);
    for (sra_dev_t *d : q->devices) attr += xml_esc(d->key, true), text += xml_esc(d->sync_id);
    const std::string all = text + attr;
    if (all.find_first_of("<>") != std::string::npos || attr.find('"') != std::string::npos || !xml_utf8(all))
        abort();
    sra_req_free(q);
    return 0;
}
