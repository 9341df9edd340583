// Prints the peak heap use of the large-document calls, one line per case:
// "memory <case> <peak bytes> <input bytes>". scripts/bench.sh puts the
// figures into the table.
#include <cstdio>
#include <string>

#include "documents.h"
#include "heap_peak.h"
#include "kelvor.h"

namespace {

// Frees every earlier result, so that the call measured next frees nothing
// that it did not allocate itself.
void clear_results() {
  kelvor_settings_count("{}");
  kelvor_settings_count("{}");
}

template <typename Call>
int measure(const char *name, const std::string &input, Call call) {
  clear_results();
  bench::heap_track_start();
  int32_t rc = call();
  size_t peak = bench::heap_track_stop();
  if (rc < 0) {
    std::fprintf(stderr, "%s failed: %s\n", name, kelvor_last_error());
    return 1;
  }
  std::printf("memory %s %zu %zu\n", name, peak, input.size());
  return 0;
}

}  // namespace

int main() {
  const std::string &large = bench::large_settings();
  const std::string &repeated = bench::repeated_settings();
  const std::string &wide = bench::wide_settings();
  int bad = 0;
  bad += measure("normalize_8mib", large, [&] { return kelvor_settings_normalize(large.c_str()); });
  bad += measure("normalize_4096_keys", wide, [&] { return kelvor_settings_normalize(wide.c_str()); });
  bad += measure("redact_400k_repeated", repeated,
                 [&] { return kelvor_settings_redact(repeated.c_str()); });
  clear_results();
  return bad == 0 ? 0 : 1;
}
