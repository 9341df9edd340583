// kelvor --http against a real nginx on the loopback address, answering like
// a Jellyfin server, a reverse proxy that redirects, or a forward proxy:
// trust, address forms, gzip, redirects, connection reuse, one download per
// command, and the failure lines. Every case is one row; the access logs
// show what reached each server.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "nginx_server.h"
#include "run_tool.h"

namespace {

using tool_test::nginx_server;
using tool_test::run_tool;
using tool_test::tool_run;

// Goes into the settings JSON, the expected log lines and the pattern in token_check, so it should
// hold no character that is special in JSON, a URL or a regular expression. It has to stand before
// k_jellyfin, whose initialiser reads it.
const std::string k_key = "s3cr3tkey99";

// The environment of the test runner must not steer the runs.
const std::vector<std::string> k_clean = {
    "http_proxy", "https_proxy", "HTTPS_PROXY",    "all_proxy",     "ALL_PROXY",
    "no_proxy",   "NO_PROXY",    "CURL_CA_BUNDLE", "SSL_CERT_FILE", "SSL_CERT_DIR"};

// What one site's access log must show for a case: the requests (the log
// line after $connection and $connection_requests), in order; none for an
// empty list.
struct site_log {
  size_t site;
  // Compared as a whole: a missing, extra or reordered line fails the case. An empty list is a
  // check too, that no request reached the site, while a site left out of the row is not looked
  // at.
  std::vector<std::string> requests;
  bool one_connection = false;  // all on one connection, counted 1, 2, 3, ...
};

// The tables below fill this with brace lists, so their values follow the order of these fields.
// args starts with the command, because run_cases puts its own options right behind the first
// element. env holds NAME=value strings, which go behind the bare names of k_clean.
struct nginx_case {
  std::string name;
  std::vector<std::string> args;
  std::vector<std::string> env;
  // The exit status of the tool. In the tables 0 is success, 1 goes with E_CONFIG, 3 with E_AUTH,
  // 4 with E_NOTFOUND and 5 with E_NETWORK.
  int status;
  std::string out_has;  // a part of standard output; with a failure it must be empty
  std::string err;      // all of standard error
  std::vector<site_log> logs;
};

// Adds the quotes and nothing else; the characters of s go in as they stand, without JSON
// escaping.
std::string quoted(const std::string &s) { return "\"" + s + "\""; }

// Settings as a user enters them, for validate to turn into a FullUrl. A null port leaves
// ServerPort out, so the port has to be part of the address; UseHttps appears just when https is
// true, and as the string "true", not as a JSON boolean.
std::string typed(const std::string &server, const char *port, bool https) {
  std::string s = "{\"RuntimeType\":\"JELLYFIN\",\"ServerUrl\":" + quoted(server);
  if (port != nullptr) s += ",\"ServerPort\":" + quoted(port);
  if (https) s += ",\"UseHttps\":\"true\"";
  return s + ",\"APIKey\":" + quoted(k_key) + "}";
}

// Settings that already hold a FullUrl, the form the list cases start from. A key other than the
// default is how a case provokes a 401.
std::string saved(const std::string &full, const std::string &key = k_key) {
  return "{\"RuntimeType\":\"JELLYFIN\",\"FullUrl\":" + quoted(full) +
         ",\"APIKey\":" + quoted(key) + "}";
}

// Builds an Items answer whose entries can be told apart and whose size is set by n and name_len.
// items_json("r", 2, 3) holds r0 named r0nnn with size 1000 and r1 named r1nnn with size 1001, and
// a TotalRecordCount of 2. A case that looks for the last id followed by the closing bracket
// therefore proves that the list came through to its end.
std::string items_json(const std::string &prefix, int n, size_t name_len) {
  std::string s = "{\"Items\":[";
  for (int i = 0; i < n; ++i) {
    std::string id = prefix + std::to_string(i);
    if (i > 0) s += ",";
    s += "{\"Name\":\"" + id + std::string(name_len, 'n') + "\",\"Id\":\"" + id +
         "\",\"IsFolder\":false,\"MediaSources\":[{\"Size\":" + std::to_string(1000 + i) + "}]}";
  }
  return s + "],\"TotalRecordCount\":" + std::to_string(n) + ",\"StartIndex\":0}";
}

// The canned answers of a Jellyfin server whose base path is base ("" at
// the root); every other path answers 404.
// The token as the Authorization header, or as the ApiKey parameter.
std::string token_check() {
  // Joins both places a token can be in into one string, parameter first, then a bar, then the
  // header, so a single pattern can judge them. The key as the parameter matches the first branch,
  // whatever the header holds; the second branch wants an empty parameter and exactly the
  // MediaBrowser header. With ApiKey=wrong-key the string is "wrong-key|", neither branch matches
  // and the answer is 401. The bars to be taken literally are written [|], since a bare one
  // separates the branches.
  return "      set $auth \"${arg_ApiKey}|${http_authorization}\";\n"
         "      if ($auth !~ \"^(" +
         k_key + "[|].*|[|]MediaBrowser Token=\\\"" + k_key + "\\\")$\") { return 401; }\n";
}

// nginx runs the token check in its rewrite phase, ahead of try_files, so a wrong key gives 401
// even for a folder that does not exist. The folder id picks the file: ParentId=f1 serves
// items_f1.json, and ParentId=gone finds no file and gives 404. The probe path has no token check.
// The exact-match locations leave other paths to the last block, which is what makes a wrong base
// path visible as a 404.
std::string jellyfin_at(const std::string &base) {
  return "    location = " + base +
         "/System/Info/Public {\n"
         "      return 200 '{\"ServerName\":\"nginx\",\"Version\":\"10.9.11\",\"Id\":\"n1\"}';\n"
         "    }\n"
         "    location = " +
         base + "/UserViews {\n" + token_check() +
         "      try_files /items_.json =404;\n"
         "    }\n"
         "    location = " +
         base + "/Items {\n" + token_check() +
         "      try_files /items_$arg_ParentId.json =404;\n"
         "    }\n"
         "    location / { return 404; }\n";
}
const std::string k_jellyfin = jellyfin_at("");

// Lines the site's log gained since offset, waiting briefly for the count
// expected (nginx logs a request just after answering it).
std::vector<std::string> new_lines(const nginx_server &n, size_t site, size_t offset,
                                   size_t expected) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  std::vector<std::string> lines = n.log_lines_since(site, offset);
  // Returns as soon as the expected count is there. After 2 s it gives up and returns what it has,
  // and check_log then reports the difference.
  while (lines.size() < expected && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    lines = n.log_lines_since(site, offset);
  }
  // With nothing expected the loop above does not run at all, so this pause gives an unwanted
  // request time to reach the log before the final read.
  if (expected == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    lines = n.log_lines_since(site, offset);
  }
  return lines;
}

