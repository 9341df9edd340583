// Every request routine of the clients' toolkit (toolkit.h): one HTTP GET
// through the host's transport, with the mapping of HTTP statuses to the
// library's status codes; and, for a client that reads its service's answers
// on any status, the GET and the form POST that hand over the status and the
// body as they came.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "base/alloc.h"
#include "base/retry_memo.h"
#include "base/http_bridge.h"
#include "base/json_stream.h"
#include "handlers/client_json.h"
#include "handlers/toolkit.h"

namespace {

// Gives a text the transport handed out back to the transport.
void release(const kelvor_io *io, char *p) { kelvor::transport_release(io, p); }

int32_t code_for_status(int64_t status) {
  if (status >= 200 && status <= 299) return KELVOR_OK;
  if (status == 401 || status == 403) return KELVOR_E_AUTH;
  if (status == 404) return KELVOR_E_NOTFOUND;
  if (status == 429) return KELVOR_E_RATELIMIT;
  if (status >= 500) return KELVOR_E_NETWORK;
  return KELVOR_E_PROTOCOL;
}

// The library's copy of a body ("" for none), padded for reading in place.
char *body_copy(const char *got) {
  return kelvor::json_text_copy(got != nullptr ? got : "", got != nullptr ? std::strlen(got) : 0);
}

}  // namespace

