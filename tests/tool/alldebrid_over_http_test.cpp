// kelvor --http against a stand-in for the AllDebrid API, reached as the
// service is: over HTTPS to its host, here through a CONNECT proxy on the
// loopback address that terminates TLS with a throwaway CA. The stand-in
// answers as the service does today: DISCONTINUED to a GET that carries
// parameters, the same request as a form POST answered, and its error
// envelope with HTTP 4xx statuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "run_tool.h"
#include "tls_service.h"

namespace {

using tool_test::http_reply;
using tool_test::http_request;
using tool_test::reply;
using tool_test::run_tool;
using tool_test::tls_service;
using tool_test::tool_run;

const std::string k_key = "k%2By%2F1";  // the key k+y/1, percent-encoded
// The key is raw here and encoded in k_key, so a request is accepted only if the client turns '+'
// into %2B and '/' into %2F when it builds the query.
const std::string k_settings = "{\"RuntimeType\":\"ALLDEBRID\",\"APIKey\":\"k+y/1\"}";
// service() compares this text as a prefix, so the agent has to come before the key and both
// before any parameter.
const std::string k_query = "?agent=tundralux&apikey=" + k_key;

std::string ok(const std::string &data) { return "{\"status\":\"success\",\"data\":" + data + "}"; }
std::string refused(const std::string &code) {
  return "{\"status\":\"error\",\"error\":{\"code\":\"" + code + "\",\"message\":\"refused\"}}";
}

// RFC 3986 percent-encoding, every byte but the unreserved ones as %XX.
std::string percent_encoded(const std::string &s) {
  static const char k_hex[] = "0123456789ABCDEF";
  std::string o;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      o += static_cast<char>(c);
    } else {
      o += '%';
      o += k_hex[c >> 4];
      o += k_hex[c & 15];
    }
  }
  return o;
}

// A magnet of 3,368 bytes, the length of one with 60 trackers as people
// paste it; more once percent-encoded, too long for the upload's URL.
std::string long_magnet() {
  std::string m = "magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567&dn=Sintel";
  for (int i = 0; m.size() < 3368; ++i)
    m += "&tr=udp%3A%2F%2Ftracker" + std::to_string(i % 10) + ".example.org%3A6969";
  return m.substr(0, 3368);
}

// The whole header block is lowered first, so the header's name and value match in any letter
// case. The unsigned char parameter keeps bytes above 127 from reaching tolower as negative
// numbers.
bool form_body(const http_request &r) {
  std::string h = r.headers;
  std::transform(h.begin(), h.end(), h.begin(), [](unsigned char c) { return std::tolower(c); });
  return h.find("content-type: application/x-www-form-urlencoded") != std::string::npos;
}

// What the service answers once the key is accepted: parameters in the
// query of a GET retired, in a form body of a POST accepted.
http_reply answer(const http_request &r, const std::string &path, const std::string &params) {
  if (r.method == "GET") {
    if (!params.empty())
      return reply(200, "OK",
                   "{\"status\":\"error\",\"error\":{\"code\":\"DISCONTINUED\",\"message\":"
                   "\"This endpoint is discontinued, use POST\"},\"deprecated\":true}");
    if (path == "/v4/user") return reply(200, "OK", ok("{\"user\":{\"isPremium\":true}}"));
    if (path == "/v4.1/magnet/status")
      return reply(200, "OK",
                   ok("{\"magnets\":[{\"id\":7,\"filename\":\"Face/Off\",\"size\":900,"
                      "\"status\":\"Ready\"}]}"));
  }
  if (r.method == "POST" && params.empty() && form_body(r)) {
    if (path == "/v4/magnet/files" && r.body == "id[]=7")
      return reply(200, "OK",
                   ok("{\"magnets\":[{\"id\":7,\"files\":[{\"n\":\"Face/Off.mkv\",\"s\":5,"
                      "\"l\":\"https://host.example/f1\"}]}]}"));
    if (path == "/v4/magnet/files") return reply(400, "Bad Request", refused("MAGNET_INVALID_ID"));
    if (path == "/v4/link/unlock" && r.body == "link=https%3A%2F%2Fhost.example%2Ff1")
      return reply(200, "OK",
                   ok("{\"link\":\"https://cdn.example/dl/f1.mkv\",\"filename\":\"Face/Off.mkv\","
                      "\"filesize\":5}"));
    if (path == "/v4/magnet/upload" && r.body == "magnets[]=" + percent_encoded(long_magnet()))
      return reply(200, "OK", ok("{\"magnets\":[{\"id\":8,\"ready\":false}]}"));
    if (path == "/v4/magnet/upload" && r.body == "magnets[]=magnet%3A%3Fxt%3Durn%3Abtih%3Aabc")
      return reply(200, "OK",
                   ok("{\"magnets\":[{\"magnet\":\"magnet:?xt=urn:btih:abc\",\"id\":7,"
                      "\"ready\":true}]}"));
  }
  return reply(404, "Not Found", refused("NOT_FOUND"));
}

