// The failure report of a message that may quote settings values: dispatch
// and the output checks both report through it.
#pragma once

#include <cstdint>

#include "settings/dict.h"

namespace kelvor {

// Formats the message (cut at 1023 bytes), scrubs the settings' secrets out
// of it and reports it ("(error)" when scrubbing ran out of memory).
int32_t fail_scrubbed(int32_t code, const kelvor__dict *d, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace kelvor
