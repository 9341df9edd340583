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

constexpr const char *kInfo = "{\"ServerName\":\"den\",\"Version\":\"10.10.7\"}";
constexpr const char *kNoHost = "ServerUrl is empty";
constexpr const char *kBadPort = "ServerPort is not a port number";

struct address_case {
  const char *server;
  const char *port;
  const char *https;
  const char *full;   // the base URL, or NULL when validate refuses
  const char *error;  // the message of a refusal
};

TEST(MediaAddress, TypedAddressesToTheBaseUrl) {
  const std::string user_host = "u:p@" + std::string(255, 'h');
  const std::string user_host_url = "http://" + std::string(255, 'h') + ":8096";
  const address_case table[] = {
      // A port typed without a scheme is the port when ServerPort is absent.
      {"127.0.0.1:18096", nullptr, nullptr, "http://127.0.0.1:18096", nullptr},
      {"10.0.0.5:81", "", nullptr, "http://10.0.0.5:81", nullptr},
      {"10.0.0.5:81/web", nullptr, "true", "https://10.0.0.5:81", nullptr},
      {"10.0.0.5:81?x=1", nullptr, nullptr, "http://10.0.0.5:81", nullptr},
      {"10.0.0.5:81#top", nullptr, nullptr, "http://10.0.0.5:81", nullptr},
      {"10.0.0.5:081", nullptr, nullptr, "http://10.0.0.5:081", nullptr},
      {"10.0.0.5:81", "8920", nullptr, "http://10.0.0.5:8920", nullptr},
      {"10.0.0.5:0", "8920", nullptr, "http://10.0.0.5:8920", nullptr},
      // ... but only 1 to 5 digits ending the authority count as a port.
      {"10.0.0.5:81x", nullptr, nullptr, "http://10.0.0.5:8096", nullptr},
      {"10.0.0.5:", nullptr, nullptr, "http://10.0.0.5:8096", nullptr},
      {"10.0.0.5:123456", nullptr, nullptr, "http://10.0.0.5:8096", nullptr},
      {"10.0.0.5:0", nullptr, nullptr, nullptr, kBadPort},
      {"10.0.0.5:65536", nullptr, nullptr, nullptr, kBadPort},
      {"10.0.0.5:65535", nullptr, nullptr, "http://10.0.0.5:65535", nullptr},
      // Without a scheme the host ends where it does after one.
      {"127.0.0.1/", nullptr, nullptr, "http://127.0.0.1:8096", nullptr},
      {"media.lan/jf?x=1", nullptr, nullptr, "http://media.lan:8096", nullptr},
      {"media.lan#x", nullptr, nullptr, "http://media.lan:8096", nullptr},
      {"/web", nullptr, nullptr, nullptr, kNoHost},
      {":8096", nullptr, nullptr, nullptr, kNoHost},
      // After a scheme: the typed scheme and port are ignored, as before.
      {"https://10.0.0.5:81/web", nullptr, nullptr, "http://10.0.0.5:8096", nullptr},
      {"https://10.0.0.5:99999", nullptr, nullptr, "http://10.0.0.5:8096", nullptr},
      {"http://h:8096/", nullptr, "true", "https://h:8096", nullptr},
      // IPv6 literals keep their brackets.
      {"http://[::1]:18096", nullptr, nullptr, "http://[::1]:8096", nullptr},
      {"http://[::1]:8096/web", "18096", nullptr, "http://[::1]:18096", nullptr},
      {"[::1]", nullptr, nullptr, "http://[::1]:8096", nullptr},
      {"[fe80::1%25eth0]:8920/web", nullptr, nullptr, "http://[fe80::1%25eth0]:8920", nullptr},
      {"[::1]x", nullptr, nullptr, "http://[::1]:8096", nullptr},
      {"http://[::1", nullptr, nullptr, nullptr, kNoHost},
      {"[", nullptr, nullptr, nullptr, kNoHost},
      // User information is dropped, up to the last "@" of the authority.
      {"http://admin:pw@host", nullptr, nullptr, "http://host:8096", nullptr},
      {"https://a@b:c@host:81/x@y", "81", "true", "https://host:81", nullptr},
      {"admin:pw@host:18096", nullptr, nullptr, "http://host:18096", nullptr},
      {"admin@[::1]:18096", nullptr, nullptr, "http://[::1]:18096", nullptr},
      {"host/a@b", nullptr, nullptr, "http://host:8096", nullptr},
      {"host?q=a@b", nullptr, nullptr, "http://host:8096", nullptr},
      {"admin:pw@", nullptr, nullptr, nullptr, kNoHost},
      {"http://admin@/web", nullptr, nullptr, nullptr, kNoHost},
      {user_host.c_str(), nullptr, nullptr, user_host_url.c_str(), nullptr},
      // ServerPort is trimmed, then must be a port number.
      {"h", " 18096", nullptr, "http://h:18096", nullptr},
      {"h", "\t18096\r\n", nullptr, "http://h:18096", nullptr},
      {"h", "1", nullptr, "http://h:1", nullptr},
      {"h", "65535", nullptr, "http://h:65535", nullptr},
      {"h", "abc", nullptr, nullptr, kBadPort},
      {"h", " ", nullptr, nullptr, kBadPort},
      {"h", "0", nullptr, nullptr, kBadPort},
      {"h", "65536", nullptr, nullptr, kBadPort},
      {"h", "000001", nullptr, nullptr, kBadPort},
      {"h", "-1", nullptr, nullptr, kBadPort},
      {"h", "+81", nullptr, nullptr, kBadPort},
      {"h", "80 81", nullptr, nullptr, kBadPort},
      {"h", "8096/web", nullptr, nullptr, kBadPort},
      {"10.0.0.5:81", "port", nullptr, nullptr, kBadPort},
      // The host rule comes first.
      {"", "abc", nullptr, nullptr, kNoHost},
  };
  for (const address_case &c : table) {
    SCOPED_TRACE(std::string(c.server) + " port=" + (c.port ? c.port : "(absent)"));
    test_transport t;
    t.fallback = {0, 200, kInfo, nullptr};
    char buf[4096] = {};
    std::string settings = json_object(
        {{"ServerUrl", c.server}, {"ServerPort", c.port}, {"UseHttps", c.https}});
    int32_t rc = kelvor::media_validate(t.io(), settings.c_str(), buf, sizeof buf);
    if (c.full != nullptr) {
      EXPECT_EQ(rc, KELVOR_OK);
      EXPECT_EQ(std::string(buf),
                std::string("{\"FullUrl\":\"") + c.full + "\",\"RuntimeType\":\"JELLYFIN\"}");
      EXPECT_EQ(t.urls, std::vector<std::string>{std::string(c.full) + "/System/Info/Public"});
    } else {
      EXPECT_EQ(rc, KELVOR_E_CONFIG);
      EXPECT_EQ(std::string(buf), std::string("{\"error\":\"") + c.error + "\"}");
      EXPECT_TRUE(t.urls.empty()) << "no request is sent";
    }
    EXPECT_TRUE(t.balanced());
  }
}

