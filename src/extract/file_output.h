#ifndef D88EXTRACT_EXTRACT_FILE_OUTPUT_H_
#define D88EXTRACT_EXTRACT_FILE_OUTPUT_H_

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace d88 {

// The error of a write refused because the name is the image file being read.
constexpr int kErrorIsImageFile = -1;
// The reason for a failed write: the system's text for an errno value, or the tool's own.
const char* DescribeWriteError(int error);

// Writes whole output files. The seam lets tests provoke failures that a real file system
// rarely gives on demand, such as a full disk.
class FileWriter {
 public:
  virtual ~FileWriter() = default;
  // Writes `size` bytes as the file `name` in the working directory. On failure returns
  // false with *error set to an errno value, and leaves nothing of the new file behind.
  virtual bool WriteFile(const char* name, const uint8_t* data, size_t size, int* error) = 0;
};

// A name only ever holds its old file or the complete new one. A new name is created
// exclusively and written in place; an existing one is replaced by renaming a finished
// temporary file over it, so a symbolic link there is replaced, never written through.
class DiskFileWriter : public FileWriter {
 public:
  bool WriteFile(const char* name, const uint8_t* data, size_t size, int* error) override;
  // Never replaces this file (the image being read) under any of its names.
  void ProtectFile(const FileIdentity& identity);

 private:
  bool protecting_ = false;
  FileIdentity protected_ = {};
  bool ReplaceFile(const char* name, const uint8_t* data, size_t size, int* error);
  unsigned long temporaryCounter_ = 0;
};

}  // namespace d88

#endif  // D88EXTRACT_EXTRACT_FILE_OUTPUT_H_