// Splits a line such as "17 1 GET /hop1 HTTP/1.1 302 - -" into connection 17, count 1 and the
// rest, and compares the rests with want.requests. For one_connection the first line sets the
// connection number and the counts must run 1, 2, 3, so a connection that had already served an
// earlier request fails as well.
void check_log(const std::vector<std::string> &lines, const site_log &want) {
  std::vector<std::string> requests;
  std::string first_connection;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::istringstream in(lines[i]);
    std::string connection, count, rest;
    in >> connection >> count;
    // ws eats the blank after the count; without it the rest would begin with a space and match no
    // expected line.
    std::getline(in >> std::ws, rest);
    requests.push_back(rest);
    if (want.one_connection) {
      if (i == 0) first_connection = connection;
      EXPECT_EQ(connection, first_connection) << lines[i];
      EXPECT_EQ(count, std::to_string(i + 1)) << lines[i];
    }
  }
  EXPECT_EQ(requests, want.requests) << "site " << want.site;
}

// Every site the cases use, configured and started once for the suite.
struct nginx_sites {
  // Members are initialised in the order written here: v6 is an argument of add_site, and n has to
  // exist before the sites. Ports are fixed once add_site returns, so the constructor body can put
  // the port of one site into the directives of another.
  const bool v6 = tool_test::ipv6_loopback();
  nginx_server n;
  const size_t plain = n.add_site(false, v6);
  const size_t tls = n.add_site(true, v6);
  const size_t gzip = n.add_site(false);
  const size_t up = n.add_site(false);
  const size_t away = n.add_site(false);
  const size_t other = n.add_site(false);
  const size_t down = n.add_site(true);
  const size_t chain = n.add_site(false);
  const size_t broken = n.add_site(false);
  const size_t proxy = n.add_site(false);
  // A Jellyfin server behind a reverse proxy, under the base path /jellyfin.
  const size_t based = n.add_site(false);

  // These follow the log format from the request on: request, status, content encoding,
  // Authorization header. A dash stands for a header that was not there, so "200 - -" means an
  // answer without compression to a request without an Authorization header.
  const std::string probe = "GET /System/Info/Public HTTP/1.1 200 - -";
  const std::string items_root = "GET /UserViews?ApiKey=" + k_key + " HTTP/1.1 200 - -";
  const std::string items_f1 =
      "GET /Items?ParentId=f1&Fields=MediaSources&ApiKey=" + k_key + " HTTP/1.1 200 - -";
  const std::string failed_validate =
      "kelvor: JELLYFIN.validate: network: server did not answer /System/Info/Public "
      "(E_NETWORK)\n";
  const std::string cert_line =
      "kelvor: last request: certificate problem: unable to get local issuer certificate\n";
  const std::string insecure_warning =
      "kelvor: warning: --insecure: server certificates are not verified; the API key may "
      "reach an impostor\n";

  std::string port(size_t s) const { return std::to_string(n.port(s)); }
  std::string http(size_t s) const { return "http://127.0.0.1:" + port(s); }
  std::string https(size_t s) const { return "https://127.0.0.1:" + port(s); }
  static std::string full(const std::string &url) { return "\"FullUrl\":" + quoted(url); }

