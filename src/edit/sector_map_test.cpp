#include <d88/sector_map.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture/d88_builder.h"
#include "fixture/defect_images.h"
#include "fixture/put_images.h"

namespace d88 {
namespace {

SectorMap sectorMap;

void Format(fixture::ImageBuilder& disk, int track, int r, uint8_t value = 0xe5) {
  disk.SectorData(track, r).assign(1024, value);
}

// Disk 0 holds a sector of each kind; the header of disk 1 begins 997 bytes into the data of
// disk 0's last sector (track 5, sector 5), whose bytes are zeros up to there and in the
// header's first 27 bytes (an empty name, no write protection, media 2D).
fixture::Bytes KindsAndTheNextHeader() {
  fixture::ImageBuilder kinds;
  kinds.StandardTracks(6).Catalogue(0, 1, {{2, 2, 1}, {1, 1, 5}});
  Format(kinds, 0, 2);
  Format(kinds, 1, 3);
  kinds.SectorAt(2, 1).status = 0xb0;  // an entry's sector imaged with a data CRC error
  Format(kinds, 2, 4);
  for (int r = 1; r <= 5; ++r) Format(kinds, 3, r);
  kinds.SectorAt(3, 1).status = 0x10;  // the status of a clean read of deleted data
  Format(kinds, 3, 2, 0x00);
  kinds.SectorAt(3, 3).deleted = 0x10;
  kinds.SectorData(3, 4)[1023] = 0;  // all one value but the last byte
  kinds.SectorAt(3, 5).status = 0xb0;
  kinds.ClearTrack(4);
  Format(kinds, 5, 1);
  kinds.SectorData(5, 2).resize(512);
  Format(kinds, 5, 5, 0x00);
  fixture::Bytes bytes = kinds.Build();
  const size_t header = bytes.size() - 1024 + 997;
  bytes.resize(header);
  fixture::PutFixed32(bytes, 28, static_cast<uint32_t>(header));
  fixture::ImageBuilder next;
  next.StandardTracks(4).Catalogue(1, 1, {{1, 3, 1}});
  for (int r = 1; r <= 5; ++r) Format(next, 2, r);
  Format(next, 3, 2);
  return fixture::Concat({bytes, next.Build()});
}

// A catalogue sector of 40 bytes, its list from byte 2: entries 0 to 10 read track 0, sector
// 1; entry 11, in bytes 35 to 37, track 3, sector 4; entry 12 has its length and track in bytes
// 38 and 39, and its sector past the end. The records of track 2 follow it in track 1.
fixture::Bytes ShortCatalogue() {
  fixture::ImageBuilder disk;
  std::vector<fixture::Entry> entries(11, fixture::Entry{1, 0, 1});
  entries.push_back({1, 3, 4});
  entries.push_back({1, 3, 0});
  disk.StandardTracks(4).Catalogue(0, 2, entries);
  disk.SectorData(1, 1).resize(40);
  for (int r = 1; r <= 5; ++r) Format(disk, 2, r), Format(disk, 3, r);
  std::vector<fixture::Sector> track1 = {disk.SectorAt(1, 1)};
  for (int r = 1; r <= 5; ++r) track1.push_back(disk.SectorAt(2, r));
  disk.ClearTrack(1).ClearTrack(2);
  for (const fixture::Sector& sector : track1) disk.AddSector(1, sector);
  fixture::Bytes bytes = disk.Build();
  fixture::PutFixed32(bytes, 32 + 4 * 2, fixture::ReadFixed32(bytes, 32 + 4) + 16 + 40);
  return bytes;
}

// 164 tracks: sectors of one value on tracks 0, 1, 2 and 163, an entry that reads the
// catalogue sector, and one of 255 sectors from track 3 to track 53.
fixture::Bytes EveryTrack() {
  fixture::ImageBuilder disk;
  disk.StandardTracks(164).Catalogue(0, 1, {{1, 1, 1}, {255, 3, 1}});
  Format(disk, 0, 3);
  Format(disk, 1, 2);
  Format(disk, 2, 1);
  Format(disk, 163, 1);
  Format(disk, 163, 5);
  return disk.Build();
}

// Track 2's records lie first in the file, in the place of track 0's; its sector 1 is imaged
// with an error.
fixture::Bytes FirstInTheFile() { return fixture::put::TrackTwoFirstInTheFile({}, 0xb0); }

// A layout sector of each disk, as the map tells it: kind, whose entry, and its record's
// imaging marks.
TEST(SectorMapTest, TellsWhatEachSectorOfEachDiskHolds) {
  const fixture::Bytes images[] = {KindsAndTheNextHeader(),
                                   ShortCatalogue(),
                                   EveryTrack(),
                                   fixture::put::SharedChain(),
                                   fixture::put::TrackInTheFirstRecord(),
                                   FirstInTheFile()};
  constexpr SectorUse::Kind kAbsent = SectorUse::kAbsent, kCatalogue = SectorUse::kCatalogue,
                            kEntry = SectorUse::kEntry, kFree = SectorUse::kFree,
                            kUnlisted = SectorUse::kUnlisted;
  struct Row {
    const char* what;
    int image, disk, track, r;
    SectorUse::Kind kind;
    int whoseDisk, entry;
    uint8_t status, deleted;
  } rows[] = {
      {"the system area's data", 0, 0, 0, 1, kUnlisted, -1, -1, 0, 0},
      {"a sector of one value on track 0", 0, 0, 0, 2, kUnlisted, -1, -1, 0, 0},
      {"the catalogue sector", 0, 0, 1, 1, kCatalogue, -1, -1, 0, 0},
      {"a sector of one value on track 1", 0, 0, 1, 3, kUnlisted, -1, -1, 0, 0},
      {"an entry on track 1", 0, 0, 1, 5, kEntry, 0, 1, 0, 0},
      {"an entry's sector imaged with an error", 0, 0, 2, 1, kEntry, 0, 0, 0xb0, 0},
      {"an entry's second sector", 0, 0, 2, 2, kEntry, 0, 0, 0, 0},
      {"data that no entry lists", 0, 0, 2, 3, kUnlisted, -1, -1, 0, 0},
      {"the first track that may be free", 0, 0, 2, 4, kFree, -1, -1, 0, 0},
      {"status 0x10, a clean read of deleted data", 0, 0, 3, 1, kUnlisted, -1, -1, 0x10, 0},
      {"zeros are one value too", 0, 0, 3, 2, kFree, -1, -1, 0, 0},
      {"a deleted mark", 0, 0, 3, 3, kUnlisted, -1, -1, 0, 0x10},
      {"one value but the last byte", 0, 0, 3, 4, kUnlisted, -1, -1, 0, 0},
      {"an error status", 0, 0, 3, 5, kUnlisted, -1, -1, 0xb0, 0},
      {"a track with no records", 0, 0, 4, 1, kAbsent, -1, -1, 0, 0},
      {"a free sector before the short one", 0, 0, 5, 1, kFree, -1, -1, 0, 0},
      {"a sector of 512 bytes", 0, 0, 5, 2, kAbsent, -1, -1, 0, 0},
      {"the next image's header inside it", 0, 0, 5, 5, kUnlisted, -1, -1, 0, 0},
      {"a track that is not there", 0, 0, 6, 1, kAbsent, -1, -1, 0, 0},
      {"disk 1's catalogue", 0, 1, 1, 1, kCatalogue, -1, -1, 0, 0},
      {"disk 1's free sector", 0, 1, 2, 1, kFree, -1, -1, 0, 0},
      {"disk 1's entry", 0, 1, 3, 1, kEntry, 1, 0, 0, 0},
      {"disk 1's sector after its entry", 0, 1, 3, 2, kFree, -1, -1, 0, 0},
      {"a disk that is not there", 0, 2, 1, 1, kAbsent, -1, -1, 0, 0},
      {"a catalogue sector of 40 bytes", 1, 0, 1, 1, kAbsent, -1, -1, 0, 0},
      {"the record after a short catalogue sector", 1, 0, 2, 1, kFree, -1, -1, 0, 0},
      {"what the first entries read", 1, 0, 0, 1, kEntry, 0, 0, 0, 0},
      {"the last entry inside a short catalogue sector", 1, 0, 3, 4, kEntry, 0, 11, 0, 0},
      {"an entry that the end of the sector cuts", 1, 0, 3, 1, kFree, -1, -1, 0, 0},
      {"a catalogue sector that an entry reads", 2, 0, 1, 1, kCatalogue, -1, -1, 0, 0},
      {"the last sector of an entry of 255", 2, 0, 53, 5, kEntry, 0, 1, 0, 0},
      {"track 0 is never free", 2, 0, 0, 3, kUnlisted, -1, -1, 0, 0},
      {"track 1 is never free", 2, 0, 1, 2, kUnlisted, -1, -1, 0, 0},
      {"track 2 may be free", 2, 0, 2, 1, kFree, -1, -1, 0, 0},
      {"the last track's first sector", 2, 0, 163, 1, kFree, -1, -1, 0, 0},
      {"the last track's last sector", 2, 0, 163, 5, kFree, -1, -1, 0, 0},
      {"the last track's pattern data", 2, 0, 163, 2, kUnlisted, -1, -1, 0, 0},
      // Track 3 of disk 2 is read by E000 of disks 0 and 1, then C001 and C003: each disk's
      // map names its own entry, past the first two readers too.
      {"a sector that three disks read, on disk 0", 3, 0, 3, 1, kEntry, 0, 0, 0, 0},
      {"the same sector on disk 1", 3, 1, 3, 1, kEntry, 1, 0, 0, 0},
      {"the same sector on disk 2", 3, 2, 3, 1, kEntry, 2, 1, 0, 0},
      {"disk 2's track 0 on disk 0", 3, 0, 0, 1, kEntry, 0, 1, 0, 0},
      {"disk 2's track 0 on disk 1", 3, 1, 0, 1, kEntry, 1, 1, 0, 0},
      {"disk 2's track 0 on disk 2", 3, 2, 0, 1, kEntry, 2, 2, 0, 0},
      {"an entry in a 160-track table's image", 4, 0, 2, 1, kEntry, 0, 0, 0, 0},
      {"entry 160 of a 160-track table", 4, 0, 160, 1, kAbsent, -1, -1, 0, 0},
      {"entry 163 of a 160-track table", 4, 0, 163, 5, kAbsent, -1, -1, 0, 0},
      {"an error in the first record of the file", 5, 0, 2, 1, kUnlisted, -1, -1, 0xb0, 0},
      {"the first track in the file may be free", 5, 0, 2, 2, kFree, -1, -1, 0, 0},
  };
  int built = -1;
  D88File image;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    if (row.image != built) {
      const fixture::Bytes& bytes = images[row.image];
      ASSERT_TRUE(image.OpenMemory(bytes.data(), bytes.size()));
      ASSERT_TRUE(sectorMap.Build(image));
      built = row.image;
    }
    const SectorUse use = sectorMap.Use(row.disk, row.track, row.r);
    EXPECT_EQ(use.kind, row.kind);
    EXPECT_EQ(sectorMap.IsFree(row.disk, row.track, row.r), row.kind == kFree);
    EXPECT_EQ(sectorMap.Disk(row.disk)[row.track][row.r - 1].kind, row.kind);
    // The place of the sector, which a plan asks about, says the same.
    const int32_t place = sectorMap.PlaceOf(row.disk, row.track, row.r);
    ASSERT_EQ(place >= 0, row.kind != kAbsent);
    if (place >= 0) {
      EXPECT_EQ(sectorMap.IsFree(place), row.kind == kFree);
    }
    EXPECT_EQ(use.disk, row.whoseDisk);  // -1 but for an entry
    EXPECT_EQ(use.entry, row.entry);
    EXPECT_EQ(use.health.status, row.status);
    EXPECT_EQ(use.health.deleted, row.deleted);
  }
}

uint64_t DataOffset(D88File& image, int track, int r) {
  uint64_t offset = 0;
  int32_t there = 0;
  EXPECT_TRUE(image.SelectImage(0));
  EXPECT_TRUE(image.LocateSector(track, track >> 1, track & 1, r, kSizeCode, &offset, &there));
  return offset;
}

// Bytes asked about besides the layout sectors, as a plan asks about an entry's sectors and a
// catalogue sector, are judged by what they meet.
TEST(SectorMapTest, PlacesAskedAboutAreJudgedByWhatTheyMeet) {
  fixture::ImageBuilder standard;
  standard.StandardTracks(4).Catalogue(0, 1, {{1, 2, 1}});
  fixture::ImageBuilder shortTable = standard;
  shortTable.SectorAt(0, 1).status = 0xb0;
  const fixture::Bytes images[] = {standard.Build(), fixture::WithShortTrackTable(shortTable),
                                   ShortCatalogue()};
  struct Row {
    const char* what;
    int image, track, r;
    int32_t from, length;  // bytes from the sector's data, and how many
    bool coversHeader;
    int32_t headerAt;
    int32_t headerFrom;  // where the record header it covers lies, from the sector's data
    bool overlapsRecord, catalogue, marksShared, marked;
    int readerEntry;  // its first reader on disk 0, -2 for none
  } rows[] = {
      {"a catalogue sector", 0, 1, 1, 0, 1024, false, -1, 0, false, true, false, false, -1},
      {"an entry's sector", 0, 2, 1, 0, 1024, false, -1, 0, false, false, false, false, 0},
      {"bytes over a record's header", 0, 2, 2, -8, 1024, true, -1, -16, true, false, true, false,
       -2},
      {"data whose record's marks the image header holds", 1, 0, 1, 0, 1024, false, -1, 0, false,
       false, true, true, -2},
      {"bytes over the image header", 1, 0, 1, -8, 1024, true, 0, 0, true, false, true, false, -2},
      {"a catalogue sector of 40 bytes", 2, 1, 1, 0, 40, false, -1, 0, false, true, false, false,
       -1},
  };
  D88File image;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const fixture::Bytes& bytes = images[row.image];
    ASSERT_TRUE(image.OpenMemory(bytes.data(), bytes.size()));
    const uint64_t data = DataOffset(image, row.track, row.r);
    sectorMap.Begin(image);
    const int32_t place = sectorMap.AddPlace(data + static_cast<uint64_t>(row.from), row.length);
    ASSERT_TRUE(sectorMap.Judge());
    const SectorMap::Facts& facts = sectorMap.Of(place);
    EXPECT_EQ(sectorMap.Offset(place), data + static_cast<uint64_t>(row.from));
    EXPECT_EQ(facts.coversHeader, row.coversHeader);
    if (row.coversHeader) {
      EXPECT_EQ(facts.headerAt, row.headerAt);
      if (row.headerAt < 0) {
        EXPECT_EQ(facts.headerOffset, data + static_cast<uint64_t>(row.headerFrom));
      }
    }
    EXPECT_EQ(facts.overlapsRecord, row.overlapsRecord);
    EXPECT_EQ(facts.catalogue, row.catalogue);
    EXPECT_EQ(facts.marksShared, row.marksShared);
    EXPECT_EQ(facts.Marked(), row.marked);
    EXPECT_EQ(facts.readerEntry[0], row.readerEntry);
    EXPECT_FALSE(sectorMap.IsFree(place));
  }
}

