/*
 * Checks blank disks and catalogue appends by reading the results back through D88File and
 * CatalogueWalk. The first test assembles whole disks of 40 and 80 cylinders, opens them from
 * memory and goes through their tracks and catalogue. The second appends to sectors padded with
 * nonzero bytes, so that a list left without its end would show up as extra entries, and then
 * appends until it is refused.
 */
#include <d88/blank_disk.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace d88 {
namespace {

// A blank disk as bytes, with its catalogue.
std::vector<uint8_t> BlankBytes(const BlankDisk& disk, const char* name, int32_t letter) {
  std::vector<uint8_t> bytes(static_cast<size_t>(disk.DiskSize()));
  uint8_t header[kImageHeaderSize];
  MakeBlankHeader(disk, name, header);
  std::copy(header, header + kImageHeaderSize, bytes.begin());
  uint8_t track[kTrackSize];
  uint8_t catalogue[kSectorSize];
  MakeEmptyCatalogue(letter, catalogue);
  for (int32_t t = 0; t < disk.Tracks(); ++t) {
    MakeBlankTrack(t, track);
    if (t == kCatalogueTrack) {
      // The catalogue replaces the fill in the track buffer, so this has to come before the track
      // is copied into the image.
      std::copy(catalogue, catalogue + kSectorSize, track + SectorDataOffset(kCatalogueSector));
    }
    std::copy(track, track + kTrackSize, bytes.begin() + kImageHeaderSize + t * kTrackSize);
  }
  return bytes;
}

TEST(BlankDiskTest, HasTheLayoutTheReaderExpects) {
  for (int32_t cylinders : {40, 80}) {
    SCOPED_TRACE(cylinders);
    const BlankDisk disk{cylinders};
    const std::vector<uint8_t> bytes = BlankBytes(disk, "A NAME LONGER THAN 16", 7);
    D88File image;
    ASSERT_TRUE(image.OpenMemory(bytes.data(), bytes.size()));
    EXPECT_EQ(image.GetImageCount(), 1);
    ASSERT_TRUE(image.SelectImage(0));
    EXPECT_STREQ(image.GetDiskName(), "A NAME LONGER TH");
    // Bytes 16 to 26 past the name (the reserved bytes and the write protection) stay 0.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 16, bytes.begin() + 27),
              std::vector<uint8_t>(11, 0));
    EXPECT_EQ(image.GetMediaType(), cylinders == 40 ? 0x00 : 0x10);
    EXPECT_EQ(image.GetDiskSize(), static_cast<int32_t>(bytes.size()));
    for (int32_t t = 0; t < kMaxTracks; ++t) {
      // A disk of 40 cylinders has tracks 0 to 79; the table entries after those are 0 and must
      // read as absent.
      ASSERT_EQ(image.IsTrackAvailable(t), t < 2 * cylinders) << t;
      if (t >= 2 * cylinders) continue;
      uint8_t ids[4 * 8];
      ASSERT_EQ(image.GetSectorIds(t, ids, sizeof ids), 4 * kSectorsPerTrack);
      for (int32_t r = 1; r <= kSectorsPerTrack; ++r) {
        const uint8_t expected[4] = {static_cast<uint8_t>(t >> 1), static_cast<uint8_t>(t & 1),
                                     static_cast<uint8_t>(r), 3};
        // Sectors count from 1 and each id takes 4 bytes, so sector 2 is at bytes 4 to 7.
        EXPECT_EQ(std::vector<uint8_t>(ids + 4 * (r - 1), ids + 4 * r),
                  std::vector<uint8_t>(expected, expected + 4));
        uint8_t data[kSectorSize];
        ASSERT_EQ(image.ReadSector(t, t >> 1, t & 1, r, 3, data, kSectorSize), kSectorSize);
        // This sector holds the catalogue instead of the fill, and is checked after the loop.
        if (t == kCatalogueTrack && r == kCatalogueSector) continue;
        EXPECT_EQ(std::vector<uint8_t>(data, data + kSectorSize),
                  std::vector<uint8_t>(kSectorSize, kFormatFill));
      }
      // Record count 5, a clean status, 1024 data bytes.
      const uint8_t* record = bytes.data() + kImageHeaderSize + t * kTrackSize;
      EXPECT_EQ(std::vector<uint8_t>(record + 4, record + 16),
                (std::vector<uint8_t>{5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4}));
    }
    uint8_t catalogue[kSectorSize];
    ASSERT_EQ(ReadCatalogue(image, catalogue), kSectorSize);
    CatalogueWalk walk(catalogue);
    CatalogueEntry entry;
    EXPECT_FALSE(walk.Next(&entry));
    EXPECT_EQ(walk.LetterNumber(), 7);
    EXPECT_EQ(catalogue[0], 1);
    // With 40 cylinders, 78 of the 80 tracks count, which gives 390 sectors.
    EXPECT_EQ(disk.FileSectors(), (2 * cylinders - 2) * 5);
  }
}

int32_t Entries(const uint8_t (&sector)[kSectorSize]) {
  CatalogueWalk walk(sector);
  CatalogueEntry entry;
  int32_t count = 0;
  while (walk.Next(&entry)) ++count;
  return count;
}

TEST(AppendCatalogueEntryTest, AddsAfterTheLastEntryAndKeepsTheLetter) {
  uint8_t sector[kSectorSize];
  MakeEmptyCatalogue(3, sector);
  std::fill(sector + 1, sector + kLetterNumberOffset, 0x77);  // what lies past the list
  // Makes the list empty again after the fill, which also covered its end.
  sector[1] = 0;
  ASSERT_TRUE(AppendCatalogueEntry({0, 4, 5, 2}, sector));
  // This entry takes bytes 4 to 6, over the zero that ended the list, and must put a new zero at
  // byte 7.
  ASSERT_TRUE(AppendCatalogueEntry({1, 1, 6, 1}, sector));
  CatalogueWalk walk(sector);
  CatalogueEntry entry;
  ASSERT_TRUE(walk.Next(&entry));
  EXPECT_EQ(entry.length, 4);
  EXPECT_EQ(entry.track, 5);
  EXPECT_EQ(entry.sector, 2);
  ASSERT_TRUE(walk.Next(&entry));
  EXPECT_EQ(entry.length, 1);
  EXPECT_FALSE(walk.Next(&entry));  // the list ends right after the new entry
  EXPECT_EQ(sector[kLetterNumberOffset], 3);

  // Entries take 3 bytes and the letter is at byte 1023. From byte 253, 256 entries end at 1020
  // and one more would cover 1021 to 1023; from 255, the 256th ends at 1022. From 1, the limit on
  // the count comes first.
  struct Case {
    const char* what;
    uint8_t firstOffset;
    int32_t added;
  } cases[] = {
      {"257 entries at most", 1, 257},
      {"the 257th would reach the letter's byte", 253, 256},
      {"the last may end at byte 1022", 255, 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // What lies past the list is not zero: each entry added ends the list where there is room.
    MakeEmptyCatalogue(5, sector);
    std::fill(sector + 1, sector + kLetterNumberOffset, 0x77);
    sector[0] = c.firstOffset;
    sector[c.firstOffset] = 0;
    int32_t added = 0;
    while (AppendCatalogueEntry({added, 1, 2, 1}, sector)) ++added;
    EXPECT_EQ(added, c.added);
    // Where the last entry ends at byte 1022 no zero follows it, so the walk must stop by itself
    // and not take the letter for another entry's length.
    EXPECT_EQ(Entries(sector), c.added);
    EXPECT_EQ(sector[kLetterNumberOffset], 5);
  }
}

}  // namespace
}  // namespace d88
