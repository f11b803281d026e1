// POSIX folders: a descriptor, reached with O_NOFOLLOW below the named one.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

#include <cstring>

#include "platform/folder.h"
#include "text/quote.h"

namespace ordil::platform {

namespace {

// A descriptor for a folder serves only as the base of later calls: O_PATH
// asks for no read permission on it, as walking a path does not.
#ifdef O_PATH
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
// Without O_PATH the descriptor is opened for reading, so a folder that can be walked through but
// not listed fails to open here.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// Running out of descriptors (EMFILE, ENFILE) gets its own kind, tooManyFiles, so callers can tell
// it from other I/O failures.
Status failure(int error, const std::string& what) {
  std::string message = what + ": " + std::strerror(error);
  if (error == EMFILE || error == ENFILE) return Status::tooManyFiles(std::move(message));
  return Status::io(std::move(message));
}

}  // namespace

Folder::~Folder() { close(); }

// All three fields are reset, so a Folder that is reopened, or whose open failed, shows no stale
// device or memory flag.
void Folder::close() {
  if (descriptor_ >= 0) ::close(static_cast<int>(descriptor_));
  descriptor_ = -1;
  device_.reset();
  keptInMemory_ = false;
}

Status Folder::open(const NativeFileName& base, const std::vector<NativeFileName>& below,
                    bool create, const std::function<uint32_t(size_t)>& modeOf) {
  // descriptor_ is set only once the whole chain has opened, so on any failure below the Folder
  // stays closed.
  close();
  int fd = ::open(base.empty() ? "." : base.c_str(), kFolderFlags);
  if (fd < 0) return failure(errno, "cannot open the folder");
  for (size_t i = 0; i < below.size(); ++i) {
    const NativeFileName& name = below[i];
    // Made only where missing; its mode is looked up only then.
    struct stat st;
    // With AT_SYMLINK_NOFOLLOW, ENOENT means nothing stands there, not even a dangling link.
    // EEXIST is accepted because another process may make the folder in between. The openat below
    // then checks what really stands there. The mask keeps only permission bits: 040755 gives
    // 0755.
    if (create && ::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT &&
        ::mkdirat(fd, name.c_str(), modeOf ? modeOf(i) & 07777 : 0777) != 0 && errno != EEXIST) {
      const int error = errno;
      ::close(fd);
      return failure(error, "cannot make the folder " + quotedName(name));
    }
    const int next = ::openat(fd, name.c_str(), kFolderFlags | O_NOFOLLOW);
    // errno is saved before close, which may change it.
    const int error = errno;
    ::close(fd);
    if (next < 0) {
      // A link gives ELOOP; a file put in the folder's place, ENOTDIR.
      if (error == ELOOP || error == ENOTDIR) {
        return Status::io(quotedName(name) + (create ? " is not a folder" : " is no longer a folder"));
      }
      return failure(error, "cannot open the folder " + quotedName(name));
    }
    fd = next;
  }
  descriptor_ = fd;
  struct stat st;
  // device_ stays empty when fstat fails.
  if (::fstat(fd, &st) == 0) device_ = static_cast<uint64_t>(st.st_dev);
#ifdef __linux__
  struct statfs fs;
  keptInMemory_ = ::fstatfs(fd, &fs) == 0 &&
                  (fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC);
#endif
  return Status();
}

Status listFolder(const NativeFileName& name, const std::function<void(FolderEntry&)>& found) {
  const auto cannotRead = [](int error) {
    return Status::io(std::string("cannot read the folder: ") + std::strerror(error));
  };
  DIR* const folder = ::opendir(name.c_str());
  if (folder == nullptr) return cannotRead(errno);
  const int fd = ::dirfd(folder);
  FolderEntry entry;
  int error = 0;
  for (;;) {
    // readdir returns null both at the end and on an error; only the cleared errno tells them
    // apart.
    errno = 0;
    const dirent* const d = ::readdir(folder);
    if (d == nullptr) {
      error = errno;
      break;
    }
    if (d->d_name[0] == '.' &&
        (d->d_name[1] == '\0' || (d->d_name[1] == '.' && d->d_name[2] == '\0'))) {
      continue;
    }
    // The entry is reused, and found may have moved the name out, so it is assigned afresh each
    // time.
    entry.name.assign(d->d_name);
    unsigned char type = d->d_type;
    struct stat st;
    // This happens on file systems that leave d_type unset. Anything that is not a link, folder or
    // regular file, or that cannot be looked at, stays DT_UNKNOWN, and all three flags end up
    // false.
    if (type == DT_UNKNOWN) {
      type = ::fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ? DT_UNKNOWN
             : S_ISLNK(st.st_mode)                                   ? DT_LNK
             : S_ISDIR(st.st_mode)                                   ? DT_DIR
             : S_ISREG(st.st_mode)                                   ? DT_REG
                                                                     : DT_UNKNOWN;
    }
    entry.isLink = type == DT_LNK;
    if (entry.isLink) {
      // What the link leads to, where it leads anywhere.
      const bool reached = ::fstatat(fd, d->d_name, &st, 0) == 0;
      entry.isFolder = reached && S_ISDIR(st.st_mode);
      entry.isRegularFile = reached && S_ISREG(st.st_mode);
    } else {
      entry.isFolder = type == DT_DIR;
      entry.isRegularFile = type == DT_REG;
    }
    found(entry);
  }
  ::closedir(folder);
  // Entries already handed to found stay handed; an error partway through is reported only after
  // them.
  return error != 0 ? cannotRead(error) : Status();
}

bool isFolder(const std::string& narrowPath) {
  struct stat st;
  return ::stat(narrowPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<int64_t> modifiedTime(const NativeFileName& name, bool followLink,
                                    const Folder* folder) {
  const bool inFolder = folder != nullptr && folder->descriptor() >= 0;
  const int at = inFolder ? static_cast<int>(folder->descriptor()) : AT_FDCWD;
  // Only the last part of the name is used, relative to the descriptor: "out/a/doc.odt" gives
  // "doc.odt". With no slash, rfind's npos plus one wraps to 0, giving the whole name.
  const NativeFileName own = inFolder ? name.substr(name.rfind('/') + 1) : name;
  struct stat st;
  if (::fstatat(at, own.c_str(), &st, followLink ? 0 : AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(st.st_mode)) {
    return std::nullopt;
  }
  // The time is in nanoseconds: 2 s and 5 ns give 2000000005.
  return int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
}

}  // namespace ordil::platform