// A place asked about before the layout sectors, of the same bytes as a free one, is judged as
// that sector: free.
TEST(SectorMapTest, APlaceOfALayoutSectorsBytesIsThatSector) {
  const fixture::Bytes bytes = KindsAndTheNextHeader();
  D88File image;
  ASSERT_TRUE(image.OpenMemory(bytes.data(), bytes.size()));
  const struct {
    int track, r;
    bool free;
  } sectors[] = {{2, 4, true}, {3, 2, true}, {2, 3, false}};
  for (const auto& sector : sectors) {
    SCOPED_TRACE(std::to_string(sector.track) + "/" + std::to_string(sector.r));
    sectorMap.Begin(image);
    const int32_t place = sectorMap.AddPlace(DataOffset(image, sector.track, sector.r), 1024);
    const int32_t shorter = sectorMap.AddPlace(DataOffset(image, sector.track, sector.r), 512);
    sectorMap.AddDisk(0, 2);
    ASSERT_TRUE(sectorMap.Judge());
    const int32_t layout = sectorMap.PlaceOf(0, sector.track, sector.r);
    EXPECT_EQ(sectorMap.Canonical(place), sectorMap.Canonical(layout));
    EXPECT_EQ(sectorMap.IsFree(place), sector.free);
    EXPECT_EQ(sectorMap.IsFree(layout), sector.free);
    EXPECT_NE(sectorMap.Canonical(shorter), sectorMap.Canonical(layout));  // other bytes
  }
}

