// The legacy mirror handlers: one row per legacy handler class, the platform
// orders, and the per-row operation functions. Constants and inline code
// only, so the tool compiles the same table and operations from this header
// to fill the record it checks for a mirror (the library hands out none).
// Each operation answers a small fixed JSON text that names its row's legacy
// class, so a caller can see which class a dispatch reached; templates
// instantiated for every row give each row and operation its own entry point
// (a handler record carries no context).
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "core/operations.h"
#include "kelvor.h"

namespace kelvor {

constexpr int32_t k_mirror_rows = 29;
constexpr int32_t k_uwp_rows = 25;

struct mirror_row {
  const char *cls;           // legacy handler class name
  const char *runtime_type;  // the RuntimeType the class answered to
  const char *letters;       // "L" list, "S" stream URL, "D" download
  int validate;              // 1 when the class validated settings
};

// The 29 rows in mirror order: the legacy handler classes of the iOS build.
inline constexpr mirror_row k_mirror[k_mirror_rows] = {
    {"ALLDEBRIDRuntimeConfigHandler", "ALLDEBRID", "LSD", 1},
    {"AppREALDEBRIDRuntimeConfigHandler", "REALDEBRID", "", 1},
    {"ARIA2RuntimeConfigHandler", "ARIA2", "D", 1},
    {"ASPNETRuntimeConfigHandler", "ASPNET", "L", 1},
    {"DebridServiceSettingsRuntimeConfigHandler", "DEBRIDSETTINGS", "", 1},
    {"DynamicRuntimeConfigHandler", "DynamicAccesssor", "L", 1},
    {"EMBYRuntimeConfigHandler", "EMBY", "LS", 1},
    {"EXTDOCRuntimeConfigHandler", "EXTDOC", "D", 0},
    {"FTPRuntimeConfigHandler", "FTP", "L", 1},
    {"IPTVRuntimeConfigHandler", "IPTV", "L", 1},
    {"JackettRuntimeConfigHandler", "JACKETT", "", 1},
    {"JELLYFINRuntimeConfigHandler", "JELLYFIN", "LS", 1},
    {"KeyVaultRuntimeConfigHandler", "KEYVAULT", "", 1},
    {"MediaServerSettingsRuntimeConfigHandler", "MEDIASERVERSETTINGS", "", 1},
    {"NFSRuntimeConfigHandler", "NFS", "L", 1},
    {"ONEDRIVEBRuntimeConfigHandler", "ONEDRIVEB", "LS", 1},
    {"ONEDRIVERuntimeConfigHandler", "ONEDRIVE", "LS", 0},
    {"PODCASTSRuntimeConfigHandler", "PODCASTS", "L", 1},
    {"PremiumizeRuntimeConfigHandler", "Premiumize", "LSD", 1},
    {"RADARRRuntimeConfigHandler", "RADARR", "", 1},
    {"REALDEBRIDRuntimeConfigHandler", "REALDEBRID", "LSD", 1},
    {"SFTPRuntimeConfigHandler", "SFTP", "L", 1},
    {"SMB2RuntimeConfigHandler", "SMB2", "L", 1},
    {"SMBCIFSRuntimeConfigHandler", "SMBCIFS", "LS", 1},
    {"SONARRRuntimeConfigHandler", "SONARR", "", 1},
    {"ZAFSRuntimeConfigHandler", "ZAFS", "L", 1},
    {"ZAMSRuntimeConfigHandler", "ZAMS", "LS", 1},
    {"SynologyRuntimeConfigHandler", "SYNOLOGY", "D", 1},
    {"WebDAVRuntimeConfigHandler", "WebDAV", "LS", 1},
};

// The rows the UWP build mirrored, in registration order: every row except
// EMBY (6), EXTDOC (7), JELLYFIN (11) and MEDIASERVERSETTINGS (13).
inline constexpr uint8_t k_uwp[k_uwp_rows] = {0,  1,  2,  3,  4,  5,  8,  9,  10, 12, 14, 15, 16,
                                              17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28};

// Writes the answer of one operation for one row. The text and its NUL must
// fit in cap bytes, otherwise nothing is written and the answer is E_BUFFER.
inline int32_t mirror_answer(int op, int32_t row, char *out, int32_t cap) {
  const char *cls = k_mirror[row].cls;
  // The longest answer, a download for a 41-character class, is 156 bytes.
  char text[256];
  int n = 0;
  switch (op) {
    case OP_VALIDATE: n = std::snprintf(text, sizeof text, "{}"); break;
    case OP_LIST:
      n = std::snprintf(text, sizeof text, "[{\"name\":\"%s\",\"path\":\"/%s\",\"folder\":true}]",
                        cls, cls);
      break;
    case OP_STREAM_URL:
      n = std::snprintf(text, sizeof text, "{\"url\":\"mirror://%s\"}", cls);
      break;
    case OP_DOWNLOAD:
      n = std::snprintf(text, sizeof text,
                        "{\"InstantURL\":\"mirror://%s\",\"InstantName\":\"%s\",\"InstantSize\":0,"
                        "\"Payload\":null}",
                        cls, cls);
      break;
  }
  if (n >= cap) return KELVOR_E_BUFFER;
  std::memcpy(out, text, static_cast<size_t>(n) + 1);
  return KELVOR_OK;
}

template <int32_t Row>
int32_t mirror_validate(const kelvor_io *, const char *, char *out, int32_t cap) {
  return mirror_answer(OP_VALIDATE, Row, out, cap);
}

// list, stream_url or download of one row.
template <int Op, int32_t Row>
int32_t mirror_operation(const kelvor_io *, const char *, const char *, char *out, int32_t cap) {
  return mirror_answer(Op, Row, out, cap);
}

template <int32_t... Row>
constexpr std::array<kelvor_handler, sizeof...(Row)> make_mirror_functions(
    std::integer_sequence<int32_t, Row...>) {
  return {{{nullptr, 0, &mirror_validate<Row>, &mirror_operation<OP_LIST, Row>,
            &mirror_operation<OP_STREAM_URL, Row>, &mirror_operation<OP_DOWNLOAD, Row>}...}};
}

// The four operation functions of each row, as a record without a runtime
// type or capabilities; each row has its own entry points.
inline constexpr std::array<kelvor_handler, k_mirror_rows> k_mf =
    make_mirror_functions(std::make_integer_sequence<int32_t, k_mirror_rows>{});

// The letter that stands for each operation in a row's letters (validate has
// a flag of its own).
inline constexpr char k_op_letter[k_op_count] = {'\0', 'L', 'S', 'D'};

// Capability bits of a row: its letters and its validate flag.
inline uint32_t mirror_caps(const mirror_row &row) {
  uint32_t caps = row.validate == 1 ? k_opcap[OP_VALIDATE] : 0;
  for (int op = OP_LIST; op < k_op_count; ++op)
    if (std::strchr(row.letters, k_op_letter[op]) != nullptr) caps |= k_opcap[op];
  return caps;
}

// Fills h as the record of a row: its runtime type and caps, and each
// operation only when its bit is present. Returns &h.
inline const kelvor_handler *mirror_fill(kelvor_handler &h, int32_t row) {
  h = k_mf[row];
  h.runtime_type = k_mirror[row].runtime_type;
  h.caps = mirror_caps(k_mirror[row]);
  if ((h.caps & k_opcap[OP_VALIDATE]) == 0) h.validate = nullptr;
  for (int op = OP_LIST; op < k_op_count; ++op)
    if ((h.caps & k_opcap[op]) == 0) h.*k_op_member[op] = nullptr;
  return &h;
}

}  // namespace kelvor
