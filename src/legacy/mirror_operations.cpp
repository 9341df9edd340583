// The mirror operations: each answers a small fixed JSON text that names its
// row's legacy class, so a caller can see which class a dispatch reached.
// One template per kind, instantiated for every row, gives each row and kind
// its own entry point (a handler record carries no context).
#include <cstdio>
#include <cstring>
#include <utility>

#include "legacy/mirror.h"

namespace {

using kelvor::k_mirror;
using kelvor::mirror_fns;

enum class op { validate, list, stream_url, download };

// Writes the answer of one kind for one row. The text and its NUL must fit
// in cap bytes, otherwise nothing is written and the answer is E_BUFFER.
int32_t answer(op kind, int32_t row, char *out, int32_t cap) {
  const char *cls = k_mirror[row].cls;
  // The longest answer, a download for a 41-character class, is 156 bytes.
  char text[256];
  int n = 0;
  switch (kind) {
    case op::validate:
      n = std::snprintf(text, sizeof text, "{}");
      break;
    case op::list:
      n = std::snprintf(text, sizeof text, "[{\"name\":\"%s\",\"path\":\"/%s\",\"folder\":true}]",
                        cls, cls);
      break;
    case op::stream_url:
      n = std::snprintf(text, sizeof text, "{\"url\":\"mirror://%s\"}", cls);
      break;
    case op::download:
      n = std::snprintf(text, sizeof text,
                        "{\"InstantURL\":\"mirror://%s\",\"InstantName\":\"%s\",\"InstantSize\":0,"
                        "\"Payload\":null}",
                        cls, cls);
      break;
  }
  if (n >= cap) return KELVOR_E_BUFFER;
  std::memcpy(out, text, static_cast<size_t>(n) + 1);
  return KELVOR_OK;
}

template <int32_t Row>
int32_t mv(const kelvor_io *, const char *, char *out, int32_t cap) {
  return answer(op::validate, Row, out, cap);
}

template <int32_t Row>
int32_t ml(const kelvor_io *, const char *, const char *, char *out, int32_t cap) {
  return answer(op::list, Row, out, cap);
}

template <int32_t Row>
int32_t ms(const kelvor_io *, const char *, const char *, char *out, int32_t cap) {
  return answer(op::stream_url, Row, out, cap);
}

template <int32_t Row>
int32_t md(const kelvor_io *, const char *, const char *, char *out, int32_t cap) {
  return answer(op::download, Row, out, cap);
}

template <int32_t... Row>
constexpr std::array<mirror_fns, sizeof...(Row)> make_fns(std::integer_sequence<int32_t, Row...>) {
  return {{{&mv<Row>, &ml<Row>, &ms<Row>, &md<Row>}...}};
}

}  // namespace

namespace kelvor {

constinit const std::array<mirror_fns, kMirrorRows> k_mf =
    make_fns(std::make_integer_sequence<int32_t, kMirrorRows>{});

}  // namespace kelvor
