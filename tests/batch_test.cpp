// The batch's plan over a fake file system, and its runner with a fake
// conversion: what decides and what runs, without starting the program.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/batch_plan.h"
#include "driver/batch_report.h"
#include "driver/batch_runner.h"
#include "tests/faulty_file_ops.h"
#include "tests/test_support.h"

namespace ordil {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;

// A tree given as its folders' entries, "d" for a folder, "f" a regular
// file, "l" a link to a folder, "lf" a link to a file; a folder listed as
// "!" cannot be read.
class FakeWalker final : public FolderWalker {
 public:
  // The tree is keyed by each folder's path in generic form ("t/sub"); a folder's entries keep the
  // order given here, so any name order in a listing's result comes from BatchList, not from the
  // walker.
  explicit FakeWalker(std::map<std::string, std::vector<std::pair<std::string, std::string>>> tree)
      : tree_(std::move(tree)) {}

  // A path that is a key of the tree is a folder. A path that is only an entry of some folder
  // counts as kOther, whatever its type. Anything else is missing, with the reason a missing file
  // would give: "n/42.ashx" gives kOther, and "missing" gives kMissing.
  Kind kindOf(const fs::path& path, std::string* reason) override {
    if (tree_.count(path.generic_string()) != 0) return Kind::kFolder;
    for (const auto& [folder, entries] : tree_) {
      for (const auto& [name, type] : entries) {
        if ((fs::path(folder) / name).generic_string() == path.generic_string()) return Kind::kOther;
      }
    }
    *reason = "No such file or directory";
    return Kind::kMissing;
  }

  // Reports the entries in stored order. tree_.at throws for a folder that is not a key, so every
  // "d" entry a walk descends into needs its own key. A "!" entry ends the listing with an I/O
  // status after the entries before it have been reported.
  Status list(const fs::path& folder, const Found& found) override {
    const auto& listed = tree_.at(folder.generic_string());
    for (const auto& [name, type] : listed) {
      if (type == "!") return Status::io("cannot read the folder: Permission denied");
      WalkEntry e;
      e.name = nativeName(fs::path(name));
      // An "l" entry is both a link and a folder, and an "lf" entry is both a link and a regular
      // file, so the code under test must tell them apart by isLink.
      e.isLink = type[0] == 'l';
      e.isFolder = type == "d" || type == "l";
      e.isRegularFile = type == "f" || type == "lf";
      found(e);
    }
    return Status();
  }

  // Succeeds only if each part below from is a plain "d" entry of the folder before it. From "t",
  // {"sub"} gives true, while {"link"} gives false because its type is "l"; a part that is not
  // listed also gives false.
  bool reachedWithoutLinks(const fs::path& from,
                           const std::vector<platform::NativeFileName>& below) override {
    fs::path folder = from;
    for (const platform::NativeFileName& part : below) {
      const auto& entries = tree_.at(folder.generic_string());
      folder /= pathOf(part);
      const auto entry = std::find_if(entries.begin(), entries.end(), [&](const auto& e) {
        return fs::path(e.first) == pathOf(part);
      });
      if (entry == entries.end() || entry->second != "d") return false;
    }
    return true;
  }

