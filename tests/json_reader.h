// A strict JSON reader (RFC 8259) for the tests and fuzz targets, so that
// they check what a reader of the JSON documents really gets.
#ifndef ORDIL_TESTS_JSON_READER_H_
#define ORDIL_TESTS_JSON_READER_H_

#include <string>
#include <string_view>
#include <vector>

namespace ordil::testing {

struct JsonValue {
  enum class Kind { kNull, kFalse, kTrue, kNumber, kString, kArray, kObject };
  Kind kind = Kind::kNull;
  std::string text;  // a number's digits as written, or a string's UTF-8
  std::vector<JsonValue> items;  // kArray's items, or kObject's values
  std::vector<std::string> keys; // kObject's keys, in order, one for each value

  // The member of that key, or nullptr.
  const JsonValue* member(std::string_view key) const;
};

// Reads exactly one JSON text, strictly: white space only of space, tab,
// LF and CR; no trailing comma, comment or leading zero; strings of
// well-formed UTF-8 with no raw character below U+0020 and only the
// escapes RFC 8259 names, surrogates in pairs; no key twice in an object.
// Returns false with why and where.
bool parseJson(std::string_view text, JsonValue* value, std::string* error);

}  // namespace ordil::testing

#endif  // ORDIL_TESTS_JSON_READER_H_
