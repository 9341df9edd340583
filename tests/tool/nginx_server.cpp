/*
 * Runs a private nginx inside a temporary directory. The constructor makes the directory and has
 * openssl create a CA, a server certificate and a hashed CA directory; add_site then reserves an
 * index and a port number, and start turns sites_ into a configuration, forks nginx and polls
 * until the ports accept connections. Sites and directives have to be complete before start,
 * because the configuration is written there once. pid_ is the shared state of start and stop:
 * above zero it names a child still to be reaped. The destructor stops nginx first and removes the
 * directory after that.
 */
#include "nginx_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "loopback_server.h"

namespace tool_test {
namespace {

namespace fs = std::filesystem;

std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void spill(const std::string &path, const std::string &content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path);
}

// Runs a program with its arguments, output to log; throws unless it exits 0.
void run(const std::vector<std::string> &argv, const std::string &log) {
  // The child appends to the log, so the output of earlier commands stays and the exception text
  // shows the whole sequence. If execvp returns, the program could not be run; _exit then leaves
  // with 127 without running the exit handlers or flushing the buffers copied from the test
  // process, and the parent throws.
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    std::vector<char *> a;
    for (const std::string &s : argv) a.push_back(const_cast<char *>(s.c_str()));
    a.push_back(nullptr);
    FILE *f = std::freopen(log.c_str(), "a", stdout);
    if (f != nullptr) dup2(fileno(stdout), 2);
    execvp(a[0], a.data());
    _exit(127);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0)
    throw std::runtime_error(argv[0] + " failed: " + slurp(log));
}

bool answers(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

}  // namespace

