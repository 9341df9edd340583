// libcurl behind the kelvor_io record: one easy handle for the transport's
// whole life, redirects followed hop by hop under the host rules, the body
// gathered into a malloc'd buffer under the size cap.
#include "http_transport.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kelvor_tool {
namespace {

char *dup_bytes(const char *s, size_t n) {
  char *p = static_cast<char *>(std::malloc(n + 1));
  if (p == nullptr) return nullptr;
  std::memcpy(p, s, n);
  p[n] = '\0';
  return p;
}

char *dup_text(const std::string &s) { return dup_bytes(s.data(), s.size()); }

// The response body as it arrives, capped at limit bytes.
struct body_sink {
  std::string data;
  size_t limit = 0;
  bool over_limit = false;
  bool out_of_memory = false;
};

size_t on_body(char *ptr, size_t size, size_t nmemb, void *user) {
  auto *sink = static_cast<body_sink *>(user);
  size_t n = size * nmemb;
  if (n > sink->limit - sink->data.size()) {
    sink->over_limit = true;
    return 0;  // a short count makes libcurl end the transfer
  }
  try {
    sink->data.append(ptr, n);
  } catch (const std::bad_alloc &) {
    sink->out_of_memory = true;
    return 0;
  }
  return n;
}

struct slist_closer {
  void operator()(curl_slist *l) const { curl_slist_free_all(l); }
};
struct url_closer {
  void operator()(CURLU *u) const { curl_url_cleanup(u); }
};

// Scheme and host of an absolute URL, as libcurl reads them; false when it
// does not parse.
bool scheme_and_host(const char *url, std::string *scheme, std::string *host) {
  std::unique_ptr<CURLU, url_closer> u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url, 0) != CURLUE_OK) return false;
  char *part = nullptr;
  if (curl_url_get(u.get(), CURLUPART_SCHEME, &part, 0) != CURLUE_OK) return false;
  *scheme = part;
  curl_free(part);
  part = nullptr;
  if (curl_url_get(u.get(), CURLUPART_HOST, &part, 0) != CURLUE_OK) return false;
  *host = part;
  curl_free(part);
  return true;
}

// Why no answer arrived, in words that name no URL or host.
std::string reason_of(CURLcode rc, const char *detail, long os_errno) {
  switch (rc) {
    case CURLE_COULDNT_CONNECT:
      return os_errno == ECONNREFUSED ? "connection refused" : "could not connect";
    case CURLE_OPERATION_TIMEDOUT: return "timed out";
    case CURLE_UNSUPPORTED_PROTOCOL:
      // libcurl reports an answer without an HTTP status line this way.
      return std::strstr(detail, "HTTP/0.9") != nullptr ? "the answer is not HTTP"
                                                        : "unsupported protocol";
    case CURLE_WEIRD_SERVER_REPLY: return "the answer is not HTTP";
    case CURLE_RECV_ERROR: {
      // A proxy that will not open the tunnel to an https server; its
      // status names no host.
      constexpr char k_tunnel[] = "CONNECT tunnel failed";
      if (std::strncmp(detail, k_tunnel, sizeof k_tunnel - 1) == 0)
        return std::string("the proxy refused the tunnel") + (detail + sizeof k_tunnel - 1);
      return curl_easy_strerror(rc);
    }
    case CURLE_GOT_NOTHING: return "the server closed the connection without an answer";
    case CURLE_PARTIAL_FILE: return "the connection closed before the whole answer arrived";
    case CURLE_COULDNT_RESOLVE_HOST: return "host name not found";
    case CURLE_COULDNT_RESOLVE_PROXY: return "proxy host name not found";
    case CURLE_SSL_CONNECT_ERROR:
      // OpenSSL's words for a plain-text answer to the TLS greeting.
      return std::strstr(detail, "wrong version number") != nullptr
                 ? "TLS handshake failed: the server does not speak TLS on that port"
                 : "TLS handshake failed";
    case CURLE_PEER_FAILED_VERIFICATION:
      // libcurl's own text here quotes the host name.
      if (std::strstr(detail, "subject name") != nullptr)
        return "certificate problem: the certificate is not for this host name";
      [[fallthrough]];
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_ISSUER_ERROR: {
      // libcurl's own words for a chain that does not verify name no host.
      constexpr char k_prefix[] = "SSL certificate problem: ";
      if (std::strncmp(detail, k_prefix, sizeof k_prefix - 1) == 0)
        return std::string("certificate problem: ") + (detail + sizeof k_prefix - 1);
      return std::string("certificate problem: ") + curl_easy_strerror(rc);
    }
    default: return curl_easy_strerror(rc);
  }
}

