// The console the program runs in, and its standard input: whether
// standard error is a terminal, whether the console is the program's own
// (started from Explorer), and reading standard input whole.
#ifndef ORDIL_PLATFORM_CONSOLE_H_
#define ORDIL_PLATFORM_CONSOLE_H_

#include <cstdint>
#include <string>

#include "base/byte_source.h"
#include "base/status.h"

namespace ordil::platform {

// Whether standard error is a terminal (a console window on Windows), where
// a status line that is redrawn in place makes sense.
bool standardErrorIsTerminal();

// Whether standard input is a terminal, from which no cache file is read.
bool standardInputIsTerminal();

// Standard input, in binary, as a byte source: each read fills its buffer
// but at the end, waiting for a pipe's writer. Fails with "read failed:
// reason".
class StandardInput final : public ByteSource {
 public:
  Status read(char* buffer, size_t n, size_t* got) override;
};

// Whether the program has a console window of its own that closes when it
// ends, with a keyboard behind it: Windows started it from Explorer (a
// double click, or files dropped on it), not from cmd or PowerShell.
// Always false on POSIX.
bool consoleIsOwnWindow();

// Shows prompt on standard error and waits until Enter is pressed (or
// standard input ends), so that the lines above can be read before the
// window closes.
void waitForEnter(const std::string& prompt);

}  // namespace ordil::platform

#endif  // ORDIL_PLATFORM_CONSOLE_H_