// Begin reads each disk's catalogue sector as far as it holds bytes; a disk that is not there
// has none, also after an image whose disk was.
TEST(SectorMapTest, CataloguesAreReadAsFarAsTheyHoldBytes) {
  const fixture::Bytes images[] = {KindsAndTheNextHeader(), ShortCatalogue()};
  D88File image;
  for (const fixture::Bytes& bytes : images) {
    ASSERT_TRUE(image.OpenMemory(bytes.data(), bytes.size()));
    sectorMap.Begin(image);
  }
  EXPECT_TRUE(sectorMap.HasCatalogue(0));
  EXPECT_EQ(sectorMap.CatalogueBytes(0), 40);
  EXPECT_EQ(sectorMap.CatalogueOffset(0), DataOffset(image, 1, 1));
  const uint8_t(&sector)[kSectorSize] = sectorMap.Catalogue(0);
  EXPECT_EQ(sector[0], 2);
  EXPECT_EQ(sector[39], 3);  // entry 12's track
  EXPECT_EQ(std::vector<uint8_t>(sector + 40, sector + kSectorSize),
            std::vector<uint8_t>(kSectorSize - 40, 0));
  EXPECT_FALSE(sectorMap.HasCatalogue(1));
  EXPECT_EQ(sectorMap.CatalogueBytes(1), 0);
  EXPECT_EQ(std::vector<uint8_t>(sectorMap.Catalogue(1), sectorMap.Catalogue(1) + kSectorSize),
            std::vector<uint8_t>(kSectorSize, 0));
}

