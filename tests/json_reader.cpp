/*
 * Parses JSON text strictly into a JsonValue tree. One recursive-descent Reader moves a pointer
 * from begin to end, and each kind of value has its own method. The first failure keeps its reason
 * and byte offset, and later failures leave them as they are. Object keys and items sit in
 * parallel vectors in input order, numbers keep their source text, and strings come out as UTF-8
 * with escapes and surrogate pairs decoded. parseJson resets the output, runs the reader, and
 * writes the error text only on failure.
 */
#include "tests/json_reader.h"

#include <cstdint>

#include "text/utf8.h"

namespace ordil::testing {

// Scans the parallel keys and items vectors and returns the item at the key's index, or null when
// the key is absent.
const JsonValue* JsonValue::member(std::string_view key) const {
  for (size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == key) return &items[i];
  }
  return nullptr;
}

namespace {

class Reader {
 public:
  explicit Reader(std::string_view text) : p_(text.data()), begin_(p_), end_(p_ + text.size()) {}

  // A document is exactly one value with optional whitespace around it, so "1 2" fails with "text
  // after the value at byte 2".
  bool document(JsonValue* value) {
    skipSpace();
    if (!read(value, 0)) return false;
    skipSpace();
    return p_ == end_ || fail("text after the value");
  }

  std::string error() const { return error_ + " at byte " + std::to_string(at_); }

 private:
  // Only the first call records, so the innermost reason survives as false unwinds the recursion;
  // it always returns false so callers can write return fail(...).
  bool fail(const std::string& why) {
    if (error_.empty()) {
      error_ = why;
      at_ = static_cast<size_t>(p_ - begin_);
    }
    return false;
  }
  void skipSpace() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }
  bool take(char c) {
    if (p_ < end_ && *p_ == c) {
      ++p_;
      return true;
    }
    return false;
  }
  bool word(std::string_view w) {
    // The length check comes first so a truncated "tru" at the end fails without reading past
    // end_.
    if (static_cast<size_t>(end_ - p_) < w.size() || std::string_view(p_, w.size()) != w) {
      return fail("unknown word");
    }
    p_ += w.size();
    return true;
  }

  bool read(JsonValue* value, int depth) {
    // The top value has depth 0, so a value inside 65 enclosing containers is refused.
    if (depth > 64) return fail("nested too deeply");
    if (p_ == end_) return fail("no value");
    switch (*p_) {
      case '{': return object(value, depth);
      case '[': return array(value, depth);
      case '"': value->kind = JsonValue::Kind::kString; return string(&value->text);
      case 't': value->kind = JsonValue::Kind::kTrue; return word("true");
      case 'f': value->kind = JsonValue::Kind::kFalse; return word("false");
      case 'n': value->kind = JsonValue::Kind::kNull; return word("null");
      // Any other leading byte is handed to number, which reports "no number" when it cannot begin
      // one.
      default: value->kind = JsonValue::Kind::kNumber; return number(&value->text);
    }
  }

  bool object(JsonValue* value, int depth) {
    value->kind = JsonValue::Kind::kObject;
    ++p_;
    skipSpace();
    if (take('}')) return true;
    for (;;) {
      std::string key;
      if (p_ == end_ || *p_ != '"') return fail("no key");
      if (!string(&key)) return false;
      // Duplicate keys are refused, so member finds at most one match; the reported offset is just
      // past the repeated key.
      if (value->member(key) != nullptr) return fail("key twice: " + key);
      skipSpace();
      if (!take(':')) return fail("no colon");
      skipSpace();
      value->keys.push_back(std::move(key));
      // The item is appended before it is read so it is parsed in place inside the parent.
      value->items.emplace_back();
      if (!read(&value->items.back(), depth + 1)) return false;
      skipSpace();
      if (take('}')) return true;
      if (!take(',')) return fail("no comma or brace");
      skipSpace();
    }
  }

