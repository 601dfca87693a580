#include <d88/catalogue.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture/d88_builder.h"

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
      {0, 999, "A999"},
      // No entry has such a number; the name still takes the form "%c%03d" gives.
      {0, 1000, "A1000"},
      {0, -1, "A-01"},
  };
  for (const Case& c : cases) {
    char name[kOutputNameSize];
    MakeOutputName(c.letterNumber, c.entryNumber, name);
    EXPECT_EQ(std::string(name), c.name) << c.letterNumber;
  }
}

// ReadEntry over a disk of tracks 0 to 3 in memory: what d88extract does with an entry, and the
// bytes it reads, zeros past those the run found.
TEST(ReadEntryTest, TellsTheKindAndTheKiBFound) {
  fixture::ImageBuilder builder;
  builder.StandardTracks(4);
  const fixture::Bytes bytes = builder.Build();
  static D88File image;
  ASSERT_TRUE(image.OpenMemory(bytes.data(), bytes.size()));
  ASSERT_TRUE(image.SelectImage(0));
  struct Case {
    const char* what;
    const char* name;
    CatalogueEntry entry;  // number, length, track, sector
    EntryOutcome::Kind kind;
    int32_t foundKiB;
  } cases[] = {
      {"a whole run", "A000", {0, 3, 2, 1}, EntryOutcome::kWritten, 3},
      {"on past sector 5 to the next track", "A001", {1, 2, 2, 5}, EntryOutcome::kWritten, 2},
      {"the largest entry, from the first track",
       "A002",
       {2, 255, 0, 1},
       EntryOutcome::kWritten,
       20},
      {"a run that ends with the disk", "A003", {3, 4, 3, 3}, EntryOutcome::kWritten, 3},
      {"the first sector beyond the disk",
       "A004",
       {4, 1, 4, 1},
       EntryOutcome::kFirstSectorMissing,
       0},
      {"a first sector outside 1 to 5", "A005", {5, 1, 2, 6}, EntryOutcome::kFirstSectorMissing, 0},
      {"an empty name", "", {6, 1, 2, 1}, EntryOutcome::kNameRefused, 0},
      {"a slash", "/006", {7, 1, 2, 1}, EntryOutcome::kNameRefused, 0},
      {"a backslash", "\\007", {8, 1, 2, 1}, EntryOutcome::kNameRefused, 0},
  };
  static uint8_t buffer[kMaxFileSize + 1];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::fill(buffer, buffer + sizeof buffer, 0xee);
    const EntryOutcome outcome = ReadEntry(image, c.name, c.entry, buffer);
    EXPECT_EQ(outcome.kind, c.kind);
    EXPECT_EQ(outcome.foundKiB, c.foundKiB);
    // A refused name reads nothing; otherwise the entry's length is filled, and no more.
    const size_t filled = c.kind == EntryOutcome::kNameRefused
                              ? 0
                              : static_cast<size_t>(c.entry.length) * kSectorSize;
    fixture::Bytes expected(filled, 0);
    const fixture::Bytes found = builder.ExpectedFile(c.entry.track, c.entry.sector, c.foundKiB);
    std::copy(found.begin(), found.end(), expected.begin());
    expected.resize(sizeof buffer, 0xee);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer));
  }
}

// LocateEntry sets the layout's sector range itself: on an image just opened, a run goes on
// past sector 5 to the next track.
TEST(LocateEntryTest, StepsOnToTheNextTrackOnAnImageJustOpened) {
  fixture::ImageBuilder builder;
  builder.StandardTracks(4);
  const fixture::Bytes bytes = builder.Build();
  static D88File image;
  ASSERT_TRUE(image.OpenMemory(bytes.data(), bytes.size()));
  ASSERT_TRUE(image.SelectImage(0));
  static SectorPlace places[kMaxEntryPlaces];
  ASSERT_EQ(LocateEntry(image, {0, 2, 2, 5}, places), 2);
  EXPECT_EQ(places[0].track, 2);
  EXPECT_EQ(places[0].r, 5);
  EXPECT_EQ(places[1].track, 3);
  EXPECT_EQ(places[1].r, 1);
}

// CheckEntryHealth after ReadEntry, as the tools ask: the sectors of the run imaged with errors,
// over a disk of tracks 0 to 51 that holds the longest run, 255 sectors from track 0.
TEST(CheckEntryHealthTest, CountsTheSectorsImagedWithErrorsAndNamesTheFirst) {
  fixture::ImageBuilder builder;
  builder.StandardTracks(52);
  builder.SectorAt(3, 2).status = 0xb0;
  builder.SectorAt(3, 4).status = 0xa0;
  builder.SectorAt(5, 1).status = 0x10;  // clean: a deleted-data mark read without error
  builder.SectorAt(50, 5).status = 0xe0;
  const fixture::Bytes bytes = builder.Build();
  static D88File image;
  struct Case {
    const char* what;
    CatalogueEntry entry;  // number, length, track, sector
    int32_t suspect, first, firstTrack, firstSector;
    uint8_t firstStatus;
  } cases[] = {
      {"a clean run", {0, 5, 2, 1}, 0, -1, 0, 0, 0},
      {"a status of 0x10 is clean", {1, 1, 5, 1}, 0, -1, 0, 0, 0},
      {"two of them", {2, 5, 3, 1}, 2, 1, 3, 2, 0xb0},
      {"the first sector", {3, 2, 3, 4}, 1, 0, 3, 4, 0xa0},
      {"the longest run, to its last sector", {4, 255, 0, 1}, 3, 16, 3, 2, 0xb0},
      {"only the last of a run", {5, 200, 11, 1}, 1, 199, 50, 5, 0xe0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(image.OpenMemory(bytes.data(), bytes.size()));  // anew: nothing met yet
    ASSERT_TRUE(image.SelectImage(0));
    static uint8_t buffer[kMaxFileSize];
    ASSERT_EQ(ReadEntry(image, "A000", c.entry, buffer).kind, EntryOutcome::kWritten);
    const EntryHealth health = CheckEntryHealth(image, c.entry);
    EXPECT_EQ(health.suspect, c.suspect);
    EXPECT_EQ(health.first, c.first);
    EXPECT_EQ(health.firstPlace.track, c.firstTrack);
    EXPECT_EQ(health.firstPlace.r, c.firstSector);
    EXPECT_EQ(health.firstStatus, c.firstStatus);
  }
}

}  // namespace
}  // namespace d88
