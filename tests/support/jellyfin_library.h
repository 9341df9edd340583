// A large Jellyfin library folder: the body of an /Items answer with n
// entries of the shape a server sends for a music or film library (plain
// ASCII names, 32-digit identifiers, running times of 180 s, media source
// sizes and years), so that the
// client's list answer is as long as such a folder's is.
#pragma once

#include <cstdio>
#include <string>

namespace test {

inline std::string jellyfin_library_body(int n) {
  std::string o = "{\"Items\":[";
  char item[512];
  for (int i = 0; i < n; ++i) {
    std::snprintf(item, sizeof item,
                  "%s{\"Name\":\"Track %05d of the sample library\",\"ServerId\":"
                  "\"5f1e7c0a9d2b4c6e8f10a2b3c4d5e6f7\",\"Id\":\"%08x9d2b4c6e8f10a2b3c4d5e6f7\","
                  "\"Type\":\"Audio\",\"MediaType\":\"Audio\",\"IsFolder\":false,"
                  "\"RunTimeTicks\":%d,\"ProductionYear\":%d,\"MediaSources\":[{\"Size\":%d}],"
                  "\"Container\":\"flac\"}",
                  i == 0 ? "" : ",", i, 0x10000000u + static_cast<unsigned>(i), 1800000000 + i,
                  1960 + i % 60, 20000000 + i * 37);
    o += item;
  }
  o += "],\"TotalRecordCount\":" + std::to_string(n) + ",\"StartIndex\":0}";
  return o;
}

// The list answer for that folder, written out member by member as a
// client's list items are.
inline std::string jellyfin_library_answer(int n) {
  std::string o = "[";
  char item[512];
  for (int i = 0; i < n; ++i) {
    char id[40];
    std::snprintf(id, sizeof id, "%08x9d2b4c6e8f10a2b3c4d5e6f7",
                  0x10000000u + static_cast<unsigned>(i));
    std::snprintf(
        item, sizeof item,
        "%s{\"name\":\"Track %05d of the sample library\",\"path\":\"/%s\",\"folder\":false,"
        "\"size\":%d,\"title\":\"Track %05d of the sample library\",\"year\":%d,\"id\":\"%s\","
        "\"duration\":180,\"kind\":\"track\"}",
        i == 0 ? "" : ",", i, id, 20000000 + i * 37, i, 1960 + i % 60, id);
    o += item;
  }
  return o + "]";
}

}  // namespace test
