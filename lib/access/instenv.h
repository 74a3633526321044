// The instance environment moved to the platform layer; this name is kept
// for code written against its old place.
#pragma once
#include "platform/instenv.h"
