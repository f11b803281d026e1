#include <windows.h>

#include "platform/console.h"

namespace ordil::platform {

namespace {

bool isConsole(DWORD which) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

}  // namespace

bool standardErrorIsTerminal() { return isConsole(STD_ERROR_HANDLE); }

bool standardInputIsTerminal() { return isConsole(STD_INPUT_HANDLE); }

Status readStandardInput(std::string* bytes, uint64_t limit) {
  bytes->clear();
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  constexpr size_t kChunk = size_t{1} << 16;
  for (;;) {
    const size_t at = bytes->size();
    if (at > limit) return Status::io("too large");
    bytes->resize(at + kChunk);
    DWORD got = 0;
    const BOOL read = ReadFile(in, bytes->data() + at, static_cast<DWORD>(kChunk), &got, nullptr);
    const DWORD error = read ? ERROR_SUCCESS : GetLastError();
    bytes->resize(at + got);
    // A pipe whose writer has closed it ends so.
    if (!read && error != ERROR_BROKEN_PIPE && error != ERROR_HANDLE_EOF) {
      return Status::io("read failed: error " + std::to_string(error));
    }
    if (got == 0) return bytes->size() > limit ? Status::io("too large") : Status();
  }
}

bool consoleIsOwnWindow() {
  // A console that cmd or PowerShell shares lists them too; Explorer's
  // start gives the program a console of its own.
  DWORD processes[2];
  return GetConsoleProcessList(processes, 2) == 1 && isConsole(STD_INPUT_HANDLE);
}

void waitForEnter(const std::string& prompt) {
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  DWORD written = 0;
  WriteFile(err, prompt.data(), static_cast<DWORD>(prompt.size()), &written, nullptr);
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  FlushConsoleInputBuffer(in);
  char c = 0;
  DWORD got = 0;
  while (ReadFile(in, &c, 1, &got, nullptr) && got == 1 && c != '\r' && c != '\n') {
  }
}

}  // namespace ordil::platform
