#include "driver/batch_report.h"

#include <new>
#include <ostream>


namespace ordil {

namespace {

// Whether the file's document was kept from its place by an interruption:
// neither converted nor failed.
bool keptByInterruption(const Result& result) {
  for (const Problem& p : result.outcome.problems) {
    if (p.status.kind() == Status::Kind::kInterrupted) return true;
  }
  return false;
}

}  // namespace

void Reporter::finished(size_t index, Result result) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (result.isFile) {
    ++finishedCount_;
    if (keptByInterruption(result)) {
      ++notPlaced_;
      return;
    }
  } else {
    ++listProblems_;
  }
  if (result.skipped) ++upToDate_;
  if (result.isFile && !result.outcome.complete()) ++incomplete_;
  if (index == printed_) {
    print(result);
    ++printed_;
  } else {
    try {
      waiting_.emplace(index, std::move(result));
    } catch (const std::bad_alloc&) {
      // No room to keep it for its turn: printed now, out of order,
      // rather than lost.
      print(result);
    }
  }
  // Only the results that finished before one listed ahead of them wait.
  for (auto next = waiting_.begin(); next != waiting_.end() && next->first == printed_;
       next = waiting_.erase(next)) {
    print(next->second);
    ++printed_;
  }
  drawProgress(false);
}

void Reporter::end(bool interrupted) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (interrupted) {
    for (const auto& [index, result] : waiting_) print(result);
    waiting_.clear();
  }
  eraseProgress();
}

void Reporter::summarize(bool interrupted) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!progress_ && !options_.verbose) return;
  const size_t done = finishedCount_ - notPlaced_;
  std::ostream& err = *context_.err;
  err << "ordil: ";
  if (interrupted) err << "interrupted after " << done << " of ";
  const size_t files = files_.load(std::memory_order_relaxed);
  // Interrupted before the walk ended, the files listed so far.
  err << files << (whole_.load(std::memory_order_relaxed) ? "" : "+")
      << (files == 1 ? " file: " : " files: ")
      << done - incomplete_ - upToDate_ << (options_.check ? " checked, " : " converted, ")
      << incomplete_ << " incomplete";
  if (options_.update && !options_.check) err << ", " << upToDate_ << " up to date";
  err << '\n' << std::flush;
}

void Reporter::print(const Result& result) {
  const Outcome& outcome = result.outcome;
  if (outcome.undecodable) undecodable_ = true;
  if (!outcome.complete()) {
    eraseProgress();
    for (const Problem& p : outcome.problems) printProblem(*context_.err, p.path, p.status.message());
    if (outcome.problems.empty()) printProblem(*context_.err, result.inputPath, "not enough memory");
    context_.err->flush();
  }
  if (options_.verbose && result.isFile) {
    // The status line shares the terminal: erased first, and the line
    // shown before it is drawn again.
    eraseProgress();
    printName(*context_.out, result.inputPath);
    *context_.out << ": ";
    if (result.skipped) {
      *context_.out << "up to date";
    } else {
      if (!outcome.complete()) *context_.out << "incomplete, ";
      *context_.out << outcome.comments << " comments";
    }
    *context_.out << '\n';
    if (progress_) context_.out->flush();
  }
}

void Reporter::drawProgress(bool force) noexcept {
  if (!progress_) return;
  try {
    drawProgressLine(force);
  } catch (const std::bad_alloc&) {
  }
}

void Reporter::drawProgressLine(bool force) {
  const auto now = std::chrono::steady_clock::now();
  if (!force && shown_ && now - lastDrawn_ < std::chrono::milliseconds(100)) return;
  lastDrawn_ = now;
  // While the walk goes on, the files listed so far, as rsync counts its
  // incremental list.
  std::string line = "ordil: " + std::to_string(finishedCount_) + " of " +
                     std::to_string(files_.load(std::memory_order_relaxed)) +
                     (whole_.load(std::memory_order_relaxed) ? "" : "+") + " files, " +
                     std::to_string(incomplete_) + " incomplete";
  std::string text = "\r" + line;
  if (line.size() < shownLength_) text.append(shownLength_ - line.size(), ' ');
  *context_.err << text << std::flush;
  shown_ = true;
  shownLength_ = line.size();
}

void Reporter::eraseProgress() {
  if (!shown_) return;
  *context_.err << '\r';
  for (size_t i = 0; i < shownLength_; ++i) context_.err->put(' ');
  *context_.err << '\r' << std::flush;
  shown_ = false;
  shownLength_ = 0;
}

}  // namespace ordil
