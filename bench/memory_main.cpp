// Prints the peak heap use of the large-document calls, one line per case:
// "memory <case> <peak bytes> <input bytes>" (for a listing, the answer's
// bytes), and for a listing through the fixture transport also
// "requests <case> <requests sent> <bytes received>". scripts/bench.sh puts
// the figures into the table.
#include <cstdio>
#include <string>

#include "documents.h"
#include "heap_peak.h"
#include "kelvor.h"
#include "support/json_text.h"
#include "support/media_library.h"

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

// A Jellyfin folder of n items through the client and the fixture
// transport: the answer needs the largest buffer, so dispatch calls the
// client five times; the memo of its retries sends one request.
int measure_listing(const char *name, int n) {
  const std::string body = test::media_library_body(n);
  const std::string base = "http://10.0.0.5:8096";
  const std::string routes =
      "{" + test::json_quote(base + "/UserViews?ApiKey=bench") + ":{\"code\":200,\"body\":" +
      test::json_quote(body) + "}}";
  const std::string settings =
      "{\"RuntimeType\":\"JELLYFIN\",\"FullUrl\":\"" + base + "\",\"APIKey\":\"bench\"}";
  kelvor_reset();
  kelvor_fake_io_reset();
  if (kelvor_fake_io_load(routes.c_str()) != KELVOR_OK ||
      kelvor_register(kelvor_fake_handler(0)) != KELVOR_OK) {
    std::fprintf(stderr, "%s: setup failed: %s\n", name, kelvor_last_error());
    return 1;
  }
  kelvor_set_io(kelvor_fake_io());
  clear_results();
  bench::heap_track_start();
  int32_t rc = kelvor_list(settings.c_str(), "");
  size_t peak = bench::heap_track_stop();
  if (rc < 0) {
    std::fprintf(stderr, "%s failed: %s\n", name, kelvor_last_error());
    return 1;
  }
  std::printf("memory %s %zu %d\n", name, peak, kelvor_result_len());
  std::printf("requests %s %d %zu\n", name, kelvor_fake_io_calls(),
              static_cast<size_t>(kelvor_fake_io_calls()) * body.size());
  kelvor_reset();
  kelvor_fake_io_reset();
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
  bad += measure_listing("list_40000_jellyfin_items", 40000);
  clear_results();
  return bad == 0 ? 0 : 1;
}
