// The conformance checks as data: every kind of check line the runner writes,
// in run order, with its id, its title, what it means and the usual fix. The
// runner's verdicts take their titles from here, and kelvor_conformance_checks
// writes the catalogue from it as JSON.
//
// A title's words in angle brackets (<op>, <mode>, <expectation>, <key>)
// stand for what the line names: a verdict fills them, in order, with the
// words it is given. "{built-in types}" in a meaning is written as the
// library's own runtime types.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvor::conf {

// One row per kind of check line, in the catalogue's order.
enum class check : uint8_t {
  // The values count up from 0 and serve as indexes into k_checks, so a new check goes into both
  // lists at the same position.
  handler_not_null,
  // Shares the id C0 with the row before it. An id names a group of rows, and only the enumerator
  // tells one row from another.
  none_selected,
  type_named,
  // Applies without --new-type, while type_new is the row for runs with it. Both carry the id C1.
  type_in_inventory,
  type_registers,
  type_new,
  // The six bits from 0x01 to 0x20 add up to 0x3F, so caps of 0x41 breaks the rule through its
  // 0x40 bit.
  known_caps,
  // This row and the next cover the two sides of a capability bit: a set bit needs a function, and
  // a function without its bit must decline.
  op_declared,
  op_undeclared_declines,
  // The title states the fault itself, not the wanted behaviour. after_nul, released_twice and
  // released_foreign are worded the same way.
  settings_written,
  // The validate rows run from here to validate_garbage_fails. Their ids go C3, C9, C4, C11, C4,
  // because rows follow run order and not id order.
  validate_ok,
  validate_flat,
  validate_keeps_unknown,
  // C9 is spread over six rows: this one, list_within_cap, the two small_cap rows, after_nul and
  // op_within_cap. A change to what C9 means touches them all.
  validate_within_cap,
  // "{}" is valid JSON, so this row is about missing keys, while validate_garbage_fails is about
  // text that does not parse.
  validate_empty_fails,
  // C11 gathers the secret rows of validate, list, the failure modes and the refused operations.
  // The sub-folder's secret row is under C14 instead.
  validate_error_secret,
  validate_garbage_fails,
  list_ok,
  // A size of -1 is still valid and -2 is not. The name may not contain '/', but the path may.
  list_items,
  // The rule is about bytes, not meaning: the same items in another order, or the same members
  // written in another order, already break it.
  list_deterministic,
  list_secret,
  list_within_cap,
  // E_NOTFOUND is the preferred answer, but the title accepts any error. An empty list with OK
  // does not meet it.
  missing_folder,
  mode_network,
  // Takes two words, the mode first and the expectation second: A and B give "list under A => B".
  // Swapping the placeholders in the title would swap the words in the line.
  mode_error,
  mode_error_secret,
  // The range holds ten values, KELVOR_OK as 0 and nine negative codes. A new status code below -9
  // needs the wording of this row changed too.
  mode_code_defined,
  // Seven bytes of text and the NUL still fit in 8, so a short answer with OK is accepted. An
  // eight-byte text needs 9 and must give E_BUFFER.
  small_cap_buffer,
  // Kept apart from the row above because the return code and the bytes written can go wrong
  // separately: E_BUFFER may be returned after the buffer was already overrun.
  small_cap_within,
  // This concerns bytes inside the buffer but behind the first NUL, where the within-cap rows
  // concern bytes beyond cap.
  after_nul,
  op_ok,
  // Takes the operation and then the member name, which differs by operation: "url" for
  // stream_url, "InstantURL" for download.
  op_member,
  op_within_cap,
  // The counterpart of mode_network for stream_url and download, under the same id C7.
  op_refused_network,
  op_refused_secret,
  // For a 20-byte answer cap is 20: 20 + 1 > 20, so E_BUFFER is due. With cap 21 the same answer
  // would fit.
  exact_cap_fits,
  // In the 20-byte example the last usable index is 19, and a NUL written at out[20] breaks this
  // rule.
  exact_cap_within,
  // The folder comes from the top-level list answer: an item path "/Music" is passed on as
  // "Music". All four sub-folder rows use C14, where the top-level list rows use C5, C11 and C9.
  sub_folder_ok,
  sub_folder_items,
  sub_folder_secret,
  sub_folder_within_cap,
  // Covers texts that were never given back. The two rows after it cover the opposite mistakes,
  // giving one back twice and giving back a pointer that was never handed out.
  texts_released,
  released_twice,
  released_foreign,
};

