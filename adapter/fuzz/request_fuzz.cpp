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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    sra_ctx_t cx;
    cx.loglevel = 0;
    bytes_src s{data, size, 0};
    sra_src_t src{bytes_src::get, &s};
    sra_req_t *q = sra_req_new();
    const bool prompt = size > 0 && (data[0] & 1);
    sra_read_request(cx, src, "aksra20", q, prompt);
    // What a response writes of the values: no markup character left, and
    // no quote in an attribute.
    std::string text = xml_esc(q->name), attr = xml_esc(q->output_file, true);
    for (sra_conn_t *c : q->conns) text += xml_esc(c->address);
    for (sra_group_t *g : q->groups) attr += xml_esc(g->key, true), text += xml_esc(g->sync_id);
    for (sra_dev_t *d : q->devices) attr += xml_esc(d->key, true), text += xml_esc(d->sync_id);
    const std::string all = text + attr;
    if (all.find_first_of("<>") != std::string::npos || attr.find('"') != std::string::npos) abort();
    sra_req_free(q);
    return 0;
}
