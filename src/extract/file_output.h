#ifndef D88EXTRACT_EXTRACT_FILE_OUTPUT_H_
#define D88EXTRACT_EXTRACT_FILE_OUTPUT_H_

#include <cstddef>
#include <cstdint>

#include "common/output_file.h"
#include "platform/platform.h"

namespace d88 {

// Errors of writes the tool refuses itself: the name is the image file being read, or holds a
// file this run wrote under another name (on file systems that fold case, a000 is A000).
constexpr int kErrorIsImageFile = -1;
constexpr int kErrorWrittenUnderOtherName = -2;
// Room for the longest name the writer is asked for by the tools, and its terminator.
constexpr size_t kOutputNameBuffer = 8;

// Writes whole output files. The seam lets tests provoke failures that a real file system
// rarely gives on demand, such as a full disk.
class FileWriter {
 public:
  virtual ~FileWriter() = default;
  // Writes `size` bytes as the file `name` in the working directory. On failure returns
  // false with *error set to an errno value, and leaves nothing of the new file behind.
  virtual bool WriteFile(const char* name, const uint8_t* data, size_t size, int* error) = 0;
  // The reason for a failed write, for the message: the system's text for an errno value.
  virtual const char* Describe(int error);
};

// Writes nothing, and takes every file as written: for a run that only lists.
class ListingOnlyWriter : public FileWriter {
 public:
  bool WriteFile(const char*, const uint8_t*, size_t, int*) override { return true; }
};

// A name only ever holds its old file or the complete new one. A new name is created
// exclusively and written in place; an existing one is replaced by renaming a finished
// temporary file over it, so a symbolic link there is replaced, never written through.
// An existing name is never replaced when it is the image file being read, or when it is a
// file this run wrote under another name of the extractor's form (a letter and three digits),
// as a file system that folds case makes of a000 and A000. The names written are recorded in
// WrittenNames, which a writer begins afresh: one writer at a time.
class DiskFileWriter : public FileWriter {
 public:
  DiskFileWriter();
  bool WriteFile(const char* name, const uint8_t* data, size_t size, int* error) override;
  const char* Describe(int error) override;
  // Never replaces this file (the image being read) under any of its names.
  void ProtectFile(const FileIdentity& identity);

 protected:
  // The name under which `name` is created, looked up and replaced in the file system: `name`
  // itself. A test may fold it, as a file system that folds case does, to see what the writer
  // makes of such a system on any machine.
  virtual const char* NameOnDisk(const char* name, char (&buffer)[kOutputNameBuffer]);

 private:
  bool ReplaceFile(const char* name, const uint8_t* data, size_t size, int* error);
  bool WrittenUnderOtherName(const char* name, const FileIdentity& existing);

  ReplacingFile replacing_;  // its temporary names count on from file to file
  bool protecting_ = false;
  FileIdentity protected_ = {};
  char otherName_[kOutputNameBuffer] = {};
  char description_[64] = {};
};

}  // namespace d88

#endif  // D88EXTRACT_EXTRACT_FILE_OUTPUT_H_
