// Preloaded into a process, counts its calls of malloc, calloc and realloc and, when the
// process ends, writes that count and its peak resident memory (VmHWM, in KiB) to the file
// that D88_ALLOC_COUNT names. The peak is read here because a parent's view of a child's
// peak includes the pages the child shared with it between fork and exec.

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);

static unsigned long allocations = 0;

void* malloc(size_t size) {
  ++allocations;
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
  ++allocations;
  return __libc_calloc(count, size);
}
void* realloc(void* pointer, size_t size) {
  ++allocations;
  return __libc_realloc(pointer, size);
}
}

namespace {

long PeakKilobytes() {
  int in = open("/proc/self/status", O_RDONLY);
  if (in < 0) return -1;
  static char status[8192];
  ssize_t length = read(in, status, sizeof status - 1);
  close(in);
  if (length <= 0) return -1;
  status[length] = '\0';
  const char* line = std::strstr(status, "VmHWM:");
  return line != nullptr ? std::atol(line + 6) : -1;
}

struct Report {
  ~Report() {
    const char* path = std::getenv("D88_ALLOC_COUNT");
    if (path == nullptr) return;
    unsigned long count = allocations;
    long peak = PeakKilobytes();
    char text[64];
    int length = std::snprintf(text, sizeof text, "%lu %ld\n", count, peak);
    int out = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0) return;
    if (write(out, text, static_cast<size_t>(length)) < 0) {
    }
    close(out);
  }
} report;

}  // namespace
