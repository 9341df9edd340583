// The Jellyfin client's address rules: from what the user typed (ServerUrl,
// ServerPort, UseHttps) to the base URLs validate probes, scheme://host:port
// followed by the server's base path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kelvor {

// The base URLs to probe, in order, each NUL-terminated.
struct jellyfin_base_urls {
  static constexpr size_t k_size = 512;  // a base URL is at most 511 bytes
  static constexpr int k_max = 6;        // at most six probes per validate
  char url[k_max][k_size];
  int count = 0;
  // The address was typed with https://: an http base URL that answers is
  // refused rather than kept, so the key never goes out in clear text.
  bool https_typed = false;
};

// The message validate fails with when, for an address typed with https://,
// only an http base URL answered.
inline constexpr char k_only_http[] = "server answered only over http, not https";

// Fills urls and returns OK, or returns E_CONFIG with *msg set to the user's
// message and no URL. Any of the three texts may be NULL.
int32_t jellyfin_addresses(const char *server, const char *port, const char *use_https,
                           jellyfin_base_urls *urls, const char **msg);

// Where validate's probe of a base URL ended, told by the URL the transport
// reported after the redirects it followed. Only the typed host counts, and
// https never goes down to http:
// - same: nothing to learn; the base URL stays;
// - moved: the probe ended at its own path over https (any port) or, for a
//   host alone, under a base path: *next is the base URL to store;
// - web_client: a probe of the host alone ended in the web client under a
//   base path ("/jellyfin/web/"): *next is the base URL to probe next.
enum class probe_end { same, moved, web_client };
probe_end jellyfin_probe_end(std::string_view base, const char *final_url,
                             char (&next)[jellyfin_base_urls::k_size]);

// The base URL without its trailing "/" characters, so paths append cleanly;
// NULL reads as the empty text.
std::string_view jellyfin_base(const char *full_url);

}  // namespace kelvor
