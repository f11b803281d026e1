#include "driver/batch_runner.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "platform/interrupt.h"
#include "platform/output_file.h"
#include "platform/thread.h"

namespace ordil {

namespace {

static_assert(kMaxJobs <= platform::kMaxPendingFiles, "every job's document must be removable");

// A group is made durable when it holds this many documents, or this many
// bytes of them, whichever comes first (fewer documents where the open
// files allowed are few: each keeps its folder open).
constexpr uint64_t kGroupBytes = uint64_t{64} << 20;

// Every job's file may be pending beside a group being put in place and the
// next one, filling.
static_assert(2 * kGroupDocuments + kMaxJobs <= platform::kMaxPendingFiles,
              "every hidden file must be removable when the run is interrupted");

// The documents written to their hidden files and not yet in place, made
// durable a group at a time, as Git's batch mode and dpkg do: one flush for
// the group (OutputFile::makeDurable), then each hidden file renamed over
// its document, and only then is the file counted and reported. A power
// loss leaves each name with its old document or the whole new one: a name
// changes only once the bytes behind it are on the device. A group holds
// names and closed files, not documents; the hidden files pending are those
// of the group being put in place, of the next one, filling, and those the
// jobs are writing. Any job adds; the job that fills a group makes it
// durable and puts it in place while the others go on converting and fill
// the next one (a job that would overfill it waits), so that a slow flush
// holds up one job, not all of them. A document on a file system held in
// memory, which no flush makes durable, is put in place at once instead.
class DurableGroups {
 public:
  // documents: how many a group holds at most (1 to kGroupDocuments).
  DurableGroups(Reporter* reporter, size_t documents)
      : reporter_(reporter), documents_(documents) {
    filling_.reserve(kGroupDocuments);
    flushing_.reserve(kGroupDocuments);
    files_.reserve(kGroupDocuments);
    flushed_.reserve(kGroupDocuments);
  }

  // Takes a file's finished document; when the group is full, makes it
  // durable and puts it in place on this thread, once the group before is
  // in place. Needs no memory.
  void add(size_t index, Result result, Finished finished) {
    if (finished.document->file()->nothingToFlush()) {
      // Held in memory: no flush would make it durable, so it goes in
      // place now rather than with a group.
      Entry e{index, std::move(result), std::move(finished)};
      putInPlace(&e, Status());
      return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    groupChanged_.wait(lock, [this] { return filling_.size() < documents_; });
    bytes_ += finished.document->bytesWritten();
    filling_.push_back({index, std::move(result), std::move(finished)});
    if (!full()) return;
    groupChanged_.wait(lock, [this] { return !busy_; });
    // Another job that found the group full while this one waited may have
    // put it in place already.
    if (full()) putInPlaceLocked(&lock);
  }

  // Puts the rest in place: at the end of the batch, once every job has
  // ended.
  void finish() {
    std::unique_lock<std::mutex> lock(mutex_);
    groupChanged_.wait(lock, [this] { return !busy_; });
    if (!filling_.empty()) putInPlaceLocked(&lock);
  }

 private:
  struct Entry {
    size_t index;
    Result result;
    Finished finished;
  };

  // Whether the filling group is due to be made durable; mutex_ held.
  bool full() const { return filling_.size() >= documents_ || bytes_ >= kGroupBytes; }

  // Takes the group for this thread, makes it durable and puts each
  // document in place outside the lock, then reports each file.
  void putInPlaceLocked(std::unique_lock<std::mutex>* lock) {
    std::swap(filling_, flushing_);  // each keeps its room
    bytes_ = 0;
    busy_ = true;
    groupChanged_.notify_all();  // the next group may fill
    lock->unlock();
    files_.clear();
    for (Entry& e : flushing_) files_.push_back(e.finished.document->file());
    bool flushed = true;
    try {
      platform::OutputFile::makeDurable(files_, &flushed_);
    } catch (...) {
      flushed = false;  // no memory for a failure's message: none is put in place
    }
    for (size_t i = 0; i < flushing_.size(); ++i) {
      putInPlace(&flushing_[i], !flushed ? noMemory_ : flushed_[i]);
    }
    flushing_.clear();
    lock->lock();
    busy_ = false;
    groupChanged_.notify_all();
  }

  // Renames the entry's document into place where its flush succeeded,
  // and reports the file, with what failed as its problem.
  void putInPlace(Entry* e, const Status& flushed) {
    const Status& tried = !flushed.ok() ? flushed : e->finished.document->commitFinished();
    // An interruption removes the group's hidden files: what fails once
    // it has begun failed because of it.
    const Status& placed = !tried.ok() && platform::interrupted() ? interrupted_ : tried;
    if (!placed.ok()) {
      e->result.outcome.comments = 0;
      if (&placed == &noMemory_) e->result.outcome.outOfMemory = true;
      try {
        e->result.outcome.problems.push_back({e->finished.outputPath, placed});
      } catch (...) {
        e->result.outcome.outOfMemory = true;
      }
    }
    e->finished = Finished();  // removes a hidden file not renamed, closes the folder
    reporter_->finished(e->index, std::move(e->result));
  }

  Reporter* const reporter_;
  const size_t documents_;
  const Status noMemory_ = Status::noMemory();
  const Status interrupted_ = Status::interrupted();
  std::mutex mutex_;
  std::condition_variable groupChanged_;  // busy_ became false, or filling_ was taken
  std::vector<Entry> filling_;    // guarded by mutex_
  uint64_t bytes_ = 0;            // of filling_'s documents; guarded by mutex_
  bool busy_ = false;             // a group is being put in place; guarded by mutex_
  // The thread that set busy_ alone uses these until it clears it.
  std::vector<Entry> flushing_;
  std::vector<platform::OutputFile*> files_;
  std::vector<Status> flushed_;
};

// The list's entries as the jobs take them: numbered in list order, and
// taken in it, except that a job looks a little ahead for a folder no other
// job is making files in. Two jobs making files in one folder take its lock
// by turns (on Linux they spin on it: a tenth of a two-job batch's time
// over folders of small files), while two folders let both run.
class Takes {
 public:
  Takes(ItemConversion* conversion, Reporter* reporter, unsigned jobs)
      : conversion_(conversion), reporter_(reporter), busy_(jobs, nullptr) {}

