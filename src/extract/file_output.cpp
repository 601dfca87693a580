#include "extract/file_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace d88 {

namespace {

constexpr int kTemporaryNameAttempts = 100;

}  // namespace

const char* DescribeWriteError(int error) {
  return error == kErrorIsImageFile ? "it is the image file being read" : std::strerror(error);
}

void DiskFileWriter::ProtectFile(const FileIdentity& identity) {
  protecting_ = true;
  protected_ = identity;
}

bool DiskFileWriter::WriteFile(const char* name, const uint8_t* data, size_t size, int* error) {
  int descriptor = CreateNewFile(name, error);
  if (descriptor < 0) {
    if (*error != EEXIST) return false;
    if (protecting_ && IsSameFile(name, protected_)) {
      *error = kErrorIsImageFile;
      return false;
    }
    return ReplaceFile(name, data, size, error);
  }
  if (!WriteAll(descriptor, data, size, error)) {
    DiscardFile(descriptor, name);
    return false;
  }
  if (!CommitNewFile(descriptor, error)) {
    DiscardFile(-1, name);
    return false;
  }
  return true;
}

bool DiskFileWriter::ReplaceFile(const char* name, const uint8_t* data, size_t size, int* error) {
  char temporary[64];
  int descriptor = -1;
  for (int attempt = 0; attempt < kTemporaryNameAttempts && descriptor < 0; ++attempt) {
    std::snprintf(temporary, sizeof temporary, ".d88extract-%lu-%lu.tmp", ProcessId(),
                  temporaryCounter_++);
    descriptor = CreateNewFile(temporary, error);
    if (descriptor < 0 && *error != EEXIST) return false;
  }
  if (descriptor < 0) return false;
  if (!WriteAll(descriptor, data, size, error)) {
    DiscardFile(descriptor, temporary);
    return false;
  }
  if (!CommitByRename(descriptor, temporary, name, error)) {
    DiscardFile(-1, temporary);
    return false;
  }
  return true;
}

}  // namespace d88