  nginx_sites() {
    n.set_directives(plain, k_jellyfin);
    n.set_directives(tls, k_jellyfin);
    n.set_directives(gzip,
                     "    gzip on;\n    gzip_types application/json;\n"
                     "    gzip_min_length 1;\n" +
                         k_jellyfin);
    n.set_directives(up, "    location / { return 301 " + https(tls) + "$request_uri; }\n");
    n.set_directives(
        away, "    location / { return 302 http://localhost:" + port(other) + "$request_uri; }\n");
    n.set_directives(other, k_jellyfin);
    n.set_directives(down, "    location / { return 301 " + http(plain) + "$request_uri; }\n");
    std::string hops =
        "    location = /System/Info/Public { return 302 /hop1; }\n"
        "    location = /hop1 { return 302 /hop2; }\n"
        "    location = /hop2 { return 200 '{\"Version\":\"10.9.11\"}'; }\n"
        "    location = /UserViews { return 302 /r1; }\n";
    // Chains /r1 to /r6: the first five redirect to the next one and /r6 answers 200 with an empty
    // list. Together with /UserViews -> /r1 that makes six redirects, one more than the five the
    // tool accepts, so the list would succeed if the limit were a step higher. The probe path
    // needs two hops and stays within the limit.
    for (int i = 1; i <= 6; ++i)
      hops += "    location = /r" + std::to_string(i) + " { return " +
              (i < 6 ? "302 /r" + std::to_string(i + 1) : std::string("200 '{\"Items\":[]}'")) +
              "; }\n";
    n.set_directives(chain, hops);
    n.set_directives(broken, "    location / { return 500; }\n");
    n.set_directives(based, jellyfin_at("/jellyfin"));
    // Answers whatever it is asked by itself and forwards nothing. A validate that succeeds
    // through it while the log of the target stays empty shows that the request went to the proxy.
    n.set_directives(proxy, "    location / { return 200 '{\"Version\":\"via proxy\"}'; }\n");

    // The names are what the try_files lines of jellyfin_at look up: items_.json is the root view,
    // and the part after the underscore is otherwise the ParentId of the request.
    n.write_file("items_.json", items_json("r", 2, 3));
    n.write_file("items_f1.json", items_json("f", 40, 10));
    // About 350 KB of answer: dispatch offers 64 KiB, 256 KiB and 1 MiB.
    n.write_file("items_big.json", items_json("b", 2000, 120));
    n.start();
  }
};

// The sites are shared by the tests of each concern; every case reads only
// the log lines its own run added.
class NginxOverHttp : public testing::Test {
 protected:
  // Building nginx_sites runs openssl and starts nginx, which is why the tests share one. The
  // reset in TearDownTestSuite destroys it, and with it the server and its directory.
  static void SetUpTestSuite() { s_sites = std::make_unique<nginx_sites>(); }
  static void TearDownTestSuite() { s_sites.reset(); }

  // Runs each case through --http and checks its status, output, standard
  // error and what reached each site.
  static void run_cases(const std::vector<nginx_case> &cases) {
    nginx_sites &s = *s_sites;
    for (const nginx_case &c : cases) {
      SCOPED_TRACE(c.name);
      std::vector<size_t> offsets;
      // The length of each log before the run marks where the lines of this case begin, so earlier
      // cases on the same site do not count. offsets runs parallel to c.logs, index by index.
      for (const site_log &l : c.logs) offsets.push_back(s.n.access_log(l.site).size());
      std::vector<std::string> env = k_clean;
      env.insert(env.end(), c.env.begin(), c.env.end());
      // A copy, because options go in behind the command: validate --settings ... becomes validate
      // --http --keys-in-urls --settings ... and the row itself stays as written.
      std::vector<std::string> args = c.args;
      // The first transport form, as hosts of version 1.0 have it: the key in
      // the URL, which these logs show.
      args.insert(args.begin() + 1, {"--http", "--keys-in-urls"});
      tool_run r = run_tool(args, "", env);
      EXPECT_EQ(r.status, c.status) << r.err;
      if (c.status == 0)
        EXPECT_NE(r.out.find(c.out_has), std::string::npos) << r.out.substr(0, 400);
      else
        EXPECT_EQ(r.out, "");
      // The whole text is compared, so an extra warning or trace line fails a case even when
      // status and output are right.
      EXPECT_EQ(r.err, c.err);
      EXPECT_EQ(r.err.find(k_key), std::string::npos) << "the key never shows on standard error";
      // Read after the tool has exited. The number of requests the row lists tells new_lines how
      // long to wait for a log that is written after the answer.
      for (size_t i = 0; i < c.logs.size(); ++i)
        check_log(new_lines(s.n, c.logs[i].site, offsets[i], c.logs[i].requests.size()), c.logs[i]);
    }
  }

  static std::unique_ptr<nginx_sites> s_sites;
};

std::unique_ptr<nginx_sites> NginxOverHttp::s_sites;

