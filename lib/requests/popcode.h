// The pair-operation codes (pairopt_t::op_code): what the front end of the
// pair commands and the takeover sequences ask of the pair-operation module,
// and what the pair requests read to build their blocks. Every code is named
// here once, POP_<operation>; the field is a pop_code_t, so a bare number
// does not go in or out of it without a cast that shows.
//
// A code of 100 and more is the same operation on the cascaded pair (the pair
// that the group's remote volume forms under the cascade's MU#), sent to the
// remote instance only: POP_CASC_<operation> = POP_<operation> + 100.
#pragma once
#include <cstdint>
#include <initializer_list>

enum class pop_code_t : int32_t {
    POP_NONE = 0,               // no operation (arrguardset)
    POP_CREATE = 1,             // vpcreate: create with the initial copy
    POP_CREATE_NOCOPY = 2,      // vpcreate -nocopy
    POP_RESYNC = 3,             // vpresync, also -restore of a local copy
    POP_TAKEOVER = 4,           // takeover: no handler
    POP_SPLIT_FORCED = 5,       // vpsplit -P: forced suspend
    POP_SPLIT = 6,              // vpsplit, -r: the S-VOL read only
    POP_SPLIT_RW = 7,           // vpsplit -rw: the S-VOL read/write
    POP_DELETE = 8,             // vpsplit -S, -SF, -SFV: both volumes simplex
    POP_DELETE_SVOL = 9,        // vpsplit -R, -RF, -RFV: the S-VOL simplex
    POP_TAKEOVER_R = 10,        // takeover -r: no handler
    POP_ESUSP = 11,             // vpsplit -E of a local copy: error suspend
    POP_COPY_SPLIT = 12,        // vpsplit of a local copy (-C); vpcreate -split
    POP_SPLIT_PT = 13,          // vpsplit -PT: local only, PSUS or PSUE
    POP_RESYNC_SWAPP = 14,      // vpresync -swapp
    POP_RESYNC_SWAPS = 15,      // vpresync -swaps
    POP_SPLIT_RP = 16,          // vpsplit -RP; the split step of -swapp
    POP_SPLIT_RS = 17,          // vpsplit -RS: the S-VOL to SSWS; the split step of -swaps
    POP_SPLIT_RB = 23,          // vpsplit -RB: back from SSWS
    POP_CREATE_NOCSUS = 24,     // vpcreate -nocsus: no copy, then suspend
    POP_SPLIT_RW_FORCED = 25,   // vpsplit -rw then -P
    // On the cascaded pair.
    POP_CASC_CREATE = 101,
    POP_CASC_CREATE_NOCOPY = 102,
    POP_CASC_RESYNC = 103,
    POP_CASC_SPLIT_FORCED = 105,
    POP_CASC_SPLIT = 106,
    POP_CASC_SPLIT_RW = 107,
    POP_CASC_DELETE = 108,
    POP_CASC_DELETE_SVOL = 109,
    POP_CASC_COPY_SPLIT = 112,
    POP_CASC_RESYNC_SWAPS = 115,
    POP_CASC_SPLIT_RS = 117,
    POP_CASC_SPLIT_RB = 123,
    POP_CASC_CREATE_NOCSUS = 124,
    POP_CASC_SPLIT_RW_FORCED = 125,
};
// The names stand unqualified, as the configuration codes' do; the type stays
// scoped, so a number neither converts to a code nor compares with one.
using enum pop_code_t;

// The same operation on the cascaded pair, and back.
constexpr pop_code_t pop_cascaded(pop_code_t c) { return pop_code_t(static_cast<int32_t>(c) + 100); }
constexpr pop_code_t pop_uncascaded(pop_code_t c) { return pop_code_t(static_cast<int32_t>(c) - 100); }

// The code is one of the set.
constexpr bool pop_in(pop_code_t c, std::initializer_list<pop_code_t> set) {
    for (pop_code_t s : set)
        if (s == c) return true;
    return false;
}