 private:
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> tree_;
};

// The list's entries, each as its input's path and why it is refused
// ("" for none), or "problem: PATH: message"; separators shown as '/'.
std::vector<std::string> entriesOf(const BatchOptions& options, FolderWalker* walker) {
  // Each item is formatted from one list walked to its end, so the order of the strings is the
  // order in which next() yields the items.
  BatchList list(options, walker);
  std::vector<std::string> entries;
  for (Item item; list.next(&item);) {
    std::string entry = item.problem ? "problem: " + item.problem->path + ": " +
                                           item.problem->status.message()
                                     : list.input(item).generic_string();
    if (!item.refusalMessage.empty()) entry += " " + item.refusalMessage;
    // Turns Windows separators into '/', so that one expectation serves every platform.
    std::replace(entry.begin(), entry.end(), '\\', '/');
    entries.push_back(entry);
  }
  return entries;
}

// Under "t", names come in order: a, b, bad (its problem), own.ashx (a link to a file is taken),
// sub/9.ashx. "link" is not followed and notes.txt has no "ashx". "missing" and "n/plain" never
// become items.
TEST(BatchList, ListsCacheFilesInNameOrderWithoutFollowingLinksToFolders) {
  FakeWalker walker({{"t", {{"b.ashx", "f"}, {"sub", "d"}, {"a.ashx", "f"}, {"notes.txt", "f"},
                            {"link", "l"}, {"own.ashx", "lf"}, {"bad", "d"}}},
                     {"t/sub", {{"9.ashx", "f"}}},
                     {"t/bad", {{"x", "!"}}},
                     {"n", {{"42.ashx", "f"}, {"plain", "f"}}}});
  BatchOptions options;
  options.paths = {"t", "n/42.ashx", "missing", "n/plain"};
  // A folder that cannot be read is reported where the walk meets it.
  EXPECT_EQ(entriesOf(options, &walker),
            (std::vector<std::string>{"t/a.ashx", "t/b.ashx",
                                      "problem: t/bad: cannot read the folder: Permission denied",
                                      "t/own.ashx", "t/sub/9.ashx", "n/42.ashx"}));
  // A fresh list, never advanced, already holds the problems of the named paths, so they are known
  // before any next().
  BatchList list(options, &walker);
  ASSERT_EQ(list.problems().size(), 2u);
  EXPECT_EQ(list.problems()[0].path, "missing");
  EXPECT_EQ(list.problems()[0].status.kind(), Status::Kind::kUsage);
  EXPECT_EQ(list.problems()[1].status.message(), "no \"ashx\" in the file's name; not converted");
}

// The id comes from the cache file's own name: "678.ashx" gives 678, "1.ashx" gives 1, and
// "sm9.ashx", whose name is not all digits, gives 0. With -d the folder found below the named one
// is kept (out/ashx/1.xml).
TEST(BatchList, NamesEachDocumentAndIdFromTheCacheFilesOwnName) {
  FakeWalker walker({{"t", {{"ashx", "d"}, {"678.ashx", "f"}, {"sm9.ashx", "f"}}},
                     {"t/ashx", {{"1.ashx", "f"}}}});
  const struct {
    const char* outputDir;
    std::vector<std::string> documents;
  } cases[] = {
      {"", {"t/678.xml", "t/ashx/1.xml", "t/sm9.xml"}},
      {"out", {"out/678.xml", "out/ashx/1.xml", "out/sm9.xml"}},
  };
  for (const auto& c : cases) {
    BatchOptions options;
    options.paths = {"t"};
    options.outputDir = c.outputDir;
    BatchList list(options, &walker);
    std::vector<std::string> documents;
    std::vector<int32_t> ids;
    for (Item item; list.next(&item);) {
      const Conversion conversion = list.conversionFor(item);
      documents.push_back(pathOf(conversion.output.name).generic_string());
      ids.push_back(conversion.id);
    }
    EXPECT_EQ(documents, c.documents);
    EXPECT_EQ(ids, (std::vector<int32_t>{678, 1, 0}));
  }
}

// As these cases show, the first "ashx" in a name becomes "xml": x/a.ashx.ashx would write
// x/a.xml.ashx, which is itself a cache file, so it is refused. With "out" as -d that clash is
// gone.
TEST(BatchList, RefusesSharedDocumentsAndReplacedCachesBeforeConverting) {
  FakeWalker walker({{"x", {{"1.ashx", "f"}, {"a.ashx.ashx", "f"}, {"a.xml.ashx", "f"}}},
                     {"y", {{"1.ashx", "f"}}},
                     {"t", {{"sub", "d"}, {"link", "l"}}},
                     {"t/sub", {{"9.ashx", "f"}}},
                     {"t/link", {{"9.ashx", "f"}}}});
  const std::string same1 = " same document as x/1.ashx (x/1.xml); not converted";
  const std::string replaces = " not converted: its document would replace the cache file ";
  const struct {
    std::vector<std::string> paths;
    const char* outputDir;
    bool check;
    std::vector<std::string> entries;
  } cases[] = {
      // The same file twice, named or found, in either order.
      {{"x/1.ashx", "x/1.ashx"}, "", false, {"x/1.ashx", "x/1.ashx" + same1}},
      {{"x/1.ashx", "x"}, "", false,
       {"x/1.ashx", "x/1.ashx" + same1, "x/a.ashx.ashx" + replaces + "x/a.xml.ashx", "x/a.xml.ashx"}},
      {{"x", "x/1.ashx"}, "", false,
       {"x/1.ashx", "x/a.ashx.ashx" + replaces + "x/a.xml.ashx", "x/a.xml.ashx", "x/1.ashx" + same1}},
      // A folder named inside another one, but not one reached by a link.
      {{"t", "t/sub"}, "", false,
       {"t/sub/9.ashx", "t/sub/9.ashx same document as t/sub/9.ashx (t/sub/9.xml); not converted"}},
      {{"t", "t/link"}, "", false, {"t/sub/9.ashx", "t/link/9.ashx"}},
      // Two files with one document in -d's folder, named or found.
      {{"x/1.ashx", "y/1.ashx"}, "out", false,
       {"x/1.ashx", "y/1.ashx same document as x/1.ashx (out/1.xml); not converted"}},
      {{"x", "y"}, "out", false,
       {"x/1.ashx", "x/a.ashx.ashx", "x/a.xml.ashx",
        "y/1.ashx same document as x/1.ashx (out/1.xml); not converted"}},
      {{"x/1.ashx", "y/1.ashx"}, "", false, {"x/1.ashx", "y/1.ashx"}},
      {{"x/1.ashx", "x/1.ashx", "x"}, "", true,  // --check writes nothing
       {"x/1.ashx", "x/1.ashx", "x/1.ashx", "x/a.ashx.ashx", "x/a.xml.ashx"}},
  };
  // The trace names only the first two paths; every case has at least two.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.paths[0] + " " + c.paths[1] + " " + c.outputDir);
    BatchOptions options;
    options.paths = c.paths;
    options.outputDir = c.outputDir;
    options.check = c.check;
    EXPECT_EQ(entriesOf(options, &walker), c.entries);
  }
}

