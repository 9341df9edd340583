// AllDebrid stream_url: the entry's locator (a hoster link from the list) is
// unlocked into a direct URL.
#include "base/json_read.h"
#include "handlers/alldebrid.h"
#include "handlers/alldebrid_api.h"
#include "handlers/items.h"

namespace kelvor {

// Opens the client from the settings, reads the locator from the entry, has it unlocked and writes
// the resulting link as the answer's one member. A failing step returns at once with its own
// message, so later steps can rely on the earlier ones.
int32_t ad_stream(const kelvor_io *io, const char *settings, const char *entry, char *out,
                  int32_t cap) {
  ad_client client;
  const char *why = nullptr;
  int32_t rc = ad_open(io, settings, &client, &why);
  if (rc != KELVOR_OK) return fail_with(out, cap, why, rc);

  // Outlives the block below because payload and link point into it.
  json_doc unlocked;
  yyjson_val *payload = nullptr;
  {
    bool no_memory = false;
    json_doc entry_doc;
    yyjson_val *locator = entry_member(entry, "locator", &entry_doc, &no_memory);
    // Comes before the null test, since a failed read also yields a null locator.
    if (no_memory) return fail_out_of_memory(out, cap);
    // Listed magnet folders carry no locator, so testing that first would hide this message.
    if (entry_is_folder(entry_doc)) return fail_with(out, cap, k_entry_is_folder, KELVOR_E_CONFIG);
    if (locator == nullptr) return fail_with(out, cap, "entry has no locator", KELVOR_E_NOTFOUND);
    rc = ad_unlock(client, yyjson_get_str(locator), &unlocked, &payload);
  }
  if (rc != KELVOR_OK) return ad_failed(out, cap, ad_request::unlock, rc, client);

  yyjson_val *link = nullptr;
  rc = ad_unlocked_link(payload, false, &link, &why);
  if (rc != KELVOR_OK) return fail_with(out, cap, why, rc);

  sb_guard sb;
  kelvor__sb_puts(sb.get(), "{\"url\":");
  put_str(sb.get(), str_of(link));
  kelvor__sb_puts(sb.get(), "}");
  unlocked.reset();
  return handover(sb.get(), out, cap);
}

}  // namespace kelvor
