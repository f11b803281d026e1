#include <windows.h>

#include <algorithm>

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

Status StandardInput::read(char* buffer, size_t n, size_t* got) {
  *got = 0;
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  while (*got < n) {
    DWORD put = 0;
    const DWORD ask = static_cast<DWORD>(std::min<size_t>(n - *got, DWORD{1} << 30));
    if (!ReadFile(in, buffer + *got, ask, &put, nullptr)) {
      const DWORD error = GetLastError();
      // A pipe whose writer has closed it ends so.
      if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) break;
      return Status::io("read failed: error " + std::to_string(error));
    }
    if (put == 0) break;  // the end
    *got += put;
  }
  return Status();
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
