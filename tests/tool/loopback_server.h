// A small HTTP server on 127.0.0.1 for the transport tests: a port chosen at
// run time, one thread, one connection at a time, every answer closing its
// connection. Started by the constructor, stopped by the destructor; every
// read and every wait is bounded, so a test can never hang on it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tool_test {

struct http_request {
  std::string method;
  std::string target;   // path and query, as sent
  std::string headers;  // the header lines, as sent
  std::string body;
};

struct http_reply {
  std::string raw;   // the bytes sent back, as they are
  int delay_ms = 0;  // wait this long before sending
};

// A socket listening on 127.0.0.1 on a port the system picks (in *port).
int listen_on_loopback(uint16_t *port);
// Appends what fd has within the read time-out; false on end, error or
// time-out.
bool read_within(int fd, std::string &into);

// Accepts connections on listen_fd one at a time, hands each to handle and
// closes it, until stop is set (looked at every 20 ms).
void serve_until(int listen_fd, const std::atomic<bool> &stop,
                 const std::function<void(int)> &handle);

// Reads one request, its body by Content-Length: read_more appends what
// arrived and returns false at the end, on an error or a time-out. False
// when no whole request arrived. in may already hold its first bytes.
bool read_request(std::string in, const std::function<bool(std::string &)> &read_more,
                  http_request *req);

// A well-formed answer with Content-Length and "Connection: close".
http_reply reply(int code, std::string_view reason, std::string_view body,
                 std::string_view extra_headers = "");

class loopback_server {
 public:
  using handler_fn = std::function<http_reply(const http_request &)>;

  explicit loopback_server(handler_fn handler);
  ~loopback_server();
  loopback_server(const loopback_server &) = delete;
  loopback_server &operator=(const loopback_server &) = delete;

  uint16_t port() const { return port_; }
  // "http://127.0.0.1:PORT".
  std::string base_url() const;
  std::vector<http_request> requests() const;

 private:
  void serve();
  void handle(int fd);
  bool wait_unless_stopped(int ms);

  handler_fn handler_;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mu_;
  std::vector<http_request> requests_;
  std::thread thread_;
};

// A loopback port where nothing listens: connections to it are refused.
uint16_t closed_port();

}  // namespace tool_test
