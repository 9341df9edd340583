// The runtime-type inventory: every runtime type the legacy handler layer
// knew, with its porting status, handler library, legacy class and flags,
// exposed read-only as a count, a lookup, a cell accessor and a JSON dump.
#include <cstring>

#include "base/status.h"
#include "base/text_builder.h"
#include "kelvor.h"
#include "legacy/inventory.h"

namespace {

// Answers questions about one constant table of text cells, compiled in, so no call changes it and
// none needs another call first. A row's position ties the functions together:
// kelvor_inventory_find turns a runtime type into an index, and the accessors turn an index back
// into cell text. The text they return is a string literal, which callers must not free and may
// keep for as long as the library is loaded. The JSON dump walks the same rows through put_row,
// but builds its text on each call and hands it on through kelvor__set_result.
constexpr int32_t k_rows = 33;
// A field's number is its position both in k_field and in inv_row::cell, so a new field needs its
// name and the cell of each row added at the same place.
constexpr int k_field_count = 9;

// Field names in cell order; the dump writes them in this order too.
constexpr const char *k_field[k_field_count] = {
    "runtime_type", "status", "repo", "row", "legacy_class", "legacy_caps", "ios", "uwp", "note"};
// These two positions must follow k_field, where 6 is "ios" and 7 is "uwp". If a field were
// inserted before them and they stayed as they are, put_row would write the wrong cells as
// booleans.
constexpr int k_ios_field = 6;
constexpr int k_uwp_field = 7;

// Each cell is text, numbers included, which lets a row cell hold "45+47". A row with too few
// initializers, or a k_rows above the number of rows listed, would still compile but leave null
// cells, which the strcmp and strlen calls below cannot take.
struct inv_row {
  const char *cell[k_field_count];
};

// Cells: runtime_type, status, repo, row, legacy_class, legacy_caps, ios,
// uwp, note. Empty cells are "", never NULL.
constexpr inv_row k_inv[k_rows] = {
    {"ALLDEBRID", "ported", "brennal-tundralux-alldebrid-client", "50",
     "ALLDEBRIDRuntimeConfigHandler", "LSD", "1", "1",
     "debrid; boundary zadebrid_handler == kelvor_handler shape"},
    {"REALDEBRID", "ported", "brennal-tundralux-real-debrid-client", "51",
     "AppREALDEBRIDRuntimeConfigHandler+REALDEBRIDRuntimeConfigHandler", "LSD", "1", "1",
     "two classes share the type: App* (OAuth device flow, validate only) then Std* "
     "(list/stream/download)"},
    {"Premiumize", "ported", "brennal-tundralux-premiumize-client", "52",
     "PremiumizeRuntimeConfigHandler", "LSD", "1", "1", "mixed case is the legacy string"},
    {"DEBRIDLINK", "ported", "brennal-tundralux-debrid-link-client", "53", "", "", "0", "0",
     "new in 2027: DebridLinkFolderFileAccesssor existed but was never registered"},
    {"JELLYFIN", "ported", "brennal-tundralux-jellyfin-client", "55",
     "JELLYFINRuntimeConfigHandler", "LS", "1", "0", "not registered on UWP"},
    {"EMBY", "ported", "brennal-tundralux-emby-client", "56", "EMBYRuntimeConfigHandler", "LS", "1",
     "0", "not registered on UWP"},
    {"ONEDRIVE", "ported", "brennal-tundralux-onedrive-graph-client", "57",
     "ONEDRIVERuntimeConfigHandler", "LS", "1", "1", ""},
    {"ONEDRIVEB", "alias", "brennal-tundralux-onedrive-graph-client", "57",
     "ONEDRIVEBRuntimeConfigHandler", "LS", "1", "1",
     "alias -> ONEDRIVE; read-only compat, deprecated 2026-07-21; key RefreshToken (not "
     "refresh_token)"},
    {"SYNOLOGY", "ported", "brennal-tundralux-synology-dsm-client", "58",
     "SynologyRuntimeConfigHandler", "D", "1", "1",
     "legacy only downloads (DownloadStation); 2027 adds list"},
    {"IPTV", "ported", "brennal-tundralux-iptv-m3u-source-client", "59", "IPTVRuntimeConfigHandler",
     "L", "1", "1", ""},
    {"PODCASTS", "ported", "brennal-tundralux-podcast-rss-source-client", "60",
     "PODCASTSRuntimeConfigHandler", "L", "1", "1", ""},
    {"DynamicAccesssor", "ported", "brennal-tundralux-dynamic-accessor-client", "61",
     "DynamicRuntimeConfigHandler", "L", "1", "1",
     "triple-s is load-bearing; zaimdb /api/DynamicAccesssor/* 404s (AAAController:1198)"},
    {"ASPNET", "ported", "brennal-tundralux-aspnet-directory-listing-client", "62",
     "ASPNETRuntimeConfigHandler", "L", "1", "1", ""},
    {"WebDAV", "ported", "brennal-tundralux-webdav-client", "14", "WebDAVRuntimeConfigHandler",
     "LS", "1", "1", "mixed case is the legacy string"},
    {"ZAFS", "ported", "brennal-tundralux-zafs-http-file-client", "33", "ZAFSRuntimeConfigHandler",
     "L", "1", "1", ""},
    {"ZAMS", "ported", "brennal-tundralux-zams-v3-tcp-media-client", "35",
     "ZAMSRuntimeConfigHandler", "LS", "1", "1", ""},
    {"NFS", "ported", "brennal-tundralux-nfs-v3-file-client", "37", "NFSRuntimeConfigHandler", "L",
     "1", "1", ""},
    {"FTP", "ported", "brennal-tundralux-ftp-file-client", "39", "FTPRuntimeConfigHandler", "L",
     "1", "1", ""},
    {"SFTP", "ported", "brennal-tundralux-sftp-file-client", "41", "SFTPRuntimeConfigHandler", "L",
     "1", "1", ""},
    {"SMB2", "ported", "brennal-tundralux-smb-v2-file-client+smb-v3-file-client", "45+47",
     "SMB2RuntimeConfigHandler", "L", "1", "1",
     "one legacy type, two C repos: dialect negotiated (2.x -> row 45, 3.x -> row 47)"},
    {"SMBCIFS", "ported", "brennal-tundralux-smb-v1-cifs-file-client", "43",
     "SMBCIFSRuntimeConfigHandler", "LS", "1", "1", "SMB1; only with user consent"},
    {"JACKETT", "ported", "brennal-tundralux-indexer-client", "16", "JackettRuntimeConfigHandler",
     "", "1", "1", "indexer, not a source: validate only"},
    {"SONARR", "ported", "brennal-tundralux-indexer-client", "16", "SONARRRuntimeConfigHandler", "",
     "1", "1", "indexer, not a source: validate only"},
    {"RADARR", "ported", "brennal-tundralux-indexer-client", "16", "RADARRRuntimeConfigHandler", "",
     "1", "1", "indexer, not a source: validate only"},
    {"ARIA2", "ported", "brennal-tundralux-aria2-rpc", "15", "ARIA2RuntimeConfigHandler", "D", "1",
     "1", "download target; Config value is a JSON string holding the secret"},
    {"DEBRIDSETTINGS", "settings-only", "brennal-tundralux-runtime-config-handler-registry", "54",
     "DebridServiceSettingsRuntimeConfigHandler", "", "1", "1",
     "builtin: validate round-trips; list -> E_NOTSUPPORTED"},
    {"MEDIASERVERSETTINGS", "settings-only", "brennal-tundralux-runtime-config-handler-registry",
     "54", "MediaServerSettingsRuntimeConfigHandler", "", "1", "0",
     "builtin: validate round-trips; list -> E_NOTSUPPORTED"},
    {"EXTDOC", "not-ported", "", "", "EXTDOCRuntimeConfigHandler", "D", "1", "0",
     "local file download to a folder: platform file API, app-side"},
    {"KEYVAULT", "not-ported", "", "", "KeyVaultRuntimeConfigHandler", "", "1", "1",
     "a credential vault UI record, not a source"},
    {"ZARC", "app-side", "brennal-tundralux-remote-control-protocol", "21", "", "L", "0", "0",
     "no IRuntimeConfigHandler: inline in Class1:1479 / AI:2012 (ZARCPlaylistFolder)"},
    {"DROPBOX", "app-side", "brennal-tundralux-dropbox-client", "29", "", "L", "0", "0",
     "no IRuntimeConfigHandler: inline in Class1:1487; should become a kelvor handler"},
    {"DLNA", "app-side", "brennal-tundralux-dlna-upnp-media-client", "31", "", "L", "0", "0",
     "no IRuntimeConfigHandler: inline in Class1:1525; should become a kelvor handler"},
    {"AITRANSCRIBE", "not-ported", "", "", "", "", "0", "0",
     "Morvatel AI:1550 whisper-server record (ServerAccessURL), not a source"},
};

bool in_range(int32_t index) {
  return static_cast<uint32_t>(index) < static_cast<uint32_t>(k_rows);
}

// Appends one row as a JSON object; ios and uwp become booleans.
void put_row(kelvor__sb *sb, const inv_row &r) {
  // No append is checked here; kelvor_inventory_json tests sb->oom once, after the last one.
  kelvor__sb_puts(sb, "{");
  for (int f = 0; f < k_field_count; ++f) {
    // The comma goes before each member except the first, so none trails before the closing brace.
    if (f != 0) kelvor__sb_puts(sb, ",");
    kelvor__sb_json_str(sb, k_field[f], std::strlen(k_field[f]));
    kelvor__sb_puts(sb, ":");
    const char *v = r.cell[f];
    // Only the first character counts: "1" gives true, anything else false. The words go in
    // through kelvor__sb_puts because JSON booleans carry no quotes; the JELLYFIN row yields
    // "ios":true,"uwp":false.
    if (f == k_ios_field || f == k_uwp_field)
      kelvor__sb_puts(sb, v[0] == '1' ? "true" : "false");
    else
      kelvor__sb_json_str(sb, v, std::strlen(v));
  }
  kelvor__sb_puts(sb, "}");
}

}  // namespace

