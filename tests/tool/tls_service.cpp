// The HTTPS stand-in behind a CONNECT proxy: certificates, the tunnel, TLS
// and one request per connection.
#include "tls_service.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace tool_test {
namespace {

namespace fs = std::filesystem;

// The command goes through a shell, so callers quote the paths they put in it. Both output streams
// are discarded; a failure surfaces only as the exception, which carries the command text.
void run(const std::string &command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
    throw std::runtime_error("failed: " + command);
}

// A CA for this run only and a server certificate it signs for host.
void make_certificates(const std::string &d, const std::string &host) {
  // -nodes leaves the keys unencrypted, so neither the signing step below nor the loading into the
  // TLS context stops for a passphrase.
  run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout '" + d +
      "/ca.key' -out '" + d +
      "/ca.pem' -days 2 -subj '/CN=kelvor test CA' -addext "
      "basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign");
  run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout '" + d +
      "/server.key' -out '" + d + "/server.csr' -subj '/CN=" + host + "'");
  FILE *ext = std::fopen((d + "/server.ext").c_str(), "w");
  if (ext == nullptr) throw std::runtime_error("cannot write server.ext");
  std::fprintf(ext,
               "subjectAltName=DNS:%s\nbasicConstraints=CA:FALSE\n"
               "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n",
               host.c_str());
  // Closing flushes the buffered text, which the openssl process started next has to find in the
  // file.
  std::fclose(ext);
  run("openssl x509 -req -in '" + d + "/server.csr' -CA '" + d + "/ca.pem' -CAkey '" + d +
      "/ca.key' -CAcreateserial -out '" + d + "/server.pem' -days 2 -extfile '" + d +
      "/server.ext'");
}

// Reads through TLS what arrives within the socket's time-out.
bool tls_read(SSL *ssl, std::string &into) {
  // A result of 0 or less covers a closed connection, an error and an expired time-out alike; into
  // is then left unchanged.
  char buf[4096];
  int n = SSL_read(ssl, buf, sizeof buf);
  if (n <= 0) return false;
  into.append(buf, static_cast<size_t>(n));
  return true;
}

}  // namespace

tls_service::tls_service(std::string host, handler_fn handler)
    : host_(std::move(host)), handler_(std::move(handler)) {
  char tmpl[] = "/tmp/kelvor-tls-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
  // A constructor that throws never gets its destructor run, so the directory and the context are
  // released here. Listening comes last in the block, so no later step in it can fail with the
  // socket open.
  try {
    make_certificates(dir_, host_);
    ctx_ = SSL_CTX_new(TLS_server_method());
    if (ctx_ == nullptr ||
        SSL_CTX_use_certificate_file(ctx_, (dir_ + "/server.pem").c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx_, (dir_ + "/server.key").c_str(), SSL_FILETYPE_PEM) != 1)
      throw std::runtime_error("cannot load the service's certificate");
    listen_fd_ = listen_on_loopback(&port_);
  } catch (...) {
    if (ctx_ != nullptr) SSL_CTX_free(ctx_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
    throw;
  }
  // Started last because the thread uses listen_fd_ and ctx_ at once.
  thread_ = std::thread([this] { serve(); });
}

tls_service::~tls_service() {
  // The order matters: the thread may still be using the socket and the context until join
  // returns, so both are released only after it.
  stop_ = true;
  thread_.join();
  close(listen_fd_);
  SSL_CTX_free(ctx_);
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

std::string tls_service::proxy_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<http_request> tls_service::requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

std::vector<std::string> tls_service::tunnels() const {
  std::lock_guard<std::mutex> lock(mu_);
  return tunnels_;
}

void tls_service::serve() {
  serve_until(listen_fd_, stop_, [this](int fd) { handle(fd); });
}

void tls_service::handle(int fd) {
  // The proxy's part: CONNECT to the service's host only.
  http_request connect;
  if (!read_request(
          "", [fd](std::string &into) { return read_within(fd, into); }, &connect))
    return;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Recorded before the target is checked, so refused ones show too: with host a.test, "CONNECT
    // a.test:80" is listed and then answered 403.
    tunnels_.push_back(connect.method + " " + connect.target);
  }
  const bool tunnel = connect.method == "CONNECT" && connect.target == host_ + ":443";
  const std::string answer = tunnel ? "HTTP/1.1 200 Connection established\r\n\r\n"
                                    : "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n";
  if (send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(answer.size()) ||
      !tunnel)
    return;

  // The service's part, inside the tunnel. Reads time out instead of hanging.
  timeval tv{2, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  SSL *ssl = SSL_new(ctx_);
  if (ssl == nullptr) return;
  SSL_set_fd(ssl, fd);
  http_request req;
  // A failed handshake or an incomplete request skips the handler and leaves requests_ unchanged.
  if (SSL_accept(ssl) == 1 &&
      read_request(
          "", [ssl](std::string &into) { return tls_read(ssl, into); }, &req)) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      // The lock ends before the handler runs, so a handler may call requests() without deadlock,
      // and the request is already listed when the client gets its answer.
      requests_.push_back(req);
    }
    const http_reply out = handler_(req);
    size_t sent = 0;
    while (sent < out.raw.size()) {
      int n = SSL_write(ssl, out.raw.data() + sent, static_cast<int>(out.raw.size() - sent));
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    SSL_shutdown(ssl);
  }
  // SSL_set_fd leaves ownership of the descriptor with the caller, so this does not close fd.
  SSL_free(ssl);
}

}  // namespace tool_test
