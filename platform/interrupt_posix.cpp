// Interruptions on POSIX: the handler removes the pending files and then
// lets the signal end the process, so that a shell (and a loop running ordil
// over many files) sees that it was interrupted.
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "platform/interrupt.h"
#include "platform/pending_files.h"

namespace ordil::platform {

namespace {

// The handler only empties this table and unlinks, both safe in a signal
// handler.
PendingFiles<char> pending;

constexpr int kInterruptions[] = {SIGINT, SIGTERM, SIGHUP};

// Whether this thread is making a pending file: the handler, run on it,
// does not wait for itself.
thread_local bool makingHere = false;

// Set once by deferInterruptionEnd(), before any interruption it concerns.
std::atomic<bool> deferred{false};
// The signal that interrupted the run, for endAsInterrupted().
std::atomic<int> interruption{0};

void onInterrupt(int signal) {
  int none = 0;
  interruption.compare_exchange_strong(none, signal);
  pending.removeAll([](const char* name) { ::unlink(name); });
  pending.awaitMakers(makingHere, 1000, [] {
    const timespec millisecond{0, 1000000};
    ::nanosleep(&millisecond, nullptr);
  });
  // SA_RESETHAND has restored the default action: a second signal ends the
  // process at once. This one is blocked while the handler runs, so it
  // takes effect on return, unless the run reports first.
  if (!deferred.load()) ::raise(signal);
}

}  // namespace

void installInterruptHandling() {
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  // Restarted, so that a job that goes on after a deferred interruption
  // sees no call fail with EINTR.
  action.sa_flags = static_cast<int>(SA_RESETHAND | SA_RESTART);
  sigemptyset(&action.sa_mask);
  for (const int signal : kInterruptions) sigaddset(&action.sa_mask, signal);
  for (const int signal : kInterruptions) {
    // A signal that the caller ignores (nohup, a background job) stays ignored.
    struct sigaction old {};
    if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &action, nullptr);
  }
  ::signal(SIGPIPE, SIG_IGN);
}

int rememberPendingFile(const NativeFileName& name) { return pending.remember(name.c_str()); }

void forgetPendingFile(int ticket) { pending.forget(ticket); }

bool interrupted() { return pending.closing(); }

void beginMakingPendingFile() {
  makingHere = true;
  pending.beginMaking();
}

void endMakingPendingFile() {
  pending.endMaking();
  makingHere = false;
}

void awaitInterruptionsEnd() {
  if (deferred.load()) return;
  for (;;) ::pause();
}

void deferInterruptionEnd() { deferred.store(true); }

void endAsInterrupted() {
  const int signal = interruption.load();
  if (signal == 0) ::_exit(128 + SIGINT);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
  // Blocked on this thread: taken by another, or on unblocking it.
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::_exit(128 + signal);
}

}  // namespace ordil::platform
