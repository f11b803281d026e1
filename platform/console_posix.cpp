/*
 * Console queries and a blocking reader of standard input on POSIX; there is never a console
 * window of its own, so waitForEnter returns at once.
 */
#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <cstdio>

#include "platform/console.h"

namespace ordil::platform {

bool standardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

bool standardInputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

Status StandardInput::read(char* buffer, size_t n, size_t* got) {
  *got = 0;
  // Reads until n bytes or the end of input, retrying a read cut short by a signal.
  while (*got < n) {
    const ssize_t put = ::read(STDIN_FILENO, buffer + *got, n - *got);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return Status::io(std::string("read failed: ") + ::strerror(errno));
    if (put == 0) break;  // the end
    *got += static_cast<size_t>(put);
  }
  return Status();
}

bool consoleIsOwnWindow() { return false; }

void waitForEnter(const std::string&) {}

}  // namespace ordil::platform