// The texts are string literals, so a row owns nothing and its pointers stay valid for the whole
// run.
struct check_info {
  check row;          // its own position, so that the order is checked
  const char *id;     // "C0" ... "C15"
  // Holds the raw pattern with its angle brackets, so a title such as "<op> declared" still needs
  // its words filled in before it is shown.
  const char *title;  // the text after the id on a PASS or FAIL line
  const char *means;
  const char *fix;
};

// Neighbouring literals join into one text, so a comma lost between two fields merges them and
// leaves fix NULL, which the order check does not notice. Numbers in the texts, such as the 33
// types or the range -9 to 0, are plain words and must be kept in step by hand.
inline constexpr check_info k_checks[] = {
    {check::handler_not_null, "C0", "handler is not NULL", "a handler record was given",
     "pass the address of your kelvor_handler record (the entry function returned NULL)"},
    {check::none_selected, "C0",
     "at least one check ran: the ids and the block asked for select none",
     "the run wrote no check line: the --only ids and the --op block chose no check",
     "ask for ids that the chosen block writes (--list-checks names them), or drop --only or --op"},
    {check::type_named, "C1", "runtime_type non-empty",
     "the record names the runtime type it serves",
     "set runtime_type to the RuntimeType your settings documents carry"},
    {check::type_in_inventory, "C1", "runtime_type is an exact inventory string",
     "the runtime type is one of the 33 legacy runtime types, byte for byte (without --new-type)",
     "use the inventory's exact spelling and case (kelvor inventory), or run with --new-type for "
     "a service that is not in it"},
    {check::type_registers, "C1", "runtime_type can be registered",
     "kelvor_register accepts the runtime type (1-64 printable bytes, no space, quotation mark or "
     "backslash, well-formed UTF-8)",
     "remove spaces, control bytes, quotation marks and backslashes; keep it at most 64 bytes"},
    {check::type_new, "C1", "runtime_type can be registered and is not a built-in type",
     "with --new-type: the runtime type can be registered; a built-in type ({built-in types}) "
     "gets a WARN line, since dispatch reaches only the first record of a type",
     "choose a runtime type of your own for a new service"},
    {check::known_caps, "C2", "no unknown capability bits", "caps holds only bits 0x01 to 0x20",
     "clear bits from 0x40 upwards; use the KELVOR_CAP_* constants"},
    {check::op_declared, "C2", "<op> declared", "a declared operation has a function",
     "set the record's member for the operation, or drop its capability bit"},
    {check::op_undeclared_declines, "C2", "<op> not declared => E_NOTSUPPORTED",
     "a function whose capability bit is not declared answers E_NOTSUPPORTED",
     "declare the bit, or return KELVOR_E_NOTSUPPORTED from the function, or set the member to "
     "NULL"},
    {check::settings_written, "C2", "the handler wrote into its settings argument",
     "an operation changed the settings text it was given, which belongs to the caller and is "
     "only read",
     "copy the settings before changing them; never cast away const"},
    {check::validate_ok, "C3", "validate OK with the fixture transport",
     "validate answers OK for the given settings and routes",
     "check the routes cover every URL validate requests (-v shows them) and that the settings "
     "are complete"},
    {check::validate_flat, "C3", "validate output is a flat string/null settings object",
     "validate answers a JSON object whose values are strings or null",
     "write every value as a JSON string (numbers and booleans quoted); no nested objects or "
     "arrays"},
    {check::validate_keeps_unknown, "C3",
     "validate preserves an unknown key (absent from the delta, or unchanged)",
     "validate leaves a key it does not know alone",
     "answer only the keys you add or change; never rewrite or drop keys you do not own"},
    {check::validate_within_cap, "C9", "validate never writes past cap",
     "validate writes at most cap bytes, its NUL included",
     "check the length against cap before writing; answer E_BUFFER when the answer does not fit"},
    {check::validate_empty_fails, "C4", "validate(\"{}\") => an error, never OK",
     "validate refuses settings without the keys it needs",
     "check the required keys and return an error code (usually E_CONFIG) with {\"error\":...}"},
    {check::validate_error_secret, "C11", "validate error carries no secret",
     "the error answer of validate holds no secret of the settings, plain or encoded",
     "never quote API keys, tokens or passwords in error texts, in any encoding"},
    {check::validate_garbage_fails, "C4", "validate(non-JSON) => an error, never OK",
     "validate refuses settings that are not JSON",
     "parse the settings and return E_CONFIG when they do not parse"},
    {check::list_ok, "C5", "list(\"\") OK with the fixture transport",
     "list of the top level answers OK",
     "check the routes cover every URL list requests (-v shows them)"},
    {check::list_items, "C5", "list(\"\") returns a valid #26 items array",
     "list answers an items array: objects with a non-empty name without '/', a path string, a "
     "bool folder and an integer size >= -1",
     "fix the item named in the detail"},
    {check::list_deterministic, "C5", "list(\"\") is deterministic",
     "two lists of the same folder give the same bytes",
     "do not put times, random values or unordered containers into the answer"},
    {check::list_secret, "C11", "list output carries no secret",
     "the list answer holds no secret of the settings, plain or encoded",
     "never put keys or tokens into item paths or names; keep them in the settings"},
    {check::list_within_cap, "C9", "list never writes past cap",
     "list writes at most cap bytes, its NUL included",
     "check the length against cap before writing; answer E_BUFFER when the answer does not fit"},
    {check::missing_folder, "C6", "list(missing folder) => an error, never OK",
     "list of a folder that does not exist fails (E_NOTFOUND is best)",
     "return E_NOTFOUND when the service says the folder does not exist; never an empty list"},
    {check::mode_network, "C7", "list under <mode> => E_NETWORK",
     "a refused connection or an HTTP 503 becomes E_NETWORK",
     "map a transport failure and any 5xx status to KELVOR_E_NETWORK"},
    {check::mode_error, "C8", "list under <mode> => <expectation>",
     "HTTP 401 becomes E_AUTH; a 200 answer whose body is no JSON becomes an error",
     "map 401 and 403 to KELVOR_E_AUTH; check that the body parses and return E_PROTOCOL when it "
     "does not"},
    {check::mode_error_secret, "C11", "error output under <mode> carries no secret",
     "the error answer under a network failure holds no secret of the settings, plain or encoded",
     "never quote the request URL with its key in error texts"},
    {check::mode_code_defined, "C12", "list return code under <mode> is defined",
     "every answer is a status code from -9 to 0",
     "return only the KELVOR_OK and KELVOR_E_* codes"},
    {check::small_cap_buffer, "C9", "list with cap=8 => E_BUFFER",
     "list with an 8-byte buffer answers E_BUFFER (or an answer that fits)",
     "return KELVOR_E_BUFFER when the answer and its NUL exceed cap; the caller retries with more "
     "room"},
    {check::small_cap_within, "C9", "list with cap=8 does not write past cap",
     "list with an 8-byte buffer writes nothing past it",
     "check the length against cap before writing anything"},
    {check::after_nul, "C9",
     "<op> wrote bytes after the answer's end (the host keeps only the text before the NUL)",
     "after the NUL that ends its answer the operation wrote more bytes into the buffer; the host "
     "keeps only the text before the NUL, so the rest is lost",
     "write the whole answer, then one NUL; never build the answer in pieces separated by NUL "
     "bytes"},
    {check::op_ok, "C10", "<op> OK with the fixture transport",
     "stream_url (with the entry) or download (with the config) answers OK",
     "check the routes cover every URL the operation requests and that the entry or config is one "
     "the handler accepts"},
    {check::op_member, "C10", "<op> output has a non-empty <key>",
     "the answer is an object with a non-empty \"url\" (stream_url) or \"InstantURL\" (download)",
     "answer {\"url\":...} for stream_url and {\"InstantURL\":...} for download"},
    {check::op_within_cap, "C9", "<op> never writes past cap",
     "stream_url or download writes at most cap bytes",
     "check the length against cap before writing"},
    {check::op_refused_network, "C7", "<op> under connection refused => E_NETWORK",
     "a refused connection becomes E_NETWORK",
     "map a transport result other than 0 to KELVOR_E_NETWORK"},
    {check::op_refused_secret, "C11",
     "<op> error output under connection refused carries no secret",
     "the error answer under a refused connection holds no secret of the settings, plain or "
     "encoded",
     "never quote the request URL with its key in error texts"},
    {check::exact_cap_fits, "C13", "<op> with cap=answer length => E_BUFFER or an answer that fits",
     "with cap equal to the answer's length (no room for the NUL) the operation answers E_BUFFER",
     "compare the length plus one (the NUL) with cap: len + 1 > cap means E_BUFFER"},
    {check::exact_cap_within, "C13", "<op> with cap=answer length does not write past cap",
     "with cap equal to the answer's length the operation does not write its NUL at out[cap]",
     "an off-by-one: the NUL needs a byte of its own within cap"},
    {check::sub_folder_ok, "C14", "list(first folder) OK with the fixture transport",
     "list of the first folder that list(\"\") returned (its path without the leading '/') "
     "answers OK",
     "take the folder argument as the path your list answers give, without the leading '/'; add "
     "routes for the sub-folder"},
    {check::sub_folder_items, "C14", "list(first folder) returns a valid items array",
     "the sub-folder's answer is a valid items array", "fix the item named in the detail"},
    {check::sub_folder_secret, "C14", "list(first folder) output carries no secret",
     "the sub-folder's answer holds no secret of the settings, plain or encoded",
     "never put keys or tokens into item paths or names"},
    {check::sub_folder_within_cap, "C14", "list(first folder) never writes past cap",
     "list of the sub-folder writes at most cap bytes",
     "check the length against cap before writing"},
    {check::texts_released, "C15",
     "every transport text is released through free by the end of its call",
     "every body and error text the transport handed out went back through its free before the "
     "operation returned",
     "call io->free(io->ctx, p) on every body and error text, on the error paths too (never "
     "free(): the runner's texts are no blocks of the C library, and free() of one stops the run "
     "with a CRASH line that says so)"},
    {check::released_twice, "C15", "released a transport text twice",
     "a body or error text went back through io->free a second time",
     "release each text once, and set your pointer to NULL after io->free"},
    {check::released_foreign, "C15",
     "released through io->free a pointer the transport did not hand out",
     "io->free was given a pointer that no transport call handed out (the transport leaves it "
     "alone)",
     "give io->free only the body and error texts of io->get and io->post"},
};

// Follows from the rows themselves, 44 at present, so adding a row needs no change here.
inline constexpr size_t k_check_count = sizeof k_checks / sizeof k_checks[0];

constexpr bool checks_in_order() {
  // Stops at the first row out of place: with known_caps and op_declared swapped, i = 6 meets a
  // row whose value is 7 and the result is false.
  for (size_t i = 0; i < k_check_count; ++i)
    if (static_cast<size_t>(k_checks[i].row) != i) return false;
  return true;
}
// Runs at compile time, so a misplaced row stops the build instead of giving a verdict another
// check's title.
static_assert(checks_in_order(), "row i of k_checks is check i");

// The value is used as the index without a search or a range test, so c must be an enumerator that
// has a row. For op_declared this reads k_checks[7].
constexpr const check_info &check_of(check c) { return k_checks[static_cast<size_t>(c)]; }

}  // namespace kelvor::conf
