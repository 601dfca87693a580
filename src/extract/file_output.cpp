#include "extract/file_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace d88 {

namespace {

constexpr int kTemporaryNameAttempts = 100;

// The names of a letter and three digits (000 to 256) that this run wrote, by number first so
// that the letters of one number lie together.
constexpr int kLetters = 256;
constexpr int kNumbers = 257;
bool writtenFlag[kNumbers][kLetters];

bool ParseOutputName(const char* name, int* letter, int* number) {
  if (name[0] == '\0' || std::strlen(name) != 4) return false;
  int value = 0;
  for (int i = 1; i < 4; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
    value = value * 10 + (name[i] - '0');
  }
  if (value >= kNumbers) return false;
  *letter = static_cast<unsigned char>(name[0]);
  *number = value;
  return true;
}

}  // namespace

const char* FileWriter::Describe(int error) { return std::strerror(error); }

DiskFileWriter::DiskFileWriter() { std::memset(writtenFlag, 0, sizeof writtenFlag); }

const char* DiskFileWriter::Describe(int error) {
  if (error == kErrorIsImageFile) return "it is the image file being read";
  if (error == kErrorWrittenUnderOtherName) {
    std::snprintf(description_, sizeof description_, "%s of an earlier disk is the same file here",
                  otherName_);
    return description_;
  }
  return FileWriter::Describe(error);
}

void DiskFileWriter::ProtectFile(const FileIdentity& identity) {
  protecting_ = true;
  protected_ = identity;
}

// Names differ only in their letter where a file system folds them together, so the names of
// the same number that this run wrote are the ones to look at.
bool DiskFileWriter::WrittenUnderOtherName(const char* name, const FileIdentity& existing) {
  int letter = 0, number = 0;
  if (!ParseOutputName(name, &letter, &number)) return false;
  for (int other = 0; other < kLetters; ++other) {
    if (other == letter || !writtenFlag[number][other]) continue;
    std::snprintf(otherName_, sizeof otherName_, "%c%03d", static_cast<char>(other), number);
    FileIdentity written;
    char buffer[kOutputNameBuffer];
    if (IdentifyName(NameOnDisk(otherName_, buffer), &written) && written == existing) return true;
  }
  return false;
}

const char* DiskFileWriter::NameOnDisk(const char* name, char (&)[kOutputNameBuffer]) {
  return name;
}

void DiskFileWriter::Remember(const char* name) {
  int letter = 0, number = 0;
  if (ParseOutputName(name, &letter, &number)) writtenFlag[number][letter] = true;
}

bool DiskFileWriter::WriteFile(const char* name, const uint8_t* data, size_t size, int* error) {
  char buffer[kOutputNameBuffer];
  const char* onDisk = NameOnDisk(name, buffer);
  int descriptor = CreateNewFile(onDisk, error);
  if (descriptor < 0) {
    if (*error != EEXIST) return false;
    FileIdentity existing;
    if (IdentifyName(onDisk, &existing)) {
      if (protecting_ && existing == protected_) {
        *error = kErrorIsImageFile;
        return false;
      }
      if (WrittenUnderOtherName(name, existing)) {
        *error = kErrorWrittenUnderOtherName;
        return false;
      }
    }
    if (!ReplaceFile(onDisk, data, size, error)) return false;
    Remember(name);
    return true;
  }
  if (!WriteAll(descriptor, data, size, error)) {
    DiscardFile(descriptor, onDisk);
    return false;
  }
  if (!CommitNewFile(descriptor, error)) {
    DiscardFile(-1, onDisk);
    return false;
  }
  Remember(name);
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