// One hop of a request as libcurl is to send it.
struct hop_request {
  const char *url;
  char *errbuf;  // CURL_ERROR_SIZE bytes
  body_sink *sink;
  curl_slist *headers;
  bool is_post;
  const char *post_body;
  size_t body_len;
};

// Sets every option of one hop on h, after a reset (which keeps the handle's
// open connections and TLS sessions).
void set_options(CURL *h, const http_options &opts, const hop_request &r) {
  curl_easy_reset(h);
  curl_easy_setopt(h, CURLOPT_URL, r.url);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, r.errbuf);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, opts.connect_timeout_ms);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, opts.timeout_ms);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, opts.insecure ? 0L : 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, opts.insecure ? 0L : 2L);
  if (!opts.cacert.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, opts.cacert.c_str());
  if (!opts.capath.empty()) curl_easy_setopt(h, CURLOPT_CAPATH, opts.capath.c_str());
  if (opts.proxy) curl_easy_setopt(h, CURLOPT_PROXY, opts.proxy->c_str());
  if (opts.noproxy) curl_easy_setopt(h, CURLOPT_NOPROXY, opts.noproxy->c_str());
  constexpr auto k_off_max = static_cast<uint64_t>(std::numeric_limits<curl_off_t>::max());
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE,
                   static_cast<curl_off_t>(std::min<uint64_t>(opts.max_body, k_off_max)));
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(h, CURLOPT_USERAGENT, "kelvor/1.0");
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, r.sink);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, r.headers);
  if (r.is_post) {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, r.post_body != nullptr ? r.post_body : "");
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body_len));
  }
}

// Why a redirect from one URL to the next may not be followed, or nullptr
// when it may: where it leads decides whether the key may follow.
const char *redirect_refusal(const std::string &from, const std::string &to) {
  std::string from_scheme, from_host, to_scheme, to_host;
  if (!scheme_and_host(from.c_str(), &from_scheme, &from_host) ||
      !scheme_and_host(to.c_str(), &to_scheme, &to_host) ||
      (to_scheme != "http" && to_scheme != "https"))
    return "redirect to an unsupported address refused";
  // Host names alone are compared, not ports: a server's https listener
  // commonly has a port of its own (8920 beside 8096), and its redirect
  // there is the one a user wants followed.
  if (strcasecmp(from_host.c_str(), to_host.c_str()) != 0)
    return "redirect to another host refused";
  if (from_scheme == "https" && to_scheme == "http") return "redirect from https to http refused";
  return nullptr;
}

int32_t io_get(void *ctx, const char *url, char **body, int64_t *status, char **err) {
  return static_cast<http_transport *>(ctx)->perform(url, false, nullptr, 0, body, status, err);
}

int32_t io_post(void *ctx, const char *url, uintptr_t arg1, uintptr_t arg2, char **body,
                int64_t *status, char **err) {
  return static_cast<http_transport *>(ctx)->perform(url, true,
                                                     reinterpret_cast<const char *>(arg1),
                                                     static_cast<size_t>(arg2), body, status, err);
}

void io_free(void *, void *p) { std::free(p); }

int32_t io_request(void *ctx, const kelvor_http_request *req, kelvor_http_response *resp) {
  const bool post = req->method != nullptr && std::strcmp(req->method, "POST") == 0;
  if (!post && (req->method == nullptr || std::strcmp(req->method, "GET") != 0)) {
    resp->err = dup_text("unsupported method");
    return -1;
  }
  request_extras x;
  x.headers = req->headers;
  x.header_count = req->headers != nullptr ? req->header_count : 0;
  x.want = req->want;
  x.want_count = req->want != nullptr && resp->values != nullptr ? req->want_count : 0;
  x.values = resp->values;
  x.final_url = &resp->final_url;
  return static_cast<http_transport *>(ctx)->perform(req->url, post, req->body, req->body_len,
                                                     &resp->body, &resp->status, &resp->err, &x);
}

