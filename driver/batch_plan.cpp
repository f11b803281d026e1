#include "driver/batch_plan.h"

#include <algorithm>
#include <new>
#include <system_error>
#include <type_traits>
#include <utility>

#include "platform/interrupt.h"
#include "text/quote.h"

namespace ordil {

namespace fs = std::filesystem;

FolderWalker::Kind FileSystemWalker::kindOf(const fs::path& path, std::string* reason) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);  // a named link is followed
  if (!fs::exists(status)) {
    *reason = error ? error.message() : "No such file or directory";
    return Kind::kMissing;
  }
  return fs::is_directory(status) ? Kind::kFolder : Kind::kOther;
}

Status FileSystemWalker::list(const fs::path& folder, const Found& found) {
  // An interrupted run lists no more: what it lists is not converted.
  if (platform::interrupted()) return Status::interrupted();
  return platform::listFolder(nativeName(folder), found);
}

bool FileSystemWalker::reachedWithoutLinks(const fs::path& from,
                                           const std::vector<platform::NativeFileName>& below) {
  fs::path path = from;
  for (const platform::NativeFileName& name : below) {
    path /= pathOf(name);
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(path, error))) return false;  // a link is none
  }
  return true;
}

namespace {

// Opens the folder below outputDir that the documents of the folder `below`
// a folder named (root) go in, making the folders that are not there, each
// with the mode of the one it mirrors, and following no link below
// outputDir.
Status openOutputFolder(const fs::path& outputDir, const fs::path& root,
                        const std::vector<platform::NativeFileName>& below,
                        platform::Folder* folder) {
  std::error_code error;
  fs::create_directories(outputDir, error);
  if (error) {
    return Status::io("cannot make the folder " + quotedName(displayPath(outputDir)) + ": " +
                      error.message());
  }
  // A folder made takes the mode of the one it mirrors, as cp -r makes it.
  const auto modeOf = [&](size_t depth) {
    fs::path mirrored = root;
    for (size_t i = 0; i <= depth; ++i) mirrored /= pathOf(below[i]);
    return platform::folderMode(nativeName(mirrored));
  };
  return folder->open(nativeName(outputDir), below, true, modeOf);
}

// Opens a folder once, for every job that asks after.
template <typename Open>
Status shared(std::mutex* mutex, std::shared_ptr<const platform::Folder>* slot, const Open& open,
              std::shared_ptr<const platform::Folder>* folder) {
  const std::lock_guard<std::mutex> lock(*mutex);
  if (*slot != nullptr) {
    *folder = *slot;
    return Status();
  }
  auto made = std::make_shared<platform::Folder>();
  if (Status opened = open(made.get()); !opened.ok()) return opened;
  *slot = made;
  *folder = std::move(made);
  return Status();
}

// Two names of one file compare equal.
platform::NativeFileName comparable(const fs::path& path) {
  return platform::comparableFileName(nativeName(path.lexically_normal()));
}

// A name's hash (64-bit FNV-1a over its code units), so that names are
// compared by 16 bytes a file rather than by a table of them; equal hashes
// are told apart by the names themselves.
uint64_t hashOf(const platform::NativeFileName& name) {
  uint64_t h = 0xcbf29ce484222325u;
  using Unit = std::make_unsigned_t<platform::NativeFileName::value_type>;
  for (const auto unit : name) {
    h ^= static_cast<uint64_t>(static_cast<Unit>(unit));
    h *= 0x100000001b3u;
  }
  return h;
}

using Keys = std::vector<std::pair<uint64_t, uint32_t>>;

// The names by nameOf, hashed, with their numbers, in the order of the
// hashes and, for equal hashes, of the numbers.
template <typename NameOf>
Keys hashed(size_t count, const NameOf& nameOf) {
  Keys keys(count);
  for (uint32_t i = 0; i < count; ++i) keys[i] = {hashOf(nameOf(i)), i};
  std::sort(keys.begin(), keys.end());
  return keys;
}

// Calls later(k, j) for each number k whose name by nameOf is that of a
// number j before it, j the first such: keys as hashed() made them, so
// that the names of equal hashes come in the order of their numbers.
template <typename NameOf, typename Later>
void forEachLaterOfOneName(const Keys& keys, const NameOf& nameOf, const Later& later) {
  for (size_t run = 0, end; run < keys.size(); run = end) {
    for (end = run + 1; end < keys.size() && keys[end].first == keys[run].first; ++end) {
    }
    for (size_t k = run + 1; k < end; ++k) {
      for (size_t j = run; j < k; ++j) {
        if (nameOf(keys[j].second) != nameOf(keys[k].second)) continue;
        later(keys[k].second, keys[j].second);
        break;
      }
    }
  }
}

// The first number whose name by nameOf is name, or none.
template <typename NameOf>
std::optional<uint32_t> find(const Keys& keys, const platform::NativeFileName& name,
                             const NameOf& nameOf) {
  const uint64_t h = hashOf(name);
  for (auto at = std::lower_bound(keys.begin(), keys.end(), std::make_pair(h, uint32_t{0}));
       at != keys.end() && at->first == h; ++at) {
    if (nameOf(at->second) == name) return at->second;
  }
  return std::nullopt;
}

// The folders from `from` to path, when path lies below it (or is it),
// lexically.
std::optional<std::vector<platform::NativeFileName>> partsBelow(const fs::path& path,
                                                                const fs::path& from) {
  // Compared as the file system compares names; the parts are as named.
  const fs::path relative =
      pathOf(comparable(path)).lexically_relative(pathOf(comparable(from)));
  if (relative.empty() || *relative.begin() == "..") return std::nullopt;
  const auto named = [](const fs::path& part) { return !part.empty() && part != "."; };
  const auto below = static_cast<size_t>(std::count_if(relative.begin(), relative.end(), named));
  std::vector<platform::NativeFileName> parts;
  for (const fs::path& part : path.lexically_normal()) {
    if (named(part)) parts.push_back(nativeName(part));
  }
  parts.erase(parts.begin(), parts.end() - static_cast<std::ptrdiff_t>(below));
  return parts;
}

// What a listing saw in a place, kept as the hash of its name with the
// kind in its lowest two bits, so that a listed name costs eight bytes. Two
// names of one hash may be taken for each other: either way the place is
// one the rename may replace, or one looked at again.
uint64_t seenKey(const platform::NativeFileName& name, platform::Seen seen) {
  return (hashOf(platform::comparableFileName(name)) & ~uint64_t{3}) | static_cast<uint64_t>(seen);
}

platform::Seen seenIn(const std::vector<uint64_t>& others, const platform::NativeFileName& name) {
  const uint64_t key = seenKey(name, platform::Seen::kUnknown);
  const auto at = std::lower_bound(others.begin(), others.end(), key);
  if (at == others.end() || (*at & ~uint64_t{3}) != key) return platform::Seen::kNothing;
  // Of two names of one hash, the one that is no regular file decides.
  return static_cast<platform::Seen>(*at & 3);
}

}  // namespace

