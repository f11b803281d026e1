#include "driver/batch.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>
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

// The folders of the list that files are converted in, each opened once
// while any of its files is being converted or waits to be put in place:
// the files of a folder, which come one after the other in the list, share
// its descriptor instead of opening the folder again each. Any job asks;
// a folder is opened under the lock, so that two jobs never open it twice.
class OpenFolders {
 public:
  // count folders, numbered as Item::folder numbers them; open(item,
  // folder) opens the item's.
  using Opener = std::function<Status(const Item&, platform::Folder*)>;
  OpenFolders(size_t count, Opener open) : open_(std::move(open)), folders_(count) {}

  // The folder numbered index, open, for the item; or why it cannot be.
  Status get(size_t index, const Item& item, std::shared_ptr<const platform::Folder>* folder) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (std::shared_ptr<const platform::Folder> open = folders_[index].lock()) {
      *folder = std::move(open);
      return Status();
    }
    auto made = std::make_shared<platform::Folder>();
    if (Status opened = open_(item, made.get()); !opened.ok()) return opened;
    folders_[index] = made;
    *folder = std::move(made);
    return Status();
  }

 private:
  const Opener open_;
  std::mutex mutex_;
  std::vector<std::weak_ptr<const platform::Folder>> folders_;  // guarded by mutex_
};

// Converts one file of the list, or finds it up to date, or, when its
// document is that of an item before it (sharesWith), reports that. A
// document written whole is left in *finished, to be made durable with
// others and put in place; the result then counts it as in place. Throws
// nothing: what is thrown becomes the file's outcome.
Result convertItem(const Item& item, const Item* sharesWith, const Item* replacesCache,
                   const Places& places, const BatchOptions& options, OpenFolders* inputFolders,
                   OpenFolders* outputFolders, Converter* converter, Finished* finished) noexcept {
  Result result;
  try {
    Conversion conversion = conversionFor(item, places);
    result.inputPath = conversion.inputPath;
    if (sharesWith != nullptr) {
      const Conversion first = conversionFor(*sharesWith, places);
      result.outcome.problems.push_back(
          {result.inputPath, Status::io("same document as " + quotedName(first.inputPath) + " (" +
                                        quotedName(first.outputPath) + "); not converted")});
      return result;
    }
    if (replacesCache != nullptr && !options.check && !options.toStandardOutput) {
      result.outcome.problems.push_back(
          {result.inputPath,
           Status::io("not converted: its document would replace the cache file " +
                      quotedName(conversionFor(*replacesCache, places).inputPath))});
      return result;
    }
    const auto notConverted = [&](const Status& why) {
      result.outcome.problems.push_back({result.inputPath, why.withContext("not converted")});
      return result;
    };
    std::shared_ptr<const platform::Folder> folder;
    if (item.named == Item::kFound) {
      if (const Status opened = inputFolders->get(item.folder, item, &folder); !opened.ok()) {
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
    } else if (places.outputRoot) {
      // A file named goes straight into the folder: it shares none.
      Status opened;
      if (item.named == Item::kFound) {
        opened = outputFolders->get(item.folder, item, &outputFolder);
      } else {
        auto own = std::make_shared<platform::Folder>();
        opened = places.openOutputFolder(item, own.get());
        outputFolder = std::move(own);
      }
      if (!opened.ok()) return notConverted(opened);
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
        result.inputPath = displayPath(places.input(item));  // its name failed to be made
      } catch (...) {
      }
    }
    addFailure(thrown, result.inputPath, &result.outcome);
  }
  return result;
}

// The conversion of the plan's files.
class PlannedConversion final : public ItemConversion {
 public:
  PlannedConversion(const BatchPlan& plan, const BatchOptions& options)
      : plan_(plan),
        options_(options),
        inputFolders_(plan.places.folders.size(),
                      [&places = plan.places](const Item& item, platform::Folder* folder) {
                        return places.openFolder(item, folder);
                      }),
        outputFolders_(plan.places.folders.size(),
                       [&places = plan.places](const Item& item, platform::Folder* folder) {
                         return places.openOutputFolder(item, folder);
                       }) {}

  Result convert(size_t i, Converter* converter, Finished* finished) override {
    return convertItem(plan_.items[i], plan_.sharesWith(i), plan_.replacesCache(i), plan_.places,
                       options_, &inputFolders_, &outputFolders_, converter, finished);
  }

 private:
  const BatchPlan& plan_;
  const BatchOptions& options_;
  OpenFolders inputFolders_, outputFolders_;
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
  const BatchPlan plan = makePlan(options, &walker);
  ExitStatus status;
  for (const Problem& p : plan.problems) {
    printProblem(*context.err, p.path, p.status.message());
    status.add(p.status);
  }
  const size_t openFiles = platform::allowManyOpenFiles();
  Reporter reporter(plan.items.size(), options, context, platform::standardErrorIsTerminal());
  // At most the threads allowed convert: a job's large input takes a
  // second one only where the jobs leave one spare.
  // Documents written to standard output follow one another in list
  // order: one job writes them.
  const unsigned allowed =
      options.toStandardOutput
          ? 1
          : std::min<unsigned>(options.jobs != 0 ? options.jobs : platform::processorCount(),
                               kMaxJobs);
  const auto jobs =
      static_cast<unsigned>(std::min<size_t>(allowed, std::max<size_t>(plan.items.size(), 1)));
  const Converter::Threads threads = 2 * jobs <= allowed ? Converter::Threads::kTwoForLargeInputs
                                                         : Converter::Threads::kOne;
  PlannedConversion conversion(plan, options);
  runConversions(plan.items.size(), jobs, groupDocumentsFor(openFiles, jobs), &conversion,
                 &reporter, threads);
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
