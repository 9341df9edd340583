// Route tables for the fixture transport and the service URLs the built-in
// clients request.
#pragma once

#include "support/json_text.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace rel {

inline std::string json_string(const std::string &s) { return test::json_quote(s); }

struct route {
  std::string url;  // "*" for the fallback
  int64_t code;
  std::string body;
};

// {"url":{"code":N,"body":"..."},...}
inline std::string routes_json(const std::vector<route> &routes) {
  std::string o = "{";
  for (const route &r : routes) {
    if (o.size() > 1) o += ",";
    o += json_string(r.url) + ":{\"code\":" + std::to_string(r.code) +
         ",\"body\":" + json_string(r.body) + "}";
  }
  return o + "}";
}

// AllDebrid: the API host, the agent and the key every query carries.
constexpr char k_ad_key[] = "AD+key/77";
constexpr char k_ad_key_enc[] = "AD%2Bkey%2F77";
inline std::string ad_url(const std::string &path_and_query) {
  return "https://api.alldebrid.com/v4/" + path_and_query;
}
inline std::string ad_q(const std::string &endpoint, const std::string &rest = "") {
  return ad_url(endpoint + "?agent=tundralux&apikey=" + k_ad_key_enc + rest);
}
// The magnet list, which the service serves on revision 4.1.
inline std::string ad_status_all() {
  return std::string("https://api.alldebrid.com/v4.1/magnet/status?agent=tundralux&apikey=") +
         k_ad_key_enc;
}
inline std::string ad_ok(const std::string &data) {
  return "{\"status\":\"success\",\"data\":" + data + "}";
}

// Jellyfin: a server at this base URL.
constexpr char k_jf_base[] = "http://10.0.0.5:8096";
constexpr char k_jf_key[] = "jf-key-123";

// Both clients' requests of a validate, list, stream_url and download each
// answered, and 404 for every other URL.
inline std::vector<route> service_routes() {
  const std::string base = k_jf_base;
  return {{base + "/System/Info/Public", 200, "{\"Version\":\"10.9.1\"}"},
          {base + "/UserViews?ApiKey=" + k_jf_key, 200,
           "{\"Items\":[{\"Name\":\"Movies\",\"Id\":\"f1\",\"IsFolder\":true},"
           "{\"Name\":\"Clip\",\"Id\":\"c2\",\"MediaSources\":[{\"Size\":42}]}]}"},
          {base + "/Items?ParentId=f1&Fields=MediaSources&ApiKey=" + k_jf_key, 200,
           "{\"Items\":[{\"Name\":\"Clip\",\"Id\":\"c2\",\"MediaSources\":[{\"Size\":42}]}]}"},
          {ad_q("user"), 200, ad_ok("{\"user\":{}}")},
          {ad_status_all(), 200,
           ad_ok("{\"magnets\":[{\"id\":7,\"filename\":\"Show\",\"size\":900,\"nbLinks\":1}]}")},
          {ad_q("link/unlock", "&link=https%3A%2F%2Fh%2Fe1"), 200,
           ad_ok("{\"link\":\"https://cdn/e1\",\"filename\":\"e1.mkv\",\"filesize\":300}")},
          {ad_q("magnet/upload", "&magnets[]=magnet%3A%3Fxt%3D1"), 200,
           ad_ok("{\"magnets\":[{\"id\":7,\"ready\":true}]}")},
          {ad_q("magnet/files", "&id[]=7"), 200,
           ad_ok("{\"magnets\":[{\"id\":7,\"files\":[{\"n\":\"e1.mkv\",\"s\":300,"
                 "\"l\":\"https://h/e1\"}]}]}")},
          {"*", 404, ""}};
}

}  // namespace rel