Status ListedFolder::input(std::shared_ptr<const platform::Folder>* folder) {
  return shared(&mutex_, &input_,
                [&](platform::Folder* f) { return f->open(nativeName(root), below); }, folder);
}

Status ListedFolder::output(const fs::path& outputDir,
                            std::shared_ptr<const platform::Folder>* folder) {
  return shared(&mutex_, &output_,
                [&](platform::Folder* f) { return openOutputFolder(outputDir, root, below, f); },
                folder);
}

struct BatchList::Named {
  size_t path;  // its number among the paths
  // Why the list does not let it be converted, and the number of the path
  // of the first file with its document (SIZE_MAX for none).
  Item::Refusal refusal = Item::Refusal::kNone;
  std::string refusalMessage;
  size_t firstPath = SIZE_MAX;
};

struct BatchList::Level {
  std::shared_ptr<ListedFolder> folder;
  // The folders inside to walk, each after the files before it by name.
  std::vector<std::pair<uint32_t, platform::NativeFileName>> folders;
  // The refused files, by number, in order.
  std::vector<std::pair<uint32_t, Refusal>> refusals;
  size_t nextFile = 0, nextFolder = 0, nextRefusal = 0;
};

namespace {

std::string sharedMessage(const std::string& firstInput, const std::string& document) {
  return "same document as " + quotedName(firstInput) + " (" + quotedName(document) +
         "); not converted";
}

std::string replacedMessage(const std::string& cache) {
  return "not converted: its document would replace the cache file " + quotedName(cache);
}

}  // namespace

