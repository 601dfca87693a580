#include <d88/catalogue.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace d88 {
namespace {

std::vector<CatalogueEntry> Walk(const uint8_t (&sector)[kSectorSize]) {
  std::vector<CatalogueEntry> entries;
  CatalogueWalk walk(sector);
  for (CatalogueEntry entry; walk.Next(&entry);) entries.push_back(entry);
  return entries;
}

TEST(CatalogueWalkTest, EndsAtTheFirstEntryOfLengthZero) {
  uint8_t sector[kSectorSize] = {4, 0, 0, 0, 2, 7, 3, 9, 8, 1, 0, 5, 5, 1, 1, 1};
  std::vector<CatalogueEntry> entries = Walk(sector);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].number, 0);
  EXPECT_EQ(entries[0].length, 2);
  EXPECT_EQ(entries[0].track, 7);
  EXPECT_EQ(entries[0].sector, 3);
  EXPECT_EQ(entries[1].number, 1);
  EXPECT_EQ(entries[1].length, 9);
}

TEST(CatalogueWalkTest, StaysInsideTheSectorAndTakesAtMost257Entries) {
  struct Case {
    const char* what;
    int firstOffset;
    size_t expected;
  } cases[] = {
      {"byte 0 is 0: the list starts at itself", 0, 0},
      {"257 entries at most", 1, 257},
      {"entry 256 may use byte 1023", 253, 257},
      {"an entry reaching past byte 1023 ends the walk", 254, 256},
      {"the largest first offset", 255, 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint8_t sector[kSectorSize];
    std::fill(sector, sector + kSectorSize, 1);
    sector[0] = static_cast<uint8_t>(c.firstOffset);
    std::vector<CatalogueEntry> entries = Walk(sector);
    ASSERT_EQ(entries.size(), c.expected);
    if (!entries.empty()) {
      EXPECT_EQ(entries.back().number, static_cast<int32_t>(c.expected) - 1);
    }
  }
}

// An entry's length, track and sector go to the three bytes from `at` on, and nowhere else;
// three bytes that would not lie inside the sector are refused.
TEST(StoreCatalogueEntryTest, StoresThreeBytesInsideTheSector) {
  struct Case {
    int32_t at;
    bool stored;
  } cases[] = {{1, true}, {0, true}, {1021, true}, {1022, false}, {-1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    uint8_t sector[kSectorSize];
    std::fill(sector, sector + kSectorSize, 0x77);
    std::vector<uint8_t> expected(sector, sector + kSectorSize);
    if (c.stored) {
      expected[static_cast<size_t>(c.at)] = 0x84;
      expected[static_cast<size_t>(c.at) + 1] = 0x9a;
      expected[static_cast<size_t>(c.at) + 2] = 0x03;
    }
    EXPECT_EQ(StoreCatalogueEntry({5, 0x84, 0x9a, 0x03}, c.at, sector), c.stored);
    EXPECT_EQ(std::vector<uint8_t>(sector, sector + kSectorSize), expected);
  }
}

TEST(OutputNameTest, LetterFollowsTheCharacterCodes) {
  struct Case {
    int32_t letterNumber, entryNumber;
    std::string name;
  } cases[] = {
      {0, 0, "A000"},
      {0, 256, "A256"},
      {25, 7, "Z007"},
      {26, 12, "[012"},
      {27, 1, "\\001"},
      {238, 1, "/001"},
      {130, 3,
       "\xc3"
       "003"},
      {191, 5, ""},
      {255, 99, "@099"},
  };
  for (const Case& c : cases) {
    char name[kOutputNameSize];
    MakeOutputName(c.letterNumber, c.entryNumber, name);
    EXPECT_EQ(std::string(name), c.name) << c.letterNumber;
  }
}

}  // namespace
}  // namespace d88