  // Takes up to n entries ahead, before the jobs start, and returns how
  // many the list had of them.
  size_t prefetch(size_t n) {
    const std::lock_guard<std::mutex> lock(mutex_);
    while (pending_ < n && pull()) {
    }
    return pending_;
  }

  // Whether the list ended early because an entry could not be kept; read
  // once the jobs have ended.
  bool outOfMemory() const { return outOfMemory_; }

  // The next entry for the job numbered job, with its number in the list;
  // false at the end of the list, or once the run is interrupted.
  bool take(unsigned job, size_t* index, std::unique_ptr<Work>* work) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!platform::interrupted()) {
      for (;;) {
        for (auto run = runs_.begin(); run != runs_.end(); ++run) {
          if (!busyElsewhere(run->place, job)) return takeFrom(run, job, index, work);
        }
        if (pending_ >= kLookAhead || !pull()) break;
      }
      // Every entry taken ahead is in another job's folder: this job
      // shares the first one's.
      if (!runs_.empty()) return takeFrom(runs_.begin(), job, index, work);
    }
    busy_[job] = nullptr;
    return false;
  }

 private:
  // The most entries taken ahead of the jobs: a folder with more left in
  // it is shared by two jobs.
  static constexpr size_t kLookAhead = 2048;

  // Entries of one folder that follow one another in the list.
  struct Run {
    const void* place;
    std::deque<std::pair<size_t, std::unique_ptr<Work>>> entries;
  };

  // Whether another job than job makes files in place; mutex_ held.
  bool busyElsewhere(const void* place, unsigned job) const {
    if (place == nullptr) return false;
    for (unsigned j = 0; j < busy_.size(); ++j) {
      if (j != job && busy_[j] == place) return true;
    }
    return false;
  }

  // Takes the next entry of the list into the runs; false at its end.
  // mutex_ held.
  bool pull() {
    std::unique_ptr<Work> work;
    if (listed_ || platform::interrupted()) return false;
    if (!conversion_->take(&work)) {
      listed_ = true;
      // An interruption ends the walk early: what is listed then is not
      // the whole list.
      if (!platform::interrupted()) reporter_->listed(files_, true);
      return false;
    }
    const void* place = work->place();
    try {
      if (runs_.empty() || runs_.back().place != place) runs_.push_back({place, {}});
      runs_.back().entries.emplace_back(taken_, std::move(work));
    } catch (const std::bad_alloc&) {
      // No room to keep the entry: the list ends before it.
      listed_ = true;
      outOfMemory_ = true;
      return false;
    }
    ++taken_;
    if (runs_.back().entries.back().second->isFile()) reporter_->listed(++files_, false);
    ++pending_;
    return true;
  }

