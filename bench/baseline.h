// The yyjson baselines and the checks shared by the benchmark cases.
#pragma once

#include <benchmark/benchmark.h>
#include <yyjson.h>

#include <cstdlib>
#include <string>

#include "kelvor.h"

namespace bench {

// Reads the text into a document and writes it back compactly: the work
// that the baseline of most cases does. Returns the written length.
inline size_t yyjson_roundtrip(const std::string &text) {
  yyjson_doc *doc = yyjson_read(text.data(), text.size(), YYJSON_READ_NOFLAG);
  size_t len = 0;
  char *out = yyjson_write(doc, YYJSON_WRITE_NOFLAG, &len);
  std::free(out);
  yyjson_doc_free(doc);
  return len;
}

// Stops the case with the library's message when a call did not succeed, so
// that a broken call is never timed as a fast one.
inline bool expect_ok(benchmark::State &state, int32_t rc) {
  if (rc >= 0) return true;
  state.SkipWithError((std::string("call failed: ") + kelvor_last_error()).c_str());
  return false;
}

}  // namespace bench
