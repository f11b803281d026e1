// The console the program runs in, and its standard input: whether
// standard error is a terminal, whether the console is the program's own
// (started from Explorer), and reading standard input whole.
#ifndef ORDIL_PLATFORM_CONSOLE_H_
#define ORDIL_PLATFORM_CONSOLE_H_

#include <cstdint>
#include <string>

#include "base/status.h"

namespace ordil::platform {

// Whether standard error is a terminal (a console window on Windows), where
// a status line that is redrawn in place makes sense.
bool standardErrorIsTerminal();

// Whether standard input is a terminal, from which no cache file is read.
bool standardInputIsTerminal();

// Reads standard input to its end into *bytes, in binary. Fails with
// "read failed: reason", or with "too large" once more than limit bytes
// have come (*bytes then holds limit + 1 of them); throws std::bad_alloc
// when they do not fit in memory.
Status readStandardInput(std::string* bytes, uint64_t limit);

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
