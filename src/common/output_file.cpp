/*
 * Decides whether an output path may be written, and puts a finished file there by way of a
 * temporary one. ChooseOutput() judges the name, follows a symbolic link, and fills the target
 * with the path and, for a replacement, the old file's status. A ReplacingFile then goes through
 * Create(), Keep() where a file is replaced, the writes and Commit(), in that order. Its pending_
 * flag spans the time in which a temporary file is there for the object to remove.
 */
#include "common/output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace d88 {

namespace {

// Bounds the search for an unused name; when each one tried is taken, Create() fails with EEXIST.
constexpr int kTemporaryNameAttempts = 100;

const char* KindName(FileKind kind) {
  switch (kind) {
    case FileKind::kDirectory:
      return "a directory";
    case FileKind::kCharacterDevice:
      return "a character device";
    case FileKind::kBlockDevice:
      return "a block device";
    case FileKind::kFifo:
      return "a FIFO";
    case FileKind::kSocket:
      return "a socket";
    default:
      return "a special file";
  }
}

// OUTPUT is a symbolic link: the file it leads to is the one to judge and replace.
bool FollowLink(const char* output, const char* program, std::FILE* err, FileStatus* file,
                OutputTarget* target) {
  int error = 0;
  // Overwrites the link's own status in the caller's `file`, so that the later checks for kind,
  // mode and replacement apply to the file behind the link.
  if (!StatusOfFile(output, file, &error)) {
    TellCannotWrite(err, program, output, error);
    return false;
  }
  if (file->kind == FileKind::kNone) {
    // A link's text (up to PATH_MAX - 1 bytes on Linux), its null, and one byte more by which
    // a longer text shows.
    char text[4097];
    if (ReadSymbolicLink(output, text, sizeof text, &error)) {
      std::fprintf(err, "%s: %s is a symbolic link to %s, which does not exist; not written\n",
                   program, output, text);
    } else {
      TellCannotWrite(err, program, output, ENOENT);
    }
    return false;
  }
  // Replaces the link's name that ChooseOutput() put in the path. The resolved path can be longer
  // than OUTPUT, so it can fail for length even though OUTPUT fitted.
  if (!ResolvePath(output, target->path, sizeof target->path, &error)) {
    TellCannotWrite(err, program, output, error);
    return false;
  }
  return true;
}

}  // namespace

void TellCannotWrite(std::FILE* err, const char* program, const char* output, int error) {
  std::fprintf(err, "%s: cannot write %s: %s\n", program, output, std::strerror(error));
}

bool ChooseOutput(const char* output, const char* program, bool mayReplace, std::FILE* err,
                  OutputTarget* target) {
  *target = OutputTarget{};
  const size_t length = std::strlen(output);
  FileStatus file;
  // The path needs room for its null: 1023 bytes fit, 1024 are refused before the system is asked.
  int error = length < sizeof target->path ? 0 : ENAMETOOLONG;
  if (error != 0 || !StatusOfName(output, &file, &error)) {
    TellCannotWrite(err, program, output, error);
    return false;
  }
  std::memcpy(target->path, output, length + 1);
  if (file.kind == FileKind::kNone) {
    const char* separator = LastPathSeparator(output);
    // "new.d88" and "dir/new.d88" pass; "gone/" has nothing after its last separator.
    if (separator == nullptr || separator[1] != '\0') return true;
    std::fprintf(err, "%s: cannot write %s: no file name after the folder\n", program, output);
    return false;
  }
  if (file.kind == FileKind::kSymbolicLink && !FollowLink(output, program, err, &file, target)) {
    return false;
  }
  if (file.kind != FileKind::kRegular) {
    std::fprintf(err, "%s: cannot write %s: it is %s, not a regular file\n", program, output,
                 KindName(file.kind));
    return false;
  }
  // Even where the process could replace it (as root), a file that no one may write is one the
  // user keeps.
  if ((file.mode & 0222) == 0) {
    std::fprintf(err, "%s: %s is read-only; not replaced\n", program, output);
    return false;
  }
  // Tested after the read-only mode, so that --force is suggested only for a file it could
  // replace.
  if (!mayReplace) {
    std::fprintf(err, "%s: %s exists; give --force to replace it\n", program, output);
    return false;
  }
  target->replaces = true;
  target->kept = file;
  return true;
}

bool ReplacingFile::Create(const char* path, const char* program, int* error) {
  Discard();
  const char* slash = LastPathSeparator(path);
  // Counts the separator too: 4 for "dir/out.d88", which keeps "dir/". The temporary thus shares
  // the target's folder, and the rename stays within one file system.
  const int folderLength = slash == nullptr ? 0 : static_cast<int>(slash - path + 1);
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    const int length = std::snprintf(temporary_, sizeof temporary_, "%.*s.%s-%lu-%lu.tmp",
                                     folderLength, path, program, ProcessId(), sequence_++);
    // snprintf returns the length it needed, so a name that was cut short is caught here and not
    // created.
    if (length < 0 || static_cast<size_t>(length) >= sizeof temporary_) {
      *error = ENAMETOOLONG;
      return false;
    }
    descriptor_ = CreateNewFile(temporary_, error);
    if (descriptor_ >= 0) {
      // Only the pointer is kept: the caller's string must stay alive and unchanged until
      // Commit().
      path_ = path;
      pending_ = true;
      return true;
    }
    // Only a name in use is worth another try; another error ends the search and is the one
    // reported.
    if (*error != EEXIST) break;
  }
  return false;
}

bool ReplacingFile::Keep(const FileStatus& status, int* error) {
  return TakeAttributes(descriptor_, status, error);
}

bool ReplacingFile::Write(const uint8_t* data, size_t size, int* error) {
  return WriteAll(descriptor_, data, size, error);
}

bool ReplacingFile::WriteAt(uint64_t offset, const uint8_t* data, size_t size, int* error) {
  return WriteAllAt(descriptor_, offset, data, size, error);
}

bool ReplacingFile::Commit(int* error) {
  // With nothing pending, *error keeps its value.
  if (!pending_) return false;
  const bool renamed = CommitByRename(descriptor_, temporary_, path_, error);
  descriptor_ = -1;  // closed either way
  // The descriptor is already closed, so -1 is passed and only the name is left to remove.
  if (!renamed) DiscardFile(-1, temporary_);
  // Cleared after a failure too, or a later Discard() could remove a file made since under the
  // same name.
  pending_ = false;
  return renamed;
}

void ReplacingFile::Discard() {
  if (!pending_) return;
  DiscardFile(descriptor_, temporary_);
  descriptor_ = -1;
  pending_ = false;
}

bool FinishListing(std::FILE* out, std::FILE* err, const char* program, const char* path) {
  const bool flushed = std::fflush(out) == 0;
  // Saved at once, because the calls below may change errno; it is used only when the flush itself
  // failed.
  const int reason = errno;
  if (flushed && !std::ferror(out)) return true;
  std::fprintf(err, "%s: cannot write to standard output", program);
  if (!flushed) std::fprintf(err, ": %s", std::strerror(reason));
  if (path != nullptr) std::fprintf(err, "; %s is not written", path);
  std::fputc('\n', err);
  return false;
}

}  // namespace d88
