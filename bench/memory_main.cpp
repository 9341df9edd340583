// Prints the peak heap use of the large-document calls, one line per case:
// "memory <case> <peak bytes> <input bytes>" (for a listing, the answer's
// bytes); for a listing also "buffer <case> <bytes>", the zero-filled
// buffer (guard included) of the attempt whose answer fitted, and through
// the fixture transport "requests <case> <requests sent> <bytes
// received>". scripts/bench.sh puts the figures into the table.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "documents.h"
#include "heap_peak.h"
#include "kelvor.h"
#include "support/json_text.h"
#include "support/jellyfin_library.h"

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

// The buffer of the attempt that fits an answer of n bytes and its NUL.
size_t buffer_for(size_t n) {
  size_t cap = 65536;
  while (cap < n + 1) cap *= 4;
  return cap + 64;
}

int32_t host_list(const kelvor_io *, const char *, const char *folder, char *out, int32_t cap) {
  const std::string &items = bench::list_output(std::atoi(folder));
  if (items.size() + 1 > static_cast<size_t>(cap)) return KELVOR_E_BUFFER;
  std::memcpy(out, items.c_str(), items.size() + 1);
  return KELVOR_OK;
}

constexpr kelvor_handler k_host_record = {"BENCHLIST", KELVOR_CAP_LIST, nullptr,
                                          host_list,   nullptr,         nullptr};

// A host record answering {"items":[...]} of n items.
int measure_host_list(const char *name, int n) {
  kelvor_reset();
  if (kelvor_register(&k_host_record) != KELVOR_OK) {
    std::fprintf(stderr, "%s: setup failed: %s\n", name, kelvor_last_error());
    return 1;
  }
  const std::string folder = std::to_string(n);
  bench::list_output(n);  // built before the count starts
  clear_results();
  bench::heap_track_start();
  int32_t rc = kelvor_list("{\"RuntimeType\":\"BENCHLIST\"}", folder.c_str());
  size_t peak = bench::heap_track_stop();
  if (rc < 0) {
    std::fprintf(stderr, "%s failed: %s\n", name, kelvor_last_error());
    return 1;
  }
  const size_t len = static_cast<size_t>(kelvor_result_len());
  std::printf("memory %s %zu %zu\n", name, peak, len);
  std::printf("buffer %s %zu\n", name, buffer_for(bench::list_output(n).size()));
  kelvor_reset();
  return 0;
}

// A Jellyfin folder of n items through the client and the fixture
// transport: the answer needs the largest buffer, so dispatch calls the
// client five times; the memo of its retries sends one request.
int measure_listing(const char *name, int n) {
  const std::string body = test::jellyfin_library_body(n);
  const std::string base = "http://10.0.0.5:8096";
  const std::string routes = "{" + test::json_quote(base + "/UserViews?ApiKey=bench") +
                             ":{\"code\":200,\"body\":" + test::json_quote(body) + "}}";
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
  std::printf("buffer %s %zu\n", name, buffer_for(static_cast<size_t>(kelvor_result_len())));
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
  bad +=
      measure("normalize_4096_keys", wide, [&] { return kelvor_settings_normalize(wide.c_str()); });
  bad += measure("redact_400k_repeated", repeated,
                 [&] { return kelvor_settings_redact(repeated.c_str()); });
  bad += measure_host_list("list_10000_items", 10000);
  bad += measure_host_list("list_40000_items", 40000);
  bad += measure_host_list("list_140000_items", 140000);
  bad += measure_listing("list_40000_jellyfin_items", 40000);
  clear_results();
  return bad == 0 ? 0 : 1;
}