// Which servers are trusted: the CA options and variables, --insecure and its
// warning, https to a plain port.
TEST_F(NginxOverHttp, Trust) {
  const nginx_sites &s = *s_sites;
  // The first rows name the CA of this run in turn by --cacert, CURL_CA_BUNDLE, SSL_CERT_FILE,
  // SSL_CERT_DIR and --capath; the localhost row also uses the other name in the certificate.
  // Refused rows expect an empty tls log, since the handshake fails before a request is sent. In
  // the row where --cacert wins, the option names the system bundle, which does not hold this CA,
  // while the variable names the right one, so the failure shows which was used. The --insecure
  // rows want the warning first, on success and on a 401 alike.
  std::vector<nginx_case> cases = {
      {"plain http",
       {"validate", "--settings", typed("127.0.0.1", s.port(s.plain).c_str(), false)},
       {},
       0,
       s.full(s.http(s.plain)),
       "",
       {{s.plain, {s.probe}}}},
      {"https trusted with --cacert",
       {"validate", "--cacert", s.n.ca_file(), "--settings",
        typed("127.0.0.1", s.port(s.tls).c_str(), true)},
       {},
       0,
       s.full(s.https(s.tls)),
       "",
       {{s.tls, {s.probe}}}},
      {"https trusted with CURL_CA_BUNDLE",
       {"validate", "--settings", typed("localhost", s.port(s.tls).c_str(), true)},
       {"CURL_CA_BUNDLE=" + s.n.ca_file()},
       0,
       s.full("https://localhost:" + s.port(s.tls)),
       "",
       {{s.tls, {s.probe}}}},
      {"https trusted with SSL_CERT_FILE",
       {"validate", "--settings", typed("127.0.0.1", s.port(s.tls).c_str(), true)},
       {"SSL_CERT_FILE=" + s.n.ca_file()},
       0,
       s.full(s.https(s.tls)),
       "",
       {{s.tls, {s.probe}}}},
      {"https trusted with SSL_CERT_DIR",
       {"validate", "--settings", typed("127.0.0.1", s.port(s.tls).c_str(), true)},
       {"SSL_CERT_DIR=" + s.n.ca_dir()},
       0,
       s.full(s.https(s.tls)),
       "",
       {{s.tls, {s.probe}}}},
      {"https trusted with --capath",
       {"list", "--capath", s.n.ca_dir(), "--settings", saved(s.https(s.tls))},
       {},
       0,
       "\"id\":\"r1\"}]",
       "",
       {{s.tls, {s.items_root}}}},
      {"https refused without the CA",
       {"validate", "--settings", typed("127.0.0.1", s.port(s.tls).c_str(), true)},
       {},
       5,
       "",
       s.failed_validate + s.cert_line,
       {{s.tls, {}}}},
      {"--cacert wins over CURL_CA_BUNDLE",
       {"validate", "--cacert", "/etc/ssl/certs/ca-certificates.crt", "--settings",
        typed("127.0.0.1", s.port(s.tls).c_str(), true)},
       {"CURL_CA_BUNDLE=" + s.n.ca_file()},
       5,
       "",
       s.failed_validate + s.cert_line,
       {{s.tls, {}}}},
      {"https to a plain http port",
       {"validate", "--settings", typed("127.0.0.1", s.port(s.plain).c_str(), true)},
       {},
       5,
       "",
       s.failed_validate +
           "kelvor: last request: TLS handshake failed: the server does not speak TLS on that "
           "port\n",
       {}},  // nginx logs the TLS greeting's bytes as the request,
      {"https with --insecure",
       {"validate", "-k", "--settings", typed("127.0.0.1", s.port(s.tls).c_str(), true)},
       {},
       0,
       s.full(s.https(s.tls)),
       s.insecure_warning,
       {{s.tls, {s.probe}}}},
      {"--insecure warns on a failing run too",
       {"list", "-k", "--settings", saved(s.https(s.tls), "wrong-key")},
       {},
       3,
       "",
       s.insecure_warning + "kelvor: JELLYFIN.list: auth: Items request failed (E_AUTH)\n"
                            "kelvor: last request: HTTP 401\n",
       {{s.tls, {"GET /UserViews?ApiKey=wrong-key HTTP/1.1 401 - -"}}}},
  };
  // tls listens on [::1] just when v6 is true. The CA is given here, so the chain verifies and the
  // name is the sole reason for the failure.
  if (s.v6) {
    // The certificate names 127.0.0.1 and localhost only.
    cases.push_back({"https to a host name the certificate does not name",
                     {"validate", "--cacert", s.n.ca_file(), "--settings",
                      typed("[::1]", s.port(s.tls).c_str(), true)},
                     {},
                     5,
                     "",
                     s.failed_validate +
                         "kelvor: last request: certificate problem: the certificate is not for "
                         "this host name\n",
                     {{s.tls, {}}}});
  }
  run_cases(cases);
}