  // Takes the first entry of the run for the job; mutex_ held.
  bool takeFrom(std::deque<Run>::iterator run, unsigned job, size_t* index,
                std::unique_ptr<Work>* work) {
    *index = run->entries.front().first;
    *work = std::move(run->entries.front().second);
    run->entries.pop_front();
    --pending_;
    busy_[job] = run->place;
    if (run->entries.empty()) runs_.erase(run);
    return true;
  }

  ItemConversion* const conversion_;
  Reporter* const reporter_;
  std::mutex mutex_;
  // The fields below are guarded by mutex_.
  std::deque<Run> runs_;  // taken from the list, not yet by a job, in list order
  size_t pending_ = 0;    // the entries of runs_
  std::vector<const void*> busy_;  // the folder each job makes files in, if any
  size_t taken_ = 0, files_ = 0;
  bool listed_ = false;
  bool outOfMemory_ = false;
};

}  // namespace

size_t groupDocumentsFor(size_t openFiles, unsigned jobs) {
  const size_t spare = openFiles > 64 + 8 * size_t{jobs} ? openFiles - 64 - 8 * size_t{jobs} : 0;
  return std::clamp<size_t>(spare / 2, 1, kGroupDocuments);
}

bool runConversions(unsigned threads, size_t groupDocuments, ItemConversion* conversion,
                    Reporter* reporter) {
  threads = std::max(threads, 1u);
  Takes takes(conversion, reporter, threads);
  // The first jobs' entries are taken before any job starts, so that a
  // list shorter than the threads allowed leaves a thread to a large input.
  const auto jobs = static_cast<unsigned>(std::max<size_t>(takes.prefetch(threads), 1));
  const Converter::Threads perJob =
      2 * jobs <= threads ? Converter::Threads::kTwoForLargeInputs : Converter::Threads::kOne;

  std::vector<platform::Thread> jobThreads;
  // The files that ran out of memory or open files while other jobs ran
  // beside them, with their numbers; room for many is taken before the
  // jobs start, so that putting one off rarely takes memory. Guarded by
  // deferredMutex.
  std::vector<std::pair<size_t, std::unique_ptr<Work>>> deferred;
  if (jobs > 1) deferred.reserve(1024);
  std::mutex deferredMutex;
  DurableGroups groups(reporter, groupDocuments);
  // Converts a file and hands its result on: to the group when its
  // document waits to be put in place, to the reporter otherwise.
  const auto convertAndReport = [&](size_t i, std::unique_ptr<Work> work, Converter* converter,
                                    bool mayDefer) {
    Finished finished;
    Result result = conversion->convert(i, work.get(), converter, &finished);
    if ((result.outcome.outOfMemory || result.outcome.outOfFiles()) && mayDefer) {
      const std::lock_guard<std::mutex> lock(deferredMutex);
      try {
        deferred.emplace_back(i, std::move(work));
        return;
      } catch (const std::bad_alloc&) {
        // No room to put it off: reported as it is.
      }
    }
    if (finished.document != nullptr) {
      groups.add(i, std::move(result), std::move(finished));
    } else {
      reporter->finished(i, std::move(result));
    }
  };
  // After an interruption no file is begun: the run reports what is in
  // place and ends.
  const auto work = [&](unsigned job, Converter* converter) {
    size_t i;
    for (std::unique_ptr<Work> entry; takes.take(job, &i, &entry);) {
      convertAndReport(i, std::move(entry), converter, jobs > 1);
    }
  };
  try {
    jobThreads.reserve(jobs);
    for (unsigned j = 1; j < jobs; ++j) {
      jobThreads.emplace_back([&work, perJob, j] {
        Converter converter(perJob);
        work(j, &converter);
      });
    }
  } catch (...) {
    // No more threads to be had: the jobs started share the list.
  }
  {
    Converter converter(perJob);
    work(0, &converter);  // this thread is a job too
  }
  for (platform::Thread& t : jobThreads) t.join();
  // Every other job's memory is released now, and its files closed once
  // the documents waiting are in place; each file put off is converted on
  // one thread, with the least memory a conversion takes, in list order.
  groups.finish();
  std::sort(deferred.begin(), deferred.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [i, entry] : deferred) {
    if (platform::interrupted()) break;
    Converter alone(Converter::Threads::kOne);
    convertAndReport(i, std::move(entry), &alone, false);
  }
  groups.finish();
  return !takes.outOfMemory();
}

}  // namespace ordil
