#include "loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace tool_test {
namespace {

constexpr int k_read_timeout_ms = 2000;

// Binds a listening-capable socket to 127.0.0.1 on a port the system picks.
int bind_loopback(uint16_t &port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
    close(fd);
    throw std::runtime_error("bind to 127.0.0.1 failed");
  }
  port = ntohs(addr.sin_port);
  return fd;
}

// Reads what is available within the time-out; false on end, error or
// time-out.
bool read_some(int fd, std::string &into) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, k_read_timeout_ms) <= 0) return false;
  char buf[4096];
  ssize_t n = recv(fd, buf, sizeof buf, 0);
  if (n <= 0) return false;
  into.append(buf, static_cast<size_t>(n));
  return true;
}

// The search runs on a lower-cased copy and wants a line break before the name, so
// X-Content-Length does not match. The 17 skips that pattern, 2 bytes of line break and 15 of name
// and colon; strtoul passes over the blank that follows. A missing header counts as length 0.
size_t content_length(const std::string &headers) {
  std::string lower = headers;
  for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  size_t at = lower.find("\r\ncontent-length:");
  if (at == std::string::npos) return 0;
  return std::strtoul(lower.c_str() + at + 17, nullptr, 10);
}

}  // namespace

int listen_on_loopback(uint16_t *port) {
  int fd = bind_loopback(*port);
  if (listen(fd, 16) != 0) {
    close(fd);
    throw std::runtime_error("listen failed");
  }
  return fd;
}

bool read_within(int fd, std::string &into) { return read_some(fd, into); }

bool read_request(std::string in, const std::function<bool(std::string &)> &read_more,
                  http_request *req) {
  size_t head_end;
  while ((head_end = in.find("\r\n\r\n")) == std::string::npos)
    if (in.size() > 65536 || !read_more(in)) return false;
  std::string head = in.substr(0, head_end);
  size_t line_end = head.find("\r\n");
  std::string line = head.substr(0, line_end);
  req->headers = line_end == std::string::npos ? "" : head.substr(line_end + 2);
  size_t sp1 = line.find(' ');
  size_t sp2 = line.find(' ', sp1 + 1);
  // With no blank in the line, sp1 is npos and sp1 + 1 wraps to 0, so the second search fails as
  // well and one test after both is enough.
  if (sp1 == std::string::npos || sp2 == std::string::npos) return false;
  req->method = line.substr(0, sp1);
  req->target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  // The line break put in front lets content_length find the header when it is the first one.
  size_t want = content_length("\r\n" + req->headers);
  req->body = in.substr(head_end + 4);
  while (req->body.size() < want)
    if (!read_more(req->body)) return false;
  return true;
}

http_reply reply(int code, std::string_view reason, std::string_view body,
                 std::string_view extra_headers) {
  std::string raw = "HTTP/1.1 " + std::to_string(code) + " " + std::string(reason) + "\r\n";
  raw += "Content-Type: application/json\r\n";
  raw += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  raw += "Connection: close\r\n";
  raw += extra_headers;
  raw += "\r\n";
  raw += body;
  return {raw, 0};
}

loopback_server::loopback_server(handler_fn handler) : handler_(std::move(handler)) {
  listen_fd_ = listen_on_loopback(&port_);
  thread_ = std::thread([this] { serve(); });
}

loopback_server::~loopback_server() {
  stop_ = true;
  thread_.join();
  close(listen_fd_);
}

std::string loopback_server::base_url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

std::vector<http_request> loopback_server::requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

bool loopback_server::wait_unless_stopped(int ms) {
  // Sleeps in steps of 10 ms, so that a long delay_ms does not hold up the join in the destructor.
  // On false, handle drops the connection without a reply.
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    if (stop_) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return !stop_;
}

void serve_until(int listen_fd, const std::atomic<bool> &stop,
                 const std::function<void(int)> &handle) {
  while (!stop) {
    pollfd p{listen_fd, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    handle(fd);
    close(fd);
  }
}

void loopback_server::serve() {
  serve_until(listen_fd_, stop_, [this](int fd) { handle(fd); });
}

void loopback_server::handle(int fd) {
  http_request req;
  if (!read_request(
          "", [fd](std::string &into) { return read_some(fd, into); }, &req))
    return;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Stored before handler_ runs, so a client that has its answer finds the request in
    // requests(). The lock ends with this block, which lets a handler call requests() itself.
    requests_.push_back(req);
  }

  http_reply out = handler_(req);
  if (out.delay_ms > 0 && !wait_unless_stopped(out.delay_ms)) return;
  size_t sent = 0;
  while (sent < out.raw.size()) {
    // send may take just a part of the bytes, hence the loop. MSG_NOSIGNAL makes a client that has
    // gone an error return, where SIGPIPE would end the test process.
    ssize_t n = send(fd, out.raw.data() + sent, out.raw.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
  shutdown(fd, SHUT_WR);
}

uint16_t closed_port() {
  uint16_t port = 0;
  close(bind_loopback(port));
  return port;
}

}  // namespace tool_test
