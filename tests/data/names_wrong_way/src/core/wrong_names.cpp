// Names against the naming scheme, for the check that must refuse them: an
// internal function with the export prefix, a C function without a prefix,
// a C++ function outside the namespace kelvor, and a kCamel constant. The
// names that follow the scheme beside them must pass.
namespace {
constexpr int kWrongStyle = 1;
constexpr int k_right_style = 2;
}  // namespace

extern "C" int kelvor_internal_helper(void) { return kWrongStyle; }
extern "C" int kelvor__shared_helper(void) { return k_right_style; }
extern "C" int plain_helper(void) { return 3; }

namespace kelvor {
int shared_in_namespace() { return 4; }
}  // namespace kelvor

int outside_namespace() { return 5; }
