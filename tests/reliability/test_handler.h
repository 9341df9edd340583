// A handler whose four operations answer texts chosen by the test, for
// driving dispatch and the conformance runner without any network.
#pragma once

#include <cstring>

#include "kelvor.h"

namespace rel {

// What one operation answers: the code, and the text written with it when
// it fits (nullptr: nothing written). Below min_cap the operation asks for
// a larger buffer.
struct op_answer {
  int32_t code = KELVOR_E_NOTSUPPORTED;
  const char *text = nullptr;
  int32_t min_cap = 0;
};

// Indexed by operation: validate, list, stream_url, download.
inline op_answer g_answers[4];
inline long g_handler_calls = 0;

inline void set_answers(op_answer validate, op_answer list, op_answer stream, op_answer download) {
  g_answers[0] = validate;
  g_answers[1] = list;
  g_answers[2] = stream;
  g_answers[3] = download;
}

inline int32_t answer_op(int op, char *out, int32_t cap) {
  ++g_handler_calls;
  const op_answer &a = g_answers[op];
  if (cap < a.min_cap) return KELVOR_E_BUFFER;
  if (a.text != nullptr) {
    size_t n = std::strlen(a.text);
    if (cap <= 0 || n + 1 > static_cast<size_t>(cap)) return KELVOR_E_BUFFER;
    std::memcpy(out, a.text, n + 1);
  }
  return a.code;
}

inline int32_t t_validate(const kelvor_io *, const char *, char *out, int32_t cap) {
  return answer_op(0, out, cap);
}
inline int32_t t_list(const kelvor_io *, const char *, const char *, char *out, int32_t cap) {
  return answer_op(1, out, cap);
}
inline int32_t t_stream(const kelvor_io *, const char *, const char *, char *out, int32_t cap) {
  return answer_op(2, out, cap);
}
inline int32_t t_download(const kelvor_io *, const char *, const char *, char *out, int32_t cap) {
  return answer_op(3, out, cap);
}

// A record declining everything, and the scripted one, both "TESTH".
inline int32_t decline_v(const kelvor_io *, const char *, char *, int32_t) {
  return KELVOR_E_NOTSUPPORTED;
}
inline int32_t decline_op(const kelvor_io *, const char *, const char *, char *, int32_t) {
  return KELVOR_E_NOTSUPPORTED;
}

inline const kelvor_handler k_decliner = {"TESTH",    0x27,       decline_v,
                                          decline_op, decline_op, decline_op};
inline const kelvor_handler k_scripted = {"TESTH", 0x27, t_validate, t_list, t_stream, t_download};

}  // namespace rel