bool ipv6_loopback() {
  int fd = socket(AF_INET6, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  bool ok = bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

nginx_server::nginx_server() {
  // mkdtemp writes the final name over the X characters, so this must be a writable array and not
  // a pointer to a literal.
  char tmpl[] = "/tmp/kelvor-nginx-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
  for (const char *sub : {"www", "tmp", "cadir"}) fs::create_directory(dir_ + "/" + sub);
  const std::string log = dir_ + "/openssl.log";
  const std::string d = dir_ + "/";
  // A CA for this run only, and a server certificate it signs for both
  // loopback names.
  run({"openssl",
       "req",
       "-x509",
       "-newkey",
       "ec",
       "-pkeyopt",
       "ec_paramgen_curve:prime256v1",
       "-nodes",
       "-keyout",
       d + "ca.key",
       "-out",
       d + "ca.pem",
       "-days",
       "2",
       "-subj",
       "/CN=kelvor test CA",
       "-addext",
       "basicConstraints=critical,CA:TRUE",
       "-addext",
       "keyUsage=critical,keyCertSign,cRLSign"},
      log);
  run({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
       "-keyout", d + "server.key", "-out", d + "server.csr", "-subj", "/CN=localhost"},
      log);
  spill(d + "server.ext",
        "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
        "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n");
  run({"openssl", "x509", "-req", "-in", d + "server.csr", "-CA", d + "ca.pem", "-CAkey",
       d + "ca.key", "-CAcreateserial", "-out", d + "server.pem", "-days", "2", "-extfile",
       d + "server.ext"},
      log);
  fs::copy_file(d + "ca.pem", d + "cadir/ca.pem");
  run({"openssl", "rehash", d + "cadir"}, log);
}

nginx_server::~nginx_server() {
  stop();
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

size_t nginx_server::add_site(bool tls, bool also_ipv6) {
  // closed_port gives a number the system has just handed out and released; nginx binds it later,
  // in start. Fixing it here lets port() answer before nginx runs, so the directives of one site
  // can name the port of another. With also_ipv6 the same number serves [::1].
  sites_.push_back({tls, also_ipv6, closed_port(), ""});
  return sites_.size() - 1;
}

void nginx_server::set_directives(size_t site, const std::string &directives) {
  sites_[site].directives = directives;
}

void nginx_server::write_file(const std::string &name, const std::string &content) const {
  if (name.find("..") != std::string::npos) throw std::runtime_error("bad name " + name);
  spill(root() + "/" + name, content);
}

void nginx_server::start() {
  const std::string d = dir_ + "/";
  std::string conf =
      "daemon off;\nmaster_process off;\nworker_processes 1;\npid " + d + "nginx.pid;\n" +
      "error_log " + d + "error.log info;\nevents { worker_connections 64; }\nhttp {\n" +
      "  log_format conn '$connection $connection_requests $request $status "
      "$sent_http_content_encoding $http_authorization';\n"
      "  default_type application/json;\n  keepalive_timeout 30s;\n" +
      "  client_body_temp_path " + d + "tmp/body;\n  proxy_temp_path " + d + "tmp/proxy;\n" +
      "  fastcgi_temp_path " + d + "tmp/fastcgi;\n  uwsgi_temp_path " + d + "tmp/uwsgi;\n" +
      "  scgi_temp_path " + d + "tmp/scgi;\n  root " + root() + ";\n";
  for (size_t i = 0; i < sites_.size(); ++i) {
    const site &s = sites_[i];
    std::string port = std::to_string(s.port);
    std::string listen = s.tls ? " ssl" : "";
    conf += "  server {\n    listen 127.0.0.1:" + port + listen + ";\n";
    if (s.ipv6) conf += "    listen [::1]:" + port + listen + ";\n";
    if (s.tls)
      conf += "    ssl_certificate " + d + "server.pem;\n    ssl_certificate_key " + d +
              "server.key;\n";
    conf += "    access_log " + d + "access" + std::to_string(i) + ".log conn;\n" + s.directives +
            "\n  }\n";
  }
  conf += "}\n";
  spill(d + "nginx.conf", conf);
  // Creates the logs empty before nginx opens them, so access_log has a file to read from the
  // start.
  for (size_t i = 0; i < sites_.size(); ++i) spill(d + "access" + std::to_string(i) + ".log", "");

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    FILE *f = std::freopen((d + "stderr.log").c_str(), "a", stderr);
    (void)f;
    // Debian puts nginx in /usr/sbin, which a non-root PATH may lack.
    const char *nginx = access("/usr/sbin/nginx", X_OK) == 0 ? "/usr/sbin/nginx" : "nginx";
    execlp(nginx, "nginx", "-e", (d + "error.log").c_str(), "-p", dir_.c_str(), "-c",
           (d + "nginx.conf").c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    int st = 0;
    if (waitpid(pid_, &st, WNOHANG) == pid_) {
      // The child has been reaped here, so its pid may be given to another process; clearing pid_
      // keeps stop() from signalling it.
      pid_ = -1;
      throw std::runtime_error("nginx did not start: " + slurp(d + "stderr.log") +
                               slurp(d + "error.log"));
    }
    bool all = true;
    // The && skips the remaining ports once one has not answered; the next round, 10 ms later,
    // tries them again. The probe is a bare IPv4 connect that sends no request.
    for (const site &s : sites_) all = all && answers(s.port);
    if (all) return;
    if (std::chrono::steady_clock::now() > until) {
      stop();
      throw std::runtime_error("nginx did not listen: " + slurp(d + "error.log"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void nginx_server::stop() {
  // Makes a second call harmless, and keeps -1 away from kill, which would signal every process
  // the user may signal.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int st = 0;
  while (waitpid(pid_, &st, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      kill(pid_, SIGKILL);
      // SIGKILL cannot be caught, so this blocking wait ends and leaves no zombie behind.
      waitpid(pid_, &st, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
}

std::string nginx_server::access_log(size_t site) const {
  return slurp(dir_ + "/access" + std::to_string(site) + ".log");
}

std::vector<std::string> nginx_server::log_lines_since(size_t site, size_t offset) const {
  std::string text = access_log(site);
  std::vector<std::string> lines;
  // substr throws when its start lies past the end, so the offset is cut to the length of the
  // text; a log that has not grown gives no lines.
  std::istringstream in(text.substr(std::min(offset, text.size())));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace tool_test
