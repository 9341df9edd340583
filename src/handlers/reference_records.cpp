// The ready-made handler records of the built-in clients, which a host
// obtains with kelvor_fake_handler and registers itself: one record per row
// of the built-in client table, in its order.
#include "handlers/alldebrid.h"
#include "handlers/jellyfin.h"
#include "shared/builtin_clients.h"

namespace {

using kelvor::k_builtin_clients;

constexpr kelvor_handler k_reference_records[] = {
    {
        kelvor::k_jellyfin_type,
        KELVOR_CAP_LIST | KELVOR_CAP_STREAM_URL | KELVOR_CAP_RESERVED_10 | KELVOR_CAP_VALIDATE,
        kelvor::jellyfin_validate,
        kelvor::jellyfin_list,
        kelvor::jellyfin_stream,
        nullptr,
    },
    {
        kelvor::k_alldebrid_type,
        KELVOR_CAP_LIST | KELVOR_CAP_STREAM_URL | KELVOR_CAP_DOWNLOAD | KELVOR_CAP_VALIDATE,
        kelvor::ad_validate,
        kelvor::ad_list,
        kelvor::ad_stream,
        kelvor::ad_download,
    },
};

constexpr bool records_follow_the_table() {
  if (sizeof k_reference_records / sizeof k_reference_records[0] != kelvor::k_builtin_client_count)
    return false;
  for (size_t i = 0; i < kelvor::k_builtin_client_count; ++i)
    if (k_reference_records[i].runtime_type != k_builtin_clients[i].runtime_type) return false;
  return true;
}
static_assert(records_follow_the_table(), "one record per built-in client, in table order");

}  // namespace

extern "C" {

KELVOR_API const kelvor_handler *kelvor_fake_handler(int32_t which) {
  if (which < 0 || static_cast<size_t>(which) >= kelvor::k_builtin_client_count) return nullptr;
  return &k_reference_records[which];
}

}  // extern "C"
