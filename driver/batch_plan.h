// The batch's list: which files it converts and where their documents go,
// walked as the batch converts rather than listed whole first, so that its
// memory is bounded by the largest folder and the depth of the tree, not by
// the tree. What one file's conversion must know of the others (that an
// earlier file has its document, that its document would replace a cache
// file of the list) is decided when its folder is listed, before any file
// of that folder is converted, so that it does not depend on the jobs. It
// asks the file system through a FolderWalker.
#ifndef ORDIL_DRIVER_BATCH_PLAN_H_
#define ORDIL_DRIVER_BATCH_PLAN_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/status.h"
#include "driver/batch.h"
#include "driver/conversion.h"
#include "platform/file_name.h"
#include "platform/folder.h"
#include "platform/output_file.h"

namespace ordil {

// A path in the platform's own form, and back; a path as messages name it.
inline platform::NativeFileName nativeName(const std::filesystem::path& path) {
  const auto& native = path.native();
  return platform::NativeFileName(native.begin(), native.end());
}
inline std::filesystem::path pathOf(const platform::NativeFileName& name) {
  return std::filesystem::path(std::filesystem::path::string_type(name.begin(), name.end()));
}
inline std::string displayPath(const std::filesystem::path& path) {
  return platform::displayFileName(nativeName(path));
}

// One thing found in a folder.
using WalkEntry = platform::FolderEntry;

// What the list asks of the file system, so that tests can give it any
// tree (ninja's DiskInterface is the model).
class FolderWalker {
 public:
  enum class Kind { kMissing, kFolder, kOther };
  virtual ~FolderWalker() = default;
  // What a path the user named is, links followed; for kMissing, *reason
  // says why ("No such file or directory").
  virtual Kind kindOf(const std::filesystem::path& path, std::string* reason) = 0;
  // Hands each entry of a folder to found, in any order (found may move
  // its name). Fails with "cannot read the folder: reason".
  using Found = std::function<void(WalkEntry&)>;
  virtual Status list(const std::filesystem::path& folder, const Found& found) = 0;
  // Whether each of the folders below names, one inside the other from
  // `from`, is a folder and no link, as a walk from `from` reaches it.
  virtual bool reachedWithoutLinks(const std::filesystem::path& from,
                                   const std::vector<platform::NativeFileName>& below) = 0;
};

// The FolderWalker of the real file system (std::filesystem).
class FileSystemWalker final : public FolderWalker {
 public:
  Kind kindOf(const std::filesystem::path& path, std::string* reason) override;
  Status list(const std::filesystem::path& folder, const Found& found) override;
  bool reachedWithoutLinks(const std::filesystem::path& from,
                           const std::vector<platform::NativeFileName>& below) override;
};

// A folder of the walk with the cache files found in it. Each file of the
// list found in it refers to it, so that a name is stored once, relative
// to its folder; it goes when the last of them is converted.
struct ListedFolder {
  std::filesystem::path root;  // the folder named on the command line it was found below
  std::vector<platform::NativeFileName> below;  // the folders from root to it
  std::filesystem::path path;  // root and below: as messages name it
  // The platform's names of the folder and of the folder its documents go
  // in, each ending in a separator: a file's whole name is one of them and
  // its own name, made without taking the path apart for every file.
  platform::NativeFileName prefix, documentPrefix;
  std::vector<platform::NativeFileName> files;  // the cache files' own names, in name order
  // For each file, what the listing saw in its document's place, when its
  // document goes in this folder (platform::Creation::seen); empty otherwise.
  std::vector<platform::Seen> seen;

  // The folder, open, to read the files in (input) and to make the
  // documents in (output, with -d), reached from root without following
  // a link below it (platform/folder.h); or why it cannot be. Opened once,
  // by whichever job asks first, and kept open until the walk has left the
  // folder and none of its files is being converted or waits to be put in
  // place. outputDir: -d's folder.
  Status input(std::shared_ptr<const platform::Folder>* folder);
  Status output(const std::filesystem::path& outputDir,
                std::shared_ptr<const platform::Folder>* folder);

