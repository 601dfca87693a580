/*
 * Writes each extracted file under its name, creating it when the name is free and replacing what
 * is there otherwise, unless that is the image or a file of this run under another letter.
 * WriteFile tries exclusive creation first, and only EEXIST leads on to the identity checks and
 * ReplaceFile. Successful names go into WrittenNames, which later calls search. A refusal leaves
 * the clashing name in otherName_, so Describe has to be called before the next write.
 */
#include "extract/file_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/written_names.h"
#include "platform/platform.h"

namespace d88 {

const char* FileWriter::Describe(int error) { return std::strerror(error); }

DiskFileWriter::DiskFileWriter() { WrittenNames::Forget(); }

const char* DiskFileWriter::Describe(int error) {
  // The tool's own codes are negative and are sorted out before strerror sees them.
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
  int32_t letter = 0, number = 0;
  // Names of another form are not recorded, so there is nothing to find.
  if (!WrittenNames::Parse(name, &letter, &number)) return false;
  for (int32_t other = 0; other < WrittenNames::kLetters; ++other) {
    // Skipping the name's own letter lets a later disk's A000 replace an earlier A000.
    if (other == letter || !WrittenNames::Written(other, number)) continue;
    std::snprintf(otherName_, sizeof otherName_, "%c%03d", static_cast<char>(other),
                  static_cast<int>(number));
    FileIdentity written;
    char buffer[kOutputNameBuffer];
    // The lookup goes through NameOnDisk just as creation did. With a000 asked for and A000
    // recorded, equal identities mean one file.
    if (IdentifyName(NameOnDisk(otherName_, buffer), &written) && written == existing) return true;
  }
  return false;
}

const char* DiskFileWriter::NameOnDisk(const char* name, char (&)[kOutputNameBuffer]) {
  return name;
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
    WrittenNames::Record(name, WrittenNames::kNoDisk);
    return true;
  }
  if (!WriteAll(descriptor, data, size, error)) {
    // DiscardFile is not given `error`, so the reason from WriteAll stands.
    DiscardFile(descriptor, onDisk);
    return false;
  }
  if (!CommitNewFile(descriptor, error)) {
    DiscardFile(-1, onDisk);
    return false;
  }
  // Recorded only once the file is complete, so a failed name never blocks another.
  WrittenNames::Record(name, WrittenNames::kNoDisk);
  return true;
}

// Through the temporary file of `replacing_`, whose rename replaces the directory entry
// `name` itself: a symbolic link there is replaced, never written through.
bool DiskFileWriter::ReplaceFile(const char* name, const uint8_t* data, size_t size, int* error) {
  // The old file keeps its bytes until Commit; a failed Write drops only the temporary.
  if (!replacing_.Create(name, "d88extract", error)) return false;
  if (!replacing_.Write(data, size, error)) {
    replacing_.Discard();
    return false;
  }
  return replacing_.Commit(error);
}

}  // namespace d88
