#ifndef D88EXTRACT_COMMON_READ_STREAM_H_
#define D88EXTRACT_COMMON_READ_STREAM_H_

#include <cstddef>
#include <cstdint>

namespace d88 {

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

#endif  // D88EXTRACT_COMMON_READ_STREAM_H_