// A map made after one of more track starts reads every start of its own image: here the
// last, track 5's, whose sector 1 is imaged with an error, after an image whose track 6 starts
// there too.
TEST(SectorMapTest, AMapAfterAnotherListsEveryTrackStart) {
  fixture::ImageBuilder disk;
  disk.StandardTracks(6).Catalogue(0, 1, {});
  Format(disk, 5, 1);
  disk.SectorAt(5, 1).status = 0xb0;
  const fixture::Bytes marked = disk.Build();
  fixture::Bytes twoAtTheEnd = marked;
  fixture::PutFixed32(twoAtTheEnd, 32 + 4 * 6, fixture::ReadFixed32(twoAtTheEnd, 32 + 4 * 5));
  D88File image;
  const fixture::Bytes* const images[] = {&twoAtTheEnd, &marked};
  for (const fixture::Bytes* bytes : images) {
    ASSERT_TRUE(image.OpenMemory(bytes->data(), bytes->size()));
    ASSERT_TRUE(sectorMap.Build(image));
    EXPECT_EQ(sectorMap.Use(0, 5, 1).kind, SectorUse::kUnlisted);
  }
}

// The places asked about fit the map's tables; one more is refused.
TEST(SectorMapTest, PlacesPastTheTablesAreRefused) {
  const fixture::Bytes bytes = ShortCatalogue();
  D88File image;
  ASSERT_TRUE(image.OpenMemory(bytes.data(), bytes.size()));
  sectorMap.Begin(image);
  for (int32_t k = 0; k < SectorMap::kMaxPlaces; ++k) {
    ASSERT_EQ(sectorMap.AddPlace(uint64_t{2048} * static_cast<uint64_t>(k), 1024), k);
  }
  EXPECT_EQ(sectorMap.AddPlace(0, 1024), -1);
  sectorMap.AddDisk(0, 0);
  EXPECT_EQ(sectorMap.PlaceCount(), SectorMap::kMaxPlaces);
  ASSERT_TRUE(sectorMap.Judge());
  EXPECT_EQ(sectorMap.PlaceOf(0, 2, 1), -1);
}

