// Writing a handler's result into the caller's buffer: the error object and
// the hand-over of a finished answer. Both write a text whole or not at all.
#include <cstring>

#include "base/alloc.h"
#include "handlers/toolkit.h"

namespace {

// True when the builder holds a usable text that fits in cap bytes with its NUL.
bool fits(const kelvor__sb &sb, int32_t cap) {
  return cap > 0 && sb.oom == 0 && sb.len < static_cast<size_t>(cap);
}

}  // namespace

namespace kelvor {

void herr(char *out, int32_t cap, const char *msg) {
  sb_guard sb;
  kelvor__sb_puts(sb.get(), "{\"error\":");
  kelvor__sb_json_str(sb.get(), msg, std::strlen(msg));
  kelvor__sb_puts(sb.get(), "}");
  if (cap <= 0) return;
  if (!fits(sb.sb, cap)) {
    out[0] = '\0';
    return;
  }
  std::memcpy(out, sb->buf, sb->len + 1);
}

int32_t handover(kelvor__sb *sb, char *out, int32_t cap) {
  if (cap > 0) out[0] = '\0';
  int32_t rc = KELVOR_E_BUFFER;
  if (fits(*sb, cap)) {
    if (sb->buf != nullptr) std::memcpy(out, sb->buf, sb->len + 1);
    rc = KELVOR_OK;
  }
  kelvor__free(sb->buf);
  *sb = kelvor__sb{};
  return rc;
}

int32_t handover_in_place(const kelvor__sb *sb, char *out, int32_t cap) {
  if (sb->oom == 0) return KELVOR_OK;
  if (cap > 0) out[0] = '\0';
  return KELVOR_E_BUFFER;
}

}  // namespace kelvor