BatchList::BatchList(const BatchOptions& options, FolderWalker* walker)
    : options_(options), walker_(walker), kinds_(options.paths.size(), kMissing) {
  if (!options.outputDir.empty()) {
    outputRoot_ = pathOf(platform::nativeFileName(options.outputDir));
    std::error_code error;
    const fs::path absolute = fs::absolute(*outputRoot_, error);
    if (!error) outputRootComparable_ = comparable(absolute);
  }
  // What each path is, known before anything is listed or converted.
  for (size_t i = 0; i < options.paths.size(); ++i) {
    const std::string& given = options.paths[i];
    const fs::path path = pathOf(platform::nativeFileName(given));
    std::string reason;
    const FolderWalker::Kind kind = walker_->kindOf(path, &reason);
    if (kind == FolderWalker::Kind::kMissing) {
      problems_.push_back({given, Status::usage(reason)});
    } else if (kind == FolderWalker::Kind::kFolder) {
      kinds_[i] = kFolder;
    } else if (!holdsAshx(nativeName(path.filename()))) {
      problems_.push_back({given, Status::usage("no \"ashx\" in the file's name; not converted")});
    } else {
      kinds_[i] = static_cast<uint32_t>(named_.size());
      named_.emplace_back();
      named_.back().path = i;
    }
  }
  if (options.check) return;
  namedOutputs_ = hashed(named_.size(), [&](uint32_t i) { return namedOutput(i); });
  namedInputs_ = hashed(named_.size(), [&](uint32_t i) { return namedInput(i); });
  // A name whose document is that of a name before it.
  forEachLaterOfOneName(namedOutputs_, [&](uint32_t i) { return namedOutput(i); },
                        [&](uint32_t later, uint32_t first) {
                          named_[later].refusal = Item::Refusal::kSharesDocument;
                          named_[later].firstPath = named_[first].path;
                          named_[later].refusalMessage =
                              sharedMessage(options.paths[named_[first].path],
                                            displayPath(output(namedItem(first))));
                        });
}

BatchList::~BatchList() = default;

Item BatchList::namedItem(uint32_t i) const {
  Item item;
  item.index = i;
  return item;
}

platform::NativeFileName BatchList::namedOutput(uint32_t i) const {
  return comparable(output(namedItem(i)));
}

platform::NativeFileName BatchList::namedInput(uint32_t i) const {
  return comparable(input(namedItem(i)));
}