// The address forms a user types, base paths behind a reverse proxy, ServerPort
// and FullUrl.
TEST_F(NginxOverHttp, Addresses) {
  const nginx_sites &s = *s_sites;
  // The log shows which addresses were probed and the output which one was kept. A path such as
  // /jf is tried first and, after its 404, the root is tried and becomes the FullUrl. The endings
  // /web and /web/index.html are cut before the first probe: the row with /jellyfin/web/index.html
  // sends one request, under /jellyfin. On based the root answers 404 as well, so /other leaves
  // two 404 lines and status 4. The ServerPort "abc" fails before any request, hence the empty
  // log. Both "/f1" and "f1" ask for ParentId=f1.
  std::vector<nginx_case> cases = {
      {"address: port typed after a bare host",
       {"validate", "--settings", typed("127.0.0.1:" + s.port(s.plain), nullptr, false)},
       {},
       0,
       s.full(s.http(s.plain)),
       "",
       {{s.plain, {s.probe}}}},
      {"address: user information dropped, a path no server answers at falls back to the root",
       {"validate", "--settings",
        typed("admin:pw@127.0.0.1/jf/?x=1", s.port(s.plain).c_str(), false)},
       {},
       0,
       s.full(s.http(s.plain)),
       "",
       {{s.plain, {"GET /jf/System/Info/Public HTTP/1.1 404 - -", s.probe}}}},
      {"address: a base path behind a reverse proxy",
       {"validate", "--settings",
        typed("http://127.0.0.1:" + s.port(s.based) + "/jellyfin/web/index.html", nullptr, false)},
       {},
       0,
       s.full(s.http(s.based) + "/jellyfin"),
       "",
       {{s.based, {"GET /jellyfin/System/Info/Public HTTP/1.1 200 - -"}}}},
      {"address: a base path that no server answers at, nor the root",
       {"validate", "--settings", typed("http://127.0.0.1/other", s.port(s.based).c_str(), false)},
       {},
       4,
       "",
       "kelvor: JELLYFIN.validate: not found: server did not answer /System/Info/Public "
       "(E_NOTFOUND)\nkelvor: last request: HTTP 404\n",
       {{s.based,
         {"GET /other/System/Info/Public HTTP/1.1 404 - -",
          "GET /System/Info/Public HTTP/1.1 404 - -"}}}},
      {"list under a base path, by a folder's path",
       {"list", "--folder", "/f1", "--settings", saved(s.http(s.based) + "/jellyfin")},
       {},
       0,
       "\"id\":\"f39\"}]",
       "",
       {{s.based,
         {"GET /jellyfin/Items?ParentId=f1&Fields=MediaSources&ApiKey=" + k_key +
          " HTTP/1.1 200 - -"}}}},
      {"address: ServerPort with white space",
       {"validate", "--settings",
        typed("http://127.0.0.1/web", (" " + s.port(s.plain) + "\n").c_str(), false)},
       {},
       0,
       s.full(s.http(s.plain)),
       "",
       {{s.plain, {s.probe}}}},
      {"address: ServerPort not a number sends nothing",
       {"validate", "--settings", typed("127.0.0.1", "abc", false)},
       {},
       1,
       "",
       "kelvor: JELLYFIN.validate: config: ServerPort is not a port number (E_CONFIG)\n",
       {{s.plain, {}}}},
      {"address: trailing slashes of FullUrl",
       {"list", "--folder", "f1", "--settings", saved(s.http(s.plain) + "//")},
       {},
       0,
       "\"id\":\"f39\"}]",
       "",
       {{s.plain, {s.items_f1}}}},
  };
  // In the first of these rows the address carries port 1 and ServerPort the real one; the
  // expected FullUrl shows that ServerPort wins. The second has no scheme, so the brackets are
  // what separates the address from its port.
  if (s.v6) {
    cases.push_back(
        {"address: IPv6 literal after a scheme",
         {"validate", "--settings", typed("http://[::1]:1/web", s.port(s.plain).c_str(), false)},
         {},
         0,
         s.full("http://[::1]:" + s.port(s.plain)),
         "",
         {{s.plain, {s.probe}}}});
    cases.push_back({"address: IPv6 literal with its port, no scheme",
                     {"validate", "--settings", typed("[::1]:" + s.port(s.plain), nullptr, false)},
                     {},
                     0,
                     s.full("http://[::1]:" + s.port(s.plain)),
                     "",
                     {{s.plain, {s.probe}}}});
  }
  run_cases(cases);
}

// Redirects followed on the same host, refused to another host, from https to
// http and past five hops.
TEST_F(NginxOverHttp, Redirects) {
  const nginx_sites &s = *s_sites;
  // Refused rows list the target site with an empty log, which proves that the tool stopped before
  // contacting it and did not just discard the answer. In the first row the output keeps the http
  // address that was typed, although the probe ended on https; KeysStayOutOfUrls expects the https
  // one without --keys-in-urls. The -v row checks that the key is masked as *** in the redirect
  // target too, since $request_uri copies the query there. In the last row the log ends at /r5:
  // its answer is the sixth redirect, so /r6 is not requested, and the six lines share one
  // connection.
  std::vector<nginx_case> cases = {
      {"same-host http to https redirect to another port followed",
       {"validate", "-v", "--cacert", s.n.ca_file(), "--settings",
        typed("127.0.0.1", s.port(s.up).c_str(), false)},
       {},
       0,
       s.full(s.http(s.up)),
       "kelvor: GET " + s.http(s.up) + "/System/Info/Public -> HTTP 301, redirect to " +
           s.https(s.tls) + "/System/Info/Public\nkelvor: GET " + s.https(s.tls) +
           "/System/Info/Public -> HTTP 200\n",
       {{s.up, {"GET /System/Info/Public HTTP/1.1 301 - -"}}, {s.tls, {s.probe}}}},
      {"redirect to another host refused",
       {"list", "--settings", saved(s.http(s.away))},
       {},
       5,
       "",
       "kelvor: JELLYFIN.list: network: Items request failed (E_NETWORK)\n"
       "kelvor: last request: redirect to another host refused\n",
       {{s.away, {"GET /UserViews?ApiKey=" + k_key + " HTTP/1.1 302 - -"}}, {s.other, {}}}},
      {"redirect to another host refused, -v names it masked",
       {"list", "-v", "--settings", saved(s.http(s.away))},
       {},
       5,
       "",
       "kelvor: GET " + s.http(s.away) + "/UserViews?ApiKey=*** -> HTTP 302, redirect to " +
           "http://localhost:" + s.port(s.other) + "/UserViews?ApiKey=***\n" + "kelvor: GET " +
           s.http(s.away) + "/UserViews?ApiKey=*** failed: redirect to another host refused\n" +
           "kelvor: JELLYFIN.list: network: Items request failed (E_NETWORK)\n" +
           "kelvor: last request to " + s.http(s.away) +
           "/UserViews?ApiKey=***: redirect to another host refused\n",
       {{s.away, {"GET /UserViews?ApiKey=" + k_key + " HTTP/1.1 302 - -"}}, {s.other, {}}}},
      {"https to http redirect refused",
       {"list", "--cacert", s.n.ca_file(), "--settings", saved(s.https(s.down))},
       {},
       5,
       "",
       "kelvor: JELLYFIN.list: network: Items request failed (E_NETWORK)\n"
       "kelvor: last request: redirect from https to http refused\n",
       {{s.down, {"GET /UserViews?ApiKey=" + k_key + " HTTP/1.1 301 - -"}}, {s.plain, {}}}},
      {"a sixth redirect is refused",
       {"list", "--settings", saved(s.http(s.chain))},
       {},
       5,
       "",
       "kelvor: JELLYFIN.list: network: Items request failed (E_NETWORK)\n"
       "kelvor: last request: too many redirects\n",
       {{s.chain,
         {"GET /UserViews?ApiKey=" + k_key + " HTTP/1.1 302 - -", "GET /r1 HTTP/1.1 302 - -",
          "GET /r2 HTTP/1.1 302 - -", "GET /r3 HTTP/1.1 302 - -", "GET /r4 HTTP/1.1 302 - -",
          "GET /r5 HTTP/1.1 302 - -"},
         true}}},
  };
  run_cases(cases);
}

