/*
 * Starts a test's child with CreateProcessW on one quoted UTF-16 command line. Its standard
 * streams are inheritable handles to the input file and to the two capture files. State holds the
 * process handle and a done flag; wait blocks until the child ends, reads its exit code, and then
 * reads the capture files. Signals, FIFOs, owners and foreign links are not available here, so
 * those calls say so or return fixed values.
 */
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/capture_files.h"
#include "tests/process.h"
#include "platform/code_page.h"

namespace ordil::testing {

namespace {

// Quotes one argument so that the runtime's command-line splitting gives it
// back unchanged: backslashes are doubled only before a quote.
std::u16string quoteArgument(const std::u16string& arg) {
  std::u16string out = u"\"";
  size_t backslashes = 0;
  for (const char16_t c : arg) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    // Before a quote, n backslashes become 2n+1, so the quote stays literal; anywhere else they
    // are kept as they are. For a\"b that gives a, three backslashes, the quote, then b.
    out.append(c == u'"' ? backslashes * 2 + 1 : backslashes, u'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, u'\\');
  out.push_back(u'"');
  return out;
}

// Opens a file the child inherits. Deletion stays shared: a process the
// child starts (Wine's desktop process, started by the first window, a
// message box) may inherit the handle and outlive the child.
HANDLE openForChild(const std::string& path, bool write) {
  // Inheritable, so the child receives the handle when CreateProcessW is told to inherit handles.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  std::u16string wide;
  if (!platform::narrowToWide(path, &wide)) return INVALID_HANDLE_VALUE;
  // Output files are created or truncated, while the input file must already exist.
  return CreateFileW(reinterpret_cast<const wchar_t*>(wide.c_str()),
                     write ? GENERIC_WRITE : GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                     write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

struct Process::State {
  HANDLE process = nullptr;
  bool done = false;
  CaptureFiles files;
  explicit State(const ProcessOptions& options) : files(options.stdoutPath) {}
};

Process::Process(const std::vector<std::string>& args, const ProcessOptions& options)
    : state_(std::make_unique<State>(options)) {
  State& s = *state_;
  std::u16string commandLine;
  for (const std::string& arg : args) {
    std::u16string wide;
    // An argument that does not convert is replaced by fixed text, so the rest of the command line
    // is still built.
    if (!platform::narrowToWide(arg, &wide)) wide = u"(argument too long)";
    if (!commandLine.empty()) commandLine.push_back(u' ');
    commandLine += quoteArgument(wide);
  }
  const HANDLE in = openForChild(options.stdinPath.empty() ? "NUL" : options.stdinPath, false);
  const HANDLE out = openForChild(s.files.stdoutPath, true);
  const HANDLE err = openForChild(s.files.stderrPath, true);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  // The command line goes in as a writable buffer, as CreateProcessW requires, and TRUE lets the
  // child inherit the three handles.
  const BOOL created = CreateProcessW(nullptr, reinterpret_cast<wchar_t*>(commandLine.data()),
                                      nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                                      &process);
  // The parent's copies are closed whether or not the child started; a started child holds its
  // own.
  CloseHandle(in);
  CloseHandle(out);
  CloseHandle(err);
  if (!created) return;
  // Only the process handle is kept, for waiting and for the exit code.
  CloseHandle(process.hThread);
  s.process = process.hProcess;
}

Process::~Process() {
  if (started() && !state_->done) {
    // A child still running is ended with exit code 1, then waited for so that its files can be
    // read.
    TerminateProcess(state_->process, 1);
    wait();
  }
  if (state_->process != nullptr) CloseHandle(state_->process);
}

bool Process::started() const { return state_->process != nullptr; }

// Always false, because this platform has no signals to send.
bool Process::sendSignal(Signal) { return false; }

ProcessResult Process::wait() {
  State& s = *state_;
  ProcessResult result;
  if (started() && !s.done) {
    WaitForSingleObject(s.process, INFINITE);
    s.done = true;
    DWORD status = 0;
    // status stays -1 only if the exit code cannot be read.
    if (GetExitCodeProcess(s.process, &status)) result.status = static_cast<int>(status);
  }
  result.out = s.files.takeStdout();
  result.err = s.files.takeStderr();
  return result;
}

bool canSendSignals() { return false; }

std::string plantForeignLink(const std::string&, const std::string&) {
  return "the tests make no files of another user here";
}

bool runningAsRoot() { return false; }
std::string giveToNobody(const std::string&) { return "no owners here"; }
// Every file reads as owned by uid 0.
unsigned ownerOf(const std::string&) { return 0; }

std::string makeFifo(const std::string&) { return "no FIFOs here"; }

FifoReader::FifoReader(const std::string&) {}
FifoReader::~FifoReader() = default;
std::string FifoReader::readAvailable() { return ""; }

int signalNumber(Signal) { return 0; }

}  // namespace ordil::testing
