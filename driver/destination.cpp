/*
 * Names a document after its cache path and drives a Destination from creation to its end. The
 * constructor opens a file, adopts a descriptor or does nothing, and write() passes bytes on only
 * while status_ is ok. commit() and finishWriting() share end(), which runs the file's step or
 * discards the file.
 */
#include "driver/destination.h"

namespace ordil {

std::optional<platform::NativeFileName> outputNameFor(const std::string& inputPath,
                                                      const DocumentFormat& format) {
  platform::NativeFileName name = platform::nativeFileName(inputPath);
  if (!replaceFirstAshx(&name, format.nameWord())) return std::nullopt;
  return name;
}

Destination::Destination(const OutputTarget& target, const DestinationOptions& options)
    : nothing_(target.kind == OutputTarget::Kind::kNothing), file_(target.ops) {
  switch (target.kind) {
    case OutputTarget::Kind::kFile: {
      platform::Creation how;
      how.placement = target.placement;
      how.folder = target.folder;
      how.seen = target.seen;
      how.cache = options.cache;
      how.onlyWhereNothingStands = options.onlyWhereNothingStands;
      // A failed create stays in status_, so every later write is dropped and end() discards.
      status_ = file_.create(target.name, how);
      break;
    }
    case OutputTarget::Kind::kStandardOutput:
      file_.useDescriptor(target.descriptor);
      break;
    case OutputTarget::Kind::kNothing:
      break;
  }
}

void Destination::write(const char* data, size_t n) {
  if (status_.ok() && !nothing_) status_ = file_.write(data, n);
  // Counts every byte offered, even the ones dropped after a failure.
  written_ += n;
}

const Status& Destination::commit() { return end(&platform::OutputFile::commit); }

const Status& Destination::finishWriting() { return end(&platform::OutputFile::finishWriting); }

const Status& Destination::end(Status (platform::OutputFile::*step)()) {
  // A decode-only run never sets status_, so this returns ok.
  if (nothing_) return status_;
  if (status_.ok()) {
    status_ = (file_.*step)();
  } else {
    // The first failure stays in status_; discarding leaves the old document in place.
    file_.discard();
  }
  return status_;
}

const Status& Destination::commitFinished() {
  if (!nothing_ && status_.ok()) status_ = file_.commitFinished();
  return status_;
}

}  // namespace ordil
