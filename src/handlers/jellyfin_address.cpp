// ServerUrl is read the way people type it: with or without a scheme, with a
// port after the host, an IPv6 literal in brackets, user information before
// the host (never sent on), and a path when the server sits under a base
// path behind a reverse proxy.
//
// Up to four base URLs come of it, in this order (each only when it differs
// from those before it):
//   1. the address as a browser reads it: the typed scheme and port count
//      (UseHttps and ServerPort still win), the default port follows the
//      scheme chosen, and the path is the server's base path;
//   2. for an https:// address with the ServerPort 8096 that older
//      documents carry, the same at the address's own port;
//   3. for a path typed without a scheme or port, the same at the scheme's
//      default port (80, or 443 with UseHttps);
//   4. the address as the client built it before it read base paths:
//      UseHttps alone chooses https, a port typed after a scheme is
//      ignored, the path is dropped, so an address that worked that way
//      (http://192.168.1.5 answering on 8096) keeps working.
// Validate probes them in order and keeps the first that answers.
#include "handlers/jellyfin_address.h"

#include <cstdio>
#include <cstring>

#include "base/alloc.h"
#include "base/limits.h"
#include "base/status.h"
#include "kelvor.h"
#include "shared/hex_digit.h"

namespace kelvor {
namespace {

constexpr char k_no_host[] = "ServerUrl is empty";
constexpr char k_bad_port[] = "ServerPort is not a port number";
constexpr char k_bad_path[] = "ServerUrl path is not a plain URL path";

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool ends_authority(char c) { return c == '\0' || c == '/' || c == '?' || c == '#'; }

bool equals_lower(std::string_view s, std::string_view word) {
  if (s.size() != word.size()) return false;
  for (size_t i = 0; i < s.size(); ++i)
    if (lower(s[i]) != word[i]) return false;
  return true;
}

// "true" in any letter case with white space around it; only the first seven
// bytes after the leading white space are looked at.
bool selects_https(const char *v) {
  if (v == nullptr) return false;
  while (is_blank(*v)) ++v;
  char word[8];
  size_t n = 0;
  while (n < 7 && v[n] != '\0') {
    word[n] = lower(v[n]);
    ++n;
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

// A byte a plain URL path may hold as it is: the unreserved and sub-delims
// bytes, ':', '@' and '/'.
bool is_path_byte(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c)) return true;
  return c != '\0' && std::strchr("-._~!$&'()*+,;=:@/", c) != nullptr;
}

// Every byte a path byte, every '%' followed by two hexadecimal digits.
bool is_plain_path(std::string_view path) {
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '%') {
      if (i + 2 >= path.size() || !is_hex_digit(path[i + 1]) || !is_hex_digit(path[i + 2]))
        return false;
      i += 2;
    } else if (!is_path_byte(path[i])) {
      return false;
    }
  }
  return true;
}

// The server's base path: cut before a "web" segment (the web client's
// pages), trailing '/' dropped.
std::string_view base_path(std::string_view path) {
  // path is empty or starts with '/'.
  for (size_t i = 0; i < path.size();) {
    const size_t next = path.find('/', i + 1);
    if (path.substr(i + 1, next == std::string_view::npos ? next : next - i - 1) == "web") {
      path = path.substr(0, i);
      break;
    }
    if (next == std::string_view::npos) break;
    i = next;
  }
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return path;
}

struct typed_address {
  std::string_view scheme;  // as typed before "://", empty without one
  bool has_scheme = false;
  std::string_view host;
  std::string_view bare_port;   // digits typed after the host without a scheme
  std::string_view typed_port;  // what follows "host:" up to the end of the authority
  bool port_typed = false;      // a ':' follows the host
  bool clean_authority = true;  // nothing but ":port" follows the host
  std::string_view path;        // up to '?' or '#'
};