bool BatchList::next(Item* item) {
  *item = Item();
  for (;;) {
    if (pendingProblem_) {
      item->problem = std::move(pendingProblem_);
      pendingProblem_.reset();
      return true;
    }
    if (!levels_.empty()) {
      Level& level = levels_.back();
      const std::vector<platform::NativeFileName>& files = level.folder->files;
      const size_t before = level.nextFolder < level.folders.size()
                                ? level.folders[level.nextFolder].first
                                : files.size();
      if (level.nextFile < before) {
        item->folder = level.folder;
        item->index = static_cast<uint32_t>(level.nextFile++);
        if (level.nextRefusal < level.refusals.size() &&
            level.refusals[level.nextRefusal].first == item->index) {
          Refusal& refusal = level.refusals[level.nextRefusal++].second;
          item->refusal = refusal.first;
          item->refusalMessage = std::move(refusal.second);
        }
        return true;
      }
      if (level.nextFolder < level.folders.size()) {
        std::vector<platform::NativeFileName> below = level.folder->below;
        below.push_back(std::move(level.folders[level.nextFolder++].second));
        enter(std::move(below));  // level is not to be used after this
        continue;
      }
      levels_.pop_back();
      continue;
    }
    if (nextPath_ == options_.paths.size()) return false;
    current_ = nextPath_++;
    if (kinds_[current_] == kMissing) continue;
    if (kinds_[current_] == kFolder) {
      startRoot();
      enter({});
      continue;
    }
    *item = namedItem(kinds_[current_]);
    Named& named = named_[item->index];
    item->refusal = named.refusal;
    item->refusalMessage = std::move(named.refusalMessage);
    if (item->refusal == Item::Refusal::kNone && !options_.check) {
      // Its document may replace a cache file named or listed.
      const fs::path document = output(*item);
      const platform::NativeFileName own = nativeName(document.filename());
      if (holdsAshx(own)) {
        std::optional<std::string> cache;
        if (const auto j = find(namedInputs_, comparable(document),
                                [&](uint32_t i) { return namedInput(i); })) {
          cache = options_.paths[named_[*j].path];
        }
        // Or one that a folder named lists, found in it without a link.
        for (size_t p = 0; !cache && p < options_.paths.size(); ++p) {
          if (kinds_[p] != kFolder) continue;
          const fs::path root = pathOf(platform::nativeFileName(options_.paths[p]));
          const auto parts = partsBelow(document.parent_path(), root);
          std::string reason;
          if (parts && walker_->reachedWithoutLinks(root, *parts) &&
              walker_->kindOf(document, &reason) == FolderWalker::Kind::kOther) {
            cache = displayPath(document);
          }
        }
        if (cache) {
          item->refusal = Item::Refusal::kReplacesCache;
          item->refusalMessage = replacedMessage(*cache);
        }
      }
    }
    return true;
  }
}

void BatchList::enter(std::vector<platform::NativeFileName> below) {
  const fs::path root = pathOf(platform::nativeFileName(options_.paths[current_]));
  fs::path path = root;
  for (const platform::NativeFileName& part : below) path /= pathOf(part);
  try {
    auto folder = std::make_shared<ListedFolder>();
    folder->root = root;
    folder->below = std::move(below);
    folder->path = path;
    // A name joined as the path joins it, less the name.
    const auto prefixOf = [](const fs::path& of) {
      platform::NativeFileName joined = nativeName(of / "x");
      joined.pop_back();
      return joined;
    };
    folder->prefix = prefixOf(folder->path);
    folder->documentPrefix = outputRoot_ ? prefixOf(documentFolderOf(*folder)) : folder->prefix;
    // -d's folder below a folder named holds documents of this run, never
    // its caches.
    if (!folder->below.empty() && outputRootComparable_) {
      std::error_code error;
      const fs::path absolute = fs::absolute(folder->path, error);
      if (!error && comparable(absolute) == *outputRootComparable_) return;
    }
    // The folder's entries, kept small: the cache files' names, the
    // folders' names, and of every other entry the hash of its name with
    // what it is, for the documents' places.
    Level level;
    std::vector<uint64_t> others;
    const Status listed = walker_->list(folder->path, [&](WalkEntry& entry) {
      if (entry.isFolder) {
        others.push_back(seenKey(entry.name, platform::Seen::kUnknown));
        // Links to folders are not followed.
        if (!entry.isLink) level.folders.emplace_back(0, std::move(entry.name));
      } else if (entry.isRegularFile && holdsAshx(entry.name)) {
        folder->files.push_back(std::move(entry.name));
      } else {
        others.push_back(seenKey(entry.name, entry.isRegularFile && !entry.isLink
                                                  ? platform::Seen::kRegularFile
                                                  : platform::Seen::kUnknown));
      }
    });
    if (!listed.ok()) {
      if (listed.kind() != Status::Kind::kInterrupted) {
        pendingProblem_ = Problem{displayPath(folder->path), listed};
      }
      return;
    }
    std::sort(folder->files.begin(), folder->files.end());
    folder->files.shrink_to_fit();
    std::sort(level.folders.begin(), level.folders.end());
    // Each folder is walked after the files before it by name.
    for (auto& [before, name] : level.folders) {
      before = static_cast<uint32_t>(
          std::lower_bound(folder->files.begin(), folder->files.end(), name) - folder->files.begin());
    }
    std::sort(others.begin(), others.end());
    if (!options_.check) decide(folder.get(), others, &level.refusals);
    level.folder = std::move(folder);
    levels_.push_back(std::move(level));
  } catch (const std::bad_alloc&) {
    pendingProblem_ = Problem{displayPath(path), Status::noMemory()};
  }
}

