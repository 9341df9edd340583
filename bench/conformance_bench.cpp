// A full conformance run of each built-in client on the fixture transport,
// beside yyjson reading and writing every route body that the run is served.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "baseline.h"
#include "kelvor.h"

namespace {

struct client {
  int32_t which;  // kelvor_fake_handler index
  const char *routes_file;
  const char *settings;
  const char *entry;
  const char *config;
};

// The route tables and inputs of the conformance tests, with which both
// clients pass every check; sharing them keeps this case in step with the
// clients.
constexpr client k_jellyfin = {0, "jellyfin_routes.json",
                               "{\"ServerUrl\":\"http://10.0.0.5\",\"APIKey\":\"s3cr3t-key-0001\","
                               "\"FullUrl\":\"http://10.0.0.5:8096\"}",
                               "{\"id\":\"m1\"}", nullptr};

constexpr client k_alldebrid = {1, "alldebrid_routes.json", "{\"APIKey\":\"adk-7f3e9b21c4\"}",
                                "{\"locator\":\"https://hoster.test/f/1\"}",
                                "{\"Link\":\"magnet:?xt=urn:btih:abc\"}"};

std::string read_routes(const client &c) {
  std::ifstream in(std::string(KELVOR_BENCH_ROUTES) + "/" + c.routes_file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void conformance(benchmark::State &state, const client &c) {
  const std::string routes = read_routes(c);
  if (!bench::expect_ok(state, kelvor_fake_io_load(routes.c_str()))) return;
  const kelvor_handler *h = kelvor_fake_handler(c.which);
  int32_t failures = kelvor_conformance(h, kelvor_fake_io(), c.settings, c.entry, c.config);
  if (failures != 0) {
    bench::fail(state, std::string("conformance did not pass:\n") + kelvor_result());
    kelvor_fake_io_reset();
    return;
  }
  for (auto _ : state)
    benchmark::DoNotOptimize(
        kelvor_conformance(h, kelvor_fake_io(), c.settings, c.entry, c.config));
  kelvor_fake_io_reset();
}

// Reads and writes the route table and each route body once, with the
// settings: the JSON that a run reads, without the run's own logic.
void conformance_base(benchmark::State &state, const client &c) {
  const std::string routes = read_routes(c);
  std::string settings = c.settings;
  yyjson_doc *doc = yyjson_read(routes.data(), routes.size(), YYJSON_READ_NOFLAG);
  std::string bodies[16];
  size_t n = 0;
  yyjson_val *key, *val;
  yyjson_obj_iter it = yyjson_obj_iter_with(yyjson_doc_get_root(doc));
  while ((key = yyjson_obj_iter_next(&it)) != nullptr && n < 16) {
    val = yyjson_obj_iter_get_val(key);
    if (yyjson_val *body = yyjson_obj_get(val, "body")) bodies[n++] = yyjson_get_str(body);
  }
  yyjson_doc_free(doc);
  for (auto _ : state) {
    benchmark::DoNotOptimize(bench::yyjson_roundtrip(routes));
    benchmark::DoNotOptimize(bench::yyjson_roundtrip(settings));
    for (size_t i = 0; i < n; ++i) benchmark::DoNotOptimize(bench::yyjson_roundtrip(bodies[i]));
  }
}

void conformance_jellyfin(benchmark::State &s) { conformance(s, k_jellyfin); }
void conformance_jellyfin_base(benchmark::State &s) { conformance_base(s, k_jellyfin); }
void conformance_alldebrid(benchmark::State &s) { conformance(s, k_alldebrid); }
void conformance_alldebrid_base(benchmark::State &s) { conformance_base(s, k_alldebrid); }

}  // namespace

BENCHMARK(conformance_jellyfin)->Name("conformance_jellyfin/kelvor")->Unit(benchmark::kMicrosecond);
BENCHMARK(conformance_jellyfin_base)
    ->Name("conformance_jellyfin/yyjson")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(conformance_alldebrid)
    ->Name("conformance_alldebrid/kelvor")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(conformance_alldebrid_base)
    ->Name("conformance_alldebrid/yyjson")
    ->Unit(benchmark::kMicrosecond);
