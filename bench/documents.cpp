// Builds the benchmark inputs. Everything is deterministic, so every run
// measures the same bytes.
#include "documents.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>

namespace bench {
namespace {

// Generates the JSON texts and the failure message that the benchmarks feed to the library, from
// fixed tables, counters and a seeded generator. The builders in the unnamed namespace run once
// per input; the public accessors keep each result in a function-local static and hand out a
// reference that lasts until the program exits. The first call therefore pays for the building,
// and a caller that measures time or memory has to make that call beforehand. The key from
// typical_api_key goes into both the settings and the message, which keeps the two in step.
constexpr size_t k_max_settings = 8388608;

// Appends the text without escaping, so key and val must not hold a quote, a backslash or a
// control character.
void member(std::string &out, const std::string &key, const std::string &val) {
  // A size of 1 means that only the opening brace is there, so the first member gets no comma.
  out += out.size() > 1 ? ",\"" : "\"";
  out += key;
  out += "\":\"";
  out += val;
  out += '"';
}

std::string build_typical(bool with_id) {
  static const char *const k_members[][2] = {
      {"RuntimeType", "DEBRIDSETTINGS"},
      {"ID", "3f6c2a9e-8b1d-4c7e-9a2f-5d0b8e1c4a7f"},
      {"Name", "Living room server"},
      {"ServerUrl", "https://media.example.org:8920"},
      {"APIKey", nullptr},
      {"UserName", "family-account"},
      {"DeviceName", "Android TV (living room)"},
      {"DeviceId", "b1946ac92492d2347c6235b4d2611184"},
      {"Language", "en-GB,en;q=0.9"},
      {"Library", "Movies and TV Shows"},
      {"SortOrder", "DateCreated,Descending"},
      {"PosterSize", "w342/w780/original"},
      {"Subtitles", "forced,external"},
      {"AudioTrack", "default:eng,fallback:jpn"},
      {"Transcode", "h264/aac 8 Mbit/s max"},
      {"LastSync", "2024-11-02T18:45:12.000Z"},
      {"Theme", "dark-high-contrast"},
      {"StartPage", "/library/continue-watching"},
      {"Notes", "Shared with the family tablet"},
      {"Region", "United Kingdom / London"},
  };
  std::string out = "{";
  for (const auto &m : k_members) {
    // Skipping a member leaves no stray comma, because member() decides on it from the text built
    // so far.
    if (!with_id && std::string(m[0]) == "ID") continue;
    // A null value in the table marks the place of the shared key.
    member(out, m[0], m[1] != nullptr ? m[1] : typical_api_key());
  }
  out += '}';
  return out;
}

std::string build_wide() {
  std::string out = "{";
  char key[16], val[32];
  for (int i = 0; i < 4096; ++i) {
    std::snprintf(key, sizeof key, "Field%04d", i);
    std::snprintf(val, sizeof val, "value-%04d-abcdefgh", i);
    member(out, key, val);
  }
  out += '}';
  return out;
}

std::string build_large() {
  const std::string head = "{\"RuntimeType\":\"DEBRIDSETTINGS\",\"Blob\":\"";
  const std::string tail = "\"}";
  static constexpr char k_alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out = head;
  out.reserve(k_max_settings);
  uint32_t x = 2463534242u;  // xorshift32: a base64-looking blob
  // One character is added per turn, so the loop stops exactly two bytes short of the limit and
  // the tail fills them.
  while (out.size() < k_max_settings - tail.size()) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // The low six bits give an index from 0 to 63, which never reaches the terminating NUL; none
    // of the 64 characters needs escaping in JSON.
    out += k_alphabet[x & 63];
  }
  out += tail;
  return out;
}

std::string build_repeated() {
  std::string out = "{";
  char key[16], val[16];
  for (int i = 0; i < 400000; ++i) {
    // Each key comes up 100 times: k0001 at i = 1, 4001 and so on up to 396001, which leaves
    // v00396001 as its last value.
    int k = i % 4000;
    if (k == 0)
      std::snprintf(key, sizeof key, "APIKey");
    else
      std::snprintf(key, sizeof key, "k%04d", k);
    std::snprintf(val, sizeof val, "v%08d", i);
    member(out, key, val);
  }
  out += '}';
  // A member takes 20 bytes with its comma, or 21 for APIKey, which makes 8,000,101 bytes in all;
  // longer keys or values could cross the limit.
  if (out.size() > k_max_settings) std::abort();
  return out;
}

std::string build_message() {
  // The key percent-encoded: '/' and '+' are its only reserved bytes.
  std::string pct;
  for (char c : typical_api_key()) {
    if (c == '/')
      pct += "%2F";
    else if (c == '+')
      pct += "%2B";
    else
      pct += c;
  }
  std::string out =
      "ALLDEBRID.list: network: GET "
      "https://api.example.net/v4/magnet/status?agent=tundralux&apikey=" +
      pct + " failed after 3 attempts; the service said: invalid key '" + typical_api_key() +
      "' for user family-account, retry later or check the key in the source's settings";
  while (out.size() < 300) out += '.';
  // Together with the padding this fixes the length at 300 bytes if the wording changes; a cut
  // takes the closing words first, after both copies of the key.
  out.resize(300);
  return out;
}

// One item of list_output: every item of a run has the same length.
std::string list_item(int i, bool escaped) {
  char item[256];
  const char *slash = escaped ? "\\/" : "/";
  // Six padded digits and a nine-digit size keep the length constant while i is below 1,000,000:
  // 111 bytes plain, 113 escaped. list_items_fitting relies on this.
  std::snprintf(item, sizeof item,
                "{\"name\":\"Episode %06d.mkv\",\"path\":\"%ss42%se%06d.mkv\","
                "\"folder\":false,\"size\":%d,\"locator\":\"s42:e%06d\"}",
                i, slash, slash, i, 700000000 + i * 37, i);
  return item;
}

std::string build_output(int n, bool escaped) {
  std::string out = "{\"items\":[";
  // Room for n items with a comma each, and 16 bytes for the 12 of the frame, so the string does
  // not grow while it is filled.
  out.reserve(static_cast<size_t>(n) * (list_item(0, escaped).size() + 1) + 16);
  for (int i = 0; i < n; ++i) {
    if (i != 0) out += ',';
    out += list_item(i, escaped);
  }
  out += "]}";
  return out;
}

}  // namespace

