// Closing in batches on POSIX systems: on Linux, a thread's batch of
// handles goes to the kernel as one io_uring submission of close
// operations, which the kernel runs at once and the thread waits for; where
// io_uring is missing, refused (a seccomp filter, kernel.io_uring_disabled)
// or cannot close, on other systems, and under ThreadSanitizer, each handle
// is closed by itself.
#include "platform/closing.h"

#include <unistd.h>

#include <cerrno>

// ThreadSanitizer follows descriptors through the calls it intercepts, and
// sees no close the kernel does for a ring: a number closed there and
// opened again by another thread would look like a race. Under it, each
// handle is closed by itself.
#if defined(__SANITIZE_THREAD__)
#define ORDIL_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ORDIL_THREAD_SANITIZER 1
#endif
#endif

#if defined(__linux__) && __has_include(<linux/io_uring.h>) && !defined(ORDIL_THREAD_SANITIZER)
#include <linux/io_uring.h>
#include <sys/mman.h>
#include <sys/syscall.h>

#include <atomic>
#include <cstring>
#if defined(__NR_io_uring_setup) && defined(__NR_io_uring_enter)
#define ORDIL_HAS_IO_URING 1
#endif
#endif

namespace ordil::platform {

namespace {

#if defined(ORDIL_HAS_IO_URING)

// A submission ring of kClosedTogether entries, mapped once; trivially
// destructible, so that it can live in a thread_local without a
// destructor the thread must run. The thread that owns it alone uses it.
class CloseRing {
 public:
  // Maps the ring; false where the kernel gives none.
  bool setUp() {
    io_uring_params params;
    std::memset(&params, 0, sizeof params);
    const long ring = ::syscall(__NR_io_uring_setup, kClosedTogether, &params);
    if (ring < 0) return false;
    ring_ = static_cast<int>(ring);
    // One mapping for both rings (Linux 5.4 and later); older kernels
    // close one by one.
    const size_t submitSize = params.sq_off.array + params.sq_entries * sizeof(unsigned);
    const size_t completeSize = params.cq_off.cqes + params.cq_entries * sizeof(io_uring_cqe);
    ringsSize_ = submitSize > completeSize ? submitSize : completeSize;
    entriesSize_ = params.sq_entries * sizeof(io_uring_sqe);
    void* rings = MAP_FAILED;
    void* entries = MAP_FAILED;
    if ((params.features & IORING_FEAT_SINGLE_MMAP) != 0) {
      rings = ::mmap(nullptr, ringsSize_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, ring_,
                     IORING_OFF_SQ_RING);
      entries = ::mmap(nullptr, entriesSize_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE,
                       ring_, IORING_OFF_SQES);
    }
    if (rings == MAP_FAILED || entries == MAP_FAILED) {
      if (rings != MAP_FAILED) ::munmap(rings, ringsSize_);
      if (entries != MAP_FAILED) ::munmap(entries, entriesSize_);
      ::close(ring_);
      ring_ = -1;
      return false;
    }
    rings_ = static_cast<char*>(rings);
    entries_ = static_cast<io_uring_sqe*>(entries);
    submitTail_ = word(params.sq_off.tail);
    submitMask_ = *word(params.sq_off.ring_mask);
    submitArray_ = word(params.sq_off.array);
    completeHead_ = word(params.cq_off.head);
    completeTail_ = word(params.cq_off.tail);
    completeMask_ = *word(params.cq_off.ring_mask);
    completions_ = reinterpret_cast<io_uring_cqe*>(rings_ + params.cq_off.cqes);
    return true;
  }

  // Unmaps the ring; the kernel finishes what it was given first.
  void tearDown() {
    if (ring_ < 0) return;
    ::munmap(rings_, ringsSize_);
    ::munmap(entries_, entriesSize_);
    ::close(ring_);
    ring_ = -1;
    broken_ = false;
  }

