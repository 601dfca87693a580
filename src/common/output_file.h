#ifndef D88EXTRACT_COMMON_OUTPUT_FILE_H_
#define D88EXTRACT_COMMON_OUTPUT_FILE_H_

#include <cstddef>
#include <cstdint>

namespace d88 {

// A file written beside its path and renamed to it once complete, so that the path holds
// either what it held before or the whole new file, and a failure leaves no temporary file.
class ReplacingFile {
 public:
  ReplacingFile() = default;
  ~ReplacingFile() { Discard(); }
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // Creates the temporary file, named after `program`, in the folder of `path`. False, with
  // the errno value, when it cannot be made.
  bool Create(const char* path, const char* program, int* error);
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
};

// What reading a file as a stream gave: its bytes up to `capacity`, whether there were more,
// and the size the system gives for it, where it gives one.
struct StreamRead {
  size_t got = 0;
  bool more = false;  // it holds more than `capacity` bytes
  bool sized = false;
  uint64_t size = 0;
};

// Reads `path` to its end, or to one byte past `capacity` (so a pipe or /dev/stdin works like
// a file), into `buffer`, which has room for capacity + 1 bytes. False, with the errno value,
// when it cannot be opened or read (a directory gives EISDIR).
bool ReadStream(const char* path, uint8_t* buffer, size_t capacity, StreamRead* read, int* error);

}  // namespace d88

#endif  // D88EXTRACT_COMMON_OUTPUT_FILE_H_
