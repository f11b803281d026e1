// The bytes of a file as its reader sees them: from the start, in pieces.
// A file on disk and bytes in memory (in tests) are both byte sources.
#ifndef ORDIL_BASE_BYTE_SOURCE_H_
#define ORDIL_BASE_BYTE_SOURCE_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/status.h"

namespace ordil {

class ByteSource {
 public:
  virtual ~ByteSource() = default;

  // Reads up to n of the bytes that follow those read before into buffer,
  // and sets *got to how many were read: fewer than n only at the end of
  // the source (the result is then ok) or when a read failed (the result
  // says why; *got counts the bytes read before the failure).
  virtual Status read(char* buffer, size_t n, size_t* got) = 0;
};

// Reads the source to its end into *bytes (standard input, whose size no
// one knows before). Fails with the source's failure, or with "too large
// (more than LIMIT bytes)" once more than limit bytes have come; throws
// std::bad_alloc when they do not fit in memory.
inline Status readAll(ByteSource* source, uint64_t limit, std::string* bytes) {
  constexpr size_t kChunk = size_t{1} << 16;
  bytes->clear();
  for (;;) {
    const size_t at = bytes->size();
    if (at > limit) return Status::io("too large (more than " + std::to_string(limit) + " bytes)");
    bytes->resize(at + kChunk);
    size_t got = 0;
    const Status read = source->read(bytes->data() + at, kChunk, &got);
    bytes->resize(at + got);
    if (!read.ok()) return read;
    if (got < kChunk && bytes->size() <= limit) return Status();
  }
}

}  // namespace ordil

#endif  // ORDIL_BASE_BYTE_SOURCE_H_
