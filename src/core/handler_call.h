// One call of a handler's operation function that no exception escapes: an
// exception thrown inside the handler is caught here and described, so that
// dispatch and the conformance runner report it and the C boundary holds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kelvor.h"

namespace kelvor {

// Longest description of a caught exception, its NUL included.
constexpr size_t k_thrown_max = 192;

// What escaped a handler call: nothing (empty text), or the exception as
// "std::out_of_range (\"vector::at\")" (its type and, for a std::exception,
// its what() text with control bytes escaped), "int" for another type of
// the library's C++ runtime, or "an exception of another C++ runtime" when
// the exception's type belongs to a runtime other than the library's.
struct thrown_text {
  char text[k_thrown_max] = {};
  bool threw() const { return text[0] != '\0'; }
};

// call_function inside an op_scope (base/threads.h), with an escaping
// exception caught and described in *thrown; the status is then E_PROTOCOL.
int32_t call_catching(const kelvor_handler *h, int op, const kelvor_io *io, const char *settings,
                      const char *arg, char *out, int32_t cap, thrown_text *thrown);

// Describes the exception being handled (call only inside a catch block).
void describe_current_exception(thrown_text *thrown);

}  // namespace kelvor
