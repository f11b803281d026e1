/*
 * Reads the command line's words into values: a clamped video id, an unquoted path, the descriptor
 * a name of the process's own files stands for, and the names in a file list.
 */
#include "driver/arguments.h"

#include <algorithm>

#include "platform/file_name.h"

namespace ordil {

namespace {

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

}  // namespace

int32_t parseVideoId(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && isSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Accumulate the magnitude, saturating just past the 32-bit range.
  constexpr int64_t kLimit = int64_t{1} << 31;
  int64_t magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + (text[i] - '0');
    // Capping at 2^31 keeps the int64 from overflowing on any run of digits and lets both signs
    // clamp: "-99999999999" gives -2^31 exactly, "3000000000" gives 2^31 - 1.
    if (magnitude > kLimit) magnitude = kLimit;
  }
  if (negative) return static_cast<int32_t>(-magnitude);
  return static_cast<int32_t>(magnitude >= kLimit ? kLimit - 1 : magnitude);
}

std::string unwrapQuotes(std::string path) {
  if (!path.empty() && path.front() == '"') {
    path.erase(0, 1);
    if (!path.empty() && path.back() == '"') path.pop_back();
  }
  return path;
}

std::optional<int> descriptorNamed(std::string_view path) {
  if (path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
  for (const std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    if (!path.starts_with(prefix)) continue;
    const std::string_view digits = path.substr(prefix.size());
    // At most nine digits keep n at or below 999999999, so the int never overflows.
    if (digits.empty() || digits.size() > 9) return std::nullopt;
    int n = 0;
    for (const char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    return n;
  }
  return std::nullopt;
}

void splitFileList(std::string_view list, bool nulSeparated, std::vector<std::string>* names) {
  const char separator = nulSeparated ? '\0' : '\n';
  while (!list.empty()) {
    // find gives npos when no separator follows, so the last name runs to the end of the list.
    const size_t end = std::min(list.find(separator), list.size());
    std::string_view name = list.substr(0, end);
    // Skips the separator too, except after a last name that has none.
    list.remove_prefix(std::min(end + 1, list.size()));
    if (!nulSeparated && platform::kWideFileNames && name.ends_with('\r')) name.remove_suffix(1);
    if (!name.empty()) names->emplace_back(name);
  }
}

}  // namespace ordil
