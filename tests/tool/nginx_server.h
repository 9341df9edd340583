// A real nginx for the tool's tests: started by the test on free loopback
// ports, in a temporary directory that holds its configuration, pid file,
// logs, temporary files and the documents it serves, and stopped (and the
// directory removed) when the object goes, whatever the test's outcome.
// It runs in the foreground as a single process (no master, no workers, no
// user switch), so it behaves the same for root and for any other user.
//
// Each site is one server block on its own port, plain or TLS, with its own
// access log in the format "$connection $connection_requests $request
// $status $sent_http_content_encoding $http_authorization".
// TLS sites present a certificate for 127.0.0.1 and localhost signed by a
// throwaway CA that openssl makes in the directory.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tool_test {

class nginx_server {
 public:
  // Makes the directory and the certificates; throws when openssl fails.
  nginx_server();
  ~nginx_server();
  nginx_server(const nginx_server &) = delete;
  nginx_server &operator=(const nginx_server &) = delete;

  // Adds a site on a free port and returns its index; its directives (the
  // inside of the server block, after listen, TLS and access_log) may be set
  // until start().
  size_t add_site(bool tls, bool also_ipv6 = false);
  void set_directives(size_t site, const std::string &directives);
  uint16_t port(size_t site) const { return sites_[site].port; }

  // Writes a file under the served root (served with the root directive
  // "root DIR/www;"); name may hold no "..".
  void write_file(const std::string &name, const std::string &content) const;
  std::string root() const { return dir_ + "/www"; }

  // Writes the configuration, runs nginx and waits until every port
  // answers; throws with nginx's error log when it does not come up.
  void start();

  // The access log of a site, and its lines added after the given length.
  std::string access_log(size_t site) const;
  std::vector<std::string> log_lines_since(size_t site, size_t offset) const;

  std::string ca_file() const { return dir_ + "/ca.pem"; }
  // A directory holding the CA certificate under its OpenSSL hash name.
  std::string ca_dir() const { return dir_ + "/cadir"; }
  std::string dir() const { return dir_; }

 private:
  struct site {
    bool tls;
    bool ipv6;
    uint16_t port;
    std::string directives;
  };
  void stop();

  std::string dir_;
  std::vector<site> sites_;
  pid_t pid_ = -1;
};

// True when the IPv6 loopback address can be bound here.
bool ipv6_loopback();

}  // namespace tool_test
