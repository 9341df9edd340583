// The input texts of the benchmark cases, built once per process.
#pragma once

#include <cstddef>
#include <string>

namespace bench {

// 20 keys with string values of 10 to 40 bytes, one of them an API key;
// RuntimeType DEBRIDSETTINGS and an ID, as a host saves a validated source.
const std::string &typical_settings();
// The same document without its ID, as a host validates a new source.
const std::string &typical_settings_without_id();
// The API key inside typical_settings().
const std::string &typical_api_key();
// A delta for merge: three keys of the typical document and two new ones.
const std::string &typical_delta();
// 4096 distinct keys (the dictionary's limit).
const std::string &wide_settings();
// Exactly 8 MiB (the parser's limit), nearly all of it one string value.
const std::string &large_settings();
// Just under 8 MiB: about 400,000 members cycling over 4,000 keys, so that
// almost every member replaces the value of a key seen before.
const std::string &repeated_settings();
// A 300-byte failure message quoting the typical API key, plain and
// percent-encoded, as a handler error would.
const std::string &scrub_message();
// A host record's list output {"items":[...]} of n items of about 110
// bytes (name, path, folder, size, locator), compact; with escaped set,
// every path is written with "\/" for '/', as some JSON writers do, so
// that no item is plain.
const std::string &list_output(int n, bool escaped = false);
// The largest number of those items whose output, NUL included, fits in
// cap bytes: one more item does not.
int list_items_fitting(size_t cap, bool escaped = false);

}  // namespace bench
