// The four operations in one table: their numbers, the names messages and
// reports show, the names of their arguments, their capability bits, and
// which function of a handler record serves each. Dispatch, registration,
// the conformance runner, the legacy mirrors and the tool all read it.
#pragma once

#include <cstdint>

#include "kelvor.h"

namespace kelvor {

enum op : int { OP_VALIDATE = 0, OP_LIST = 1, OP_STREAM_URL = 2, OP_DOWNLOAD = 3 };
inline constexpr int k_op_count = 4;

// Operation names as messages show them, indexed by op.
inline constexpr const char *k_opname[k_op_count] = {"validate", "list", "stream_url", "download"};
// The argument each operation takes after the settings, as messages name it
// (validate takes none).
inline constexpr const char *k_op_argname[k_op_count] = {nullptr, "folder", "entry", "config"};
// The capability bit that declares each operation.
inline constexpr uint32_t k_opcap[k_op_count] = {KELVOR_CAP_VALIDATE, KELVOR_CAP_LIST,
                                                 KELVOR_CAP_STREAM_URL, KELVOR_CAP_DOWNLOAD};

// The member of a record that serves list, stream_url and download (validate
// has a function type of its own, without an argument).
inline constexpr kelvor_op_fn kelvor_handler::*k_op_member[k_op_count] = {
    nullptr, &kelvor_handler::list, &kelvor_handler::stream_url, &kelvor_handler::download};

// Whether the record has a function for the operation.
inline bool has_function(const kelvor_handler *h, int op) {
  return op == OP_VALIDATE ? h->validate != nullptr : h->*k_op_member[op] != nullptr;
}

// Whether the record declares the operation and has a function for it.
inline bool serves(const kelvor_handler *h, int op) {
  return (h->caps & k_opcap[op]) != 0 && has_function(h, op);
}

// Calls the record's function for the operation, which must exist; arg (the
// folder, entry or config) is not passed to validate.
inline int32_t call_function(const kelvor_handler *h, int op, const kelvor_io *io,
                             const char *settings, const char *arg, char *out, int32_t cap) {
  return op == OP_VALIDATE ? h->validate(io, settings, out, cap)
                           : (h->*k_op_member[op])(io, settings, arg, out, cap);
}

}  // namespace kelvor