  // Closes the n (at most kClosedTogether) descriptors. Returns false,
  // having closed none of them, where the kernel takes no submission (the
  // ring is then broken too). A close the kernel cannot do (before Linux
  // 5.6) is done here. Where the kernel fails once it has taken some, the
  // rest are closed here and the ring is broken, so that no completion of
  // this batch is taken for the next one. Only an interrupted wait is
  // tried again.
  bool closeAll(const int* fds, size_t n) {
    unsigned tail = *submitTail_;
    for (size_t i = 0; i < n; ++i, ++tail) {
      const unsigned slot = tail & submitMask_;
      io_uring_sqe& entry = entries_[slot];
      std::memset(&entry, 0, sizeof entry);
      entry.opcode = IORING_OP_CLOSE;
      entry.fd = fds[i];
      entry.user_data = i;
      submitArray_[slot] = slot;
    }
    std::atomic_ref<unsigned>(*submitTail_).store(tail, std::memory_order_release);
    size_t submitted = 0, completed = 0;
    while (completed < n) {
      const long r = ::syscall(__NR_io_uring_enter, ring_, static_cast<unsigned>(n - submitted),
                               static_cast<unsigned>(n - completed), IORING_ENTER_GETEVENTS,
                               nullptr, 0);
      if (r < 0 && errno != EINTR) {
        if (submitted == 0) {
          // Taken back, so that the ring is as it was.
          std::atomic_ref<unsigned>(*submitTail_).store(tail - static_cast<unsigned>(n),
                                                        std::memory_order_release);
          broken_ = true;
          return false;
        }
        for (size_t i = submitted; i < n; ++i) ::close(fds[i]);
        broken_ = true;
        return true;
      }
      if (r > 0) submitted += static_cast<size_t>(r);
      completed += reap(fds);
    }
    return true;
  }

  // Whether the ring may be used: set up, and not broken.
  bool usable() const { return ring_ >= 0 && !broken_; }

 private:
  unsigned* word(uint32_t offset) { return reinterpret_cast<unsigned*>(rings_ + offset); }

  // Takes the completions there are; a close the kernel refused (-EINVAL:
  // no such operation) is done here. Returns how many were taken.
  size_t reap(const int* fds) {
    unsigned head = *completeHead_;
    const unsigned tail = std::atomic_ref<unsigned>(*completeTail_).load(std::memory_order_acquire);
    size_t taken = 0;
    for (; head != tail; ++head, ++taken) {
      const io_uring_cqe& done = completions_[head & completeMask_];
      if (done.res == -EINVAL) ::close(fds[done.user_data]);
    }
    std::atomic_ref<unsigned>(*completeHead_).store(head, std::memory_order_release);
    return taken;
  }

  int ring_ = -1;
  bool broken_ = false;
  char* rings_ = nullptr;
  io_uring_sqe* entries_ = nullptr;
  size_t ringsSize_ = 0, entriesSize_ = 0;
  unsigned* submitTail_ = nullptr;
  unsigned submitMask_ = 0;
  unsigned* submitArray_ = nullptr;
  unsigned* completeHead_ = nullptr;
  unsigned* completeTail_ = nullptr;
  unsigned completeMask_ = 0;
  io_uring_cqe* completions_ = nullptr;
};

#else

// No ring here: each handle is closed by itself.
class CloseRing {
 public:
  bool setUp() { return false; }
  void tearDown() {}
  bool closeAll(const int*, size_t) { return false; }
  bool usable() const { return false; }
};

#endif

// The thread's batch; used only by the thread it belongs to.
struct Batch {
  bool active = false;
  bool triedRing = false;  // the ring is set up at the first batch closed
  size_t held = 0;
  int fds[kClosedTogether];
  CloseRing ring;
};

thread_local Batch tBatch;

void closeHeld(Batch* batch) {
  if (batch->held == 0) return;
  if (!batch->triedRing) {
    batch->triedRing = true;
    batch->ring.setUp();
  }
  // Without a ring, or with one broken, each by itself.
  if (!batch->ring.usable() || !batch->ring.closeAll(batch->fds, batch->held)) {
    for (size_t i = 0; i < batch->held; ++i) ::close(batch->fds[i]);
  }
  batch->held = 0;
}

}  // namespace

ClosingInBatches::ClosingInBatches() { tBatch.active = true; }

ClosingInBatches::~ClosingInBatches() {
  closeHeld(&tBatch);
  tBatch.ring.tearDown();
  tBatch.active = false;
  tBatch.triedRing = false;
}

void closeSoon(intptr_t handle) {
  const int fd = static_cast<int>(handle);
  Batch& batch = tBatch;
  if (!batch.active) {
    ::close(fd);
    return;
  }
  batch.fds[batch.held++] = fd;
  if (batch.held == kClosedTogether) closeHeld(&batch);
}

size_t heldToCloseForTesting() { return tBatch.held; }

}  // namespace ordil::platform
