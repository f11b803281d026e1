#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <cstdio>

#include "platform/console.h"

namespace ordil::platform {

bool standardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

bool standardInputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

Status readStandardInput(std::string* bytes, uint64_t limit) {
  bytes->clear();
  constexpr size_t kChunk = size_t{1} << 16;
  for (;;) {
    const size_t at = bytes->size();
    if (at > limit) return Status::io("too large");
    bytes->resize(at + kChunk);
    const ssize_t n = ::read(STDIN_FILENO, bytes->data() + at, kChunk);
    if (n < 0 && errno == EINTR) {
      bytes->resize(at);
      continue;
    }
    bytes->resize(at + (n > 0 ? static_cast<size_t>(n) : 0));
    if (n < 0) return Status::io(std::string("read failed: ") + ::strerror(errno));
    if (n == 0) return bytes->size() > limit ? Status::io("too large") : Status();
  }
}

bool consoleIsOwnWindow() { return false; }

void waitForEnter(const std::string&) {}

}  // namespace ordil::platform
