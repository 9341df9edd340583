// Handler calls with escaping exceptions caught and described (see
// handler_call.h).
#include "core/handler_call.h"

#include <cxxabi.h>
#include <unwind.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <string_view>
#include <typeinfo>

#include "base/alloc.h"
#include "base/text_escape.h"
#include "base/threads.h"
#include "core/operations.h"

namespace kelvor {
namespace {

// Type description kinds of this runtime; a thrown type whose type_info is
// of none of them was made by another C++ runtime.
struct plain {};
struct derived : plain {};
struct virtual_base : virtual plain {};
enum class kind { one };

const void *vtable_of(const std::type_info &t) {
  return *reinterpret_cast<const void *const *>(&t);
}

bool own_runtime(const std::type_info &t) {
  const std::type_info *const mine[] = {
      &typeid(plain),        &typeid(derived), &typeid(virtual_base), &typeid(int),
      &typeid(const char *), &typeid(kind),    &typeid(void (*)()),   &typeid(int plain::*)};
  for (const std::type_info *m : mine)
    if (vtable_of(*m) == vtable_of(t)) return true;
  return false;
}

// The readable name of a type, in out.
void type_name(const std::type_info &t, char *out, size_t n) {
  const char *mangled = t.name();
  if (*mangled == '*') ++mangled;  // a local type's mark
  size_t len = 256;
  char *buf = static_cast<char *>(kelvor__malloc(len));
  int status = -1;
  char *name = buf != nullptr ? abi::__cxa_demangle(mangled, buf, &len, &status) : nullptr;
  std::snprintf(out, n, "%s", status == 0 && name != nullptr ? name : mangled);
  // __cxa_demangle grows the block it is given with realloc: still one block.
  kelvor__free(name != nullptr ? name : buf);
}

// An exception a handler throws is unwound through the library's frames by
// the handler's own unwinder, which calls the library's personality routine
// and, from it, the register functions of the library's unwinder. A library
// with its C++ runtime linked in (the self-contained build) carries a copy of
// GCC's unwinder, whose table of register sizes is filled only when that
// copy starts an unwind itself: an unwind of one frame, once, fills it
// before any handler runs.
_Unwind_Reason_Code stop_at_first_frame(_Unwind_Context *, void *) { return _URC_END_OF_STACK; }

void ready_own_unwinder() {
  static const bool ready = (_Unwind_Backtrace(stop_at_first_frame, nullptr), true);
  (void)ready;
}

}  // namespace

void describe_current_exception(thrown_text *thrown) {
  const std::type_info *t = abi::__cxa_current_exception_type();
  if (t == nullptr || !own_runtime(*t)) {
    std::snprintf(thrown->text, sizeof thrown->text, "an exception of another C++ runtime");
    return;
  }
  char name[88];
  type_name(*t, name, sizeof name);
  const char *what = nullptr;
  try {
    throw;
  } catch (const std::exception &e) {
    what = e.what();
  } catch (...) {}
  if (what == nullptr) {
    std::snprintf(thrown->text, sizeof thrown->text, "%s", name);
    return;
  }
  char shown[96];
  escape_controls(shown, sizeof shown, what, std::strlen(what), 80);
  std::snprintf(thrown->text, sizeof thrown->text, "%s (\"%s\")", name, shown);
}

int32_t call_catching(const kelvor_handler *h, int op, const kelvor_io *io, const char *settings,
                      const char *arg, char *out, int32_t cap, thrown_text *thrown) {
  thrown->text[0] = '\0';
  ready_own_unwinder();
  // The operation runs on this thread: its calls back into the library
  // report to a status of their own, and dispatch and changes are refused.
  op_scope running(this_thread());
  try {
    return call_function(h, op, io, settings, arg, out, cap);
  } catch (...) {
    describe_current_exception(thrown);
    return KELVOR_E_PROTOCOL;
  }
}

}  // namespace kelvor