  bool array(JsonValue* value, int depth) {
    value->kind = JsonValue::Kind::kArray;
    ++p_;
    skipSpace();
    if (take(']')) return true;
    for (;;) {
      value->items.emplace_back();
      if (!read(&value->items.back(), depth + 1)) return false;
      skipSpace();
      if (take(']')) return true;
      if (!take(',')) return fail("no comma or bracket");
      skipSpace();
    }
  }

  // Accepts an optional minus, then either a lone 0 or digits, an optional fraction and an
  // optional signed exponent: "-0.5e+3" passes, while "01" and "1." fail.
  bool number(std::string* out) {
    const char* start = p_;
    const auto digits = [&] {
      const char* from = p_;
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
      return p_ > from;
    };
    take('-');
    if (take('0')) {
      if (p_ < end_ && *p_ >= '0' && *p_ <= '9') return fail("leading zero");
    } else if (!digits()) {
      return fail("no number");
    }
    if (take('.') && !digits()) return fail("no digits after the point");
    if (take('e') || take('E')) {
      // At most one sign is taken: '-' is tried only when '+' is absent.
      if (!take('+')) take('-');
      if (!digits()) return fail("no digits in the exponent");
    }
    out->assign(start, p_);
    return true;
  }

  bool hex4(uint32_t* unit) {
    if (end_ - p_ < 4) return fail("short \\u escape");
    *unit = 0;
    // Builds the value digit by digit in base 16, in either case, so "00e9" gives 0xE9.
    for (int i = 0; i < 4; ++i, ++p_) {
      const char c = *p_;
      const int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
      if (d < 0) return fail("bad \\u escape");
      *unit = *unit * 16 + static_cast<uint32_t>(d);
    }
    return true;
  }

  bool string(std::string* out) {
    ++p_;  // the opening quote
    for (;;) {
      if (p_ == end_) return fail("unterminated string");
      const unsigned char c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      // Bytes below 0x20 must arrive escaped.
      if (c < 0x20) return fail("raw control character in a string");
      if (c == '\\') {
        ++p_;
        if (p_ == end_) return fail("unterminated escape");
        const char e = *p_++;
        switch (e) {
          case '"': out->push_back('"'); break;
          case '\\': out->push_back('\\'); break;
          case '/': out->push_back('/'); break;
          case 'b': out->push_back('\b'); break;
          case 'f': out->push_back('\f'); break;
          case 'n': out->push_back('\n'); break;
          case 'r': out->push_back('\r'); break;
          case 't': out->push_back('\t'); break;
          case 'u': {
            uint32_t unit;
            if (!hex4(&unit)) return false;
            // A low surrogate is valid only directly after a high one.
            if (unit >= 0xDC00 && unit <= 0xDFFF) return fail("lone low surrogate");
            if (unit >= 0xD800 && unit <= 0xDBFF) {
              uint32_t low;
              if (!take('\\') || !take('u') || !hex4(&low) || low < 0xDC00 || low > 0xDFFF) {
                return fail("lone high surrogate");
              }
              unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            }
            appendUtf8(static_cast<char32_t>(unit), out);
            break;
          }
          default: return fail("unknown escape");
        }
        continue;
      }
      if (c < 0x80) {
        out->push_back(static_cast<char>(c));
        ++p_;
        continue;
      }
      char32_t cp;
      const char* next = decodeUtf8(p_, end_, &cp);
      // A replacement character from decodeUtf8 counts as ill-formed unless the consumed bytes are
      // that character's own encoding EF BF BD.
      if (cp == kReplacementCharacter && std::string_view(p_, static_cast<size_t>(next - p_)) != "\xEF\xBF\xBD") {
        return fail("ill-formed UTF-8 in a string");
      }
      // Well-formed multibyte sequences are copied unchanged.
      out->append(p_, next);
      p_ = next;
    }
  }

  const char* p_;
  const char* const begin_;
  const char* const end_;
  std::string error_;
  size_t at_ = 0;
};

}  // namespace

bool parseJson(std::string_view text, JsonValue* value, std::string* error) {
  *value = JsonValue();
  Reader reader(text);
  if (reader.document(value)) return true;
  *error = reader.error();
  return false;
}

}  // namespace ordil::testing
