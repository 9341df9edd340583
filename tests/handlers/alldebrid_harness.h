// Shared pieces of the AllDebrid client tests: the API URLs, answer envelopes
// shaped like the service's, and a test transport with routes by URL.
#pragma once

#include <cstring>
#include <deque>
#include <string>

#include "handlers/alldebrid.h"
#include "handlers/toolkit.h"
#include "test_transport.h"

namespace adtest {

// The settings every test uses; the key holds a plus sign and a solidus,
// which go out percent-encoded.
constexpr const char *k_settings = "{\"APIKey\":\"k+y/1\"}";
constexpr const char *k_query = "?agent=tundralux&apikey=k%2By%2F1";

inline std::string api(const std::string &path) {
  return "https://api.alldebrid.com/v4/" + path + k_query;
}
inline std::string user_url() { return api("user"); }
// The magnet list speaks revision 4.1 of the API.
inline std::string status_all_url() {
  return std::string("https://api.alldebrid.com/v4.1/magnet/status") + k_query;
}
inline std::string files_url(const std::string &id) { return api("magnet/files") + "&id[]=" + id; }
inline std::string delete_url(const std::string &id) { return api("magnet/delete") + "&id=" + id; }
inline std::string upload_url(const std::string &enc) {
  return api("magnet/upload") + "&magnets[]=" + enc;
}
inline std::string unlock_url(const std::string &enc) {
  return api("link/unlock") + "&link=" + enc;
}

inline std::string ok(const std::string &data) {
  return "{\"status\":\"success\",\"data\":" + data + "}";
}
// How the service answers a GET form it has retired.
constexpr const char *k_discontinued =
    "{\"status\":\"error\",\"error\":{\"code\":\"DISCONTINUED\",\"message\":\"Use POST\"},"
    "\"deprecated\":true}";
// A request's URL as it is posted: the path with agent and key only.
inline std::string post_url(const std::string &path) { return api(path); }
inline std::string refused(const std::string &code) {
  return "{\"status\":\"error\",\"error\":{\"code\":\"" + code + "\",\"message\":\"refused\"}}";
}
// A magnet/files payload: one element per magnet, each {"id":..,"files":[..]}
// or {"id":..,"error":{..}}.
inline std::string files_of(const std::string &elements) {
  return ok("{\"magnets\":[" + elements + "]}");
}

// A test transport whose routes keep their bodies alive.
struct api_stub {
  test::test_transport t;
  std::deque<std::string> bodies;

  void route(const std::string &url, const std::string &body, int64_t status = 200) {
    bodies.push_back(body);
    t.routes[url] = test::reply{0, status, bodies.back().c_str(), nullptr};
  }
  void route_reply(const std::string &url, const test::reply &r) { t.routes[url] = r; }
  // Answers the POST of url with the form body; enables the record's post.
  void route_post(const std::string &url, const std::string &form, const std::string &body,
                  int64_t status = 200) {
    bodies.push_back(body);
    t.enable_post();
    t.post_routes[url + " " + form] = test::reply{0, status, bodies.back().c_str(), nullptr};
  }
  const kelvor_io *io() const { return t.io(); }
  size_t requests() const { return t.urls.size(); }
};

// The outcome of one operation call: its code and the buffer's text.
struct outcome {
  int32_t rc;
  std::string out;
};

inline std::string error_of(const char *msg) { return std::string("{\"error\":\"") + msg + "\"}"; }

// Calls op with a buffer of cap bytes (and 16 more) prefilled with '#'; the
// text is what lies before the first NUL.
template <typename Op>
outcome run(Op op, int32_t cap = 4096) {
  std::string buf(static_cast<size_t>(cap > 0 ? cap : 0) + 16, '#');
  int32_t rc = op(buf.data(), cap);
  return {rc, std::string(buf.c_str())};
}

}  // namespace adtest
