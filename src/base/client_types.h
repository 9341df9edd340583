// The runtime types of the library's two built-in clients, named once for
// their records and for the registry's list of built-in types.
#pragma once

namespace kelvor {

inline constexpr char k_media_server_type[] = "JELLYFIN";
inline constexpr char k_alldebrid_type[] = "ALLDEBRID";

}  // namespace kelvor
