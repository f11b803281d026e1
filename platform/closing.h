// Closing the files a thread has finished reading a batch at a time, so
// that a batch of small caches does not pay a call to close each one.
#ifndef ORDIL_PLATFORM_CLOSING_H_
#define ORDIL_PLATFORM_CLOSING_H_

#include <cstddef>
#include <cstdint>

namespace ordil::platform {

// How many handles a thread that closes in batches holds open at most
// beyond those it uses.
inline constexpr size_t kClosedTogether = 16;

// While one lives, the thread that made it closes the handles it gives
// closeSoon() kClosedTogether at a time, in one call (Linux: io_uring,
// where the kernel offers it; closed one by one where it does not), and
// closes those still held when it is destroyed. One per thread at a time;
// made and destroyed on the same thread.
class ClosingInBatches {
 public:
  ClosingInBatches();
  ~ClosingInBatches();
  ClosingInBatches(const ClosingInBatches&) = delete;
  ClosingInBatches& operator=(const ClosingInBatches&) = delete;
};

// Closes handle, a file opened for reading (an error of closing it is of no
// use): at once, unless a ClosingInBatches lives on this thread, which then
// closes it with the others of its batch. Takes no memory.
void closeSoon(intptr_t handle);

// How many handles this thread holds to close later, for the tests.
size_t heldToCloseForTesting();

}  // namespace ordil::platform

#endif  // ORDIL_PLATFORM_CLOSING_H_
