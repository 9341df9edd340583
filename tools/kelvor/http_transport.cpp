// libcurl behind the kelvor_io record: one easy handle per request, the body
// gathered into a malloc'd buffer under the size cap.
#include "http_transport.h"

#include <curl/curl.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace kelvor_tool {
namespace {

char *dup_text(const char *s) {
  size_t n = std::strlen(s);
  char *p = static_cast<char *>(std::malloc(n + 1));
  if (p != nullptr) std::memcpy(p, s, n + 1);
  return p;
}

// The response body as it arrives: a malloc'd buffer that is handed out
// whole or released, never cut.
struct body_sink {
  char *data = nullptr;
  size_t len = 0;
  size_t room = 0;
  size_t limit = 0;
  bool over_limit = false;
  bool out_of_memory = false;

  ~body_sink() { std::free(data); }

  // Makes sure the text can end in a NUL; false when memory ran out.
  bool reserve(size_t need) {
    if (need <= room) return true;
    size_t next = room == 0 ? 4096 : room;
    while (next < need) next *= 2;
    char *p = static_cast<char *>(std::realloc(data, next));
    if (p == nullptr) return false;
    data = p;
    room = next;
    return true;
  }

  // Gives the NUL-terminated body away; NULL when memory ran out.
  char *release() {
    if (!reserve(len + 1)) return nullptr;
    data[len] = '\0';
    char *p = data;
    data = nullptr;
    return p;
  }
};

size_t on_body(char *ptr, size_t size, size_t nmemb, void *user) {
  auto *sink = static_cast<body_sink *>(user);
  size_t n = size * nmemb;
  if (n > sink->limit - sink->len) {
    sink->over_limit = true;
    return 0;  // a short count makes libcurl end the transfer
  }
  if (!sink->reserve(sink->len + n + 1)) {
    sink->out_of_memory = true;
    return 0;
  }
  std::memcpy(sink->data + sink->len, ptr, n);
  sink->len += n;
  return n;
}

struct curl_closer {
  void operator()(CURL *c) const { curl_easy_cleanup(c); }
};
struct slist_closer {
  void operator()(curl_slist *l) const { curl_slist_free_all(l); }
};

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

}  // namespace

http_transport::http_transport(const http_options &opts)
    : opts_(opts),
      io_{this, io_get, io_post, io_free},
      curl_ready_(curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK) {}

http_transport::~http_transport() {
  if (curl_ready_) curl_global_cleanup();
}

int32_t http_transport::perform(const char *url, bool is_post, const char *post_body,
                                size_t body_len, char **body, int64_t *status, char **err) {
  if (body != nullptr) *body = nullptr;
  if (err != nullptr) *err = nullptr;
  auto fail = [&](const char *why) -> int32_t {
    if (err != nullptr) *err = dup_text(why);
    return -1;
  };

  if (!curl_ready_) return fail("libcurl could not be initialised");
  if (url == nullptr) return fail("no URL");
  if (is_post && post_body == nullptr && body_len != 0) return fail("POST body is NULL");

  std::unique_ptr<CURL, curl_closer> c(curl_easy_init());
  if (!c) return fail("libcurl could not start a request");

  std::unique_ptr<curl_slist, slist_closer> headers;
  auto add_header = [&](const char *h) {
    curl_slist *l = curl_slist_append(headers.get(), h);
    if (l != nullptr) {
      (void)headers.release();
      headers.reset(l);
    }
    return l != nullptr;
  };
  if (!add_header("Accept: application/json")) return fail("out of memory");

  body_sink sink;
  sink.limit = opts_.max_body;
  char errbuf[CURL_ERROR_SIZE];
  errbuf[0] = '\0';

  CURL *h = c.get();
  curl_easy_setopt(h, CURLOPT_URL, url);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, opts_.max_redirects);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, opts_.connect_timeout_ms);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, opts_.timeout_ms);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(opts_.max_body));
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(h, CURLOPT_USERAGENT, "kelvor/1.0");
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  if (is_post) {
    if (!add_header("Content-Type: application/x-www-form-urlencoded"))
      return fail("out of memory");
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, post_body != nullptr ? post_body : "");
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_len));
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

  CURLcode rc = curl_easy_perform(h);
  if (rc != CURLE_OK) {
    if (sink.over_limit || rc == CURLE_FILESIZE_EXCEEDED)
      return fail(
          ("response body larger than " + std::to_string(opts_.max_body) + " bytes").c_str());
    if (sink.out_of_memory) return fail("out of memory");
    return fail(errbuf[0] != '\0' ? errbuf : curl_easy_strerror(rc));
  }

  long code = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
  char *text = sink.release();
  if (text == nullptr) return fail("out of memory");
  if (status != nullptr) *status = code;
  if (body != nullptr)
    *body = text;
  else
    std::free(text);
  return 0;
}

}  // namespace kelvor_tool
