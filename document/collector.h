// What a document writer collects its bytes in before its sink takes them:
// room handed out at the end of a buffer the caller keeps, handed to the
// sink a block at a time. Shared by the formats, so that each writes its
// own bytes and none its own buffering.
#ifndef ORDIL_DOCUMENT_COLLECTOR_H_
#define ORDIL_DOCUMENT_COLLECTOR_H_

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "base/byte_sink.h"
#include "platform/memory.h"

namespace ordil {

// Collects into buffer, handing what it holds to sink whenever writeAt bytes
// or more are held (checked by written(), once per element), when room()
// cannot be had otherwise, and at flush(). Holds no file and no lock.
// Throws std::bad_alloc when its buffer cannot be had or widened, and what
// the sink throws.
class Collector {
 public:
  // Takes the buffer's memory now: writeAt plus largest, the most one
  // request of room() asks for.
  Collector(ByteSink* sink, platform::Buffer* buffer, size_t writeAt, size_t largest)
      : sink_(sink), buffer_(buffer), writeAt_(writeAt) {
    buffer_->reserve(writeAt_ + largest);
    buffer_->prepare(kPrepareAhead);
  }
  Collector(const Collector&) = delete;
  Collector& operator=(const Collector&) = delete;

  // At least n bytes at the end of what is held, valid until done().
  char* room(size_t n) {
    if (buffer_->capacity() - used_ < n) makeRoom(n);
    return buffer_->data() + used_;
  }
  // Keeps what was written into the room, up to end.
  void done(const char* end) { used_ = static_cast<size_t>(end - buffer_->data()); }

  void append(std::string_view bytes) {
    std::memcpy(room(bytes.size()), bytes.data(), bytes.size());
    used_ += bytes.size();
  }

  // After each element: makes the buffer's next pages resident, and hands
  // what is held to the sink once writeAt is reached.
  void written() {
    if (used_ >= mark_) passMark();
  }
  // The next written() looks again at once (the writer starts a stretch).
  void lookAgain() { mark_ = 0; }

  // Hands what is held to the sink.
  void flush() {
    const size_t used = used_;
    used_ = 0;  // whatever the sink does, the bytes are handed over
    if (used > 0) sink_->write(buffer_->data(), used);
  }

 private:
  // A buffer's pages are made resident this far ahead of the output (so a
  // short document takes few of them).
  static constexpr size_t kPrepareAhead = 128 << 10;

  void makeRoom(size_t n) {
    flush();
    // Only a record with fields longer than the format allows asks for more
    // than the buffer holds.
    buffer_->reserve(n);
  }
  void passMark() {
    if (used_ >= writeAt_) flush();
    buffer_->prepare(used_ + kPrepareAhead);
    mark_ = std::min(used_ + kPrepareAhead / 2, writeAt_);
  }

  ByteSink* const sink_;
  platform::Buffer* const buffer_;
  const size_t writeAt_;
  size_t used_ = 0;
  size_t mark_ = 0;  // where passMark() is due
};

}  // namespace ordil

#endif  // ORDIL_DOCUMENT_COLLECTOR_H_
