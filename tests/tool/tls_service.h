// An HTTPS service for the tool's tests, reached as the tool reaches one on
// the internet through a proxy: a CONNECT proxy on 127.0.0.1 (a port chosen
// at run time) that accepts a tunnel to its host on port 443, terminates
// TLS there with a certificate for that host signed by a throwaway CA, and
// answers the request inside the tunnel with a handler. One thread, one
// connection at a time, every answer closing its connection; every read is
// bounded, so a test never hangs on it. Started by the constructor, stopped
// by the destructor, which also removes the certificates.
#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "loopback_server.h"

namespace tool_test {

class tls_service {
 public:
  using handler_fn = loopback_server::handler_fn;

  // host: the name the certificate is made for and the only tunnel target
  // accepted (host:443). Throws when openssl cannot make the certificates.
  tls_service(std::string host, handler_fn handler);
  ~tls_service();
  tls_service(const tls_service &) = delete;
  tls_service &operator=(const tls_service &) = delete;

  // "http://127.0.0.1:PORT", for --proxy.
  std::string proxy_url() const;
  // The CA certificate that signed the service's certificate, for --cacert.
  std::string ca_file() const { return dir_ + "/ca.pem"; }
  // The requests answered inside tunnels, and the CONNECT targets asked for.
  std::vector<http_request> requests() const;
  std::vector<std::string> tunnels() const;

 private:
  void serve();
  void handle(int fd);

  std::string host_;
  handler_fn handler_;
  std::string dir_;
  SSL_CTX *ctx_ = nullptr;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mu_;
  std::vector<http_request> requests_;
  std::vector<std::string> tunnels_;
  std::thread thread_;
};

}  // namespace tool_test
