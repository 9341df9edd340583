// The Jellyfin listing: kelvor_list of a 40,000-item folder through the
// client and the fixture transport, beside yyjson reading the server's body
// and writing the list answer.
#include <benchmark/benchmark.h>
#include <yyjson.h>

#include <cstdlib>
#include <string>

#include "baseline.h"
#include "kelvor.h"
#include "support/json_text.h"
#include "support/jellyfin_library.h"

namespace {

using bench::expect_ok;

// Times one large listing in two ways: through the library's Jellyfin client with canned server
// answers, and as a bare yyjson read plus write. Both cases take the server's body from
// library_body, so they work on the same bytes and report throughput against the same size. The
// library case loads the route, registers the handler and sets the transport, then makes one
// checked call before its timed loop.
constexpr int k_items = 40000;

const std::string &library_body() {
  static const std::string s = test::jellyfin_library_body(k_items);
  return s;
}

const char *const k_settings =
    "{\"RuntimeType\":\"JELLYFIN\",\"FullUrl\":\"http://10.0.0.5:8096\",\"APIKey\":\"bench\"}";

void listing(benchmark::State &state) {
  // The URL has to match the request that the client makes from k_settings, so the host, port and
  // key must change in both places together. The body is quoted because the route table carries it
  // as a JSON string, not as nested JSON.
  const std::string routes = "{" + test::json_quote("http://10.0.0.5:8096/UserViews?ApiKey=bench") +
                             ":{\"code\":200,\"body\":" + test::json_quote(library_body()) + "}}";
  kelvor_reset();
  kelvor_fake_io_reset();
  if (!expect_ok(state, kelvor_fake_io_load(routes.c_str()))) return;
  if (!expect_ok(state, kelvor_register(kelvor_fake_handler(0)))) return;
  kelvor_set_io(kelvor_fake_io());
  if (!expect_ok(state, kelvor_list(k_settings, ""))) return;
  for (auto _ : state) {
    benchmark::DoNotOptimize(kelvor_list(k_settings, ""));
    benchmark::DoNotOptimize(kelvor_result());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * library_body().size()));
  kelvor_reset();
  kelvor_fake_io_reset();
}

// yyjson reads the body and writes the answer (read once beforehand).
void listing_base(benchmark::State &state) {
  const std::string &body = library_body();
  const std::string answer = test::jellyfin_library_answer(k_items);
  // Parsed once outside the loop, so that an iteration costs one read of the body and one write of
  // the answer.
  yyjson_doc *items = yyjson_read(answer.data(), answer.size(), YYJSON_READ_NOFLAG);
  for (auto _ : state) {
    yyjson_doc *doc = yyjson_read(body.data(), body.size(), YYJSON_READ_NOFLAG);
    benchmark::DoNotOptimize(doc);
    size_t len = 0;
    char *out = yyjson_write(items, YYJSON_WRITE_NOFLAG, &len);
    benchmark::DoNotOptimize(out);
    // yyjson_write allocates with malloc by default and leaves the release to the caller.
    std::free(out);
    yyjson_doc_free(doc);
  }
  yyjson_doc_free(items);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}

}  // namespace

BENCHMARK(listing)->Name("list_40000_jellyfin_items/kelvor")->Unit(benchmark::kMicrosecond);
BENCHMARK(listing_base)->Name("list_40000_jellyfin_items/yyjson")->Unit(benchmark::kMicrosecond);