 private:
  std::mutex mutex_;
  std::shared_ptr<const platform::Folder> input_, output_;  // guarded by mutex_
};

// One entry of the list: a cache file, found in a folder or named, or a
// problem the walk met (a folder that cannot be read).
struct Item {
  std::shared_ptr<ListedFolder> folder;  // where it was found; none when named
  uint32_t index = 0;  // of its name in folder->files, or in the names given
  // Why the list does not let it be converted, when it does not.
  enum class Refusal { kNone, kSharesDocument, kReplacesCache };
  Refusal refusal = Refusal::kNone;
  std::string refusalMessage;
  std::optional<Problem> problem;  // the walk's: this entry is no file
};

// The list of the batch in its order: each file named (followed as named)
// that holds "ashx" in its own name, and in each folder named the regular
// files whose own names hold "ashx", recursively in name order (files and
// folders together), links to folders not followed, nor -d's folder met
// below a folder named. A folder that cannot be read is an entry of its
// own (an I/O problem), and the rest is listed. Without check, each file
// whose document is that of a file before it in the list, or would
// replace a cache file of the list, is refused (Item::refusal).
class BatchList {
 public:
  BatchList(const BatchOptions& options, FolderWalker* walker);
  ~BatchList();
  BatchList(const BatchList&) = delete;
  BatchList& operator=(const BatchList&) = delete;

  // The usage problems of the paths named (missing, or a file whose name
  // holds no "ashx"), found before anything is listed.
  const std::vector<Problem>& problems() const { return problems_; }

  // The next entry of the list, walking as far as it needs to; false at
  // its end. Not thread-safe: one caller at a time.
  bool next(Item* item);

  // The conversion of a file of the list: the document beside it, or in
  // its place below the output folder, the first "ashx" of its own name
  // becoming the format's word, the id read from the name's part before
  // its first ".".
  Conversion conversionFor(const Item& item) const;

  // The path named whose walk is under way (or was last), as given.
  const std::string& walking() const {
    static const std::string kNone;
    return current_ < options_.paths.size() ? options_.paths[current_] : kNone;
  }

  // With -d, the folder the file's document goes in, open (once for the
  // files of a listed folder), made as needed (ListedFolder::output); a
  // file named goes straight into -d's folder.
  Status outputFolder(const Item& item, std::shared_ptr<const platform::Folder>* folder) const;

  // The input and document of a file of the list, as paths.
  std::filesystem::path input(const Item& item) const;
  std::filesystem::path output(const Item& item) const;

 private:
  struct Named;  // a file named, with what the list found of it
  struct Level;  // a folder of the walk, listed, and how far it is done
  using Refusal = std::pair<Item::Refusal, std::string>;

  // What each path is: a folder, missing (or no cache file), or the number
  // of a file named.
  static constexpr uint32_t kMissing = UINT32_MAX, kFolder = UINT32_MAX - 1;

  Item namedItem(uint32_t i) const;
  Conversion conversionForNamed(const Item& item) const;
  // A name's document and input, as compared.
  platform::NativeFileName namedOutput(uint32_t i) const;
  platform::NativeFileName namedInput(uint32_t i) const;

  // Begins the walk of the current path, a folder: which earlier folders
  // named could not have reached it (unreached_).
  void startRoot();
  // Lists the folder below the current path, a folder, into a level of its
  // own; a folder that cannot be listed leaves a problem entry pending.
  void enter(std::vector<platform::NativeFileName> below);
  // Decides the refusals of a listed folder's files (in their order), and
  // what its listing saw in their documents' places. others: the hashes
  // of the names of the folder's other entries, sorted, each with what it
  // is in its lowest bits (seenOf in the source).
  void decide(ListedFolder* folder, const std::vector<uint64_t>& others,
              std::vector<std::pair<uint32_t, Refusal>>* refusals);
  // Where documents go beside their caches: the earliest folder named
  // before the current one whose walk reached this folder too, with the
  // folder's path in that walk and that path's number.
  std::optional<std::pair<std::filesystem::path, size_t>> earlierWalkOf(
      const ListedFolder& folder) const;
  // Where the folder's files' documents go.
  std::filesystem::path documentFolderOf(const ListedFolder& folder) const;

  const BatchOptions& options_;
  FolderWalker* const walker_;
  std::optional<std::filesystem::path> outputRoot_;  // -d
  std::optional<platform::NativeFileName> outputRootComparable_;  // the same, whole
  std::vector<uint32_t> kinds_;  // of each path
  std::vector<Problem> problems_;
  std::vector<Named> named_;
  // The sorted hashes of the names' documents and inputs, with their
  // numbers in named_: each file listed is compared with them.
  std::vector<std::pair<uint64_t, uint32_t>> namedOutputs_, namedInputs_;
  std::vector<size_t> roots_;  // the numbers of the folders named walked so far
  // Of each root before the current one: it holds the current one, but
  // only through a link, so its walk reached none of the current one's
  // folders.
  std::vector<bool> unreached_;
  size_t nextPath_ = 0, current_ = 0;  // the path to take next, and the one walked
  std::vector<Level> levels_;  // the walk of the current folder named, outermost first
  std::optional<Problem> pendingProblem_;
};

}  // namespace ordil

#endif  // ORDIL_DRIVER_BATCH_PLAN_H_
