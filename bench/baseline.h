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

// Cases whose setup failed in this run; the program's exit status tells CI.
inline int &failed_cases() {
  static int n = 0;
  return n;
}

// Stops the case with a message, so that a broken call is never timed as a
// fast one, and marks the run as failed.
inline void fail(benchmark::State &state, const std::string &why) {
  ++failed_cases();
  state.SkipWithError(why.c_str());
}

// Stops the case with the library's message when a call did not succeed.
inline bool expect_ok(benchmark::State &state, int32_t rc) {
  if (rc >= 0) return true;
  fail(state, std::string("call failed: ") + kelvor_last_error());
  return false;
}

// Times kelvor_settings_normalize of the document (after one checked call).
inline void time_normalize(benchmark::State &state, const std::string &doc) {
  if (!expect_ok(state, kelvor_settings_normalize(doc.c_str()))) return;
  for (auto _ : state) {
    benchmark::DoNotOptimize(kelvor_settings_normalize(doc.c_str()));
    benchmark::DoNotOptimize(kelvor_result());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

}  // namespace bench
