/*
 * Filters catalogue entries by disk and output name, with one state byte per name in a static
 * table. AskFor marks a name as asked, Take turns that into met, and NextUnmet walks those still
 * asked, so asking comes before taking.
 */
#include "extract/selection.h"

#include <d88/catalogue.h>

#include <cstring>

namespace d88 {

namespace {

constexpr int32_t kLetters = 256;
constexpr int32_t kNumbers = kMaxEntryNumber + 1;
constexpr uint8_t kNotAsked = 0;
constexpr uint8_t kAsked = 1;
constexpr uint8_t kMet = 2;
uint8_t names[kLetters][kNumbers];

bool ParseEntryName(const char* name, int32_t* letter, int32_t* number) {
  // The upper bound keeps the number inside a table row.
  return ParseOutputName(name, letter, number) && *number <= kMaxEntryNumber;
}

}  // namespace

void EntrySelection::Reset() {
  std::memset(names, kNotAsked, sizeof names);
  disk_ = kEveryDisk;
  namesAskedFor_ = false;
}

bool EntrySelection::AskFor(const char* name) {
  int32_t letter = 0, number = 0;
  if (!ParseEntryName(name, &letter, &number)) return false;
  names[letter][number] = kAsked;
  namesAskedFor_ = true;
  return true;
}

bool EntrySelection::Take(int32_t disk, const char* name) {
  // Tested before any marking, so a name listed only on another disk stays unmet.
  if (disk_ != kEveryDisk && disk != disk_) return false;
  if (!namesAskedFor_) return true;
  int32_t letter = 0, number = 0;
  if (!ParseEntryName(name, &letter, &number) || names[letter][number] == kNotAsked) return false;
  names[letter][number] = kMet;
  return true;
}

bool EntrySelection::NextUnmet(int32_t* letter, int32_t* number) const {
  for (int32_t l = *letter < 0 ? 0 : *letter; l < kLetters; ++l) {
    // After 65 and 3 the search resumes at 65 and 4, while row 66 starts from 0.
    for (int32_t n = l == *letter ? *number + 1 : 0; n < kNumbers; ++n) {
      if (names[l][n] != kAsked) continue;
      *letter = l;
      *number = n;
      return true;
    }
  }
  return false;
}

}  // namespace d88