// What travels: gzip, --max-body, one download of a list that needs three
// buffers, one connection per command.
TEST_F(NginxOverHttp, Transfers) {
  const nginx_sites &s = *s_sites;
  // The gzip row needs both halves: the log column says gzip, and the output shows the entry f0 in
  // plain text, so the answer was compressed and then decoded. items_big.json is larger than 256
  // KiB and smaller than 1 MiB; it fails with 64K, passes with 1m, and takes one request in the
  // log either way. The chain row counts its three requests 1, 2, 3 on one connection. The
  // conformance row lists five requests, with probe and root list appearing twice, and wants them
  // on one connection as well.
  std::vector<nginx_case> cases = {
      {"gzip-encoded answer",
       {"list", "--folder", "f1", "--settings", saved(s.http(s.gzip))},
       {},
       0,
       "{\"name\":\"f0nnnnnnnnnn\",\"path\":\"/f0\",\"folder\":false,\"size\":1000,",
       "",
       {{s.gzip,
         {"GET /Items?ParentId=f1&Fields=MediaSources&ApiKey=" + k_key + " HTTP/1.1 200 gzip -"}}}},
      // The https site has a port of its own, as a server's https listener does.,
      {"a list that needs three buffer sizes is downloaded once",
       {"list", "--folder", "big", "--settings", saved(s.http(s.plain))},
       {},
       0,
       "\"id\":\"b1999\"}]",
       "",
       {{s.plain,
         {"GET /Items?ParentId=big&Fields=MediaSources&ApiKey=" + k_key + " HTTP/1.1 200 - -"}}}},
      {"--max-body with a suffix: too small",
       {"list", "--folder", "big", "--max-body", "64K", "--settings", saved(s.http(s.plain))},
       {},
       5,
       "",
       "kelvor: JELLYFIN.list: network: Items request failed (E_NETWORK)\n"
       "kelvor: last request: response body larger than 65536 bytes\n",
       {{s.plain,
         {"GET /Items?ParentId=big&Fields=MediaSources&ApiKey=" + k_key + " HTTP/1.1 200 - -"}}}},
      {"--max-body with a suffix: large enough",
       {"list", "--folder", "big", "--max-body", "1m", "--settings", saved(s.http(s.plain))},
       {},
       0,
       "\"id\":\"b1999\"}]",
       "",
       {{s.plain,
         {"GET /Items?ParentId=big&Fields=MediaSources&ApiKey=" + k_key + " HTTP/1.1 200 - -"}}}},
      {"several requests of one command on one connection",
       {"validate", "--settings", typed("127.0.0.1", s.port(s.chain).c_str(), false)},
       {},
       0,
       s.full(s.http(s.chain)),
       "",
       {{s.chain,
         {"GET /System/Info/Public HTTP/1.1 302 - -", "GET /hop1 HTTP/1.1 302 - -",
          "GET /hop2 HTTP/1.1 200 - -"},
         true}}},
      {"conformance over http: its requests on one connection, a repeated list from memory",
       {"conformance", "--handler", "jellyfin", "--settings",
        "{\"RuntimeType\":\"JELLYFIN\",\"ServerUrl\":\"127.0.0.1\",\"ServerPort\":" +
            quoted(s.port(s.plain)) + ",\"FullUrl\":" + quoted(s.http(s.plain)) +
            ",\"APIKey\":" + quoted(k_key) + "}"},
       {},
       0,
       "PASS: 0 failures\n",
       "",
       {{s.plain,
         {s.probe, s.items_root,
          "GET /Items?ParentId=kelvor-conformance-missing-folder&Fields=MediaSources&ApiKey=" +
              k_key + " HTTP/1.1 404 - -",
          s.probe, s.items_root},  // the exact-fit probes of validate and list
         true}}},
  };
  run_cases(cases);
}