// A VPN or hosting address: the service refuses the network, not the key
// (sent in the query or in the header).
bool from_a_vpn(const http_request &r) {
  return r.target.find("?agent=tundralux&apikey=from-a-vpn") != std::string::npos ||
         r.headers.find("Authorization: Bearer from-a-vpn") != std::string::npos;
}

// The service as hosts of version 1.0 meet it: agent and key in the query of
// every request.
http_reply service(const http_request &r) {
  if (from_a_vpn(r)) return reply(403, "Forbidden", refused("NO_SERVER"));
  const size_t q = r.target.find('?');
  const std::string query = q == std::string::npos ? "" : r.target.substr(q);
  if (query.rfind(k_query, 0) != 0) return reply(401, "Unauthorized", refused("AUTH_BAD_APIKEY"));
  return answer(r, r.target.substr(0, q), query.substr(k_query.size()));
}

// The service in a mode that takes the key only as "Authorization: Bearer
// KEY": a key in the query is refused, and only the agent stands there.
const std::string k_bearer = "Authorization: Bearer k+y/1";
http_reply bearer_service(const http_request &r) {
  const size_t q = r.target.find('?');
  const std::string query = q == std::string::npos ? "" : r.target.substr(q);
  if (r.headers.find(k_bearer) == std::string::npos || query.rfind("?agent=tundralux", 0) != 0 ||
      query.find("apikey") != std::string::npos)
    return reply(401, "Unauthorized", refused("AUTH_MISSING_APIKEY"));
  return answer(r, r.target.substr(0, q), query.substr(sizeof "?agent=tundralux" - 1));
}

const std::vector<std::string> k_clean_env = {
    "http_proxy", "https_proxy", "HTTPS_PROXY",    "all_proxy",     "ALL_PROXY",
    "no_proxy",   "NO_PROXY",    "CURL_CA_BUNDLE", "SSL_CERT_FILE", "SSL_CERT_DIR"};

struct service_case {
  std::string name;
  std::vector<std::string> args;
  int status;
  std::string out_has;                // a part of standard output (empty output on failure)
  std::string err;                    // all of standard error
  std::vector<std::string> requests;  // "METHOD TARGET BODY" as the service saw them
};

