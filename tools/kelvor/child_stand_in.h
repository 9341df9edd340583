// The stand-in record of a conformance child: it forwards every operation
// to the handler's record and tells the parent, over a pipe, which call is
// under way; in a replay it answers calls from a given one on itself.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "kelvor.h"

namespace kelvor_tool {

// Frames on the pipe from a child to its parent: a tag byte, a 64-bit
// value, a length (a size_t: both ends are the same program) and that many
// bytes.
//   'S' a call starts: value its number (0 for loading the library and its
//       entry function); text the block digit ('0' to '4', '-' before the
//       record exists) and what is called ("list(\"\") with cap 262144")
//   'E' that call returned: value its number
//   'R' the answer: value the failure count (or a negative status); text the report
//   'X' a tool failure: value the exit status; text the message
//   'T' the handler's code threw (its entry function): text what it threw
void send_frame(int fd, char tag, int64_t value, std::string_view text);

// How the stand-in answers from call answer_from on (see child_run.h).
enum class replay { none, decline, succeed };

// The stand-in for h, sending its frames to fd. It has a function wherever
// h has one.
const kelvor_handler *stand_in_record(const kelvor_handler *h, int fd, replay mode,
                                      int64_t answer_from);

// Whether this child is a replay (its exchanges are not the handler's own).
bool stand_in_replaying();

// Called after each call the handler itself answered, with what was called
// ("list(\"\") with cap 262144"), its status and its output buffer; NULL
// for none.
using after_call_fn =
    std::function<void(const std::string &call, int32_t rc, const char *out, int32_t cap)>;
void set_after_call(after_call_fn fn);

}  // namespace kelvor_tool