// The failure lines of refused, missing and failing requests, with and without
// -v.
TEST_F(NginxOverHttp, FailureLines) {
  const nginx_sites &s = *s_sites;
  // Ties the HTTP status to the exit status: 401 gives 3, 404 gives 4 and 500 gives 5. The two 401
  // rows differ in -v alone, which adds a line for the request and puts its address, with the key
  // masked, into the last line. The folder "gone" has no items file, so its 404 comes from
  // try_files after the token was accepted.
  std::vector<nginx_case> cases = {
      {"failure line: 401",
       {"list", "--settings", saved(s.http(s.plain), "wrong-key")},
       {},
       3,
       "",
       "kelvor: JELLYFIN.list: auth: Items request failed (E_AUTH)\n"
       "kelvor: last request: HTTP 401\n",
       {{s.plain, {"GET /UserViews?ApiKey=wrong-key HTTP/1.1 401 - -"}}}},
      {"failure line: 401 with -v",
       {"list", "-v", "--settings", saved(s.http(s.plain), "wrong-key")},
       {},
       3,
       "",
       "kelvor: GET " + s.http(s.plain) + "/UserViews?ApiKey=*** -> HTTP 401\n" +
           "kelvor: JELLYFIN.list: auth: Items request failed (E_AUTH)\n" +
           "kelvor: last request to " + s.http(s.plain) + "/UserViews?ApiKey=***: HTTP 401\n",
       {{s.plain, {"GET /UserViews?ApiKey=wrong-key HTTP/1.1 401 - -"}}}},
      {"failure line: 404",
       {"list", "--folder", "gone", "--settings", saved(s.http(s.plain))},
       {},
       4,
       "",
       "kelvor: JELLYFIN.list: not found: folder not found (E_NOTFOUND)\n"
       "kelvor: last request: HTTP 404\n",
       {{s.plain,
         {"GET /Items?ParentId=gone&Fields=MediaSources&ApiKey=" + k_key + " HTTP/1.1 404 - -"}}}},
      {"failure line: 500",
       {"validate", "--settings", typed("127.0.0.1", s.port(s.broken).c_str(), false)},
       {},
       5,
       "",
       s.failed_validate + "kelvor: last request: HTTP 500\n",
       {{s.broken, {"GET /System/Info/Public HTTP/1.1 500 - -"}}}},
  };
  run_cases(cases);
}

// Forward proxies from --proxy and the environment, a refused tunnel and
// --noproxy.
TEST_F(NginxOverHttp, Proxies) {
  const nginx_sites &s = *s_sites;
  std::vector<nginx_case> cases = {
      {"--proxy",
       {"validate", "--proxy", s.http(s.proxy), "--settings",
        typed("127.0.0.1", s.port(s.plain).c_str(), false)},
       {},
       0,
       s.full(s.http(s.plain)),
       "",
       {{s.proxy, {"GET " + s.http(s.plain) + "/System/Info/Public HTTP/1.1 200 - -"}},
        {s.plain, {}}}},
      {"a proxy that refuses the tunnel to an https server",
       {"list", "--proxy", s.http(s.proxy), "--cacert", s.n.ca_file(), "--settings",
        saved(s.https(s.tls))},
       {},
       5,
       "",
       "kelvor: JELLYFIN.list: network: Items request failed (E_NETWORK)\n"
       "kelvor: last request: the proxy refused the tunnel, response 400\n",
       {{s.proxy, {"CONNECT 127.0.0.1:" + s.port(s.tls) + " HTTP/1.1 400 - -"}}, {s.tls, {}}}},
      {"http_proxy from the environment",
       {"validate", "--settings", typed("127.0.0.1", s.port(s.plain).c_str(), false)},
       {"http_proxy=" + s.http(s.proxy)},
       0,
       s.full(s.http(s.plain)),
       "",
       {{s.proxy, {"GET " + s.http(s.plain) + "/System/Info/Public HTTP/1.1 200 - -"}},
        {s.plain, {}}}},
      {"--noproxy over http_proxy",
       {"validate", "--noproxy", "127.0.0.1", "--settings",
        typed("127.0.0.1", s.port(s.plain).c_str(), false)},
       {"http_proxy=" + s.http(s.proxy)},
       0,
       s.full(s.http(s.plain)),
       "",
       {{s.proxy, {}}, {s.plain, {s.probe}}}},
  };
  run_cases(cases);
}

