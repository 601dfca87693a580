// Preloaded into a process, makes every positioned read that starts at or beyond the offset
// that D88_FAIL_READS_FROM gives fail with EIO, as a failing disk would. The reader of the
// tool reads the image file with pread, so this fails the reads of the image and nothing else.

#include <dlfcn.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdlib>

namespace {

bool ShouldFail(long long offset) {
  const char* from = std::getenv("D88_FAIL_READS_FROM");
  return from != nullptr && offset >= std::atoll(from);
}

}  // namespace

extern "C" {

ssize_t pread(int descriptor, void* buffer, size_t count, off_t offset) {
  using Pread = ssize_t (*)(int, void*, size_t, off_t);
  static Pread real = reinterpret_cast<Pread>(dlsym(RTLD_NEXT, "pread"));
  if (ShouldFail(offset)) {
    errno = EIO;
    return -1;
  }
  return real(descriptor, buffer, count, offset);
}

ssize_t pread64(int descriptor, void* buffer, size_t count, off64_t offset) {
  using Pread64 = ssize_t (*)(int, void*, size_t, off64_t);
  static Pread64 real = reinterpret_cast<Pread64>(dlsym(RTLD_NEXT, "pread64"));
  if (ShouldFail(offset)) {
    errno = EIO;
    return -1;
  }
  return real(descriptor, buffer, count, offset);
}

}  // extern "C"
