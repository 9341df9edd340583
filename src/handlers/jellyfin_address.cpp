// ServerUrl is read the way people type it: with or without a scheme, with a
// port after the host, an IPv6 literal in brackets, or user information
// before the host (never sent on). The typed scheme is ignored (UseHttps
// alone chooses https), and a port typed after a scheme is ignored as well;
// stored documents rely on both.
#include "handlers/jellyfin_address.h"

#include <cstdio>
#include <cstring>

#include "kelvor.h"

namespace kelvor {
namespace {

constexpr char kNoHost[] = "ServerUrl is empty";
constexpr char kBadPort[] = "ServerPort is not a port number";

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool ends_authority(char c) { return c == '\0' || c == '/' || c == '?' || c == '#'; }

// "true" in any letter case with white space around it; only the first seven
// bytes after the leading white space are looked at.
bool selects_https(const char *v) {
  if (v == nullptr) return false;
  while (is_blank(*v)) ++v;
  char word[8];
  size_t n = 0;
  while (n < 7 && v[n] != '\0') {
    char c = v[n];
    word[n++] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  while (n > 0 && is_blank(word[n - 1])) --n;
  return std::string_view(word, n) == "true";
}

// A port number: 1 to 5 decimal digits with a value from 1 to 65535.
bool is_port(std::string_view digits) {
  if (digits.empty() || digits.size() > 5) return false;
  unsigned v = 0;
  for (char c : digits) {
    if (!is_digit(c)) return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  return v >= 1 && v <= 65535;
}

struct typed_address {
  std::string_view host;
  std::string_view port;  // digits typed after the host without a scheme
};

// The host: after the first "://" when there is one, else from the start;
// user information up to the last "@" before the path is skipped; an IPv6
// literal runs through its "]", any other host ends before ":/?#".
typed_address split(const char *url) {
  const char *sep = std::strstr(url, "://");
  const char *start = sep != nullptr ? sep + 3 : url;
  const size_t authority = std::strcspn(start, "/?#");
  for (size_t i = authority; i > 0; --i) {
    if (start[i - 1] == '@') {
      start += i;
      break;
    }
  }
  typed_address a;
  size_t host_len;
  if (start[0] == '[') {
    const char *close = std::strchr(start, ']');
    // An unclosed literal names no host that could answer.
    host_len = close != nullptr ? static_cast<size_t>(close - start) + 1 : 0;
  } else {
    host_len = std::strcspn(start, ":/?#");
  }
  a.host = {start, host_len};
  if (sep == nullptr && host_len > 0 && start[host_len] == ':') {
    const char *digits = start + host_len + 1;
    size_t n = 0;
    while (n < 6 && is_digit(digits[n])) ++n;
    if (n >= 1 && n <= 5 && ends_authority(digits[n])) a.port = {digits, n};
  }
  return a;
}

}  // namespace

int32_t media_full_url(const char *server, const char *port, const char *use_https, char *full,
                       size_t cap, const char **msg) {
  if (cap > 0) full[0] = '\0';
  if (server == nullptr || server[0] == '\0') {
    *msg = kNoHost;
    return KELVOR_E_CONFIG;
  }
  const typed_address a = split(server);
  if (a.host.empty() || a.host.size() > 255) {
    *msg = kNoHost;
    return KELVOR_E_CONFIG;
  }
  // The port's digits are used as typed, once trimmed and checked.
  std::string_view digits = "8096";
  if (port != nullptr && port[0] != '\0') {
    digits = port;
    while (!digits.empty() && is_blank(digits.front())) digits.remove_prefix(1);
    while (!digits.empty() && is_blank(digits.back())) digits.remove_suffix(1);
  } else if (!a.port.empty()) {
    digits = a.port;
  }
  if (!is_port(digits)) {
    *msg = kBadPort;
    return KELVOR_E_CONFIG;
  }
  std::snprintf(full, cap, "%s://%.*s:%.*s", selects_https(use_https) ? "https" : "http",
                static_cast<int>(a.host.size()), a.host.data(), static_cast<int>(digits.size()),
                digits.data());
  return KELVOR_OK;
}

std::string_view media_base(const char *full_url) {
  std::string_view s(full_url != nullptr ? full_url : "");
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

}  // namespace kelvor