std::string file_text(const std::string &path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// The tool's transport carries headers: the key travels in the
// Authorization header only, so an access log in the standard format holds
// it nowhere; a probe redirected from http to https on the typed host stores
// the https FullUrl, and a redirect to another host keeps the key at home.
TEST_F(NginxOverHttp, KeysStayOutOfUrls) {
  // Uses a server of its own instead of the shared sites: its logs begin empty, so the checks
  // below can read from offset 0 and count everything that arrived, and plain can have a second
  // log in another format.
  nginx_server n;
  const size_t plain = n.add_site(false);
  const size_t tls = n.add_site(true);
  const size_t up = n.add_site(false);
  const size_t away = n.add_site(false);
  const size_t other = n.add_site(false);
  auto port = [&](size_t s) { return std::to_string(n.port(s)); };
  auto http = [&](size_t s) { return "http://127.0.0.1:" + port(s); };
  auto https = [&](size_t s) { return "https://127.0.0.1:" + port(s); };
  const std::string combined = n.dir() + "/combined.log";
  // This access_log comes on top of the one start() writes for the site, so a request to plain
  // appears in both. The combined format does not print the Authorization header, while the log of
  // the site does, which is why the key is searched for in this one.
  n.set_directives(plain, "    access_log " + combined + " combined;\n" + k_jellyfin);
  n.set_directives(tls, k_jellyfin);
  n.set_directives(up, "    location / { return 301 " + https(tls) + "$request_uri; }\n");
  n.set_directives(
      away, "    location / { return 302 http://localhost:" + port(other) + "$request_uri; }\n");
  n.set_directives(other, k_jellyfin);
  n.write_file("items_.json", items_json("r", 2, 3));
  n.write_file("items_f1.json", items_json("f", 3, 3));
  n.start();
  // Runs the tool without --keys-in-urls, in contrast to run_cases, and checks on each run that
  // the key is not on standard error. The CA is passed to http runs too, because a redirect may
  // lead them to https.
  auto kelvor = [&](std::vector<std::string> args) {
    args.insert(args.begin() + 1, {"--http", "--cacert", n.ca_file()});
    tool_run r = run_tool(args, "", k_clean);
    EXPECT_EQ(r.err.find(k_key), std::string::npos) << r.err;
    return r;
  };

  // validate, list of the root and of a folder, stream-url.
  tool_run v = kelvor({"validate", "--settings", typed("127.0.0.1", port(plain).c_str(), false)});
  EXPECT_EQ(v.status, 0) << v.err;
  EXPECT_NE(v.out.find("\"FullUrl\":" + quoted(http(plain))), std::string::npos) << v.out;
  tool_run root = kelvor({"list", "--settings", saved(http(plain))});
  EXPECT_EQ(root.status, 0) << root.err;
  EXPECT_NE(root.out.find("\"id\":\"r1\""), std::string::npos) << root.out;
  tool_run folder = kelvor({"list", "--folder", "f1", "--settings", saved(http(plain))});
  EXPECT_EQ(folder.status, 0) << folder.err;
  EXPECT_NE(folder.out.find("\"id\":\"f2\""), std::string::npos) << folder.out;
  tool_run stream =
      kelvor({"stream-url", "--entry", "{\"id\":\"r1\"}", "--settings", saved(http(plain))});
  EXPECT_EQ(stream.status, 0) << stream.err;
  // Four commands ran but three lines are expected: stream-url succeeds without asking the server.
  // The assertion stops the test here if the count differs, since the searches below rely on these
  // requests.
  const std::vector<std::string> lines = new_lines(n, plain, 0, 3);
  ASSERT_EQ(lines.size(), 3u);
  const std::string text = file_text(combined);
  // The searches include the closing quote and the status, so a request with an ApiKey parameter
  // behind the path would not match. That the requests got 200 also shows that the key did arrive,
  // by way of the header that token_check accepts.
  EXPECT_NE(text.find("\"GET /System/Info/Public HTTP/1.1\" 200"), std::string::npos) << text;
  EXPECT_NE(text.find("\"GET /UserViews HTTP/1.1\" 200"), std::string::npos) << text;
  EXPECT_NE(text.find("\"GET /Items?ParentId=f1&Fields=MediaSources HTTP/1.1\" 200"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find(k_key), std::string::npos) << text;

  // The conformance runner wraps the second form: the client passes, and
  // the log still holds no key.
  tool_run conf =
      kelvor({"conformance", "--handler", "jellyfin", "--settings",
              "{\"RuntimeType\":\"JELLYFIN\",\"ServerUrl\":\"127.0.0.1\",\"ServerPort\":" +
                  quoted(port(plain)) + ",\"FullUrl\":" + quoted(http(plain)) +
                  ",\"APIKey\":" + quoted(k_key) + "}"});
  EXPECT_EQ(conf.status, 0) << conf.out << conf.err;
  EXPECT_NE(conf.out.find("PASS: 0 failures\n"), std::string::npos) << conf.out;
  const std::string after = file_text(combined);
  EXPECT_EQ(after.find(k_key), std::string::npos) << after;
  // The log has to have grown; otherwise the search for the key before this would pass without the
  // conformance run having reached plain.
  EXPECT_GT(after.size(), text.size());

  // http redirected to https on the typed host: the https FullUrl is stored,
  // and the list goes straight to it.
  tool_run moved = kelvor({"validate", "--settings", typed("127.0.0.1", port(up).c_str(), false)});
  EXPECT_EQ(moved.status, 0) << moved.err;
  EXPECT_NE(moved.out.find("\"FullUrl\":" + quoted(https(tls))), std::string::npos) << moved.out;
  // The length after validate, which did go through up. The list that follows uses the stored
  // https address, and the comparison further down shows that it sent nothing to up.
  const size_t up_seen = n.access_log(up).size();
  tool_run listed = kelvor({"list", "--settings", saved(https(tls))});
  EXPECT_EQ(listed.status, 0) << listed.err;
  // The first line is the redirected probe, which carries no Authorization header; the second is
  // the list, which does. nginx writes a quotation mark inside a logged value as \x22, so the
  // header appears in that form. Reading from offset 0 also proves that tls saw these two requests
  // and no others.
  check_log(new_lines(n, tls, 0, 2),
            {tls,
             {"GET /System/Info/Public HTTP/1.1 200 - -",
              "GET /UserViews HTTP/1.1 200 - MediaBrowser Token=\\x22" + k_key + "\\x22"}});
  EXPECT_EQ(n.access_log(up).size(), up_seen);

  // A redirect to another host is refused: the key never leaves its host.
  tool_run refused = kelvor({"list", "--settings", saved(http(away))});
  EXPECT_EQ(refused.status, 5);
  EXPECT_NE(refused.err.find("redirect to another host refused"), std::string::npos) << refused.err;
  // The typed host does receive the key, in the header and not in the path. The check of other
  // after this one wants an empty log: had the redirect been followed, /UserViews would show up
  // there, with or without a key.
  check_log(new_lines(n, away, 0, 1),
            {away, {"GET /UserViews HTTP/1.1 302 - MediaBrowser Token=\\x22" + k_key + "\\x22"}});
  check_log(new_lines(n, other, 0, 0), {other, {}});
}

}  // namespace