// A conversion whose results are scripted: "0 comments" for each file, a
// file that runs out of open files when converted beside others, and a
// document written for each file to a folder.
class FakeConversion final : public ItemConversion {
 public:
  explicit FakeConversion(size_t files) : files_(files) {}

  // Files in folders of fifty, which the jobs try to keep apart.
  class InFolder final : public Work {
   public:
    // Indices 0 to 49 share folder 0, 50 to 99 folder 1, and so on; folder 8 wraps to the same
    // place as folder 0.
    explicit InFolder(size_t index) : folder_(index / 50) {}
    // Only the address matters. Each of the eight chars is a distinct place for the runner to
    // compare.
    const void* place() const override { return &kFolders[folder_ % kFolderCount]; }

   private:
    static constexpr size_t kFolderCount = 8;
    static inline const char kFolders[kFolderCount] = {};
    size_t folder_;
  };

  // Hands out indices 0, 1, 2, … in list order until files_ have been taken.
  bool take(std::unique_ptr<Work>* work) override {
    if (taken_ == files_) return false;
    *work = std::make_unique<InFolder>(taken_++);
    return true;
  }

  Result convert(size_t index, Work*, Converter*, Finished* finished) override {
    ++calls_;
    Result result;
    result.inputPath = std::to_string(index) + ".ashx";
    // exchange makes the failure happen only once, so a second try of the same index succeeds.
    // This is what lets the runner's retry of a file alone be seen.
    if (index == outOfFilesAt_ && !failedOnce_.exchange(true)) {
      result.outcome.problems.push_back(
          {result.inputPath, Status::tooManyFiles("cannot open: Too many open files")});
      return result;
    }
    // The comment count is the index, so a verbose line reads "7.ashx: 7 comments" and
    // verboseLines can predict every line.
    result.outcome.comments = static_cast<uint32_t>(index);
    if (folder_ != nullptr) {
      OutputTarget target;
      target.name = platform::nativeFileName(folder_->file(std::to_string(index) + ".xml"));
      target.ops = ops_;
      finished->document = std::make_unique<Destination>(target);
      // The document is written and finished here, but neither flushed nor renamed. That is left
      // to the runner's groups.
      finished->document->write("doc", 3);
      finished->document->finishWriting();
      finished->outputPath = result.inputPath;
    }
    return result;
  }

