// Settings operations: normalize of the typical, wide, 8 MiB and repeated-key
// documents, redact and merge of the typical one, each beside yyjson reading
// and writing the same text.
#include <benchmark/benchmark.h>

#include "baseline.h"
#include "documents.h"
#include "kelvor.h"

namespace {

using bench::expect_ok;

using bench::time_normalize;

// The yyjson side of the normalize and redact pairs: each iteration handles the whole text, and
// DoNotOptimize keeps the compiler from dropping a result nobody reads.
void roundtrip(benchmark::State &state, const std::string &doc) {
  for (auto _ : state) benchmark::DoNotOptimize(bench::yyjson_roundtrip(doc));
  // Counts the input text once per iteration, not once for the read and again for the write: 10
  // iterations over an 8 MiB document count as 80 MiB. It stands after the loop, when the
  // iteration count is final.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

void normalize_typical(benchmark::State &s) { time_normalize(s, bench::typical_settings()); }
void normalize_typical_base(benchmark::State &s) { roundtrip(s, bench::typical_settings()); }
void normalize_wide(benchmark::State &s) { time_normalize(s, bench::wide_settings()); }
void normalize_wide_base(benchmark::State &s) { roundtrip(s, bench::wide_settings()); }
void normalize_8mib(benchmark::State &s) { time_normalize(s, bench::large_settings()); }
void normalize_8mib_base(benchmark::State &s) { roundtrip(s, bench::large_settings()); }

void redact_typical(benchmark::State &state) {
  const std::string &doc = bench::typical_settings();
  // One call ahead of the loop, outside the timed region: if expect_ok turns its status down, the
  // case returns before timing anything. The loop itself looks at no status.
  if (!expect_ok(state, kelvor_settings_redact(doc.c_str()))) return;
  for (auto _ : state) {
    benchmark::DoNotOptimize(kelvor_settings_redact(doc.c_str()));
    // Fetching the result is timed too, as a caller would need it to get at the text.
    benchmark::DoNotOptimize(kelvor_result());
  }
}
void redact_typical_base(benchmark::State &s) { roundtrip(s, bench::typical_settings()); }

void merge_typical(benchmark::State &state) {
  const std::string &base = bench::typical_settings();
  const std::string &delta = bench::typical_delta();
  // The base document goes first and the delta second, the same order as in the loop below.
  if (!expect_ok(state, kelvor_settings_merge(base.c_str(), delta.c_str()))) return;
  for (auto _ : state) {
    benchmark::DoNotOptimize(kelvor_settings_merge(base.c_str(), delta.c_str()));
    benchmark::DoNotOptimize(kelvor_result());
  }
}

// yyjson's own merge (RFC 7386) of the same delta into the same base.
void merge_typical_base(benchmark::State &state) {
  const std::string &base = bench::typical_settings();
  const std::string &delta = bench::typical_delta();
  for (auto _ : state) {
    // Both texts are parsed anew in every iteration, because kelvor_settings_merge is also handed
    // plain text each time.
    yyjson_doc *b = yyjson_read(base.data(), base.size(), YYJSON_READ_NOFLAG);
    yyjson_doc *d = yyjson_read(delta.data(), delta.size(), YYJSON_READ_NOFLAG);
    yyjson_mut_doc *m = yyjson_mut_doc_new(nullptr);
    yyjson_mut_val *root = yyjson_merge_patch(m, yyjson_doc_get_root(b), yyjson_doc_get_root(d));
    // The writer starts from the document's root, so the merged value must be set as root before
    // yyjson_mut_write.
    yyjson_mut_doc_set_root(m, root);
    size_t len = 0;
    char *out = yyjson_mut_write(m, YYJSON_WRITE_NOFLAG, &len);
    benchmark::DoNotOptimize(out);
    // Written with yyjson's default allocator, so the text is the caller's to release with free;
    // doing it here puts the release inside the timing.
    std::free(out);
    yyjson_mut_doc_free(m);
    yyjson_doc_free(d);
    yyjson_doc_free(b);
  }
}

// A near-8 MiB document whose 400,000 members repeat 4,000 keys: redact it,
// then scrub a message with it (two parses and one write).
void redact_scrub_repeated(benchmark::State &state) {
  const std::string &doc = bench::repeated_settings();
  const std::string &msg = bench::scrub_message();
  if (!expect_ok(state, kelvor_settings_redact(doc.c_str()))) return;
  if (!expect_ok(state, kelvor_scrub(msg.c_str(), doc.c_str()))) return;
  for (auto _ : state) {
    benchmark::DoNotOptimize(kelvor_settings_redact(doc.c_str()));
    benchmark::DoNotOptimize(kelvor_scrub(msg.c_str(), doc.c_str()));
  }
}

// The roundtrip supplies one parse and the write, the extra read the second parse. The message
// plays no part on this side.
void redact_scrub_repeated_base(benchmark::State &state) {
  const std::string &doc = bench::repeated_settings();
  for (auto _ : state) {
    benchmark::DoNotOptimize(bench::yyjson_roundtrip(doc));
    yyjson_doc *again = yyjson_read(doc.data(), doc.size(), YYJSON_READ_NOFLAG);
    benchmark::DoNotOptimize(again);
    yyjson_doc_free(again);
  }
}

}  // namespace

// Both sides of a pair share the name before the slash, so a filter on that prefix runs them
// together.
BENCHMARK(normalize_typical)->Name("normalize_typical/kelvor");
BENCHMARK(normalize_typical_base)->Name("normalize_typical/yyjson");
BENCHMARK(normalize_wide)->Name("normalize_4096_keys/kelvor");
BENCHMARK(normalize_wide_base)->Name("normalize_4096_keys/yyjson");
// Reported in milliseconds, since the default unit of nanoseconds would be unwieldy for a document
// this large.
BENCHMARK(normalize_8mib)->Name("normalize_8mib/kelvor")->Unit(benchmark::kMillisecond);
BENCHMARK(normalize_8mib_base)->Name("normalize_8mib/yyjson")->Unit(benchmark::kMillisecond);
BENCHMARK(redact_typical)->Name("redact_typical/kelvor");
BENCHMARK(redact_typical_base)->Name("redact_typical/yyjson");
BENCHMARK(merge_typical)->Name("merge_typical/kelvor");
BENCHMARK(merge_typical_base)->Name("merge_typical/yyjson");
BENCHMARK(redact_scrub_repeated)
    ->Name("redact_scrub_400k_repeated/kelvor")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(redact_scrub_repeated_base)
    ->Name("redact_scrub_400k_repeated/yyjson")
    ->Unit(benchmark::kMillisecond);
