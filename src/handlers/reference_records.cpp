// The ready-made handler records of the built-in clients, which a host
// obtains with kelvor_fake_handler and registers itself.
#include "base/client_types.h"
#include "handlers/alldebrid.h"
#include "handlers/jellyfin.h"

namespace {

constexpr kelvor_handler k_fake_media = {
    kelvor::k_media_server_type,
    KELVOR_CAP_LIST | KELVOR_CAP_STREAM_URL | KELVOR_CAP_RESERVED_10 | KELVOR_CAP_VALIDATE,
    kelvor::media_validate,
    kelvor::media_list,
    kelvor::media_stream,
    nullptr,
};

constexpr kelvor_handler k_fake_debrid = {
    kelvor::k_alldebrid_type,
    KELVOR_CAP_LIST | KELVOR_CAP_STREAM_URL | KELVOR_CAP_DOWNLOAD | KELVOR_CAP_VALIDATE,
    kelvor::ad_validate,
    kelvor::ad_list,
    kelvor::ad_stream,
    kelvor::ad_download,
};

}  // namespace

extern "C" {

KELVOR_API const kelvor_handler *kelvor_fake_handler(int32_t which) {
  switch (which) {
    case 0:
      return &k_fake_media;
    case 1:
      return &k_fake_debrid;
    default:
      return nullptr;
  }
}

}  // extern "C"