  size_t outOfFilesAt_ = SIZE_MAX;
  const TempDir* folder_ = nullptr;
  platform::FileOps* ops_ = platform::systemFileOps();
  std::atomic<int> calls_{0};

 private:
  const size_t files_;
  size_t taken_ = 0;
  std::atomic<bool> failedOnce_{false};
};

struct Streams {
  std::ostringstream out, err;
  RunContext context{&out, &err, [](std::string_view, std::string_view) {}, false, nullptr};
};

// A verbose batch of files through the runner, groups of four, its lines
// kept.
struct VerboseRun {
  // reporter is declared after options and streams, so both are built before the reporter takes
  // them.
  explicit VerboseRun(size_t files) : files_(files), reporter(options, streams.context, false) {}
  void run(unsigned jobs, ItemConversion* conversion) {
    // The 4 is the number of documents in a group.
    runConversions(jobs, 4, conversion, &reporter);
    reporter.end(false);
    reporter.summarize(false);
  }
  std::string out() const { return streams.out.str(); }
  std::string err() const { return streams.err.str(); }

  const size_t files_;
  Streams streams;
  BatchOptions options = [] {
    BatchOptions verbose;
    verbose.verbose = true;
    return verbose;
  }();
  Reporter reporter;
};

std::string verboseLines(size_t files) {
  std::string lines;
  for (size_t i = 0; i < files; ++i) lines += std::to_string(i) + ".ashx: " + std::to_string(i) + " comments\n";
  return lines;
}

TEST(BatchRunner, ReportsInListOrderWhateverTheJobs) {
  // 300 files span six folders of fifty, so with several jobs they finish out of order, yet the
  // output must still follow the list.
  for (const unsigned jobs : {1u, 2u, 8u}) {
    SCOPED_TRACE(jobs);
    VerboseRun batch(300);
    FakeConversion conversion(300);
    batch.run(jobs, &conversion);
    EXPECT_EQ(batch.out(), verboseLines(300));
    EXPECT_EQ(batch.err(), "ordil: 300 files: 300 converted, 0 incomplete\n");
    EXPECT_FALSE(batch.reporter.anyIncomplete());
  }
}

TEST(BatchRunner, FileOutOfOpenFilesBesideOthersIsTriedAgainAlone) {
  for (const unsigned jobs : {1u, 4u}) {
    SCOPED_TRACE(jobs);
    VerboseRun batch(20);
    FakeConversion conversion(20);
    conversion.outOfFilesAt_ = 7;
    batch.run(jobs, &conversion);
    // With one job the file was already converted alone, so no retry follows: 20 calls and one
    // incomplete file. With four jobs file 7 is tried once more alone, which makes 21 calls and no
    // failure.
    if (jobs == 1) {
      // Alone already: the failure is the file's.
      EXPECT_EQ(batch.err(), "ordil: 7.ashx: cannot open: Too many open files\n"
                             "ordil: 20 files: 19 converted, 1 incomplete\n");
      EXPECT_TRUE(batch.reporter.anyIncomplete());
      EXPECT_EQ(conversion.calls_, 20);
    } else {
      EXPECT_EQ(batch.out(), verboseLines(20));
      EXPECT_EQ(batch.err(), "ordil: 20 files: 20 converted, 0 incomplete\n");
      EXPECT_EQ(conversion.calls_, 21);
    }
  }
}

