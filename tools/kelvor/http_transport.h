// The real HTTP transport of the kelvor tool: a kelvor_io record whose get
// and post go out over libcurl, and a kelvor_http_io record (the second
// form) whose request sends the library's headers as given and reports the
// URL where the request ended and the response headers asked for.
//
// get and post follow the library's transport contract: result 0 when an
// HTTP answer arrived (any status), -1 when none did. Bodies and error texts
// handed out are malloc'd, NUL-terminated, and released by the record's free.
// post reads its two request arguments as the request body (const char *)
// and its length in bytes (size_t), sent as
// application/x-www-form-urlencoded.
//
// Only http and https are spoken, and a body longer than max_body bytes ends
// the request as a failure, so a hostile server cannot exhaust memory.
// Certificates are verified against the system store, or against cacert /
// capath when given; insecure turns verification off.
//
// Redirects are followed by the transport itself, hop by hop, at most
// max_redirects of them, because the requests carry the API key in their
// URLs: a redirect to another host is refused ("redirect to another host
// refused"), and so is one from https to plain http; an http to https
// redirect on the same host is followed. The same host means the same host
// name, whatever the port, so that a server's redirect from its http port
// to its https port (8096 to 8920) is followed.
//
// Redirects keep the request's headers (the key among them) on the typed
// host, since no other host is ever reached.
//
// One command, one connection, one download:
// - a single libcurl handle serves every request of the transport's life, so
//   the requests of a command reuse one connection (and one TLS session)
//   whenever the server keeps it open;
// - the last GET that answered with a 2xx status is remembered (URL, status,
//   body), and a GET of the very same URL is answered from that memory
//   without a request. Dispatch repeats a whole operation when its answer
//   outgrows the output buffer; this way the repeats cost no download. A
//   POST forgets the remembered answer, since it may change what a GET
//   would give.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/limits.h"
#include "kelvor.h"

namespace kelvor_tool {

struct http_options {
  long connect_timeout_ms = 10000;
  long timeout_ms = 60000;
  size_t max_body = kelvor::k_tool_max_body;
  long max_redirects = 5;
  std::string cacert;                  // CA certificates file; empty: libcurl's default store
  std::string capath;                  // directory of CA certificates; empty: none
  bool insecure = false;               // no certificate or host name check
  std::optional<std::string> proxy;    // absent: libcurl reads the environment
  std::optional<std::string> noproxy;  // hosts reached without the proxy
};

// What became of the last request, for a failure report. For a redirected
// request it describes the last hop.
struct request_outcome {
  bool made = false;      // a request was attempted
  bool answered = false;  // an HTTP answer arrived
  long status = 0;        // its status, when answered
  std::string reason;     // when not answered: why, naming no URL or host
  std::string url;        // the URL of the last hop
};

// What a request of the second form adds to a GET or POST.
struct request_extras {
  const kelvor_http_header *headers = nullptr;
  size_t header_count = 0;
  const char *const *want = nullptr;  // response header names asked for
  size_t want_count = 0;
  char **values = nullptr;     // want_count slots, filled with malloc'd texts
  char **final_url = nullptr;  // where the request ended, malloc'd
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
  // The second form over the same connection; valid while this object lives.
  const kelvor_http_io *http_io() const { return &http_io_; }

  // One request; what get and post of the record do. body_len is ignored
  // for a GET (post_body NULL and is_post false). Requests from several
  // threads take their turns on the one libcurl handle.
  int32_t perform(const char *url, bool is_post, const char *post_body, size_t body_len,
                  char **body, int64_t *status, char **err, const request_extras *x = nullptr);

  // From now on every hop of every request is noted in *lines ("GET URL ->
  // HTTP 200", "GET URL failed: why", redirects with their targets), with
  // URLs as sent: the caller scrubs them before showing them. NULL stops it.
  void trace_to(std::vector<std::string> *lines) { trace_ = lines; }

  const request_outcome &last() const { return last_; }

 private:
  struct remembered {
    bool valid = false;
    std::string key;  // the URL and the headers sent
    long status = 0;
    std::string body;
    std::string final_url;
    std::vector<std::pair<std::string, std::string>> headers;  // asked for and given
  };

  // Remembers a GET's 2xx answer for a repeat of the same request (see above).
  void remember(remembered answer);

  void note(const std::string &line) {
    if (trace_ != nullptr) trace_->push_back(line);
  }

  http_options opts_;
  kelvor_io io_;
  kelvor_http_io http_io_;
  bool curl_ready_;
  std::mutex one_request_;  // held by perform: the handle, memo and outcome are shared
  CURL *handle_ = nullptr;
  remembered memo_;
  request_outcome last_;
  std::vector<std::string> *trace_ = nullptr;
};

}  // namespace kelvor_tool