const std::string &typical_api_key() {
  static const std::string s = "k7Qp2Zr9/Lm4Xw8+Vb3Nc6Hd1Ty5Gs0Ja";
  return s;
}

const std::string &typical_settings() {
  static const std::string s = build_typical(true);
  return s;
}

const std::string &typical_settings_without_id() {
  static const std::string s = build_typical(false);
  return s;
}

const std::string &typical_delta() {
  // Name, LastSync and Theme must stay spelled as in build_typical to count as existing keys, and
  // Volume and Mirror must stay absent there.
  static const std::string s =
      "{\"Name\":\"Den server (upstairs)\",\"LastSync\":\"2024-11-03T07:00:00.000Z\","
      "\"Theme\":\"light-standard\",\"Volume\":\"0.85 normalised\","
      "\"Mirror\":\"https://mirror.example.org\"}";
  return s;
}

const std::string &wide_settings() {
  static const std::string s = build_wide();
  return s;
}

const std::string &large_settings() {
  static const std::string s = build_large();
  return s;
}

const std::string &repeated_settings() {
  static const std::string s = build_repeated();
  return s;
}

const std::string &scrub_message() {
  static const std::string s = build_message();
  return s;
}

const std::string &list_output(int n, bool escaped) {
  // A map does not move its elements on insertion, so references handed out earlier stay valid
  // when another size is built.
  static std::map<std::pair<int, bool>, std::string> built;
  auto at = built.find({n, escaped});
  if (at == built.end())
    at = built.emplace(std::make_pair(n, escaped), build_output(n, escaped)).first;
  return at->second;
}

int list_items_fitting(size_t cap, bool escaped) {
  // {"items":[ + n items + n - 1 commas + ]} + NUL
  const size_t item = list_item(0, escaped).size();
  const size_t frame = std::string("{\"items\":[]}").size() + 1;
  // Solves frame + n * item + (n - 1) <= cap for n. With cap 262144 and plain items, 262132 / 112
  // gives 2340, which needs 262092 bytes, while 2341 would need 262204. The subtraction is
  // unsigned, so cap must be at least 12.
  return static_cast<int>((cap - frame + 1) / (item + 1));
}

}  // namespace bench
