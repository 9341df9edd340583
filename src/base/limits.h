// Every limit of the library, each once, with the reason for its value. Code
// that enforces or sizes by a limit names it from here; messages that quote a
// limit (such as "register: runtime_type must be 1-64 printable non-space
// bytes") are exact texts and keep their digits, so a change here is a change
// of those messages too. Constants only: the tool may include this header.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvor {

// Distinct keys in one settings document; replacing a value never counts.
// Bounds every dictionary's entry array and its index.
inline constexpr size_t k_max_keys = 4096;

// Bytes of settings text the parser reads (8 MiB; the limit itself is
// accepted), so every parse is bounded.
inline constexpr size_t k_max_settings_text = 8388608;

// Slots of the handler registry; dispatch and the route query collect at
// most this many matching records.
inline constexpr int32_t k_registry_slots = 64;

// Bytes of a runtime type: registration refuses a longer name, so dispatch
// refuses a longer RuntimeType before it searches.
inline constexpr size_t k_max_runtime_type = 64;

// Capability bits a record may set: the four operations and the two
// reserved bits, the low six.
inline constexpr uint32_t k_known_caps = 0x3F;

// The error text, NUL included: a message is cut at one byte less.
inline constexpr size_t k_error_text_size = 1024;

// Bytes of a handler's {"error": ...} text that dispatch quotes (after
// scrubbing), so the message around it still fits the error text.
inline constexpr size_t k_handler_error_max = 511;

// Results retired by calls that store a result without opening a frame and
// kept readable: the ninth such result frees the oldest.
inline constexpr int k_retired_results = 8;

// The output buffer dispatch offers a handler: the first capacity, the
// factor of each growth, and the capacity after which growth stops (the
// largest buffer offered is the first one at or above it).
inline constexpr int32_t k_first_output_cap = 65536;
inline constexpr int32_t k_output_growth = 4;
inline constexpr int32_t k_output_cap_limit = 8388608;

// A list output this long or longer is read item by item and its answer
// written over it, whatever its items: a document of the whole output
// would cost about four times its length beside the buffer. A shorter one
// is too as long as its items are plain (judged and kept where they
// stand); at its first item that yyjson must read, while nothing of the
// text has changed yet, it is read as one document instead, which is
// quicker than yyjson item by item and costs at most a few MiB.
inline constexpr size_t k_list_by_item_from = 1048576;

// Guard bytes after every output buffer of dispatch, compared after the call
// to catch a handler that wrote past its capacity.
inline constexpr size_t k_output_guard = 64;

// The conformance report buffer, NUL included: a longer report is cut.
inline constexpr size_t k_report_size = 65536;

// The fixture transport's copy of the last URL, NUL included.
inline constexpr size_t k_last_url_size = 2048;

// The shortest secret value the scrubber masks: a shorter value would mask
// common bytes of unrelated text (the header's Limits says so).
inline constexpr size_t k_min_needle = 3;

// The longest detail (after escaping) a conformance report line carries;
// longer ones end in the cut mark. A line is its fixed words (at most 192
// bytes), the detail and the mark.
inline constexpr size_t k_detail_max = 320;
inline constexpr size_t k_report_line_words = 192;

// The longest host of a Jellyfin ServerUrl, as DNS allows a name.
inline constexpr size_t k_max_host = 255;

// The Jellyfin client's request URLs, NUL included: the probe is the base
// URL and its path, a list request the base URL, the folder Id and the key,
// each percent-encoded; a longer URL is cut.
inline constexpr size_t k_jellyfin_probe_url = 700;
inline constexpr size_t k_jellyfin_list_url = 1200;

// The AllDebrid request URLs, NUL included: the user and status-of-all
// requests are cut at 1023 bytes, those that name one magnet or link at
// 4095; the link unlock has no bound (it is built on the heap).
inline constexpr size_t k_alldebrid_short_url = 1024;
inline constexpr size_t k_alldebrid_long_url = 4096;

// The longest percent-encoded link the AllDebrid upload takes in its URL; a
// longer one (a magnet with many trackers) is uploaded as a POST.
inline constexpr size_t k_alldebrid_max_encoded_link = 3000;

// The tool's bound on a response body (--max-body's default) and on a
// fixture routes table it reads: a table holds recorded bodies, so it gets
// the same bound.
inline constexpr size_t k_tool_max_body = size_t{64} << 20;

// Limits that depend on each other.
static_assert(k_handler_error_max < k_error_text_size,
              "a quoted handler error leaves room for the message around it");
static_assert(k_first_output_cap <= k_output_cap_limit && k_output_growth > 1,
              "dispatch's output buffer grows from the first capacity to the limit");
static_assert(k_list_by_item_from <= static_cast<size_t>(k_output_cap_limit),
              "a list output long enough is read item by item");
static_assert(k_max_runtime_type < k_error_text_size,
              "a message that quotes a runtime type fits the error text");
static_assert(k_jellyfin_probe_url >
                  sizeof "https://" + k_max_host + sizeof ":65535" + sizeof "/System/Info/Public",
              "the probe URL of the longest host and port is never cut");
static_assert(k_jellyfin_list_url > k_jellyfin_probe_url, "a list URL holds the base URL and more");
static_assert(k_alldebrid_short_url < k_alldebrid_long_url,
              "requests with one magnet or link get the longer URL");
static_assert(k_alldebrid_max_encoded_link + 256 < k_alldebrid_long_url,
              "the upload URL keeps room beside its longest link for the host, path and key");
static_assert(k_tool_max_body >= static_cast<size_t>(k_output_cap_limit),
              "the tool takes a body as long as the largest output buffer");

}  // namespace kelvor
