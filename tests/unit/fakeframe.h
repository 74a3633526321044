// A stand-in for the manager behind the request frames (frame_set_sndrcv):
// it keeps every frame sent and answers each with a result, or with the
// reply block that fill writes (n: the frame's number from 0); and the log
// lines of the library, kept while a test runs.
#pragma once
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "manager/reqframe.h"
#include "platform/klivdg.h"
#include "requests/cfgframe.h"

namespace fakeframe {

struct Sent {
    int type;
    std::vector<uint8_t> bytes;
    const pprc_cmd_t &ctx() const {
        return type == L_CMD ? reinterpret_cast<const lcmd_block_t *>(bytes.data())->ctx
                             : reinterpret_cast<const rcmd_block_t *>(bytes.data())->ctx;
    }
    const uint8_t *blk() const { return wire_bytes(ctx().blk.b); }
};

struct Fake {
    int rc = 0;
    std::vector<Sent> sent;
    std::function<void(size_t n, pprc_cmd_t *ctx)> fill;
    // When set, answers instead of fill and gives the exchange's result.
    std::function<int(size_t n, pprc_cmd_t *ctx)> answer;
};

inline Fake &fake() {
    static Fake f;
    return f;
}

inline int sndrcv(void *blk, int type, int size) {
    Fake &f = fake();
    f.sent.push_back({type, std::vector<uint8_t>((uint8_t *)blk, (uint8_t *)blk + size)});
    if (f.rc < 0) return f.rc;
    pprc_cmd_t *c = type == L_CMD ? &static_cast<lcmd_block_t *>(blk)->ctx : &static_cast<rcmd_block_t *>(blk)->ctx;
    memset(wire_bytes(c->blk.b), 0, sizeof c->blk.b);
    if (f.answer) return f.answer(f.sent.size() - 1, c);
    if (f.fill) f.fill(f.sent.size() - 1, c);
    return 0;
}

// The log lines taken since the last Scope began.
inline std::string &log_text() {
    static std::string t;
    return t;
}
inline int take_log(const char *text) {
    log_text() += text;
    return 1;
}

// Installs the stand-in and takes the log for the life of the object.
struct Scope {
    Scope() {
        fake() = Fake{};
        frame_set_sndrcv(sndrcv);
        log_text().clear();
        dg_set_hooks(take_log, log_discard);
    }
    ~Scope() {
        frame_set_sndrcv(nullptr);
        dg_set_hooks(nullptr, nullptr);
    }
};

}  // namespace fakeframe
