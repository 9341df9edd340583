// The Jellyfin client's address rules: from what the user typed (ServerUrl,
// ServerPort, UseHttps) to the server's base URL scheme://host:port.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kelvor {

// Writes the base URL into full (cap bytes, NUL-terminated, cut at cap - 1)
// and returns OK, or returns E_CONFIG with *msg set to the user's message
// and full left as the empty text. Any of the three texts may be NULL.
int32_t media_full_url(const char *server, const char *port, const char *use_https, char *full,
                       size_t cap, const char **msg);

// The base URL without its trailing "/" characters, so paths append cleanly;
// NULL reads as the empty text.
std::string_view media_base(const char *full_url);

}  // namespace kelvor