TEST(MediaAddress, ListAndStreamDropTrailingSlashesOfFullUrl) {
  for (const char *full : {"http://h:8096", "http://h:8096/", "http://h:8096///"}) {
    SCOPED_TRACE(full);
    std::string settings = json_object({{"FullUrl", full}, {"APIKey", "k"}});
    test_transport t;
    t.fallback = {0, 200, "{\"Items\":[]}", nullptr};
    char buf[4096] = {};
    EXPECT_EQ(kelvor::media_list(t.io(), settings.c_str(), "f1", buf, sizeof buf), KELVOR_OK);
    EXPECT_EQ(t.urls, std::vector<std::string>{"http://h:8096/Items?ParentId=f1&ApiKey=k"});
    EXPECT_EQ(kelvor::media_stream(nullptr, settings.c_str(), "{\"id\":\"i\"}", buf, sizeof buf),
              KELVOR_OK);
    EXPECT_EQ(std::string(buf).rfind("{\"url\":\"http://h:8096/Videos/i/stream?static=true\"", 0),
              0u)
        << buf;
  }
  // A FullUrl of slashes alone names no server.
  std::string slashes = json_object({{"FullUrl", "///"}});
  char buf[256] = {};
  test_transport t;
  EXPECT_EQ(kelvor::media_list(t.io(), slashes.c_str(), "", buf, sizeof buf), KELVOR_E_CONFIG);
  EXPECT_STREQ(buf, "{\"error\":\"FullUrl is empty: validate first\"}");
  EXPECT_EQ(kelvor::media_stream(nullptr, slashes.c_str(), "{\"id\":\"i\"}", buf, sizeof buf),
            KELVOR_E_CONFIG);
  EXPECT_STREQ(buf, "{\"error\":\"FullUrl is empty\"}");
  EXPECT_TRUE(t.urls.empty());
}

}  // namespace
