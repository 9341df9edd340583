// The real HTTP transport of the kelvor tool: a kelvor_io record whose get
// and post go out over libcurl.
//
// get and post follow the library's transport contract: result 0 when an
// HTTP answer arrived (any status), -1 when none did. Bodies and error texts
// handed out are malloc'd, NUL-terminated, and released by the record's free.
// post reads its two request arguments as the request body (const char *)
// and its length in bytes (size_t), sent as
// application/x-www-form-urlencoded.
//
// Certificate verification stays on; only http and https are spoken, at most
// max_redirects redirects are followed, and a body longer than max_body bytes
// ends the request as a failure, so a hostile server cannot exhaust memory.
#pragma once

#include <cstddef>

#include "kelvor.h"

namespace kelvor_tool {

struct http_options {
  long connect_timeout_ms = 10000;
  long timeout_ms = 60000;
  size_t max_body = size_t{64} << 20;
  long max_redirects = 5;
};

class http_transport {
 public:
  explicit http_transport(const http_options &opts);
  ~http_transport();
  http_transport(const http_transport &) = delete;
  http_transport &operator=(const http_transport &) = delete;

  // The record to install with kelvor_set_io or pass to kelvor_conformance;
  // valid while this object lives.
  const kelvor_io *io() const { return &io_; }

  // One request; what get and post of the record do. body_len is ignored
  // for a GET (post_body NULL and is_post false).
  int32_t perform(const char *url, bool is_post, const char *post_body, size_t body_len,
                  char **body, int64_t *status, char **err);

 private:
  http_options opts_;
  kelvor_io io_;
  bool curl_ready_;
};

}  // namespace kelvor_tool