// The host: after the first "://" when there is one, else from the start;
// user information up to the last "@" before the path is skipped; an IPv6
// literal runs through its "]", any other host ends before ":/?#".
typed_address split(const char *url) {
  typed_address a;
  const char *sep = std::strstr(url, "://");
  if (sep != nullptr) {
    a.has_scheme = true;
    a.scheme = {url, static_cast<size_t>(sep - url)};
  }
  const char *start = sep != nullptr ? sep + 3 : url;
  const size_t authority = std::strcspn(start, "/?#");
  const char *end_of_authority = start + authority;
  for (size_t i = authority; i > 0; --i) {
    if (start[i - 1] == '@') {
      start += i;
      break;
    }
  }
  size_t host_len;
  if (start[0] == '[') {
    const char *close = std::strchr(start, ']');
    // An unclosed literal names no host that could answer.
    host_len = close != nullptr ? static_cast<size_t>(close - start) + 1 : 0;
  } else {
    host_len = std::strcspn(start, ":/?#");
  }
  a.host = {start, host_len};
  const char *after = start + host_len;
  if (after < end_of_authority) {
    a.port_typed = after[0] == ':';
    a.clean_authority = a.port_typed;
    if (a.port_typed) a.typed_port = {after + 1, static_cast<size_t>(end_of_authority - after - 1)};
  }
  if (sep == nullptr && host_len > 0 && after[0] == ':') {
    const char *digits = after + 1;
    size_t n = 0;
    while (n < 6 && is_digit(digits[n])) ++n;
    if (n >= 1 && n <= 5 && ends_authority(digits[n])) a.bare_port = {digits, n};
  }
  a.path = {end_of_authority, std::strcspn(end_of_authority, "?#")};
  return a;
}

