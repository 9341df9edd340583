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

}  // namespace kelvor