// Two disks whose 164 tracks each start at their own place in one chain of 65,700 records of
// no data: each track lists 65,535 of them, more than kMaxRecordsChecked in all.
fixture::Bytes TooManyRecords() {
  constexpr size_t kRecords = 65700, kDisk = 688 + 16 * kRecords;
  fixture::Bytes bytes(2 * kDisk, 0);
  for (size_t disk = 0; disk < 2; ++disk) {
    const size_t header = disk * kDisk;
    fixture::PutFixed32(bytes, header + 28, static_cast<uint32_t>(kDisk));
    for (size_t t = 0; t < 164; ++t) {
      fixture::PutFixed32(bytes, header + 32 + 4 * t, static_cast<uint32_t>(688 + 16 * t));
    }
    for (size_t k = 0; k < kRecords; ++k) {
      fixture::PutFixed16(bytes, header + 688 + 16 * k + 4, 0xffff);
    }
  }
  return bytes;
}

// Where the structure cannot be checked, nothing is mapped, and a plan is told.
TEST(SectorMapTest, TooManyRecordsToCheckMapNothing) {
  const fixture::Bytes bytes = TooManyRecords();
  D88File image;
  ASSERT_TRUE(image.OpenMemory(bytes.data(), bytes.size()));
  ASSERT_EQ(image.GetImageCount(), 2);
  EXPECT_FALSE(sectorMap.Build(image));
  for (int disk = 0; disk < 2; ++disk) {
    for (int t = 0; t < kMaxTracks; ++t) {
      for (int r = 1; r <= 5; ++r) {
        ASSERT_EQ(sectorMap.Use(disk, t, r).kind, SectorUse::kAbsent)
            << disk << "/" << t << "/" << r;
      }
    }
  }
  sectorMap.Begin(image);
  sectorMap.AddPlace(688, 1024);
  EXPECT_FALSE(sectorMap.Judge());
}

