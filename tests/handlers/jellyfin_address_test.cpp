// The Jellyfin client's address rules through validate: what the user typed
// (ServerUrl, ServerPort, UseHttps) to the base URL it probes and answers, or
// the error it refuses with before any request.
#include <gtest/gtest.h>

#include <string>

#include "handlers/jellyfin.h"
#include "handlers/toolkit.h"
#include "test_transport.h"

namespace {

using test::json_object;
using test::test_transport;

constexpr const char *k_info = "{\"ServerName\":\"den\",\"Version\":\"10.10.7\"}";
constexpr const char *k_no_host = "ServerUrl is empty";
constexpr const char *k_bad_port = "ServerPort is not a port number";

constexpr const char *k_bad_path = "ServerUrl path is not a plain URL path";
constexpr const char *k_only_http = "server answered only over http, not https";

struct address_case {
  const char *server;
  const char *port;
  const char *https;
  // The base URLs probed, in order; empty when validate refuses. A base
  // marked with a leading '!' is an http URL of an address typed with
  // https://: a server answering only there is refused.
  std::vector<std::string> tried;
  const char *error;  // the message of a refusal
};

// Probes every base URL validate tries, with a server that answers at each
// in turn: the first that answers is kept, and one that does not answer
// sends validate on to the next.
TEST(JellyfinAddress, TypedAddressesToTheBaseUrl) {
  const std::string user_host = "u:p@" + std::string(255, 'h');
  const std::string user_host_url = "http://" + std::string(255, 'h') + ":8096";
  const std::string long_path = "http://h/" + std::string(600, 'p');
  const address_case table[] = {
      // A port typed without a scheme is the port when ServerPort is absent.
      {"127.0.0.1:18096", nullptr, nullptr, {"http://127.0.0.1:18096"}, nullptr},
      {"10.0.0.5:81", "", nullptr, {"http://10.0.0.5:81"}, nullptr},
      {"10.0.0.5:81/web", nullptr, "true", {"https://10.0.0.5:81"}, nullptr},
      {"10.0.0.5:81?x=1", nullptr, nullptr, {"http://10.0.0.5:81"}, nullptr},
      {"10.0.0.5:81#top", nullptr, nullptr, {"http://10.0.0.5:81"}, nullptr},
      {"10.0.0.5:081", nullptr, nullptr, {"http://10.0.0.5:081"}, nullptr},
      {"10.0.0.5:81", "8920", nullptr, {"http://10.0.0.5:8920"}, nullptr},
      {"10.0.0.5:0", "8920", nullptr, {"http://10.0.0.5:8920"}, nullptr},
      // ... but only 1 to 5 digits ending the authority count as a port; an
      // authority that is not a host and a port is read the older way only.
      {"10.0.0.5:81x", nullptr, nullptr, {"http://10.0.0.5:8096"}, nullptr},
      {"10.0.0.5:", nullptr, nullptr, {"http://10.0.0.5:8096"}, nullptr},
      {"10.0.0.5:123456", nullptr, nullptr, {"http://10.0.0.5:8096"}, nullptr},
      {"10.0.0.5:0", nullptr, nullptr, {}, k_bad_port},
      {"10.0.0.5:65536", nullptr, nullptr, {}, k_bad_port},
      {"10.0.0.5:65535", nullptr, nullptr, {"http://10.0.0.5:65535"}, nullptr},
      // A bare host: http on 8096.
      {"10.0.0.5", nullptr, nullptr, {"http://10.0.0.5:8096"}, nullptr},
      {"127.0.0.1/", nullptr, nullptr, {"http://127.0.0.1:8096"}, nullptr},
      {"media.lan#x", nullptr, nullptr, {"http://media.lan:8096"}, nullptr},
      {"/web", nullptr, nullptr, {}, k_no_host},
      {":8096", nullptr, nullptr, {}, k_no_host},
      // A typed scheme counts, with its default port, unless UseHttps or
      // ServerPort says otherwise.
      {"http://192.168.1.5",
       nullptr,
       nullptr,
       {"http://192.168.1.5:80", "http://192.168.1.5:8096"},
       nullptr},
      {"https://jf.example.com",
       nullptr,
       nullptr,
       {"https://jf.example.com:443", "!http://jf.example.com:8096"},
       nullptr},
      {"HTTPS://jf.example.com",
       nullptr,
       nullptr,
       {"https://jf.example.com:443", "!http://jf.example.com:8096"},
       nullptr},
      {"https://jf.example.com",
       nullptr,
       "true",
       {"https://jf.example.com:443", "https://jf.example.com:8096"},
       nullptr},
      {"http://jf.example.com",
       nullptr,
       "true",
       {"https://jf.example.com:443", "https://jf.example.com:8096"},
       nullptr},
      {"https://jf.example.com",
       "8920",
       "false",
       {"https://jf.example.com:8920", "!http://jf.example.com:8920"},
       nullptr},
      {"ftp://h", nullptr, nullptr, {"http://h:8096"}, nullptr},
      // A typed port after a scheme counts too; one out of range leaves the
      // older reading only.
      {"https://10.0.0.5:81/web",
       nullptr,
       nullptr,
       {"https://10.0.0.5:81", "!http://10.0.0.5:8096"},
       nullptr},
      {"https://10.0.0.5:99999", nullptr, nullptr, {"!http://10.0.0.5:8096"}, nullptr},
      {"http://h:8096/", nullptr, "true", {"https://h:8096"}, nullptr},
      // The path is the server's base path: query and fragment dropped,
      // trailing '/' dropped, cut before a "web" segment.
      {"https://example.com/jellyfin",
       nullptr,
       nullptr,
       {"https://example.com:443/jellyfin", "!http://example.com:8096"},
       nullptr},
      {"https://example.com/jellyfin/",
       nullptr,
       nullptr,
       {"https://example.com:443/jellyfin", "!http://example.com:8096"},
       nullptr},
      {"https://example.com/jellyfin/web/index.html",
       nullptr,
       nullptr,
       {"https://example.com:443/jellyfin", "!http://example.com:8096"},
       nullptr},
      {"https://example.com/jellyfin/web/#/home",
       nullptr,
       nullptr,
       {"https://example.com:443/jellyfin", "!http://example.com:8096"},
       nullptr},
      {"http://h:8096/web", nullptr, nullptr, {"http://h:8096"}, nullptr},
      {"http://h:8096/web/index.html", nullptr, nullptr, {"http://h:8096"}, nullptr},
      {"http://h:8096/web/#/home", nullptr, nullptr, {"http://h:8096"}, nullptr},
      {"http://h:8096/webapp",
       nullptr,
       nullptr,
       {"http://h:8096/webapp", "http://h:8096"},
       nullptr},
      {"http://h:8096/a/b//?x=1#y",
       nullptr,
       nullptr,
       {"http://h:8096/a/b", "http://h:8096"},
       nullptr},
      {"media.lan/jf?x=1",
       nullptr,
       nullptr,
       {"http://media.lan:8096/jf", "http://media.lan:80/jf", "http://media.lan:8096"},
       nullptr},
      {"media.lan:8920/jf/",
       nullptr,
       nullptr,
       {"http://media.lan:8920/jf", "http://media.lan:8920"},
       nullptr},
      {"http://h/a%20b/(c);d=1,e+f@g:h!$'*~",
       "8096",
       nullptr,
       {"http://h:8096/a%20b/(c);d=1,e+f@g:h!$'*~", "http://h:8096"},
       nullptr},
      // A base URL too long to hold is not probed; the older reading is.
      {long_path.c_str(), nullptr, nullptr, {"http://h:8096"}, nullptr},
      // A path that is not a plain URL path is refused before any request.
      {"http://h/jelly fin", nullptr, nullptr, {}, k_bad_path},
      {"http://h/a\tb", nullptr, nullptr, {}, k_bad_path},
      {"http://h/a\x7f", nullptr, nullptr, {}, k_bad_path},
      {"http://h/100%", nullptr, nullptr, {}, k_bad_path},
      {"http://h/%2", nullptr, nullptr, {}, k_bad_path},
      {"http://h/%zz", nullptr, nullptr, {}, k_bad_path},
      {"h/a\"b", nullptr, nullptr, {}, k_bad_path},
      {"h/a<b>", nullptr, nullptr, {}, k_bad_path},
      {"h/a\\b", nullptr, nullptr, {}, k_bad_path},
      {"h/caf\xc3\xa9", nullptr, nullptr, {}, k_bad_path},
      {"http://h/ok?q=a b#c d", nullptr, nullptr, {"http://h:80/ok", "http://h:8096"}, nullptr},
      // A path typed without a scheme or port is tried at the scheme's
      // default port too, before the older reading.
      {"127.61.3.7/jellyfin",
       nullptr,
       nullptr,
       {"http://127.61.3.7:8096/jellyfin", "http://127.61.3.7:80/jellyfin",
        "http://127.61.3.7:8096"},
       nullptr},
      {"127.61.3.7/jellyfin/web/",
       nullptr,
       "true",
       {"https://127.61.3.7:8096/jellyfin", "https://127.61.3.7:443/jellyfin",
        "https://127.61.3.7:8096"},
       nullptr},
      {"127.61.3.7:8096/jellyfin",
       nullptr,
       nullptr,
       {"http://127.61.3.7:8096/jellyfin", "http://127.61.3.7:8096"},
       nullptr},
      {"127.61.3.7/jellyfin",
       "8096",
       nullptr,
       {"http://127.61.3.7:8096/jellyfin", "http://127.61.3.7:8096"},
       nullptr},
      // An https:// address with the ServerPort 8096 of older documents is
      // tried at its own port too; no http base URL is ever kept for it.
      {"https://host/jellyfin",
       "8096",
       nullptr,
       {"https://host:8096/jellyfin", "https://host:443/jellyfin", "!http://host:8096"},
       nullptr},
      {"https://host:8443/jellyfin",
       "8096",
       nullptr,
       {"https://host:8096/jellyfin", "https://host:8443/jellyfin", "!http://host:8096"},
       nullptr},
      {"https://host/jellyfin",
       "8096",
       "true",
       {"https://host:8096/jellyfin", "https://host:443/jellyfin", "https://host:8096"},
       nullptr},
      {"https://host/jellyfin",
       "8920",
       nullptr,
       {"https://host:8920/jellyfin", "!http://host:8920"},
       nullptr},
      {"http://host/jellyfin",
       "8096",
       nullptr,
       {"http://host:8096/jellyfin", "http://host:8096"},
       nullptr},
      // ServerUrl is trimmed of spaces, tabs, CR and LF, as ServerPort is.
      {" 10.0.0.5 ", nullptr, nullptr, {"http://10.0.0.5:8096"}, nullptr},
      {"https://jf.example.com/jellyfin\n",
       nullptr,
       nullptr,
       {"https://jf.example.com:443/jellyfin", "!http://jf.example.com:8096"},
       nullptr},
      {"\t\r\nmedia.lan/jf \r\n",
       nullptr,
       nullptr,
       {"http://media.lan:8096/jf", "http://media.lan:80/jf", "http://media.lan:8096"},
       nullptr},
      {" \t\r\n", nullptr, nullptr, {}, k_no_host},
      {"h/a b ", nullptr, nullptr, {}, k_bad_path},
      // IPv6 literals keep their brackets.
      {"http://[::1]:18096",
       nullptr,
       nullptr,
       {"http://[::1]:18096", "http://[::1]:8096"},
       nullptr},
      {"http://[::1]:8096/web", "18096", nullptr, {"http://[::1]:18096"}, nullptr},
      {"[::1]", nullptr, nullptr, {"http://[::1]:8096"}, nullptr},
      {"[fe80::1%25eth0]:8920/web", nullptr, nullptr, {"http://[fe80::1%25eth0]:8920"}, nullptr},
      {"[::1]x", nullptr, nullptr, {"http://[::1]:8096"}, nullptr},
      {"http://[::1", nullptr, nullptr, {}, k_no_host},
      {"[", nullptr, nullptr, {}, k_no_host},
      // User information is dropped, up to the last "@" of the authority.
      {"http://admin:pw@host", nullptr, nullptr, {"http://host:80", "http://host:8096"}, nullptr},
      {"https://a@b:c@host:81/x@y",
       "81",
       "true",
       {"https://host:81/x@y", "https://host:81"},
       nullptr},
      {"admin:pw@host:18096", nullptr, nullptr, {"http://host:18096"}, nullptr},
      {"admin@[::1]:18096", nullptr, nullptr, {"http://[::1]:18096"}, nullptr},
      {"host/a@b",
       nullptr,
       nullptr,
       {"http://host:8096/a@b", "http://host:80/a@b", "http://host:8096"},
       nullptr},
      {"host?q=a@b", nullptr, nullptr, {"http://host:8096"}, nullptr},
      {"admin:pw@", nullptr, nullptr, {}, k_no_host},
      {"http://admin@/web", nullptr, nullptr, {}, k_no_host},
      {user_host.c_str(), nullptr, nullptr, {user_host_url.c_str()}, nullptr},
      // ServerPort is trimmed, then must be a port number.
      {"h", " 18096", nullptr, {"http://h:18096"}, nullptr},
      {"h", "\t18096\r\n", nullptr, {"http://h:18096"}, nullptr},
      {"h", "1", nullptr, {"http://h:1"}, nullptr},
      {"h", "65535", nullptr, {"http://h:65535"}, nullptr},
      {"h", "abc", nullptr, {}, k_bad_port},
      {"h", " ", nullptr, {}, k_bad_port},
      {"h", "0", nullptr, {}, k_bad_port},
      {"h", "65536", nullptr, {}, k_bad_port},
      {"h", "000001", nullptr, {}, k_bad_port},
      {"h", "-1", nullptr, {}, k_bad_port},
      {"h", "+81", nullptr, {}, k_bad_port},
      {"h", "80 81", nullptr, {}, k_bad_port},
      {"h", "8096/web", nullptr, {}, k_bad_port},
      {"10.0.0.5:81", "port", nullptr, {}, k_bad_port},
      // The host rule comes first.
      {"", "abc", nullptr, {}, k_no_host},
  };
  for (const address_case &c : table) {
    SCOPED_TRACE(std::string(c.server) + " port=" + (c.port ? c.port : "(absent)") +
                 " https=" + (c.https ? c.https : "(absent)"));
    const std::string settings =
        json_object({{"ServerUrl", c.server}, {"ServerPort", c.port}, {"UseHttps", c.https}});
    if (c.tried.empty()) {
      test_transport t;
      t.fallback = {0, 200, k_info, nullptr};
      char buf[4096] = {};
      EXPECT_EQ(kelvor::jellyfin_validate(t.io(), settings.c_str(), buf, sizeof buf),
                KELVOR_E_CONFIG);
      EXPECT_EQ(std::string(buf), std::string("{\"error\":\"") + c.error + "\"}");
      EXPECT_TRUE(t.urls.empty()) << "no request is sent";
      continue;
    }
    ASSERT_LE(c.tried.size(), 6u) << "at most six probes";
    std::vector<std::string> bases;
    for (const std::string &b : c.tried) bases.push_back(b[0] == '!' ? b.substr(1) : b);
    // The server answers only at base i: every base before it is probed.
    for (size_t i = 0; i < bases.size(); ++i) {
      test_transport t;
      t.routes[bases[i] + "/System/Info/Public"] = {0, 200, k_info, nullptr};
      char buf[4096] = {};
      if (c.tried[i][0] == '!') {
        EXPECT_EQ(kelvor::jellyfin_validate(t.io(), settings.c_str(), buf, sizeof buf),
                  KELVOR_E_CONFIG);
        EXPECT_EQ(std::string(buf), std::string("{\"error\":\"") + k_only_http + "\"}");
      } else {
        EXPECT_EQ(kelvor::jellyfin_validate(t.io(), settings.c_str(), buf, sizeof buf), KELVOR_OK);
        EXPECT_EQ(std::string(buf),
                  "{\"FullUrl\":\"" + bases[i] + "\",\"RuntimeType\":\"JELLYFIN\"}");
      }
      std::vector<std::string> probes;
      for (size_t j = 0; j <= i; ++j) probes.push_back(bases[j] + "/System/Info/Public");
      EXPECT_EQ(t.urls, probes);
      EXPECT_TRUE(t.balanced());
    }
  }
}

// When no base URL answers, the failure of the last probe is reported; a
// 2xx without a Version is no answer.
TEST(JellyfinAddress, NoBaseUrlAnswers) {
  const std::string settings = json_object({{"ServerUrl", "https://jf.example.com/jellyfin"}});
  const std::string first = "https://jf.example.com:443/jellyfin/System/Info/Public";
  const std::string second = "http://jf.example.com:8096/System/Info/Public";
  struct {
    test::reply at_first, at_second;
    int32_t rc;
    const char *msg;
  } table[] = {
      {{0, 401, nullptr, nullptr},
       {-1, 0, nullptr, "refused"},
       KELVOR_E_NETWORK,
       "server did not answer /System/Info/Public"},
      {{-1, 0, nullptr, "refused"},
       {0, 404, nullptr, nullptr},
       KELVOR_E_NOTFOUND,
       "server did not answer /System/Info/Public"},
      {{0, 503, nullptr, nullptr},
       {0, 200, "<html>welcome</html>", nullptr},
       KELVOR_E_PROTOCOL,
       "no Version in /System/Info/Public"},
      {{0, 200, "{\"version\":1}", nullptr},
       {0, 302, nullptr, nullptr},
       KELVOR_E_PROTOCOL,
       "server did not answer /System/Info/Public"},
  };
  for (auto &row : table) {
    test_transport t;
    t.routes[first] = row.at_first;
    t.routes[second] = row.at_second;
    char buf[4096] = {};
    EXPECT_EQ(kelvor::jellyfin_validate(t.io(), settings.c_str(), buf, sizeof buf), row.rc);
    EXPECT_EQ(std::string(buf), std::string("{\"error\":\"") + row.msg + "\"}");
    EXPECT_EQ(t.urls, (std::vector<std::string>{first, second}));
    EXPECT_TRUE(t.balanced());
  }
}

// List and stream build on a FullUrl with a base path as on one without.
TEST(JellyfinAddress, ListAndStreamUnderABasePath) {
  const std::string settings =
      json_object({{"FullUrl", "https://example.com:443/jellyfin"}, {"APIKey", "k"}});
  test_transport t;
  t.fallback = {0, 200, "{\"Items\":[]}", nullptr};
  char buf[4096] = {};
  EXPECT_EQ(kelvor::jellyfin_list(t.io(), settings.c_str(), "/f1", buf, sizeof buf), KELVOR_OK);
  EXPECT_EQ(kelvor::jellyfin_list(t.io(), settings.c_str(), "", buf, sizeof buf), KELVOR_OK);
  EXPECT_EQ(t.urls,
            (std::vector<std::string>{
                "https://example.com:443/jellyfin/Items?ParentId=f1&Fields=MediaSources&ApiKey=k",
                "https://example.com:443/jellyfin/UserViews?ApiKey=k"}));
  EXPECT_EQ(kelvor::jellyfin_stream(nullptr, settings.c_str(), "{\"id\":\"i\"}", buf, sizeof buf),
            KELVOR_OK);
  EXPECT_EQ(std::string(buf).rfind(
                "{\"url\":\"https://example.com:443/jellyfin/Videos/i/stream?static=true\"", 0),
            0u)
      << buf;
}

TEST(JellyfinAddress, ListAndStreamDropTrailingSlashesOfFullUrl) {
  for (const char *full : {"http://h:8096", "http://h:8096/", "http://h:8096///"}) {
    SCOPED_TRACE(full);
    std::string settings = json_object({{"FullUrl", full}, {"APIKey", "k"}});
    test_transport t;
    t.fallback = {0, 200, "{\"Items\":[]}", nullptr};
    char buf[4096] = {};
    EXPECT_EQ(kelvor::jellyfin_list(t.io(), settings.c_str(), "f1", buf, sizeof buf), KELVOR_OK);
    EXPECT_EQ(t.urls, std::vector<std::string>{
                          "http://h:8096/Items?ParentId=f1&Fields=MediaSources&ApiKey=k"});
    EXPECT_EQ(kelvor::jellyfin_stream(nullptr, settings.c_str(), "{\"id\":\"i\"}", buf, sizeof buf),
              KELVOR_OK);
    EXPECT_EQ(std::string(buf).rfind("{\"url\":\"http://h:8096/Videos/i/stream?static=true\"", 0),
              0u)
        << buf;
  }
  // A FullUrl of slashes alone names no server.
  std::string slashes = json_object({{"FullUrl", "///"}});
  char buf[256] = {};
  test_transport t;
  EXPECT_EQ(kelvor::jellyfin_list(t.io(), slashes.c_str(), "", buf, sizeof buf), KELVOR_E_CONFIG);
  EXPECT_STREQ(buf, "{\"error\":\"FullUrl is empty: validate first\"}");
  EXPECT_EQ(kelvor::jellyfin_stream(nullptr, slashes.c_str(), "{\"id\":\"i\"}", buf, sizeof buf),
            KELVOR_E_CONFIG);
  EXPECT_STREQ(buf, "{\"error\":\"FullUrl is empty\"}");
  EXPECT_TRUE(t.urls.empty());
}

}  // namespace