fs::path BatchList::documentFolderOf(const ListedFolder& folder) const {
  if (!outputRoot_) return folder.path;
  fs::path path = *outputRoot_;
  for (const platform::NativeFileName& part : folder.below) path /= pathOf(part);
  return path;
}

void BatchList::startRoot() {
  const fs::path current = pathOf(platform::nativeFileName(options_.paths[current_]));
  // An earlier folder named that holds this one reached it only through
  // no link; one that lies inside this one is reached by this walk,
  // which follows no link, wherever it is met.
  unreached_.clear();
  for (const size_t earlier : roots_) {
    const fs::path root = pathOf(platform::nativeFileName(options_.paths[earlier]));
    const auto parts = partsBelow(current, root);
    unreached_.push_back(parts && !walker_->reachedWithoutLinks(root, *parts));
  }
  roots_.push_back(current_);
}

std::optional<std::pair<fs::path, size_t>> BatchList::earlierWalkOf(
    const ListedFolder& folder) const {
  for (size_t r = 0; r + 1 < roots_.size(); ++r) {
    if (unreached_[r]) continue;
    const fs::path root = pathOf(platform::nativeFileName(options_.paths[roots_[r]]));
    const auto parts = partsBelow(folder.path, root);
    if (!parts) continue;
    fs::path path = root;
    for (const platform::NativeFileName& part : *parts) path /= pathOf(part);
    return std::make_pair(std::move(path), roots_[r]);
  }
  return std::nullopt;
}