namespace kelvor {

int32_t io_status_code(int64_t status) { return code_for_status(status); }

namespace {

// The response headers every request of the second form asks for.
constexpr const char *k_wanted[] = {"Retry-After", "Content-Type"};
constexpr size_t k_retry_after = 0;

// What one request through either form came to.
struct raw_answer {
  int32_t rc = -1;
  int64_t status = 0;
  char *body = nullptr;         // the transport's
  char *final_url = nullptr;    // the transport's (second form only)
  char *retry_after = nullptr;  // the transport's (second form only)
};

// One request through the second form, with the Authorization header when
// one is given and a form's Content-Type.
raw_answer send_http(const kelvor_http_io *http, const char *url, const std::string_view *form,
                     const io_extra *extra) {
  raw_answer a;
  kelvor_http_header headers[2];
  size_t n = 0;
  heap_text auth;
  if (extra != nullptr && !extra->authorization.empty()) {
    auth.reset(kelvor__memdup(extra->authorization.data(), extra->authorization.size()));
    if (!auth) return a;
    headers[n++] = {"Authorization", auth.get()};
  }
  if (form != nullptr) headers[n++] = {"Content-Type", "application/x-www-form-urlencoded"};
  char *values[2] = {nullptr, nullptr};
  kelvor_http_request req{};
  req.size = sizeof req;
  req.method = form != nullptr ? "POST" : "GET";
  req.url = url;
  req.headers = n > 0 ? headers : nullptr;
  req.header_count = n;
  req.body = form != nullptr ? form->data() : nullptr;
  req.body_len = form != nullptr ? form->size() : 0;
  req.want = k_wanted;
  req.want_count = 2;
  kelvor_http_response resp{};
  resp.values = values;
  a.rc = http->request(http->ctx, &req, &resp);
  // The transport's error text only says why the request failed; the
  // handler reports its own message.
  http_release(http, resp.err);
  http_release(http, values[1]);
  a.status = resp.status;
  a.body = resp.body;
  a.final_url = resp.final_url;
  a.retry_after = values[k_retry_after];
  return a;
}

// One request through the first form.
raw_answer send_first(const kelvor_io *io, const char *url, const std::string_view *form) {
  raw_answer a;
  char *err = nullptr;
  // A POST's request arguments: the body's address and its length in bytes.
  a.rc = form != nullptr ? io->post(io->ctx, url, reinterpret_cast<uintptr_t>(form->data()),
                                    static_cast<uintptr_t>(form->size()), &a.body, &a.status, &err)
                         : io->get(io->ctx, url, &a.body, &a.status, &err);
  release(io, err);
  return a;
}

// One request: a GET, or with a form a POST of it. With any_status the
// answer is handed over whatever its HTTP status; without, only a 2xx answer
// is, and any other is released unread and its status's code returned.
int32_t send(const kelvor_io *io, const char *url, const std::string_view *form, bool any_status,
             int64_t *status, char **body, io_extra *extra) {
  *status = 0;
  *body = nullptr;
  if (extra != nullptr) {
    extra->final_url.reset();
    extra->retry_after = -1;
  }
  const kelvor_http_io *http = http_behind(io);
  if (io == nullptr ||
      (http == nullptr && (form != nullptr ? io->post == nullptr : io->get == nullptr)))
    return KELVOR_E_NETWORK;
  // A dispatch retry repeats the requests of the attempt before: answer them
  // with what that attempt received, so that a retried download does not
  // upload again. A POST is remembered by its URL and its body, under a key
  // no GET URL has (each of those begins with its scheme).
  heap_text post_key;
  if (form != nullptr) {
    const size_t n = std::strlen(url);
    post_key.reset(static_cast<char *>(kelvor__malloc(5 + n + 1 + form->size() + 1)));
    // Without memory for the key the POST is sent unremembered.
    if (post_key) {
      char *k = post_key.get();
      std::memcpy(k, "POST\n", 5);
      std::memcpy(k + 5, url, n);
      k[5 + n] = '\n';
      std::memcpy(k + 6 + n, form->data(), form->size());
      k[6 + n + form->size()] = '\0';
    }
  }
  retry_memo_lookup memo;
  if (form == nullptr || post_key) {
    memo = retry_memo_find(io, form == nullptr ? url : post_key.get());
    if (memo.hit) {
      heap_text final_url(memo.final_url);
      if (memo.body == nullptr) return KELVOR_E_NETWORK;
      if (extra != nullptr) extra->final_url = std::move(final_url);
      *status = memo.status;
      *body = memo.body;
      return KELVOR_OK;
    }
  }
  raw_answer got = http != nullptr ? send_http(http, url, form, extra) : send_first(io, url, form);
  // Texts the transport handed out go back to it once they are copied.
  auto give_back = [&](char *p) {
    if (http != nullptr)
      http_release(http, p);
    else
      release(io, p);
  };
  heap_text final_url;
  if (got.final_url != nullptr && got.rc == 0)
    final_url.reset(kelvor__memdup(got.final_url, std::strlen(got.final_url)));
  const bool lost_final_url = got.final_url != nullptr && got.rc == 0 && !final_url;
  give_back(got.final_url);
  int64_t wait = -1;
  if (got.retry_after != nullptr && got.rc == 0 && got.status == 429)
    wait = retry_after_seconds(got.retry_after);
  give_back(got.retry_after);
  if (got.rc != 0 || lost_final_url) {
    give_back(got.body);
    return KELVOR_E_NETWORK;
  }
  if (extra != nullptr) extra->retry_after = wait;
  const int32_t code = code_for_status(got.status);
  if (!any_status && code != KELVOR_OK) {
    give_back(got.body);
    return code;
  }
  // The copy is the library's own, so the caller frees it with kelvor__free
  // whatever allocator the transport uses; its padding lets a client read it
  // in place.
  char *copy = body_copy(got.body);
  give_back(got.body);
  if (copy == nullptr) return KELVOR_E_NETWORK;
  // Only a successful answer is served again; an error answer is asked anew.
  if (code == KELVOR_OK) retry_memo_keep(memo, got.status, copy, final_url.get());
  if (extra != nullptr) extra->final_url = std::move(final_url);
  *status = got.status;
  *body = copy;
  return KELVOR_OK;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// n decimal digits at s as a number, or -1.
int64_t digits(std::string_view s, size_t at, size_t n) {
  if (at + n > s.size()) return -1;
  int64_t v = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (!is_digit(s[i])) return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

// An IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT") as seconds since 1970,
// or -1.
int64_t imf_fixdate(std::string_view s) {
  static constexpr std::string_view k_months = "JanFebMarAprMayJunJulAugSepOctNovDec";
  if (s.size() != 29 || s[3] != ',' || s[4] != ' ' || s[7] != ' ' || s[11] != ' ' || s[16] != ' ' ||
      s[19] != ':' || s[22] != ':' || s.substr(25) != " GMT")
    return -1;
  const size_t month = k_months.find(s.substr(8, 3));
  if (month == std::string_view::npos || month % 3 != 0) return -1;
  const int64_t day = digits(s, 5, 2), year = digits(s, 12, 4);
  const int64_t h = digits(s, 17, 2), m = digits(s, 20, 2), sec = digits(s, 23, 2);
  if (day < 1 || day > 31 || year < 0 || h < 0 || h > 23 || m < 0 || m > 59 || sec < 0 || sec > 60)
    return -1;
  const int64_t days = days_from_civil(year, static_cast<int64_t>(month / 3) + 1, day);
  return days * 86400 + h * 3600 + m * 60 + sec;
}

}  // namespace

bool io_carries_headers(const kelvor_io *io) { return http_behind(io) != nullptr; }

int64_t retry_after_seconds(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  if (v.empty()) return -1;
  if (is_digit(v.front())) {
    // Eighteen digits and more are past any wait worth naming; they are cut
    // to the largest eighteen-digit count.
    int64_t n = 0;
    for (char c : v) {
      if (!is_digit(c)) return -1;
      if (n < 100000000000000000)
        n = n * 10 + (c - '0');
      else
        n = 999999999999999999;
    }
    return n;
  }
  const int64_t at = imf_fixdate(v);
  if (at < 0) return -1;
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  return at > now ? at - now : 0;
}

int32_t fail_waiting(char *out, int32_t cap, const char *msg, int32_t rc, int64_t retry_after) {
  if (rc != KELVOR_E_RATELIMIT || retry_after < 0) return fail_with(out, cap, msg, rc);
  char text[256];
  std::snprintf(text, sizeof text, "%s: retry after %lld second%s", msg,
                static_cast<long long>(retry_after), retry_after == 1 ? "" : "s");
  return fail_with(out, cap, text, rc);
}

int32_t io_get(const kelvor_io *io, const char *url, char **body, io_extra *extra) {
  int64_t status = 0;
  return send(io, url, nullptr, false, &status, body, extra);
}

int32_t io_get_any(const kelvor_io *io, const char *url, int64_t *status, char **body,
                   io_extra *extra) {
  return send(io, url, nullptr, true, status, body, extra);
}

int32_t io_post_form(const kelvor_io *io, const char *url, std::string_view form, int64_t *status,
                     char **body, io_extra *extra) {
  return send(io, url, &form, true, status, body, extra);
}

}  // namespace kelvor
