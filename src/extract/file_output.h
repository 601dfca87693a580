#ifndef D88EXTRACT_EXTRACT_FILE_OUTPUT_H_
#define D88EXTRACT_EXTRACT_FILE_OUTPUT_H_

#include <cstddef>
#include <cstdint>

namespace d88 {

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

 private:
  bool ReplaceFile(const char* name, const uint8_t* data, size_t size, int* error);
  unsigned long temporaryCounter_ = 0;
};

}  // namespace d88

#endif  // D88EXTRACT_EXTRACT_FILE_OUTPUT_H_
