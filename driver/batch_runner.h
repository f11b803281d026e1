// The batch's runner: the jobs that convert the files of the list, the
// retry alone of a file that ran out of memory or open files beside the
// others, and the groups in which documents are made durable and put in
// place. What it converts comes through an interface, so that tests drive
// it with a fake (ninja's Builder and CommandRunner are the model).
#ifndef ORDIL_DRIVER_BATCH_RUNNER_H_
#define ORDIL_DRIVER_BATCH_RUNNER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "driver/batch.h"
#include "driver/batch_report.h"
#include "driver/conversion.h"
#include "driver/destination.h"
#include "platform/folder.h"

namespace ordil {

// A file's document written whole to its hidden file, not yet in place,
// with the folder it is made in, which stays open until then (shared with
// the other files of that folder). The folder is declared first, so that
// it outlives the document, which may remove its hidden file in it.
struct Finished {
  std::shared_ptr<const platform::Folder> folder;
  std::unique_ptr<Destination> document;
  std::string outputPath;  // as messages name it
};

// An entry of the list taken to be converted: what it is, is the
// conversion's.
class Work {
 public:
  virtual ~Work() = default;
  // Whether it is a file (and not a problem the list met), as the
  // reporter counts files.
  virtual bool isFile() const { return true; }
  // The folder its document is made in, if known, so that the runner can
  // keep two jobs from making files in one folder at once.
  virtual const void* place() const { return nullptr; }
};

// The list's entries and their conversion, as the runner calls them.
class ItemConversion {
 public:
  virtual ~ItemConversion() = default;
  // Takes the next entry of the list into *work; false at its end. The
  // runner calls it from one job at a time and numbers the entries in the
  // order taken, which is the order of the list.
  virtual bool take(std::unique_ptr<Work>* work) = 0;
  // Converts the entry numbered index with the job's converter. A
  // document written whole is left in *finished, to be made durable with
  // others and put in place; the result then counts it as in place.
  // Throws nothing: what goes wrong is the result's outcome.
  virtual Result convert(size_t index, Work* work, Converter* converter, Finished* finished) = 0;
};

// A group is made durable when it holds this many documents at most.
inline constexpr size_t kGroupDocuments = 256;

// How many documents a group holds where the process may have openFiles
// files open: each waiting document keeps its folder open, two groups of
// them at most, beside a few files for each job and the process's own.
size_t groupDocumentsFor(size_t openFiles, unsigned jobs);

// Converts the entries of the list on at most `threads` threads, this one
// among them: one job a thread (fewer when the list is shorter or no more
// threads can be had), each taking the next entry, and a job's large input
// a second thread where the jobs leave one spare (driver/conversion.h).
// Each result goes to the reporter once its document is in place:
// documents are made durable and renamed a group of groupDocuments at a
// time. A file whose outcome ran out of memory or of open files while
// other jobs ran is converted again alone once they have ended, with the
// least memory a conversion takes, so that what converts does not depend
// on the jobs. Tells the reporter how many files the list has, as it goes.
// Returns false when memory ran out for keeping the list's next entry, which
// ended the list there.
bool runConversions(unsigned threads, size_t groupDocuments, ItemConversion* conversion,
                    Reporter* reporter);

}  // namespace ordil

#endif  // ORDIL_DRIVER_BATCH_RUNNER_H_