TEST(BatchRunner, DocumentsArePutInPlaceInGroups) {
  TempDir dir;
  Streams run;
  BatchOptions options;
  Reporter reporter(options, run.context, false);
  FakeConversion conversion(10);
  conversion.folder_ = &dir;
  // Three jobs and groups of four over ten files. The last group is partly filled but must still
  // be put in place.
  runConversions(3, 4, &conversion, &reporter);
  reporter.end(false);
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    ++files;
    // Every entry read as "doc" means that only final documents remain and no hidden file was left
    // behind.
    EXPECT_EQ(readFile(entry.path().string()), "doc") << entry.path();  // no hidden file left
  }
  EXPECT_EQ(files, 10u);
  EXPECT_EQ(run.err.str(), "");
}

TEST(BatchRunner, DocumentThatCannotBeMadeDurableOrRenamedIsReportedAndLeftOut) {
  using Step = testing::FaultyFileOps::Step;
  const struct {
    Step step;
    int n;
    const char* message;
  } cases[] = {
      {Step::kFlushFile, 2, "write failed: Input/output error"},  // after the group's flush failed
      {Step::kRename, 2, "cannot replace: Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    TempDir dir;
    VerboseRun batch(4);
    // Every group flush fails, so each file is flushed alone. The case's step then fails at the
    // point the expectations show falls on 1.ashx.
    testing::FaultyFileOps ops(Step::kFlushFileSystem, 1);
    ops.fail(c.step, c.n);
    FakeConversion conversion(4);
    conversion.folder_ = &dir;
    conversion.ops_ = &ops;
    batch.run(1, &conversion);
    EXPECT_EQ(batch.err(), std::string("ordil: 1.ashx: ") + c.message +
                               "\nordil: 4 files: 3 converted, 1 incomplete\n");
    // The failed file still gets its verbose line, marked incomplete, and its document 1.xml is
    // absent from the folder.
    EXPECT_EQ(batch.out(), "0.ashx: 0 comments\n1.ashx: incomplete, 0 comments\n"
                           "2.ashx: 2 comments\n3.ashx: 3 comments\n");
    EXPECT_TRUE(batch.reporter.anyIncomplete());
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"0.xml", "2.xml", "3.xml"}));  // nothing hidden left
  }
}

TEST(BatchRunner, DocumentsHeldInMemoryGoInPlaceWithoutAFlush) {
  // Every flush fails here: a document that waited for its group's would
  // be left out.
  using Step = testing::FaultyFileOps::Step;
  TempDir dir;
  VerboseRun batch(4);
  testing::FaultyFileOps ops(Step::kFlushFileSystem, 1);
  // Every flush, of the group or of a file, fails. Only documents marked as kept in memory, which
  // go in place without any flush, can all succeed.
  ops.fail(Step::kFlushFile, 1).keptInMemory(true);
  FakeConversion conversion(4);
  conversion.folder_ = &dir;
  conversion.ops_ = &ops;
  batch.run(2, &conversion);
  EXPECT_EQ(batch.out(), verboseLines(4));
  EXPECT_EQ(batch.err(), "ordil: 4 files: 4 converted, 0 incomplete\n");
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(readFile(dir.file(std::to_string(i) + ".xml")), "doc");
}

TEST(BatchRunner, GroupsFitTheOpenFilesAllowed) {
  // A near-unlimited allowance is capped at kGroupDocuments. The allowance of 64 + 8 * 2 + 100
  // with two jobs gives groups of 50, and an allowance too small for eight jobs still gives groups
  // of one.
  EXPECT_EQ(groupDocumentsFor(SIZE_MAX / 2, 8), kGroupDocuments);
  EXPECT_EQ(groupDocumentsFor(64 + 8 * 2 + 100, 2), 50u);
  EXPECT_EQ(groupDocumentsFor(12, 8), 1u);
}

}  // namespace
}  // namespace ordil