// A header name is a token, a value holds no line break or NUL: nothing the
// library sends can add a header of its own.
bool header_ok(const kelvor_http_header &h) {
  if (h.name == nullptr || h.value == nullptr || h.name[0] == '\0') return false;
  for (const char *p = h.name; *p != '\0'; ++p)
    if (std::strchr("!#$%&'*+-.^_`|~", *p) == nullptr &&
        !std::isalnum(static_cast<unsigned char>(*p)))
      return false;
  for (const char *p = h.value; *p != '\0'; ++p)
    if (*p == '\r' || *p == '\n') return false;
  return true;
}

bool is_content_type(const char *name) { return strcasecmp(name, "Content-Type") == 0; }

}  // namespace

http_transport::http_transport(const http_options &opts)
    : opts_(opts),
      io_{this, io_get, io_post, io_free},
      http_io_{sizeof(kelvor_http_io), this, io_request, io_free},
      curl_ready_(curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK) {
  if (curl_ready_) handle_ = curl_easy_init();
}

http_transport::~http_transport() {
  if (handle_ != nullptr) curl_easy_cleanup(handle_);
  if (curl_ready_) curl_global_cleanup();
}

void http_transport::remember(remembered answer) {
  memo_ = std::move(answer);
  memo_.valid = true;
}