// A query outside the disks, tracks and sectors of the layout finds no sector.
TEST(SectorMapTest, PlacesOutsideTheLayoutAreAbsent) {
  const fixture::Bytes bytes = KindsAndTheNextHeader();
  D88File image;
  ASSERT_TRUE(image.OpenMemory(bytes.data(), bytes.size()));
  ASSERT_TRUE(sectorMap.Build(image));
  const struct {
    int disk, track, r;
  } places[] = {{-1, 2, 4}, {64, 2, 4}, {0, -1, 4}, {0, 164, 1}, {0, 2, 0}, {0, 2, 6}};
  for (const auto& p : places) {
    SCOPED_TRACE(std::to_string(p.disk) + "/" + std::to_string(p.track) + "/" +
                 std::to_string(p.r));
    const SectorUse use = sectorMap.Use(p.disk, p.track, p.r);
    EXPECT_EQ(use.kind, SectorUse::kAbsent);
    EXPECT_EQ(use.disk, -1);
    EXPECT_EQ(use.entry, -1);
    EXPECT_FALSE(sectorMap.IsFree(p.disk, p.track, p.r));
    EXPECT_EQ(sectorMap.PlaceOf(p.disk, p.track, p.r), -1);
  }
}

}  // namespace
}  // namespace d88
