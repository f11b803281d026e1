#include "driver/batch.h"

#include <algorithm>
#include <memory>
#include <new>
#include <ostream>

#include "driver/batch_plan.h"
#include "driver/batch_report.h"
#include "driver/batch_runner.h"
#include "driver/conversion.h"
#include "platform/console.h"
#include "platform/folder.h"
#include "platform/interrupt.h"
#include "platform/resources.h"
#include "text/quote.h"

namespace ordil {

namespace {

// Whether the document is there and not older than its cache file, as
// make decides. Only a regular file in the document's own place counts,
// looked at in the folder the conversion would write it in: a link or a
// FIFO planted there, whatever its time, is converted (and refused there).
bool upToDate(const Conversion& c) {
  const auto document = platform::modifiedTime(c.output.name, false, c.output.folder);
  const auto cache = platform::modifiedTime(*c.inputName, true, c.folder);
  return document && cache && *document >= *cache;
}

// Converts one file of the list, or finds it up to date, or reports why
// the list refused it. A document written whole is left in *finished, to
// be made durable with others and put in place; the result then counts it
// as in place. Throws nothing: what is thrown becomes the file's outcome.
Result convertItem(const Item& item, const BatchList& list, const BatchOptions& options,
                   Converter* converter, Finished* finished) noexcept {
  Result result;
  try {
    if (item.problem) {
      result.isFile = false;
      result.inputPath = item.problem->path;
      result.outcome.problems.push_back(*item.problem);
      return result;
    }
    Conversion conversion = list.conversionFor(item);
    result.inputPath = conversion.inputPath;
    if (item.refusal == Item::Refusal::kSharesDocument ||
        (item.refusal == Item::Refusal::kReplacesCache && !options.toStandardOutput)) {
      result.outcome.problems.push_back({result.inputPath, Status::io(item.refusalMessage)});
      return result;
    }
    const auto notConverted = [&](const Status& why) {
      result.outcome.problems.push_back({result.inputPath, why.withContext("not converted")});
      return result;
    };
    std::shared_ptr<const platform::Folder> folder;
    if (item.folder != nullptr) {
      if (const Status opened = item.folder->input(&folder); !opened.ok()) {
        return notConverted(opened);
      }
      conversion.folder = folder.get();
      conversion.output.folder = folder.get();
    }
    std::shared_ptr<const platform::Folder> outputFolder;
    if (options.check) {
      conversion.output.kind = OutputTarget::Kind::kNothing;
    } else if (options.toStandardOutput) {
      conversion.output.kind = OutputTarget::Kind::kStandardOutput;
      conversion.outputPath = "standard output";
    } else if (!options.outputDir.empty()) {
      if (const Status opened = list.outputFolder(item, &outputFolder); !opened.ok()) {
        return notConverted(opened);
      }
      conversion.output.folder = outputFolder.get();
    }
    if (options.update && !options.check && upToDate(conversion)) {
      result.skipped = true;
    } else {
      // Standard output's documents are written in place, one after the
      // other: none waits to be made durable.
      result.outcome = converter->convert(
          conversion, options.check || options.toStandardOutput ? nullptr : &finished->document);
      if (finished->document != nullptr) {
        finished->folder = outputFolder != nullptr ? std::move(outputFolder) : std::move(folder);
        finished->outputPath = std::move(conversion.outputPath);
      }
    }
  } catch (...) {
    const std::exception_ptr thrown = std::current_exception();
    if (result.inputPath.empty()) {
      try {
        result.inputPath = displayPath(list.input(item));  // its name failed to be made
      } catch (...) {
      }
    }
    addFailure(thrown, result.inputPath, &result.outcome);
  }
  return result;
}

// The list's entries as the runner takes them.
class ListedItem final : public Work {
 public:
  bool isFile() const override { return !item.problem; }
  const void* place() const override { return item.folder.get(); }
  Item item;
};

// The conversion of the list's files.
class ListConversion final : public ItemConversion {
 public:
  ListConversion(BatchList* list, const BatchOptions& options) : list_(list), options_(options) {}

  // Memory that runs out while the list is walked ends it: the files
  // listed are converted, and the driver reports the rest.
  bool take(std::unique_ptr<Work>* work) override {
    if (outOfMemory_) return false;
    try {
      auto entry = std::make_unique<ListedItem>();
      if (!list_->next(&entry->item)) return false;
      *work = std::move(entry);
      return true;
    } catch (const std::bad_alloc&) {
      outOfMemory_ = true;
      return false;
    }
  }

  // Whether the walk ran out of memory; read once the jobs have ended.
  bool outOfMemory() const { return outOfMemory_; }

  Result convert(size_t, Work* work, Converter* converter, Finished* finished) override {
    return convertItem(static_cast<ListedItem*>(work)->item, *list_, options_, converter, finished);
  }

 private:
  BatchList* const list_;
  const BatchOptions& options_;
  bool outOfMemory_ = false;  // taken under the runner's lock, one job at a time
};

}  // namespace

int runBatch(const BatchOptions& options, const RunContext& context) {
  if (!options.outputDir.empty()) {
    // A link along it that another user planted would lead the documents
    // into a folder of the runner's.
    if (const Status links = platform::checkLinksAlong(platform::nativeFileName(options.outputDir));
        !links.ok()) {
      printProblem(*context.err, options.outputDir, links.message());
      return kExitIncomplete;
    }
  }
  // Interrupted, the batch stops listing and converting, and still reports
  // the documents it has put in place.
  platform::deferInterruptionEnd();
  FileSystemWalker walker;
  BatchList list(options, &walker);
  ExitStatus status;
  for (const Problem& p : list.problems()) {
    printProblem(*context.err, p.path, p.status.message());
    status.add(p.status);
  }
  const size_t openFiles = platform::allowManyOpenFiles();
  Reporter reporter(options, context, platform::standardErrorIsTerminal());
  // At most the threads allowed convert. Documents written to standard
  // output follow one another in list order: one job writes them.
  const unsigned allowed =
      options.toStandardOutput
          ? 1
          : std::min<unsigned>(options.jobs != 0 ? options.jobs : platform::processorCount(),
                               kMaxJobs);
  ListConversion conversion(&list, options);
  const bool whole =
      runConversions(allowed, groupDocumentsFor(openFiles, allowed), &conversion, &reporter);
  if (!whole || conversion.outOfMemory()) {
    printProblem(*context.err, list.walking(), "not enough memory to list more files; not converted");
    status.addIncomplete();
  }
  const bool interrupted = platform::interrupted();
  reporter.end(interrupted);
  // Standard output's lines come before the summary; when they did not all
  // get out, the run says why (or nothing, to a reader that has gone), and
  // no summary.
  const bool written = outputWasWritten(context);
  if (written) reporter.summarize(interrupted);
  if (interrupted) platform::endAsInterrupted();

  if (reporter.undecodable()) context.presentFailureMessage(kFailureCaption, kFailureMessage);
  if (reporter.anyIncomplete() || !written) status.addIncomplete();
  return status.value();
}

}  // namespace ordil
