// Canned array replies of the fuzz targets that drive request functions: the
// input (after its option bytes) cut into 512-byte command blocks, handed out
// one an exchange in order, the last one again when the input runs out.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "manager/reqframe.h"
#include "requests/cfgframe.h"

namespace fuzz {

struct replies_t {
    std::vector<std::vector<uint8_t>> blocks;
    size_t next = 0;
    size_t budget = 0;   // exchanges still answered
};

inline replies_t &replies() {
    static replies_t r;
    return r;
}

// From the first exchange again, with 'budget' exchanges answered. A list
// that so many replies cannot fill (a reply may name 65,535 pages) is
// refused before it is allocated, as memory that could not be had.
inline void rewind_replies(size_t budget) {
    replies().next = 0;
    replies().budget = budget;
    cfg_set_list_bound((budget + 1) * CMDBLK_SIZE);
}

// The blocks of data[0..size) (the last one zero-padded); rewound.
inline void load_replies(const uint8_t *data, size_t size, size_t budget) {
    replies_t &r = replies();
    r.blocks.clear();
    for (size_t at = 0; at < size; at += CMDBLK_SIZE) {
        std::vector<uint8_t> b(CMDBLK_SIZE, 0);
        memcpy(b.data(), data + at, size - at < CMDBLK_SIZE ? size - at : CMDBLK_SIZE);
        r.blocks.push_back(b);
    }
    rewind_replies(budget);
}

// The next reply into a request block of either form: its context, or null
// (the exchange fails) when there are no blocks or the budget is spent.
inline pprc_cmd_t *next_reply(void *blk, int type) {
    replies_t &r = replies();
    if (r.blocks.empty() || r.budget == 0) return nullptr;
    r.budget--;
    pprc_cmd_t *c = type == L_CMD ? &static_cast<lcmd_block_t *>(blk)->ctx : &static_cast<rcmd_block_t *>(blk)->ctx;
    const auto &b = r.blocks[r.next < r.blocks.size() ? r.next : r.blocks.size() - 1];
    r.next++;
    c->blk.b.load(b.data(), b.size());
    return c;
}

// The manager stand-in of frame_set_sndrcv: the next reply, or -1.
inline int answer_reply(void *blk, int type, int) { return next_reply(blk, type) ? 0 : -1; }

}  // namespace fuzz
