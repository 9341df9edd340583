// The mirror operations: each answers a small fixed JSON text that names its
// row's legacy class, so a caller can see which class a dispatch reached.
// Templates instantiated for every row give each row and operation
// its own entry point (a handler record carries no context).
#include <cstdio>
#include <cstring>
#include <utility>

#include "core/operations.h"
#include "legacy/mirror.h"

namespace {

using kelvor::k_mirror;
using kelvor::OP_DOWNLOAD;
using kelvor::OP_LIST;
using kelvor::OP_STREAM_URL;
using kelvor::OP_VALIDATE;

// Writes the answer of one operation for one row. The text and its NUL must
// fit in cap bytes, otherwise nothing is written and the answer is E_BUFFER.
int32_t answer(int op, int32_t row, char *out, int32_t cap) {
  const char *cls = k_mirror[row].cls;
  // The longest answer, a download for a 41-character class, is 156 bytes.
  char text[256];
  int n = 0;
  switch (op) {
    case OP_VALIDATE:
      n = std::snprintf(text, sizeof text, "{}");
      break;
    case OP_LIST:
      n = std::snprintf(text, sizeof text, "[{\"name\":\"%s\",\"path\":\"/%s\",\"folder\":true}]",
                        cls, cls);
      break;
    case OP_STREAM_URL:
      n = std::snprintf(text, sizeof text, "{\"url\":\"mirror://%s\"}", cls);
      break;
    case OP_DOWNLOAD:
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
int32_t mirror_validate(const kelvor_io *, const char *, char *out, int32_t cap) {
  return answer(OP_VALIDATE, Row, out, cap);
}

// list, stream_url or download of one row.
template <int Op, int32_t Row>
int32_t mirror_operation(const kelvor_io *, const char *, const char *, char *out, int32_t cap) {
  return answer(Op, Row, out, cap);
}

template <int32_t... Row>
constexpr std::array<kelvor_handler, sizeof...(Row)> make_fns(
    std::integer_sequence<int32_t, Row...>) {
  return {{{nullptr, 0, &mirror_validate<Row>, &mirror_operation<OP_LIST, Row>,
            &mirror_operation<OP_STREAM_URL, Row>, &mirror_operation<OP_DOWNLOAD, Row>}...}};
}

}  // namespace

namespace kelvor {

constinit const std::array<kelvor_handler, k_mirror_rows> k_mf =
    make_fns(std::make_integer_sequence<int32_t, k_mirror_rows>{});

}  // namespace kelvor
