// Scripted array replies for the fuzz targets of the request functions: the
// input after its first byte cut into 512-byte command blocks, answered in
// order (the last one again when the input runs out), each a fresh budget of
// exchanges after which the manager stand-in refuses (-1).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "access/klivpprc.h"
#include "manager/reqframe.h"

namespace fuzz {

struct Replies {
    std::vector<std::vector<uint8_t>> blocks;
    size_t next = 0;
    size_t budget = 0;
};

inline Replies &replies() {
    static Replies r;
    return r;
}

// The blocks of data[1..size).
inline void load_replies(const uint8_t *data, size_t size) {
    Replies &r = replies();
    r.blocks.clear();
    for (size_t at = 1; at < size; at += CMDBLK_SIZE) {
        std::vector<uint8_t> b(CMDBLK_SIZE, 0);
        memcpy(b.data(), data + at, size - at < CMDBLK_SIZE ? size - at : CMDBLK_SIZE);
        r.blocks.push_back(b);
    }
}

// From the first block again, with a budget of exchanges.
inline void restart(size_t budget) {
    replies().next = 0;
    replies().budget = budget;
}

// The manager stand-in (frame_set_sndrcv).
inline int answer_reply(void *blk, int type, int) {
    Replies &r = replies();
    pprc_cmd_t *c = type == L_CMD ? &static_cast<lcmd_block_t *>(blk)->ctx : &static_cast<rcmd_block_t *>(blk)->ctx;
    if (r.blocks.empty() || r.budget == 0) return -1;
    r.budget--;
    const auto &b = r.blocks[r.next < r.blocks.size() ? r.next : r.blocks.size() - 1];
    r.next++;
    memcpy(c->blk.b, b.data(), b.size());
    return 0;
}

}  // namespace fuzz