void BatchList::decide(ListedFolder* folder, const std::vector<uint64_t>& others,
                       std::vector<std::pair<uint32_t, Refusal>>* refusals) {
  const std::vector<platform::NativeFileName>& files = folder->files;
  const DocumentFormat& format = *options_.format;
  const fs::path documents = documentFolderOf(*folder);
  const bool beside = !outputRoot_;
  const auto document = [&](uint32_t i) {
    return platform::comparableFileName(documentNameFor(files[i], format));
  };
  const auto input = [&](uint32_t i) { return platform::comparableFileName(files[i]); };
  // The files of this folder whose documents are a file's before them.
  std::vector<uint32_t> sameAs;
  forEachLaterOfOneName(hashed(files.size(), document), document,
                        [&](uint32_t later, uint32_t first) {
                          if (sameAs.empty()) sameAs.assign(files.size(), UINT32_MAX);
                          sameAs[later] = first;
                        });
  // Without -d, a folder an earlier folder named reached too: every file in
  // it is that walk's file.
  const auto earlier = beside && roots_.size() > 1 ? earlierWalkOf(*folder) : std::nullopt;
  // With -d, the folders of the same place below the earlier folders named
  // put their documents where this one's go: their cache files, with the
  // number of their path.
  struct Alongside {
    fs::path path;
    size_t number;
    // Each cache file's document (as compared) and own name, in the order
    // of the documents and then of the names.
    std::vector<std::pair<platform::NativeFileName, platform::NativeFileName>> files;
  };
  std::vector<Alongside> alongside;
  if (!beside) {
    for (size_t r = 0; r + 1 < roots_.size(); ++r) {
      const fs::path root = pathOf(platform::nativeFileName(options_.paths[roots_[r]]));
      if (!walker_->reachedWithoutLinks(root, folder->below)) continue;
      Alongside other{root, roots_[r], {}};
      for (const platform::NativeFileName& part : folder->below) other.path /= pathOf(part);
      const Status listed = walker_->list(other.path, [&](WalkEntry& entry) {
        if (!entry.isFolder && entry.isRegularFile && holdsAshx(entry.name)) {
          other.files.emplace_back(
              platform::comparableFileName(documentNameFor(entry.name, format)),
              std::move(entry.name));
        }
      });
      if (!listed.ok()) continue;
      std::sort(other.files.begin(), other.files.end());
      alongside.push_back(std::move(other));
    }
  }
  std::optional<Keys> inputKeys;  // made when a document's name holds "ashx"
  if (beside && !options_.toStandardOutput) folder->seen.resize(files.size());
  for (uint32_t i = 0; i < files.size(); ++i) {
    const platform::NativeFileName own = documentNameFor(files[i], format);
    // The document's path, made only where it is needed: rarely.
    std::optional<fs::path> made;
    const auto output = [&]() -> const fs::path& {
      if (!made) made = documents / pathOf(own);
      return *made;
    };
    // A document whose name holds "ashx" may be a cache file's: looked at.
    if (!folder->seen.empty() && !holdsAshx(own)) folder->seen[i] = seenIn(others, own);
    // The first in the list with this document: an earlier path's file (in
    // a folder named, or a name; the earliest path), else one before it in
    // this folder.
    Refusal refusal;
    size_t firstPath = SIZE_MAX;
    const auto shares = [&](const std::string& firstInput, size_t path) {
      refusal = {Item::Refusal::kSharesDocument, sharedMessage(firstInput, displayPath(output()))};
      firstPath = path;
    };
    if (earlier) shares(displayPath(earlier->first / pathOf(files[i])), earlier->second);
    for (const Alongside& other : alongside) {
      if (other.number >= firstPath) break;
      const platform::NativeFileName ours = document(i);
      const auto same = std::lower_bound(other.files.begin(), other.files.end(),
                                         std::make_pair(ours, platform::NativeFileName()));
      if (same != other.files.end() && same->first == ours) {
        shares(displayPath(other.path / pathOf(same->second)), other.number);
      }
    }
    if (!named_.empty()) {
      // A name before this path with this document is the first, unless an
      // earlier path's file is; a name after it is this file's, unless a
      // file before this one in the list has it.
      const platform::NativeFileName comparableOutput = comparable(output());
      const uint64_t h = hashOf(comparableOutput);
      for (auto at = std::lower_bound(namedOutputs_.begin(), namedOutputs_.end(),
                                      std::make_pair(h, uint32_t{0}));
           at != namedOutputs_.end() && at->first == h; ++at) {
        Named& named = named_[at->second];
        if (namedOutput(at->second) != comparableOutput) continue;
        if (named.path < current_) {
          if (named.path < firstPath) shares(options_.paths[named.path], named.path);
        } else if (current_ < named.firstPath) {
          named.refusal = Item::Refusal::kSharesDocument;
          named.refusalMessage =
              sharedMessage(displayPath(folder->path / pathOf(files[i])), displayPath(output()));
          named.firstPath = current_;
        }
      }
    }
    if (refusal.first == Item::Refusal::kNone && !sameAs.empty() && sameAs[i] != UINT32_MAX) {
      refusal = {Item::Refusal::kSharesDocument,
                 sharedMessage(displayPath(folder->path / pathOf(files[sameAs[i]])),
                               displayPath(output()))};
    }
    if (refusal.first == Item::Refusal::kNone && !options_.toStandardOutput && holdsAshx(own)) {
      // A document whose name still holds "ashx" may be a cache file of
      // the list: in this folder, or named.
      std::optional<std::string> cache;
      if (comparable(documents) == comparable(folder->path)) {
        if (!inputKeys) inputKeys = hashed(files.size(), input);
        if (const auto j = find(*inputKeys, platform::comparableFileName(own), input)) {
          cache = displayPath(folder->path / pathOf(files[*j]));
        }
      }
      if (!cache && !named_.empty()) {
        if (const auto j = find(namedInputs_, comparable(output()),
                                [&](uint32_t n) { return namedInput(n); })) {
          cache = options_.paths[named_[*j].path];
        }
      }
      if (cache) refusal = {Item::Refusal::kReplacesCache, replacedMessage(*cache)};
    }
    if (refusal.first != Item::Refusal::kNone) refusals->emplace_back(i, std::move(refusal));
  }
}

