#include "common/output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace d88 {

bool ReplacingFile::Create(const char* path, const char* program, int* error) {
  Discard();
  const char* slash = std::strrchr(path, '/');
#ifdef _WIN32
  const char* backslash = std::strrchr(path, '\\');
  if (backslash != nullptr && (slash == nullptr || backslash > slash)) slash = backslash;
#endif
  const int folderLength = slash == nullptr ? 0 : static_cast<int>(slash - path + 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::snprintf(temporary_, sizeof temporary_, "%.*s.%s-%lu-%d.tmp", folderLength, path, program,
                  ProcessId(), attempt);
    descriptor_ = CreateNewFile(temporary_, error);
    if (descriptor_ >= 0) {
      path_ = path;
      pending_ = true;
      return true;
    }
    if (*error != EEXIST) break;
  }
  return false;
}

bool ReplacingFile::Write(const uint8_t* data, size_t size, int* error) {
  return WriteAll(descriptor_, data, size, error);
}

bool ReplacingFile::WriteAt(uint64_t offset, const uint8_t* data, size_t size, int* error) {
  return WriteAllAt(descriptor_, offset, data, size, error);
}

bool ReplacingFile::Commit(int* error) {
  if (!pending_) return false;
  const bool renamed = CommitByRename(descriptor_, temporary_, path_, error);
  descriptor_ = -1;  // closed either way
  if (!renamed) DiscardFile(-1, temporary_);
  pending_ = false;
  return renamed;
}

void ReplacingFile::Discard() {
  if (!pending_) return;
  DiscardFile(descriptor_, temporary_);
  descriptor_ = -1;
  pending_ = false;
}

bool FinishListing(std::FILE* out, std::FILE* err, const char* program, const char* path) {
  const bool flushed = std::fflush(out) == 0;
  const int reason = errno;
  if (flushed && !std::ferror(out)) return true;
  std::fprintf(err, "%s: cannot write to standard output", program);
  if (!flushed) std::fprintf(err, ": %s", std::strerror(reason));
  if (path != nullptr) std::fprintf(err, "; %s is not written", path);
  std::fputc('\n', err);
  return false;
}

bool ReadStream(const char* path, uint8_t* buffer, size_t capacity, StreamRead* read, int* error) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    *error = errno;
    return false;
  }
  const size_t got = std::fread(buffer, 1, capacity + 1, file);
  const bool failed = std::ferror(file) != 0;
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
