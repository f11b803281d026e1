// The batch's report: each file's lines in the order of the list, however
// the jobs finish, and a status line on a terminal.
#ifndef ORDIL_DRIVER_BATCH_REPORT_H_
#define ORDIL_DRIVER_BATCH_REPORT_H_

#include <atomic>
#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>

#include "driver/batch.h"
#include "driver/conversion.h"
#include "driver/run_driver.h"

namespace ordil {

// What became of one file.
struct Result {
  std::string inputPath;  // as messages name it
  Outcome outcome;
  bool skipped = false;  // up to date (--update)
  bool isFile = true;    // false for a problem the list met (a folder that cannot be read)
};

// Prints the results in the order of the list as they become ready, and the
// progress line, from whichever job finishes a file; all under one lock, so
// that lines are whole and never interleaved.
class Reporter {
 public:
  // With progress (standard error is a terminal), a status line counts
  // the files done, redrawn in place.
  Reporter(const BatchOptions& options, const RunContext& context, bool progress)
      : options_(options), context_(context), progress_(progress) {}

  // How many files the list has so far, and whether that is all of them,
  // from whichever job takes one.
  void listed(size_t files, bool whole) {
    files_.store(files, std::memory_order_relaxed);
    if (whole) whole_.store(true, std::memory_order_relaxed);
  }

  // Takes the result of the file at index in the list, from any job: its
  // problems on standard error and, with verbose, its line on standard
  // output, once every file before it has been printed. Needs no memory
  // beyond keeping a result for its turn (printed at once, out of order,
  // when even that cannot be had).
  void finished(size_t index, Result result);

  // Once the jobs have ended: erases the progress line. After an
  // interruption (interrupted), first prints the files finished whose turn
  // had not come, in list order: those before them never finished.
  void end(bool interrupted);

  // After end(): with the progress line (standard error a terminal) or
  // with verbose, prints on standard error what became of the files:
  // "ordil: 300 files: 298 converted, 2 incomplete".
  void summarize(bool interrupted);

  // Once the jobs have ended: whether any file was incomplete (or the list
  // met a problem), and whether any record could not be decoded.
  bool anyIncomplete() const { return incomplete_ > 0 || listProblems_ > 0; }
  bool undecodable() const { return undecodable_; }

 private:
  // Streams the lines piece by piece, so that printing needs no memory.
  void print(const Result& result);
  // Draws at most ten times a second; a line that cannot be made (no
  // memory) is not drawn.
  void drawProgress(bool force) noexcept;
  void drawProgressLine(bool force);
  // Needs no memory, as print() does.
  void eraseProgress();

  std::atomic<size_t> files_{0};
  std::atomic<bool> whole_{false};
  const BatchOptions& options_;
  const RunContext& context_;  // its streams: written under mutex_
  const bool progress_;
  // Every job reports through finished(); the fields below are guarded by
  // mutex_, and read without it only once the jobs have ended.
  std::mutex mutex_;
  std::map<size_t, Result> waiting_;  // finished, not printed yet
  size_t finishedCount_ = 0, printed_ = 0, incomplete_ = 0, upToDate_ = 0;
  size_t notPlaced_ = 0;  // documents the interruption kept from their place
  size_t listProblems_ = 0;
  bool undecodable_ = false;
  bool shown_ = false;
  size_t shownLength_ = 0;
  std::chrono::steady_clock::time_point lastDrawn_;
};

}  // namespace ordil

#endif  // ORDIL_DRIVER_BATCH_REPORT_H_
