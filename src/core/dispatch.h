// Shared by dispatch and its output stage.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/alloc.h"
#include "core/fail_scrubbed.h"
#include "core/operations.h"
#include "settings/dict.h"

namespace kelvor {

// A text on the heap and its length (the NUL after it not counted).
struct owned_text {
  heap_text &text;
  size_t len;
  std::string_view view() const { return {text.get(), len}; }
};

// Checks a handler's successful output against its operation's contract and
// stores the answer. output is the handler's buffer with the length of the
// text before its first NUL, with at least YYJSON_PADDING_SIZE bytes of the
// buffer after the NUL (the guard bytes follow the capacity); a list's stage
// reads the output in place and writes its answer over it, so that no
// document of a large output is made beside the buffer. settings is
// the request's dictionary (validate merges into it) and canonical its text
// as the handler was given it, which validate may take over as its answer
// (canonical.text is then empty). Returns the status of the dispatch call.
int32_t output_stage(int op, const char *record_rt, owned_text output, kelvor__dict *settings,
                     const char *requested_rt, owned_text canonical);

}  // namespace kelvor
