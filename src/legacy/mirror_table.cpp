// The mirror table: the legacy handler classes of the iOS build in row order,
// and the subset and order of the UWP build.
#include <cstring>

#include "core/operations.h"
#include "legacy/mirror.h"

namespace kelvor {

const mirror_row k_mirror[k_mirror_rows] = {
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

// Every row except EMBY (6), EXTDOC (7), JELLYFIN (11) and
// MEDIASERVERSETTINGS (13).
const uint8_t k_uwp[k_uwp_rows] = {0,  1,  2,  3,  4,  5,  8,  9,  10, 12, 14, 15, 16,
                                 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28};

// The letter that stands for each operation in a row's letters (validate has
// a flag of its own).
constexpr char k_op_letter[k_op_count] = {'\0', 'L', 'S', 'D'};

uint32_t mirror_caps(const mirror_row &row) {
  uint32_t caps = row.validate == 1 ? k_opcap[OP_VALIDATE] : 0;
  for (int op = OP_LIST; op < k_op_count; ++op)
    if (std::strchr(row.letters, k_op_letter[op]) != nullptr) caps |= k_opcap[op];
  return caps;
}

// Each operation is set only when its bit is present.
const kelvor_handler *mirror_fill(kelvor_handler &h, int32_t row) {
  h = k_mf[row];
  h.runtime_type = k_mirror[row].runtime_type;
  h.caps = mirror_caps(k_mirror[row]);
  if ((h.caps & k_opcap[OP_VALIDATE]) == 0) h.validate = nullptr;
  for (int op = OP_LIST; op < k_op_count; ++op)
    if ((h.caps & k_opcap[op]) == 0) h.*k_op_member[op] = nullptr;
  return &h;
}

}  // namespace kelvor