TEST(AllDebridOverHttp, RetiredGetsArePostedAndErrorEnvelopesRead) {
  tls_service api("api.alldebrid.com", service);
  const std::string files_get = "GET /v4/magnet/files" + k_query + "&id[]=7 ";
  const std::string files_post = "POST /v4/magnet/files" + k_query + " id[]=7";
  const std::string unlock_get =
      "GET /v4/link/unlock" + k_query + "&link=https%3A%2F%2Fhost.example%2Ff1 ";
  const std::string unlock_post =
      "POST /v4/link/unlock" + k_query + " link=https%3A%2F%2Fhost.example%2Ff1";
  const std::vector<service_case> cases = {
      {"validate", {"validate"}, 0, "\"APIKey\":\"k+y/1\"", "", {"GET /v4/user" + k_query + " "}},
      {"the root keeps a title with a '/'",
       {"list"},
       0,
       "[{\"name\":\"Face\xE2\x88\x95Off\",\"path\":\"/m7\",\"folder\":true,\"size\":900,"
       "\"title\":\"Face/Off\"}]",
       "",
       {"GET /v4.1/magnet/status" + k_query + " "}},
      {"a magnet's files by its path: GET retired, then POST",
       {"list", "-f", "/m7"},
       0,
       "[{\"name\":\"Face\xE2\x88\x95Off.mkv\",\"path\":\"/m7/0\",\"folder\":false,\"size\":5,"
       "\"locator\":\"https://host.example/f1\",\"title\":\"Face/Off.mkv\"}]",
       "",
       {files_get, files_post}},
      {"a magnet the service does not know: its envelope on HTTP 400",
       {"list", "-f", "m9"},
       4,
       "",
       "kelvor: ALLDEBRID.list: not found: no such folder (E_NOTFOUND)\n"
       "kelvor: last request: HTTP 400\n",
       {"GET /v4/magnet/files" + k_query + "&id[]=9 ",
        "POST /v4/magnet/files" + k_query + " id[]=9"}},
      {"stream_url: the unlock posted",
       {"stream-url", "-e", "{\"locator\":\"https://host.example/f1\"}"},
       0,
       "{\"url\":\"https://cdn.example/dl/f1.mkv\"}",
       "",
       {unlock_get, unlock_post}},
      {"download: upload, files and unlock posted",
       {"download", "-c", "{\"Link\":\"magnet:?xt=urn:btih:abc\"}"},
       0,
       "{\"InstantURL\":\"https://cdn.example/dl/f1.mkv\",\"InstantName\":\"Face/Off.mkv\","
       "\"InstantSize\":5,\"Payload\":{\"id\":7}}",
       "",
       {"GET /v4/magnet/upload" + k_query + "&magnets[]=magnet%3A%3Fxt%3Durn%3Abtih%3Aabc ",
        "POST /v4/magnet/upload" + k_query + " magnets[]=magnet%3A%3Fxt%3Durn%3Abtih%3Aabc",
        files_get, files_post, unlock_get, unlock_post}},
      {"download: a 60-tracker magnet, too long for a URL, posted at once",
       {"download", "-c", "{\"Link\":\"" + long_magnet() + "\"}"},
       4,
       "",
       "kelvor: ALLDEBRID.download: not found: not instantly available (kept) (E_NOTFOUND)\n"
       "kelvor: last request: HTTP 200\n",
       {"POST /v4/magnet/upload" + k_query + " magnets[]=" + percent_encoded(long_magnet())}},
  };
  size_t seen = 0;
  for (const service_case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    // The first transport form, keys in the query, as hosts of version 1.0.
    args.insert(args.begin() + 1, {"--http", "--keys-in-urls", "--proxy", api.proxy_url(),
                                   "--cacert", api.ca_file(), "-s", k_settings});
    tool_run r = run_tool(args, "", k_clean_env);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status == 0)
      EXPECT_NE(r.out.find(c.out_has), std::string::npos) << r.out;
    else
      EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    const std::vector<http_request> all = api.requests();
    std::vector<std::string> got;
    for (size_t i = seen; i < all.size(); ++i) {
      got.push_back(all[i].method + " " + all[i].target + " " + all[i].body);
      if (all[i].method == "POST") {
        EXPECT_TRUE(form_body(all[i])) << all[i].headers;
      }
    }
    seen = all.size();
    EXPECT_EQ(got, c.requests);
  }
  // Every request went through a tunnel to the service's host.
  for (const std::string &t : api.tunnels()) EXPECT_EQ(t, "CONNECT api.alldebrid.com:443");
  EXPECT_EQ(api.tunnels().size(), seen);
}

