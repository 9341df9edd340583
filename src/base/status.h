// The calling thread's status: last code, 1024-byte error text, and the
// result buffer with its eight retired results (each thread has its own,
// and a second one for calls made from inside an operation: base/threads.h).
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
// Last code 0, error text empty.
void kelvor__clear_error(void);
// Sets the last code and formats the message (cut at 1023 bytes); returns code.
int32_t kelvor__fail(int32_t code, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// Reports exhausted memory, E_CONFIG with "out of memory"; returns E_CONFIG.
// The one way the library says it ran out of memory.
int32_t kelvor__fail_oom(void);
// Stores a copy of len bytes (NUL added) as the current result, retiring the
// previous one. 0, or E_CONFIG with "out of memory" (nothing changed).
int32_t kelvor__set_result(const char *p, size_t len);
// Stores a heap text that the caller hands over (from kelvor__malloc or a
// builder, with a NUL at p[len]) as the current result without copying it,
// retiring the previous one exactly as kelvor__set_result does. Cannot fail.
void kelvor__take_result(char *p, size_t len);
// Starts a call frame: status cleared, retired results freed, current retired.
void kelvor__begin_frame(void);
}

namespace kelvor {
// The message of exhausted memory, for code that reports it other than
// through kelvor__fail_oom (a handler writes it into its error object).
inline constexpr char k_out_of_memory[] = "out of memory";
}  // namespace kelvor