// Appends scheme://host:port + path to urls unless it is already there or
// does not fit (a base URL is never probed cut).
void add_url(jellyfin_base_urls *urls, std::string_view scheme, std::string_view host,
             std::string_view port, std::string_view path) {
  if (urls->count >= jellyfin_base_urls::k_max) return;
  char *u = urls->url[urls->count];
  const int n = std::snprintf(
      u, jellyfin_base_urls::k_size, "%.*s://%.*s:%.*s%.*s", static_cast<int>(scheme.size()),
      scheme.data(), static_cast<int>(host.size()), host.data(), static_cast<int>(port.size()),
      port.data(), static_cast<int>(path.size()), path.data());
  if (n <= 0 || static_cast<size_t>(n) >= jellyfin_base_urls::k_size) return;
  for (int i = 0; i < urls->count; ++i)
    if (std::strcmp(urls->url[i], u) == 0) return;
  ++urls->count;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

int32_t jellyfin_addresses(const char *server_text, const char *port, const char *use_https,
                           jellyfin_base_urls *urls, const char **msg) {
  urls->count = 0;
  urls->https_typed = false;
  // ServerUrl is trimmed of white space as ServerPort is; the copy keeps it
  // NUL-terminated for the reading below.
  const std::string_view typed = trimmed(server_text != nullptr ? server_text : "");
  if (typed.empty()) {
    *msg = k_no_host;
    return KELVOR_E_CONFIG;
  }
  const heap_text server(kelvor__memdup(typed.data(), typed.size()));
  if (!server) {
    *msg = k_out_of_memory;
    return KELVOR_E_CONFIG;
  }
  const typed_address a = split(server.get());
  if (a.host.empty() || a.host.size() > k_max_host) {
    *msg = k_no_host;
    return KELVOR_E_CONFIG;
  }
  // ServerPort's digits are used as typed, once trimmed and checked.
  std::string_view server_port;
  if (port != nullptr && port[0] != '\0') {
    server_port = trimmed(port);
    if (!is_port(server_port)) {
      *msg = k_bad_port;
      return KELVOR_E_CONFIG;
    }
  }
  const std::string_view legacy_port = !server_port.empty()   ? server_port
                                       : !a.bare_port.empty() ? a.bare_port
                                                              : "8096";
  if (!is_port(legacy_port)) {
    *msg = k_bad_port;
    return KELVOR_E_CONFIG;
  }
  // The path goes into every request: refuse what a request line cannot carry.
  if (!is_plain_path(a.path)) {
    *msg = k_bad_path;
    return KELVOR_E_CONFIG;
  }
  const bool https = selects_https(use_https);

  // As a browser reads it; only when the authority is a host and a port.
  const bool typed_https = a.has_scheme && equals_lower(a.scheme, "https");
  const bool typed_http = a.has_scheme && equals_lower(a.scheme, "http");
  urls->https_typed = typed_https;
  // A scheme other than http and https is no web address a browser reads.
  const bool readable = a.clean_authority && (!a.has_scheme || typed_https || typed_http);
  const std::string_view scheme = https || typed_https ? "https" : "http";
  // The port the address itself names: typed after the host, else 8096 for
  // an address without a scheme, else the default of the scheme chosen (443
  // for https, also when UseHttps turns a typed http:// into https).
  const std::string_view own_port = a.port_typed && !a.typed_port.empty() ? a.typed_port
                                    : !a.has_scheme                       ? "8096"
                                    : scheme == "https"                   ? "443"
                                                                          : "80";
  const std::string_view path = base_path(a.path);
  if (readable) {
    const std::string_view browser_port = !server_port.empty() ? server_port : own_port;
    if (is_port(browser_port)) add_url(urls, scheme, a.host, browser_port, path);
    // Older documents carry the default ServerPort 8096 beside an https
    // address: the address's own port is tried too.
    if (typed_https && server_port == "8096" && is_port(own_port))
      add_url(urls, scheme, a.host, own_port, path);
    // A path typed without a scheme or port names a server behind a web
    // server on the scheme's default port as well.
    if (!a.has_scheme && !a.port_typed && server_port.empty() && !path.empty())
      add_url(urls, scheme, a.host, scheme == "https" ? "443" : "80", path);
  }
  // The address as the client built it before it read base paths.
  add_url(urls, https ? "https" : "http", a.host, legacy_port, {});
  return KELVOR_OK;
}

namespace {

// The parts of an absolute URL that decide where a probe ended.
struct url_parts {
  std::string_view scheme;     // lower case expected: "http" or "https"
  std::string_view authority;  // host and port, user information dropped
  std::string_view host;       // an IPv6 literal with its brackets
  std::string_view path;       // up to '?' or '#'
};

bool parse_url(std::string_view url, url_parts *p) {
  const size_t sep = url.find("://");
  if (sep == std::string_view::npos) return false;
  p->scheme = url.substr(0, sep);
  if (!equals_lower(p->scheme, "http") && !equals_lower(p->scheme, "https")) return false;
  std::string_view rest = url.substr(sep + 3);
  size_t end = rest.find_first_of("/?#");
  if (end == std::string_view::npos) end = rest.size();
  std::string_view authority = rest.substr(0, end);
  const size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  p->authority = authority;
  if (!authority.empty() && authority.front() == '[') {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    p->host = authority.substr(0, close + 1);
  } else {
    p->host = authority.substr(0, authority.find(':'));
  }
  if (p->host.empty()) return false;
  std::string_view path = rest.substr(end);
  p->path = path.substr(0, path.find_first_of("?#"));
  return true;
}

bool same_text_any_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// scheme://authority followed by path into next; false when it does not fit.
bool join(char (&next)[jellyfin_base_urls::k_size], std::string_view scheme,
          std::string_view authority, std::string_view path) {
  const int n = std::snprintf(next, sizeof next, "%s://%.*s%.*s",
                              equals_lower(scheme, "https") ? "https" : "http",
                              static_cast<int>(authority.size()), authority.data(),
                              static_cast<int>(path.size()), path.data());
  return n > 0 && static_cast<size_t>(n) < sizeof next;
}

}  // namespace

probe_end jellyfin_probe_end(std::string_view base, const char *final_url,
                             char (&next)[jellyfin_base_urls::k_size]) {
  next[0] = '\0';
  url_parts from, to;
  if (final_url == nullptr || !parse_url(base, &from) || !parse_url(final_url, &to))
    return probe_end::same;
  // The key follows FullUrl: never to another host, never down to http.
  if (!same_text_any_case(from.host, to.host)) return probe_end::same;
  const bool from_https = equals_lower(from.scheme, "https");
  const bool to_https = equals_lower(to.scheme, "https");
  if (from_https && !to_https) return probe_end::same;
  if (!is_plain_path(to.path)) return probe_end::same;
  const bool host_alone = from.path.empty();
  constexpr std::string_view k_probe = "/System/Info/Public";
  if (ends_with(to.path, k_probe)) {
    const std::string_view prefix = to.path.substr(0, to.path.size() - k_probe.size());
    const bool up = !from_https && to_https;
    // Over the same scheme only a host alone learns a base path; a move to
    // another port over the same scheme is not followed.
    if (prefix == from.path && !up) return probe_end::same;
    if (prefix != from.path && !host_alone) return probe_end::same;
    if (prefix != from.path && !up && to.authority != from.authority) return probe_end::same;
    return join(next, to.scheme, up ? to.authority : from.authority, prefix) ? probe_end::moved
                                                                             : probe_end::same;
  }
  if (!host_alone) return probe_end::same;
  // The web client's pages of a server under a base path: "<base>/web/...".
  size_t web = to.path.find("/web/");
  if (web == std::string_view::npos && ends_with(to.path, "/web")) web = to.path.size() - 4;
  if (web == std::string_view::npos) return probe_end::same;
  std::string_view prefix = to.path.substr(0, web);
  while (!prefix.empty() && prefix.back() == '/') prefix.remove_suffix(1);
  if (prefix.empty()) return probe_end::same;
  if (!to_https && to.authority != from.authority) return probe_end::same;
  return join(next, to.scheme, to_https && !from_https ? to.authority : from.authority, prefix)
             ? probe_end::web_client
             : probe_end::same;
}

std::string_view jellyfin_base(const char *full_url) {
  std::string_view s(full_url != nullptr ? full_url : "");
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

}  // namespace kelvor
