#include "common/written_names.h"

#include <d88/catalogue.h>

#include <cstring>

namespace d88 {

namespace {

// What the table holds for a name: 0 where it was not written, 1 where it was as the file of
// no disk known, and 2 + N where it holds the file of disk N. By number first, so that the
// letters of one number lie together.
constexpr uint8_t kNotWritten = 0;
constexpr uint8_t kNoDiskKnown = 1;
constexpr int32_t kFirstDisk = 2;
uint8_t entries[WrittenNames::kNumbers][WrittenNames::kLetters];

}  // namespace

void WrittenNames::Forget() { std::memset(entries, kNotWritten, sizeof entries); }

bool WrittenNames::Parse(const char* name, int32_t* letter, int32_t* number) {
  return ParseOutputName(name, letter, number) && *number < kNumbers;
}

void WrittenNames::Record(const char* name, int32_t disk) {
  int32_t letter = 0, number = 0;
  if (!Parse(name, &letter, &number)) return;
  uint8_t& slot = entries[number][letter];
  if (disk != kNoDisk) {
    slot = static_cast<uint8_t>(kFirstDisk + disk);
  } else if (slot == kNotWritten) {
    slot = kNoDiskKnown;
  }
}

bool WrittenNames::Written(int32_t letter, int32_t number) {
  return entries[number][letter] != kNotWritten;
}

int32_t WrittenNames::DiskOf(const char* name) {
  int32_t letter = 0, number = 0;
  if (!Parse(name, &letter, &number) || entries[number][letter] < kFirstDisk) return kNoDisk;
  return entries[number][letter] - kFirstDisk;
}

}  // namespace d88
