// Array requests of a manager instance's command handling that the other
// executor files do not answer: the pair-status read of the local-copy form
// and the instance counts that an array shows its command devices' users.
// Registered by register_mgr_reads (registry.h).
#pragma once
#include "registry.h"
