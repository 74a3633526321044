// The conversions of the processor statistics: counter units to
// milliseconds, and the texts of a millisecond or a percentage cell.
#pragma once
#include <cstddef>
#include <cstdint>

int64_t mp_ticks_to_ms(uint32_t v);
// "%10d" of the milliseconds; a dash right-aligned in ten for 0.
const char *mp_ms_text(uint32_t v, char *buf, size_t n);
// "%3d" of v x 100 / e; "  -" when v or e is 0.
const char *mp_percent_text(uint32_t v, uint32_t e, char *buf, size_t n);
