// Shared by dispatch and its output stage.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/fail_scrubbed.h"
#include "core/operations.h"
#include "settings/dict.h"

namespace kelvor {

// Checks a handler's successful output against its operation's contract and
// stores the answer. settings is the request's dictionary (validate merges
// into it) and canonical its text as the handler was given it. Returns the
// status of the dispatch call.
int32_t output_stage(int op, const char *record_rt, std::string_view output,
                     kelvor__dict *settings, const char *requested_rt,
                     std::string_view canonical);

}  // namespace kelvor
