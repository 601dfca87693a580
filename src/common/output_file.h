#ifndef D88EXTRACT_COMMON_OUTPUT_FILE_H_
#define D88EXTRACT_COMMON_OUTPUT_FILE_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/platform.h"

namespace d88 {

// A file written beside its path and renamed to it once complete, so that the path holds
// either what it held before or the whole new file, and a failure leaves no temporary file
// (nor does an interrupt: the temporary is removed then). The rename replaces whatever entry
// the path names, a symbolic link too: a caller that means to write through a link gives the
// path it leads to. One object may make one file after another.
class ReplacingFile {
 public:
  ReplacingFile() = default;
  ~ReplacingFile() { Discard(); }
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // Creates the temporary file in the folder of `path`: ".PROGRAM-PID-N.tmp", where N counts
  // on from 0 over the names this object tried, passing over those already in use. False,
  // with the errno value, when it cannot be made.
  bool Create(const char* path, const char* program, int* error);
  // Gives the file the owner, group and permission bits of the file it replaces, as far as
  // the process may (TakeAttributes).
  bool Keep(const FileStatus& status, int* error);
  bool Write(const uint8_t* data, size_t size, int* error);
  bool WriteAt(uint64_t offset, const uint8_t* data, size_t size, int* error);
  // Renames the file to its path. False, with the reason and the temporary removed, when that
  // fails.
  bool Commit(int* error);
  // Removes the temporary file, if one is left.
  void Discard();

 private:
  char temporary_[1024] = {};
  const char* path_ = nullptr;
  int descriptor_ = -1;
  bool pending_ = false;
  unsigned long sequence_ = 0;  // N of the next temporary name to try
};

// Where a tool writes -o OUTPUT: OUTPUT itself, or where it is a symbolic link, the file the
// link leads to, which is then replaced while the link stays a link; and, where a file is
// there, what of it the new file keeps.
struct OutputTarget {
  char path[1024] = {};
  bool replaces = false;
  FileStatus kept;
};

// Judges OUTPUT before anything is read. Refused, with one line on `err` and false: a path
// that no file can have ("PROGRAM: cannot write new/: no file name after the folder"), one the
// system cannot look up or follow ("PROGRAM: cannot write PATH: REASON"), a symbolic link to
// nothing ("PROGRAM: out.d88 is a symbolic link to sub/x.d88, which does not exist; not
// written"), anything but a regular file ("PROGRAM: cannot write /dev/null: it is a character
// device, not a regular file"), a file no one may write, whatever the process may do
// ("PROGRAM: keep.d88 is read-only; not replaced"), and, unless `mayReplace`, any file
// ("PROGRAM: set.d88 exists; give --force to replace it").
bool ChooseOutput(const char* output, const char* program, bool mayReplace, std::FILE* err,
                  OutputTarget* target);

// Writes "PROGRAM: cannot write OUTPUT: REASON" for the errno value `error`.
void TellCannotWrite(std::FILE* err, const char* program, const char* output, int error);

// Flushes the listing a tool printed on `out`. False, with "PROGRAM: cannot write to standard
// output: REASON; PATH is not written" on `err` (without the PATH part for a null path), when
// any of it could not be written: also where an earlier write failed and the final flush
// worked, which leaves no reason to tell (the stream keeps only that an error happened).
bool FinishListing(std::FILE* out, std::FILE* err, const char* program, const char* path);

// Writes OUTPUT (`path`, as the user gave it, and where it goes, `target`) whole or not at
// all: `write(file, &error)` fills a temporary file beside the target, `announce()` prints what
// was done (false when it could not be), and only then does the file take its place, so that
// what was done reaches the user before. A failure to write is told on `err` as "PROGRAM:
// cannot write PATH: REASON". True when the file is there.
template <typename Write, typename Announce>
bool WriteWhole(const OutputTarget& target, const char* path, const char* program, std::FILE* err,
                Write write, Announce announce) {
  ReplacingFile file;
  int error = 0;
  bool committed = false;
  if (!file.Create(target.path, program, &error)) {
    // told below
  } else if ((target.replaces && !file.Keep(target.kept, &error)) || !write(file, &error)) {
    file.Discard();
  } else if (!announce()) {
    file.Discard();
    error = 0;  // told by announce
  } else {
    committed = file.Commit(&error);
  }
  if (!committed && error != 0) TellCannotWrite(err, program, path, error);
  return committed;
}

}  // namespace d88

#endif  // D88EXTRACT_COMMON_OUTPUT_FILE_H_
