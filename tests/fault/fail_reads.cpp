// Preloaded into a process, makes positioned reads fail with EIO, as a failing disk would:
// every one that starts at or beyond the offset D88_FAIL_READS_FROM gives, and every one of
// exactly the size D88_FAIL_READS_OF gives (so that the reads of single sectors fail while
// the larger reads of a scan succeed). The reader of the tool reads the image file with
// pread, so this fails the reads of the image and nothing else.
// Also makes writes fail with ENOSPC, as a full disk would: with D88_FAIL_WRITES_FROM, each
// write() to a descriptor past standard error that would take the bytes written so far beyond
// that many. The tools write their output files with write(); standard output and error are
// left alone.
// And makes renames fail with EACCES, as a folder the process may no longer write would: with
// D88_FAIL_RENAMES_TO, each rename() whose new name ends with that text.

#include <dlfcn.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

bool ShouldFail(long long offset, size_t count) {
  const char* from = std::getenv("D88_FAIL_READS_FROM");
  const char* size = std::getenv("D88_FAIL_READS_OF");
  return (from != nullptr && offset >= std::atoll(from)) ||
         (size != nullptr && count == static_cast<size_t>(std::atoll(size)));
}

}  // namespace

extern "C" {

ssize_t pread(int descriptor, void* buffer, size_t count, off_t offset) {
  using Pread = ssize_t (*)(int, void*, size_t, off_t);
  static Pread real = reinterpret_cast<Pread>(dlsym(RTLD_NEXT, "pread"));
  if (ShouldFail(offset, count)) {
    errno = EIO;
    return -1;
  }
  return real(descriptor, buffer, count, offset);
}

ssize_t pread64(int descriptor, void* buffer, size_t count, off64_t offset) {
  using Pread64 = ssize_t (*)(int, void*, size_t, off64_t);
  static Pread64 real = reinterpret_cast<Pread64>(dlsym(RTLD_NEXT, "pread64"));
  if (ShouldFail(offset, count)) {
    errno = EIO;
    return -1;
  }
  return real(descriptor, buffer, count, offset);
}

ssize_t write(int descriptor, const void* buffer, size_t count) {
  using Write = ssize_t (*)(int, const void*, size_t);
  static Write real = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "write"));
  static unsigned long long written = 0;
  const char* from = std::getenv("D88_FAIL_WRITES_FROM");
  if (from != nullptr && descriptor > 2) {
    if (written + count > std::strtoull(from, nullptr, 10)) {
      errno = ENOSPC;
      return -1;
    }
    written += count;
  }
  return real(descriptor, buffer, count);
}

int rename(const char* from, const char* to) {
  using Rename = int (*)(const char*, const char*);
  static Rename real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
  const char* failing = std::getenv("D88_FAIL_RENAMES_TO");
  if (failing != nullptr) {
    const size_t length = std::strlen(to), ending = std::strlen(failing);
    if (length >= ending && std::strcmp(to + length - ending, failing) == 0) {
      errno = EACCES;
      return -1;
    }
  }
  return real(from, to);
}

}  // extern "C"
