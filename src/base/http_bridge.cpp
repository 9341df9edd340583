// The first-form record over a second-form transport: get and post become
// one request each (or go to the first form installed beside it), and free
// goes to the transport that handed the text out.
#include "base/http_bridge.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace kelvor {
namespace {

// Set while the fixture routes change (under the exclusive lock) and read by
// request routines on any thread, also outside a dispatch: each pointer is
// read and written whole.
std::atomic<const kelvor_io *> s_paired_first{nullptr};
std::atomic<const kelvor_http_io *> s_paired_http{nullptr};

const http_bridge *bridge(void *ctx) { return static_cast<const http_bridge *>(ctx); }

// A handler's request over the second form: the body and the error text go
// back to the caller as they came, the final URL is dropped.
int32_t over_http(const kelvor_http_io *http, const char *method, const char *url, const char *form,
                  size_t form_len, char **body, int64_t *status, char **err) {
  static constexpr const char *k_content_type = "application/x-www-form-urlencoded";
  const kelvor_http_header type = {"Content-Type", k_content_type};
  kelvor_http_request req{};
  req.size = sizeof req;
  req.method = method;
  req.url = url != nullptr ? url : "";
  if (form != nullptr || form_len != 0) {
    req.headers = &type;
    req.header_count = 1;
    req.body = form != nullptr ? form : "";
    req.body_len = form_len;
  }
  kelvor_http_response resp{};
  const int32_t rc = http->request(http->ctx, &req, &resp);
  http_release(http, resp.final_url);
  if (body != nullptr)
    *body = resp.body;
  else
    http_release(http, resp.body);
  if (err != nullptr)
    *err = resp.err;
  else
    http_release(http, resp.err);
  if (rc == 0 && status != nullptr) *status = resp.status;
  return rc;
}

int32_t bridge_get(void *ctx, const char *url, char **body, int64_t *status, char **err) {
  const http_bridge *b = bridge(ctx);
  if (b->first != nullptr) {
    if (b->first->get == nullptr) return -1;
    return b->first->get(b->first->ctx, url, body, status, err);
  }
  return over_http(b->http, "GET", url, nullptr, 0, body, status, err);
}

// arg1 is the request body (const char *), arg2 its length, as the library
// posts a form.
int32_t bridge_post(void *ctx, const char *url, uintptr_t arg1, uintptr_t arg2, char **body,
                    int64_t *status, char **err) {
  const http_bridge *b = bridge(ctx);
  if (b->first != nullptr) {
    if (b->first->post == nullptr) return -1;
    return b->first->post(b->first->ctx, url, arg1, arg2, body, status, err);
  }
  return over_http(b->http, "POST", url, reinterpret_cast<const char *>(arg1),
                   static_cast<size_t>(arg2), body, status, err);
}

void bridge_free(void *ctx, void *p) {
  const http_bridge *b = bridge(ctx);
  if (b->first == nullptr)
    http_release(b->http, p);
  else
    transport_release(b->first, p);
}

}  // namespace

kelvor_io bridge_record(const http_bridge *b) {
  return kelvor_io{const_cast<http_bridge *>(b), bridge_get, bridge_post, bridge_free};
}

const http_bridge *bridge_of(const kelvor_io *io) {
  if (io == nullptr || io->get != bridge_get) return nullptr;
  return bridge(io->ctx);
}

void set_second_form(const kelvor_io *first, const kelvor_http_io *http) {
  s_paired_http.store(http, std::memory_order_release);
  s_paired_first.store(http != nullptr ? first : nullptr, std::memory_order_release);
}

const kelvor_http_io *http_behind(const kelvor_io *io) {
  if (io != nullptr && io == s_paired_first.load(std::memory_order_acquire))
    return s_paired_http.load(std::memory_order_acquire);
  const http_bridge *b = bridge_of(io);
  if (b == nullptr || b->http == nullptr) return nullptr;
  if (b->active != nullptr && !b->active(b)) return nullptr;
  return b->http;
}

bool http_io_usable(const kelvor_http_io *io) {
  return io != nullptr && io->size >= offsetof(kelvor_http_io, free) + sizeof(io->free) &&
         io->request != nullptr;
}

}  // namespace kelvor
