// The words of the context table that the engine's lower modules use too:
// the state byte of an LDEV, port or host group, and what a command does to
// its objects (ppcfgreq_t::*_ctx_action). The table itself is
// config/cmdline/ctxtbl.h.
#pragma once
#include <cstdint>

// State bytes.
enum : uint8_t { CTX_UNKNOWN = 0, CTX_EXISTS = 1, CTX_ABSENT = 2 };
// Context actions of a command on its objects (ppcfgreq_t::*_ctx_action).
enum : int32_t { CTX_CREATE = 10, CTX_USE = 11, CTX_DELETE = 12, CTX_QUERY = 13 };