extern "C" {

// The test is >= 0 because 0 is a valid index, that of ALLDEBRID. NULL comes back from the find as
// -1 and so gives 0.
int kelvor__inventory_has(const char *text) { return kelvor_inventory_find(text) >= 0 ? 1 : 0; }

// Cell 0 is the runtime type, so index 4 gives "JELLYFIN".
const char *kelvor__inventory_runtime_type(int32_t index) {
  return in_range(index) ? k_inv[index].cell[0] : "";
}

KELVOR_API int32_t kelvor_inventory_count(void) { return k_rows; }

// Scans the rows in order and compares exactly, case included: "Premiumize" gives 2, "PREMIUMIZE"
// gives -1.
KELVOR_API int32_t kelvor_inventory_find(const char *runtime_type) {
  // This must precede the loop, since strcmp may not be given a null pointer.
  if (runtime_type == nullptr) return -1;
  for (int32_t i = 0; i < k_rows; ++i)
    if (std::strcmp(k_inv[i].cell[0], runtime_type) == 0) return i;
  return -1;
}

// An empty answer can mean a bad index, a NULL or unknown field name, or a cell that is itself
// empty, such as the note of ONEDRIVE. Flags come back as stored, unlike in the dump: index 4 with
// "uwp" gives the text "0", not false.
KELVOR_API const char *kelvor_inventory_field(int32_t index, const char *field) {
  if (!in_range(index) || field == nullptr) return "";
  for (int f = 0; f < k_field_count; ++f)
    if (std::strcmp(k_field[f], field) == 0) return k_inv[index].cell[f];
  return "";
}

KELVOR_API int32_t kelvor_inventory_json(void) {
  // Comes before the work, so that it cannot undo what kelvor__fail_oom reports further down.
  kelvor__clear_error();
  kelvor::sb_guard sb;
  kelvor__sb_puts(sb.get(), "[");
  for (int32_t i = 0; i < k_rows; ++i) {
    if (i != 0) kelvor__sb_puts(sb.get(), ",");
    put_row(sb.get(), k_inv[i]);
  }
  kelvor__sb_puts(sb.get(), "]");
  // One test covers all the appends above. It has to stand before kelvor__set_result, or a text
  // cut short by a failed append would be handed on as the result.
  if (sb->oom != 0) return kelvor__fail_oom();
  return kelvor__set_result(sb->buf, sb->len);
}

}  // extern "C"