// The tool's transport carries headers: the key goes as the Bearer header
// only, and every request with parameters is a form POST from the first, so
// a download is 3 requests. Through the first form the same service refuses
// every operation.
TEST(AllDebridOverHttp, BearerHeaderAndPostsFirst) {
  tls_service api("api.alldebrid.com", bearer_service);
  const std::string q = "?agent=tundralux";
  const std::string files = "POST /v4/magnet/files" + q + " id[]=7";
  const std::string unlock = "POST /v4/link/unlock" + q + " link=https%3A%2F%2Fhost.example%2Ff1";
  const std::vector<service_case> cases = {
      {"validate", {"validate"}, 0, "\"APIKey\":\"k+y/1\"", "", {"GET /v4/user" + q + " "}},
      {"list of the root",
       {"list"},
       0,
       "\"path\":\"/m7\"",
       "",
       {"GET /v4.1/magnet/status" + q + " "}},
      {"list of a magnet", {"list", "-f", "m7"}, 0, "\"path\":\"/m7/0\"", "", {files}},
      {"stream_url",
       {"stream-url", "-e", "{\"locator\":\"https://host.example/f1\"}"},
       0,
       "{\"url\":\"https://cdn.example/dl/f1.mkv\"}",
       "",
       {unlock}},
      {"download",
       {"download", "-c", "{\"Link\":\"magnet:?xt=urn:btih:abc\"}"},
       0,
       "\"InstantURL\":\"https://cdn.example/dl/f1.mkv\"",
       "",
       {"POST /v4/magnet/upload" + q + " magnets[]=magnet%3A%3Fxt%3Durn%3Abtih%3Aabc", files,
        unlock}},
  };
  size_t seen = 0;
  for (bool first_form : {false, true}) {
    for (const service_case &c : cases) {
      SCOPED_TRACE(c.name + (first_form ? " (first form)" : ""));
      std::vector<std::string> args = c.args;
      args.insert(args.begin() + 1, {"--http", "--proxy", api.proxy_url(), "--cacert",
                                     api.ca_file(), "-s", k_settings});
      if (first_form) args.insert(args.begin() + 1, "--keys-in-urls");
      tool_run r = run_tool(args, "", k_clean_env);
      const std::vector<http_request> all = api.requests();
      if (first_form) {
        // The key in the query is refused; nothing reaches the answers.
        EXPECT_EQ(r.status, 3) << r.err;
        EXPECT_NE(r.err.find("(E_AUTH)"), std::string::npos) << r.err;
        for (size_t i = seen; i < all.size(); ++i)
          EXPECT_NE(all[i].target.find("apikey="), std::string::npos) << all[i].target;
        seen = all.size();
        continue;
      }
      EXPECT_EQ(r.status, c.status) << r.err;
      EXPECT_NE(r.out.find(c.out_has), std::string::npos) << r.out;
      EXPECT_EQ(r.err, c.err);
      std::vector<std::string> got;
      for (size_t i = seen; i < all.size(); ++i) {
        got.push_back(all[i].method + " " + all[i].target + " " + all[i].body);
        EXPECT_NE(all[i].headers.find(k_bearer), std::string::npos) << all[i].headers;
        if (all[i].method == "POST") {
          EXPECT_TRUE(form_body(all[i])) << all[i].headers;
        }
      }
      seen = all.size();
      EXPECT_EQ(got, c.requests);
    }
  }
}

// A key the service refuses: its envelope on HTTP 401 says why.
TEST(AllDebridOverHttp, RefusedKey) {
  tls_service api("api.alldebrid.com", service);
  tool_run r = run_tool({"validate", "--http", "--proxy", api.proxy_url(), "--cacert",
                         api.ca_file(), "-s", "{\"RuntimeType\":\"ALLDEBRID\",\"APIKey\":\"x\"}"},
                        "",
                        {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                         "no_proxy", "NO_PROXY"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err,
            "kelvor: ALLDEBRID.validate: auth: user request failed (E_AUTH)\n"
            "kelvor: last request: HTTP 401\n");
}

// The service refuses requests from a VPN or hosting address (NO_SERVER on
// HTTP 403): a network to change, never a key to replace.
TEST(AllDebridOverHttp, RefusedNetwork) {
  tls_service api("api.alldebrid.com", service);
  tool_run r =
      run_tool({"validate", "--http", "--proxy", api.proxy_url(), "--cacert", api.ca_file(), "-s",
                "{\"RuntimeType\":\"ALLDEBRID\",\"APIKey\":\"from-a-vpn\"}"},
               "",
               {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy",
                "NO_PROXY"});
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.err,
            "kelvor: ALLDEBRID.validate: network: the service refuses requests from this network "
            "(E_NETWORK)\n"
            "kelvor: last request: HTTP 403\n");
}

}  // namespace
