// AllDebrid validate: the API key must be accepted by the user endpoint.
// Nothing is added to the settings.
#include <cstring>

#include "base/json_read.h"
#include "handlers/alldebrid.h"
#include "handlers/alldebrid_api.h"

namespace kelvor {

int32_t ad_validate(const kelvor_io *io, const char *settings, char *out, int32_t cap) {
  ad_client client;
  const char *why = nullptr;
  int32_t rc = ad_open(io, settings, &client, &why);
  if (rc != KELVOR_OK) return fail_with(out, cap, why, rc);
  ad_url_text url;
  ad_url(url, ad_request::user, client, nullptr, 0);

  json_doc doc;
  yyjson_val *payload = nullptr;
  rc = ad_call(client, url.get(), &doc, &payload);
  doc.reset();
  if (rc != KELVOR_OK) return ad_failed(out, cap, ad_request::user, rc, client);

  // The answer "{}" is written only when it fits whole; a smaller buffer is
  // left as it was.
  if (cap < 3) return KELVOR_E_BUFFER;
  std::memcpy(out, "{}", 3);
  return KELVOR_OK;
}

}  // namespace kelvor