int32_t http_transport::perform(const char *url, bool is_post, const char *post_body,
                                size_t body_len, char **body, int64_t *status, char **err,
                                const request_extras *x) {
  std::lock_guard<std::mutex> hold(one_request_);
  if (body != nullptr) *body = nullptr;
  if (err != nullptr) *err = nullptr;
  last_ = request_outcome{};
  last_.made = true;
  const std::string requested = url != nullptr ? url : "";
  const bool remembers = !is_post;
  std::string current = requested;
  const char *method = is_post ? "POST" : "GET";
  const request_extras none;
  if (x == nullptr) x = &none;
  // The request's own headers, each once in the trace after its outcome.
  auto note_headers = [&] {
    for (size_t i = 0; i < x->header_count; ++i)
      if (x->headers[i].name != nullptr && x->headers[i].value != nullptr)
        note(std::string("  header ") + x->headers[i].name + ": " + x->headers[i].value);
  };
  // A repeat is the same URL with the same headers.
  std::string key = requested;
  for (size_t i = 0; i < x->header_count; ++i)
    if (x->headers[i].name != nullptr && x->headers[i].value != nullptr)
      key += std::string("\n") + x->headers[i].name + ": " + x->headers[i].value;
  // reason names no URL; detail (libcurl's own text) may, and goes only
  // into the error text and the trace.
  auto fail = [&](const std::string &reason, const std::string &detail = "") -> int32_t {
    last_.reason = reason;
    last_.url = current;
    std::string text = detail.empty() || detail == reason ? reason : reason + " (" + detail + ")";
    note(std::string(method) + " " + current + " failed: " + text);
    note_headers();
    if (err != nullptr) *err = dup_text(text);
    return -1;
  };
  // The answer, with where it ended and the asked-for headers (got).
  auto answer = [&](long code, const std::string &data, const char *how,
                    const std::vector<std::pair<std::string, std::string>> &got) -> int32_t {
    char *text = dup_text(data);
    if (text == nullptr) return fail("out of memory");
    if (x->final_url != nullptr) {
      *x->final_url = dup_text(current);
      if (*x->final_url == nullptr) {
        std::free(text);
        return fail("out of memory");
      }
    }
    for (size_t i = 0; i < x->want_count; ++i) {
      for (const auto &[name, value] : got) {
        if (x->want[i] == nullptr || strcasecmp(name.c_str(), x->want[i]) != 0) continue;
        x->values[i] = dup_text(value);
        break;
      }
    }
    last_.answered = true;
    last_.status = code;
    last_.url = current;
    note(std::string(method) + " " + current + " -> HTTP " + std::to_string(code) + how);
    note_headers();
    if (status != nullptr) *status = code;
    if (body != nullptr)
      *body = text;
    else
      std::free(text);
    return 0;
  };

  if (!curl_ready_ || handle_ == nullptr) return fail("libcurl could not be initialised");
  if (url == nullptr) return fail("no URL");
  if (is_post && post_body == nullptr && body_len != 0) return fail("POST body is NULL");
  for (size_t i = 0; i < x->header_count; ++i)
    if (!header_ok(x->headers[i])) return fail("request header refused: not a plain header");

  if (is_post) {
    memo_ = remembered{};
  } else if (memo_.valid && memo_.key == key) {
    current = memo_.final_url;
    return answer(memo_.status, memo_.body, " (answered from memory)", memo_.headers);
  }

  std::unique_ptr<curl_slist, slist_closer> headers;
  auto add_header = [&](const char *h) {
    curl_slist *l = curl_slist_append(headers.get(), h);
    if (l != nullptr) {
      (void)headers.release();
      headers.reset(l);
    }
    return l != nullptr;
  };
  // Accept, the request's headers as given (Content-Type only with a body),
  // and a form's Content-Type when the request names none.
  auto set_headers = [&](bool with_body) {
    headers.reset();
    if (!add_header("Accept: application/json")) return false;
    bool typed = false;
    for (size_t i = 0; i < x->header_count; ++i) {
      const kelvor_http_header &h = x->headers[i];
      if (is_content_type(h.name)) {
        if (!with_body) continue;
        typed = true;
      }
      if (!add_header((std::string(h.name) + ": " + h.value).c_str())) return false;
    }
    return !with_body || typed || add_header("Content-Type: application/x-www-form-urlencoded");
  };
  if (!set_headers(is_post)) return fail("out of memory");

  CURL *h = handle_;
  for (long hops = 0;; ++hops) {
    body_sink sink;
    sink.limit = opts_.max_body;
    char errbuf[CURL_ERROR_SIZE];
    errbuf[0] = '\0';
    set_options(h, opts_,
                {current.c_str(), errbuf, &sink, headers.get(), is_post, post_body, body_len});

    CURLcode rc = curl_easy_perform(h);
    if (rc != CURLE_OK) {
      if (sink.over_limit || rc == CURLE_FILESIZE_EXCEEDED)
        return fail("response body larger than " + std::to_string(opts_.max_body) + " bytes");
      if (sink.out_of_memory) return fail("out of memory");
      long os_errno = 0;
      curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &os_errno);
      return fail(reason_of(rc, errbuf, os_errno), errbuf);
    }

    long code = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
    char *target = nullptr;
    curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &target);
    if (code < 300 || code > 399 || target == nullptr) {
      std::vector<std::pair<std::string, std::string>> got;
      for (size_t i = 0; i < x->want_count; ++i) {
        curl_header *hv = nullptr;
        if (x->want[i] != nullptr &&
            curl_easy_header(h, x->want[i], 0, CURLH_HEADER, -1, &hv) == CURLHE_OK)
          got.emplace_back(x->want[i], hv->value);
      }
      if (remembers && code >= 200 && code <= 299)
        remember(remembered{true, key, code, sink.data, current, got});
      return answer(code, sink.data, "", got);
    }

    // A redirect: noted, then followed or refused.
    const std::string next = target;
    note(std::string(method) + " " + current + " -> HTTP " + std::to_string(code) +
         ", redirect to " + next);
    if (const char *why = redirect_refusal(current, next)) return fail(why);
    if (hops >= opts_.max_redirects) return fail("too many redirects");
    // As browsers do: 303, and 301 or 302 after a POST, continue as a GET.
    if (is_post && (code == 301 || code == 302 || code == 303)) {
      is_post = false;
      method = "GET";
      if (!set_headers(false)) return fail("out of memory");
    }
    current = next;
  }
}

}  // namespace kelvor_tool
