/*
 * Asks for one byte more than the capacity, so that a stream of exactly `capacity` bytes is told
 * from a longer one: with capacity 8, nine bytes give got 8 and more true.
 */
#include "common/read_stream.h"

#include <cerrno>
#include <cstdio>

#include "platform/platform.h"

namespace d88 {

bool ReadStream(const char* path, uint8_t* buffer, size_t capacity, StreamRead* read, int* error) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    *error = errno;
    return false;
  }
  const size_t got = std::fread(buffer, 1, capacity + 1, file);
  const bool failed = std::ferror(file) != 0;
  // Kept here, as the calls below may change errno.
  const int reason = errno;
  read->sized = FileSizeOf(file, &read->size);
  std::fclose(file);
  if (failed) {
    *error = reason;
    return false;
  }
  read->got = got <= capacity ? got : capacity;
  read->more = got > capacity;
  return true;
}

}  // namespace d88