Status BatchList::outputFolder(const Item& item,
                               std::shared_ptr<const platform::Folder>* folder) const {
  if (item.folder != nullptr) return item.folder->output(*outputRoot_, folder);
  auto own = std::make_shared<platform::Folder>();
  if (Status opened = openOutputFolder(*outputRoot_, *outputRoot_, {}, own.get()); !opened.ok()) {
    return opened;
  }
  *folder = std::move(own);
  return Status();
}

fs::path BatchList::input(const Item& item) const {
  return item.folder != nullptr
             ? item.folder->path / pathOf(item.folder->files[item.index])
             : pathOf(platform::nativeFileName(options_.paths[named_[item.index].path]));
}

fs::path BatchList::output(const Item& item) const {
  const fs::path in = input(item);
  const fs::path name = pathOf(documentNameFor(nativeName(in.filename()), *options_.format));
  if (!outputRoot_) return in.parent_path() / name;
  return (item.folder != nullptr ? documentFolderOf(*item.folder) : *outputRoot_) / name;
}

Conversion BatchList::conversionFor(const Item& item) const {
  Conversion c;
  if (item.folder != nullptr) {
    // A file found: its names are its folder's and its own.
    const ListedFolder& folder = *item.folder;
    const platform::NativeFileName& own = folder.files[item.index];
    c.inputName = folder.prefix + own;
    c.inputPath = platform::displayFileName(*c.inputName);
    c.inputLinks = platform::InputFile::Links::kTrustedOnly;
    c.output.name = folder.documentPrefix + documentNameFor(own, *options_.format);
    if (!folder.seen.empty()) c.output.seen = folder.seen[item.index];
    c.outputPath = platform::displayFileName(c.output.name);
    const std::string ownName = platform::displayFileName(own);
    c.id = parseVideoId(std::string_view(ownName).substr(0, ownName.find('.')));
  } else {
    c = conversionForNamed(item);
  }
  c.output.placement = platform::Placement::kBatch;
  c.format = options_.format;
  return c;
}

Conversion BatchList::conversionForNamed(const Item& item) const {
  const fs::path in = input(item);
  const fs::path out = output(item);
  Conversion c;
  c.inputPath = options_.paths[named_[item.index].path];
  c.inputName = nativeName(in);
  // A link met in a folder, or listed by what walked one, may have been
  // planted there by another user.
  if (named_[item.index].path >= options_.firstListed) {
    c.inputLinks = platform::InputFile::Links::kTrustedOnly;
  }
  c.output.name = nativeName(out);
  c.outputPath = displayPath(out);
  const std::string ownName = displayPath(in.filename());
  c.id = parseVideoId(std::string_view(ownName).substr(0, ownName.find('.')));
  return c;
}

}  // namespace ordil
