/*
 * Turns D88 disks into plain sector dumps and back, and checks the bytes, counts and refusals that
 * result. Most tests build a disk in memory and open it in the shared reader. They then have the
 * shared plan either settle on one geometry or name what prevents it, and compare the dump with
 * bytes worked out separately. The plan and the reader keep the state of the last disk given to
 * them, so checks on the plan must come straight after the call that made it. The second reader
 * holds a disk to compare, leaving the first one as it was.
 */
#include <d88/raw_image.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fixture/d88_builder.h"
#include "fixture/raw_images.h"

namespace d88 {
namespace {

using fixture::Bytes;
using fixture::ImageBuilder;
using fixture::Sector;
using fixture::UniformDisk;
using fixture::UniformRaw;

// Both hold large tables: one of each for all the tests.
D88File file;
// Opened on the disks built from raw bytes and on the file of several disks, so that the disk the
// plan was made from stays open in the first reader.
D88File other;
// Made anew by every PlanOf and RawOf. A test that needs figures from one disk must read them
// before it plans the next.
RawPlan plan;

// Opens the bytes, selects their first disk and returns whether a plan could be made. After false
// the reason is in plan.Refusal(). The checks are EXPECT and not ASSERT because an ASSERT returns
// void, which a function with a result cannot do.
bool PlanOf(const Bytes& bytes, RawPlan::Options options = RawPlan::Options()) {
  EXPECT_TRUE(file.OpenMemory(bytes.data(), bytes.size()));
  EXPECT_TRUE(file.SelectImage(0));
  return plan.Make(file, options);
}

// Returns no bytes where the plan is refused, so comparing the result with an expected dump also
// catches a refusal. The plan is left as made, for the checks that follow. WriteInto reads the
// sectors through the same reader, so nothing else may be opened in it between the two steps.
Bytes RawOf(const Bytes& bytes, RawPlan::Options options = RawPlan::Options()) {
  if (!PlanOf(bytes, options)) return {};
  Bytes raw(static_cast<size_t>(plan.RawSize()));
  EXPECT_EQ(plan.WriteInto(file, raw.data(), raw.size()), raw.size());
  return raw;
}

// The disk is sized by the geometry beforehand, and the build must report having filled exactly
// that many bytes.
Bytes DiskOf(const RawGeometry& geometry, const Bytes& raw, const char* name = "",
             uint8_t media = 0) {
  Bytes disk(static_cast<size_t>(geometry.DiskSize()));
  EXPECT_EQ(
      BuildDiskFromRaw(geometry, name, media, raw.data(), raw.size(), disk.data(), disk.size()),
      disk.size());
  return disk;
}

// The ID follows from the track entry: entry 5 gives C 2, H 1. Without a size the data has the 128
// << n bytes that N stands for. A size given makes the data disagree with N, as the refusal tests
// need.
Sector MakeSector(int track, int r, int n, int size = -1) {
  Sector sector;
  sector.c = static_cast<uint8_t>(track / 2);
  sector.h = static_cast<uint8_t>(track % 2);
  sector.r = static_cast<uint8_t>(r);
  sector.n = static_cast<uint8_t>(n);
  sector.data = fixture::PatternData(track, r, size >= 0 ? size : 128 << n);
  return sector;
}

// Each range case has a single number out of bounds, so the result expected does not depend on the
// order of the checks. A number too long to read, as 1234567, is unknown text, while 83 is read
// and then refused as a cylinder count. Names match in either case, as 2dd shows.
TEST(RawGeometryTest, ReadsPresetsAndNumbersAndTellsWhatIsWrong) {
  struct Case {
    const char* text;
    GeometryParse parse;
    RawGeometry geometry;
    int32_t preset;
  } cases[] = {
      {"2D", GeometryParse::kPreset, {40, 2, 16, 256}, 0},
      {"2dd", GeometryParse::kPreset, {80, 2, 16, 256}, 1},
      {"2HD", GeometryParse::kPreset, {77, 2, 8, 1024}, 2},
      {"2DD-8x512", GeometryParse::kPreset, {80, 2, 8, 512}, 3},
      {"2DD-9x512", GeometryParse::kPreset, {80, 2, 9, 512}, 4},
      {"2HD-26x256", GeometryParse::kPreset, {77, 2, 26, 256}, 5},
      {"2HD-18x512", GeometryParse::kPreset, {80, 2, 18, 512}, 6},
      {"5x1024", GeometryParse::kPreset, {40, 2, 5, 1024}, 7},
      {"40,1,16,256", GeometryParse::kNumbers, {40, 1, 16, 256}, -1},
      {"82,2,255,8192", GeometryParse::kNumbers, {82, 2, 255, 8192}, -1},
      {"1,1,1,128", GeometryParse::kNumbers, {1, 1, 1, 128}, -1},
      {"", GeometryParse::kUnknown, {}, -1},
      {"2DX", GeometryParse::kUnknown, {}, -1},
      {"2D ", GeometryParse::kUnknown, {}, -1},
      {"40,2,16", GeometryParse::kUnknown, {}, -1},
      {"40,2,16,256,", GeometryParse::kUnknown, {}, -1},
      {"40,2,,256", GeometryParse::kUnknown, {}, -1},
      {"-1,2,16,256", GeometryParse::kUnknown, {}, -1},
      {"1234567,2,16,256", GeometryParse::kUnknown, {}, -1},
      {"0,2,16,256", GeometryParse::kBadCylinders, {}, -1},
      {"83,1,16,256", GeometryParse::kBadCylinders, {}, -1},
      {"40,0,16,256", GeometryParse::kBadHeads, {}, -1},
      {"40,3,16,256", GeometryParse::kBadHeads, {}, -1},
      {"40,2,0,256", GeometryParse::kBadSectors, {}, -1},
      {"40,2,256,256", GeometryParse::kBadSectors, {}, -1},
      {"40,2,16,64", GeometryParse::kBadSectorSize, {}, -1},
      {"40,2,16,384", GeometryParse::kBadSectorSize, {}, -1},
      {"40,2,16,16384", GeometryParse::kBadSectorSize, {}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // These values are no valid result, so an output left unwritten for an accepted text fails the
    // comparisons below.
    RawGeometry geometry{-1, -1, -1, -1};
    int32_t preset = -2;
    const GeometryParse parse = ParseRawGeometry(c.text, &geometry, &preset);
    EXPECT_EQ(parse, c.parse);
    // For a refused text only the kind of refusal is checked; what the outputs then hold is left
    // open.
    if (parse != GeometryParse::kPreset && parse != GeometryParse::kNumbers) continue;
    EXPECT_EQ(preset, c.preset);
    EXPECT_EQ(geometry.cylinders, c.geometry.cylinders);
    EXPECT_EQ(geometry.heads, c.geometry.heads);
    EXPECT_EQ(geometry.sectors, c.geometry.sectors);
    EXPECT_EQ(geometry.sectorSize, c.geometry.sectorSize);
  }
}

TEST(RawGeometryTest, PresetsHaveTheirSizesAndMediaBytes) {
  // Both tables run parallel to kRawPresets, so a preset added or moved there needs the same
  // change in each. The first size is 40 x 2 x 16 x 256 = 327680.
  const uint64_t sizes[] = {327680, 655360, 1261568, 655360, 737280, 1025024, 1474560, 409600};
  const uint8_t media[] = {0x00, 0x10, 0x20, 0x10, 0x10, 0x20, 0x20, 0x00};
  for (int32_t i = 0; i < kRawPresetCount; ++i) {
    SCOPED_TRACE(kRawPresets[i].name);
    EXPECT_EQ(kRawPresets[i].geometry.RawSize(), sizes[i]);
    EXPECT_EQ(kRawPresets[i].mediaType, media[i]);
  }
  // A disk is the 688 bytes of its header and track table, then for each sector a 16-byte header
  // and its data: 40 x 2 x 5 = 400 sectors of 16 + 1024 bytes.
  EXPECT_EQ((RawGeometry{40, 2, 5, 1024}.DiskSize()), 688u + 400u * 1040u);
  EXPECT_EQ((RawGeometry{82, 2, 255, 8192}.RawSize()), 164ull * 255 * 8192);
}

// A disk made from raw bytes holds them as the reader reads them: entry C x 2 + head, records
// of that C, head, R 1 to S and N, clean, MFM; a one-headed disk on the even entries.
TEST(RawDiskTest, MadeFromRawBytesHasTheGeometrysLayout) {
  for (int32_t heads : {1, 2}) {
    SCOPED_TRACE(heads);
    const RawGeometry geometry{3, heads, 4, 512};
    Bytes raw(static_cast<size_t>(geometry.RawSize()));
    // The term i / 512 makes the sectors differ. 512 x 13 is a multiple of 256, so without it all
    // sectors would hold the same bytes and a swapped pair would pass. With it, sector k begins
    // with the byte k.
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i * 13 + i / 512);
    const Bytes disk = DiskOf(geometry, raw, "A NAME OF 17 BYTES", 0x10);
    // The name given has 18 characters; 16 are kept and a zero ends the field of 17 bytes. The
    // length is passed to the expected string so that this zero is compared too.
    EXPECT_EQ(std::string(disk.begin(), disk.begin() + 17), std::string("A NAME OF 17 BYT\0", 17));
    EXPECT_EQ(disk[kMediaTypeOffset], 0x10);
    ASSERT_TRUE(other.OpenMemory(disk.data(), disk.size()));
    ASSERT_EQ(other.GetImageCount(), 1);
    ASSERT_TRUE(other.SelectImage(0));
    EXPECT_EQ(static_cast<uint64_t>(other.GetDiskSize()), disk.size());
    // Runs through the raw bytes once across all tracks and is never reset, so the data match only
    // if the raw order is cylinder, then head, then R.
    size_t at = 0;
    for (int32_t t = 0; t < kMaxTracks; ++t) {
      const int32_t c = t / 2, h = t % 2;
      // With one head only entries 0, 2 and 4 may exist; with two heads, entries 0 to 5.
      EXPECT_EQ(other.IsTrackAvailable(t), c < 3 && h < heads) << t;
      if (!other.IsTrackAvailable(t)) continue;
      // There is room for more than the four records expected, so that a surplus record shows in
      // the count.
      SectorRecord records[8];
      ASSERT_EQ(other.GetSectorRecords(t, records, 8), 4);
      for (int32_t r = 1; r <= 4; ++r) {
        const SectorRecord& record = records[r - 1];
        EXPECT_EQ(record.c, c);
        EXPECT_EQ(record.h, h);
        EXPECT_EQ(record.r, r);
        EXPECT_EQ(record.n, 2);
        EXPECT_EQ(record.recordCount, 4u);
        EXPECT_EQ(record.dataLength, 512u);
        EXPECT_EQ(record.health.density, 0x00);
        EXPECT_EQ(record.health.deleted, 0x00);
        EXPECT_EQ(record.health.status, 0x00);
        uint8_t data[512];
        ASSERT_EQ(other.ReadSector(t, c, h, r, 2, data, 512), 512);
        EXPECT_TRUE(std::equal(data, data + 512, raw.begin() + static_cast<std::ptrdiff_t>(at)));
        at += 512;
      }
    }
    // All raw bytes were met: no sector is missing at the end.
    EXPECT_EQ(at, raw.size());
  }
}

TEST(RawDiskTest, BuildRefusesAWrongSizeOrTooLittleRoom) {
  const RawGeometry geometry{1, 1, 2, 128};
  // Room for exactly this geometry: 688 bytes and two sectors of 16 + 128, 976 in all. The raw
  // size has to match exactly, so one byte less and one byte more are both refused, and so is a
  // disk buffer one byte short.
  Bytes raw(256), disk(688 + 2 * 144);
  EXPECT_EQ(BuildDiskFromRaw(geometry, "", 0, raw.data(), 255, disk.data(), disk.size()), 0u);
  EXPECT_EQ(BuildDiskFromRaw(geometry, "", 0, raw.data(), 257, disk.data(), disk.size()), 0u);
  EXPECT_EQ(BuildDiskFromRaw(geometry, "", 0, raw.data(), 256, disk.data(), disk.size() - 1), 0u);
  EXPECT_EQ(BuildDiskFromRaw(geometry, "", 0, raw.data(), 256, disk.data(), disk.size()),
            disk.size());
}

TEST(RawPlanTest, TakesTheTracksInOrderOfEntriesAndSectorsByNumber) {
  // Sectors stored in reverse order still come out by R.
  ImageBuilder builder;
  for (int t = 0; t < 4; ++t) {
    for (int r = 3; r >= 1; --r) builder.AddSector(t, MakeSector(t, r, 1));
  }
  const Bytes raw = RawOf(builder.Build());
  EXPECT_EQ(raw, UniformRaw(4, 3, 1));
  EXPECT_EQ(plan.TrackCount(), 4);
  EXPECT_FALSE(plan.SingleSided());
  EXPECT_EQ(plan.Sectors(), 3);
  EXPECT_EQ(plan.SectorSize(), 256);
  EXPECT_EQ(plan.FilledCount(), 0);

  // Single-sided: the even entries alone.
  EXPECT_EQ(RawOf(UniformDisk(9, 2, 0, true).Build()), UniformRaw(9, 2, 0, true));
  // Nine entries with the odd ones left out are entries 0, 2, 4, 6 and 8. The plan numbers its
  // tracks without gaps, so its track 4 is entry 8.
  EXPECT_EQ(plan.TrackCount(), 5);
  EXPECT_TRUE(plan.SingleSided());
  EXPECT_EQ(plan.Track(4), 8);
}

// Tracks of a table of 160 entries begin at byte 672, so that entries 160 to 163 are the bytes
// of the first record's header: they are no tracks, even where one reads as an offset inside
// the disk.
TEST(RawPlanTest, ATableOf160EntriesEndsWhereTheFirstTrackBegins) {
  // The disk is built with the full table and then shortened. The table starts at byte 32 with 4
  // bytes an entry, so entry 160 would be at 32 + 640 = 672. Taking out the 16 bytes of entries
  // 160 to 163 moves all records forward, so each offset drops by 16, the first from 688 to 672.
  // All 160 tracks are present, so no offset of zero is lowered.
  Bytes bytes = UniformDisk(160, 16, 0).Build();
  bytes.erase(bytes.begin() + 672, bytes.begin() + 688);
  for (size_t t = 0; t < 160; ++t) {
    fixture::PutFixed32(bytes, 32 + 4 * t, fixture::ReadFixed32(bytes, 32 + 4 * t) - 16);
  }
  // The disk size in the header has to shrink with the bytes removed.
  fixture::PutFixed32(bytes, 28, static_cast<uint32_t>(bytes.size()));
  // Entry 161 is the record count (16), the density and the deleted mark: offset 16.
  ASSERT_TRUE(file.OpenMemory(bytes.data(), bytes.size()));
  ASSERT_TRUE(file.SelectImage(0));
  // The reader itself takes entry 161 for a track. This has to hold for the test to mean anything:
  // the plan must leave the entry out by its own knowledge of the short table.
  ASSERT_TRUE(file.IsTrackAvailable(161));
  EXPECT_EQ(RawOf(bytes), UniformRaw(160, 16, 0));
  EXPECT_EQ(plan.TrackCount(), 160);
}

TEST(RawPlanTest, RefusesTheFirstThingThatKeepsADiskFromOneGeometry) {
  // The builder is taken by value, so the caller's disk is not changed and can serve for other
  // cases.
  const auto withSector = [](ImageBuilder builder, int track, Sector sector) {
    builder.AddSector(track, sector);
    return builder;
  };
  // Sizes 256 and 512 meet in track 0, while track 1 is all 256. Without fill the track is refused
  // for its mixture. With fill 256 is settled on by three sectors to one, and R 2 is refused for
  // its other size.
  const auto mixed = [] {
    ImageBuilder builder = UniformDisk(2, 2, 1);
    builder.ClearTrack(0);
    builder.AddSector(0, MakeSector(0, 1, 1)).AddSector(0, MakeSector(0, 2, 2));
    return builder;
  };
  // A uniform disk with one track replaced by the sectors listed, so that the other track supplies
  // the shape to compare with.
  const auto withTrack = [](int tracks, int sectors, int n, int track, std::vector<Sector> list) {
    ImageBuilder builder = UniformDisk(tracks, sectors, n);
    builder.ClearTrack(track);
    for (const Sector& sector : list) builder.AddSector(track, sector);
    return builder;
  };
  // N 1 stands for 256 bytes, but the record holds 200. Its case is run with fill, which does not
  // make up for short data.
  Sector shortLength = MakeSector(1, 2, 1, 200);
  // The length declared agrees with N, as 128 << 7 = 16384, so the refusal expected is for the
  // size code and not for the data length.
  Sector sizeSeven = MakeSector(0, 1, 7, 16);
  sizeSeven.dataLength = 16384;
  // A record whose count is 0 ends its track and is no sector: the track is there, but empty. That
  // differs from a cleared track, which is absent.
  Sector endsTrack = MakeSector(0, 1, 1);
  endsTrack.recordCount = 0;
  // Track 3 is still there, so the disk counts as two-sided and the gap at entry 1 is an absent
  // track. In the next disk only even entries are used, so the gap is entry 4.
  ImageBuilder absentOdd = UniformDisk(4, 2, 1);
  absentOdd.ClearTrack(1);
  ImageBuilder absentEven = UniformDisk(9, 2, 1, true);
  absentEven.ClearTrack(4);
  ImageBuilder differing = UniformDisk(1, 26, 0);
  for (int r = 1; r <= 16; ++r) differing.AddSector(1, MakeSector(1, r, 1));
  // The header still declares the full size while the last byte is gone, so the last sector, R 2
  // of track 1, is the one cut short.
  Bytes cutShort = UniformDisk(2, 2, 1).Build();
  const uint32_t diskSize = fixture::ReadFixed32(cutShort, 28);
  cutShort.pop_back();
  fixture::PutFixed32(cutShort, 28, diskSize);

  // Track and r are -1 where the refusal points at no track or sector. Cases that come both with
  // and without fill show what it changes: sector 0 is refused either way, and so is a duplicate.
  struct Case {
    const char* what;
    Bytes bytes;
    bool fill;
    RawRefusal::Kind kind;
    int32_t track, r;
  } cases[] = {
      {"no track", ImageBuilder().Build(), false, RawRefusal::kNoTrack, -1, -1},
      {"an odd track absent", absentOdd.Build(), false, RawRefusal::kTrackAbsent, 1, -1},
      {"an even track absent, single-sided", absentEven.Build(), false, RawRefusal::kTrackAbsent, 4,
       -1},
      {"another shape", differing.Build(), false, RawRefusal::kShapesDiffer, 1, -1},
      {"two sizes in a track", mixed().Build(), false, RawRefusal::kMixedSizes, 0, 2},
      {"two sizes in a track, filled", mixed().Build(), true, RawRefusal::kOtherSize, 0, 2},
      {"sector 0", withTrack(2, 2, 1, 1, {MakeSector(1, 0, 1), MakeSector(1, 1, 1)}).Build(), false,
       RawRefusal::kOutsideRange, 1, 0},
      {"sector 0, filled",
       withTrack(2, 2, 1, 1, {MakeSector(1, 0, 1), MakeSector(1, 1, 1)}).Build(), true,
       RawRefusal::kOutsideRange, 1, 0},
      {"sector 3 of 2", withTrack(2, 2, 1, 1, {MakeSector(1, 1, 1), MakeSector(1, 3, 1)}).Build(),
       false, RawRefusal::kOutsideRange, 1, 3},
      {"a duplicate",
       withTrack(2, 3, 1, 1, {MakeSector(1, 1, 1), MakeSector(1, 1, 1), MakeSector(1, 3, 1)})
           .Build(),
       false, RawRefusal::kDuplicate, 1, 1},
      {"a duplicate, filled",
       withTrack(2, 3, 1, 1, {MakeSector(1, 2, 1), MakeSector(1, 2, 1)}).Build(), true,
       RawRefusal::kDuplicate, 1, 2},
      {"a data length of 200", withTrack(2, 2, 1, 1, {MakeSector(1, 1, 1), shortLength}).Build(),
       true, RawRefusal::kDataLength, 1, 2},
      {"size code 7", withSector(ImageBuilder(), 0, sizeSeven).Build(), false,
       RawRefusal::kLargeSizeCode, 0, 1},
      {"no sector at all, filled", withSector(ImageBuilder(), 0, endsTrack).Build(), true,
       RawRefusal::kNoSector, -1, -1},
      {"no sector at all", withSector(ImageBuilder(), 0, endsTrack).Build(), false,
       RawRefusal::kNoSector, -1, -1},
      {"the first track empty", withTrack(2, 2, 1, 0, {endsTrack}).Build(), false,
       RawRefusal::kShapesDiffer, 1, -1},
      {"cut short", cutShort, false, RawRefusal::kDataCutShort, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RawPlan::Options options;
    options.fill = c.fill;
    EXPECT_FALSE(PlanOf(c.bytes, options));
    EXPECT_EQ(plan.Refusal().kind, c.kind);
    EXPECT_EQ(plan.Refusal().track, c.track);
    EXPECT_EQ(plan.Refusal().r, c.r);
  }

  // The numbers the words of each refusal take.
  EXPECT_FALSE(PlanOf(differing.Build()));
  // The first track supplies the shape the others must have, here 26 sectors of 128 bytes; the
  // fields without "first" describe the track that departs from it.
  EXPECT_EQ(plan.Refusal().firstTrack, 0);
  EXPECT_EQ(plan.Refusal().firstSectors, 26);
  EXPECT_EQ(plan.Refusal().firstSectorSize, 128);
  EXPECT_EQ(plan.Refusal().sectors, 16);
  EXPECT_EQ(plan.Refusal().sectorSize, 256);
  EXPECT_FALSE(PlanOf(mixed().Build()));
  EXPECT_EQ(plan.Refusal().sectorSize, 256);
  EXPECT_EQ(plan.Refusal().otherSize, 512);
  EXPECT_FALSE(PlanOf(withTrack(2, 2, 1, 1, {MakeSector(1, 1, 1), shortLength}).Build()));
  // What value holds depends on the kind of refusal: here the data length found, and for a large
  // size code the code itself.
  EXPECT_EQ(plan.Refusal().value, 200);
  EXPECT_EQ(plan.Refusal().sectorSize, 256);
  EXPECT_FALSE(PlanOf(withSector(ImageBuilder(), 0, sizeSeven).Build()));
  EXPECT_EQ(plan.Refusal().value, 7);
  EXPECT_FALSE(PlanOf(withTrack(2, 2, 1, 1, {MakeSector(1, 1, 1), MakeSector(1, 3, 1)}).Build()));
  // The highest R allowed, taken from the first track, against which R 3 is out of range.
  EXPECT_EQ(plan.Refusal().sectors, 2);
}

// With fill, S is the highest R met, the size the one most sectors have, and the sectors
// missing from 1 to S hold the fill byte.
TEST(RawPlanTest, FillTakesTheHighestNumberAndTheCommonestSize) {
  ImageBuilder builder;
  builder.AddSector(0, MakeSector(0, 2, 1)).AddSector(0, MakeSector(0, 4, 1));
  builder.AddSector(1, MakeSector(1, 1, 1));
  builder.AddSector(2, MakeSector(2, 3, 1)).AddSector(2, MakeSector(2, 1, 1));
  const Bytes bytes = builder.Build();
  EXPECT_FALSE(PlanOf(bytes));
  RawPlan::Options options;
  options.fill = true;
  options.fillByte = 0x07;
  const Bytes raw = RawOf(bytes, options);
  EXPECT_EQ(plan.Sectors(), 4);
  EXPECT_EQ(plan.SectorSize(), 256);
  // Three tracks of 4 sectors make 12, and 5 are present.
  EXPECT_EQ(plan.FilledCount(), 7);
  // Indexed by R itself, so column 0 stands for no sector.
  const bool present[3][5] = {{false, false, true, false, true},
                              {false, true, false, false, false},
                              {false, true, false, true, false}};
  ASSERT_EQ(raw.size(), 3u * 4 * 256);
  for (int t = 0; t < 3; ++t) {
    for (int r = 1; r <= 4; ++r) {
      SCOPED_TRACE(t * 10 + r);
      EXPECT_EQ(plan.IsPresent(t, r), present[t][r]);
      const Bytes expected = present[t][r] ? fixture::PatternData(t, r, 256) : Bytes(256, 0x07);
      // The sector R of track t starts at (t x 4 + R - 1) x 256: for track 1, R 3 that is byte
      // 1536. Missing sectors keep their place, so those after them do not move up.
      EXPECT_EQ(Bytes(raw.begin() + (t * 4 + r - 1) * 256, raw.begin() + (t * 4 + r) * 256),
                expected);
    }
  }

  // A track that holds none is filled whole, from what the tracks after it hold.
  ImageBuilder first;
  Sector endsTrack = MakeSector(0, 1, 1);
  endsTrack.recordCount = 0;
  first.AddSector(0, endsTrack).AddSector(1, MakeSector(1, 1, 1)).AddSector(1, MakeSector(1, 2, 1));
  // Track 0 becomes two sectors of 256 fill bytes, since track 1 gives both the highest R, 2, and
  // the size.
  Bytes expected(512, 0x07);
  const Bytes second = fixture::PatternData(1, 1, 256), third = fixture::PatternData(1, 2, 256);
  expected.insert(expected.end(), second.begin(), second.end());
  expected.insert(expected.end(), third.begin(), third.end());
  EXPECT_EQ(RawOf(first.Build(), options), expected);
  EXPECT_EQ(plan.FilledCount(), 2);

  // Of two sizes equally common, the smaller; the other is refused.
  ImageBuilder tie;
  // The larger size comes first on the disk, so the result shows that a tie is settled by size and
  // not by which was met first.
  tie.AddSector(0, MakeSector(0, 1, 2)).AddSector(1, MakeSector(1, 1, 1));
  EXPECT_FALSE(PlanOf(tie.Build(), options));
  EXPECT_EQ(plan.Refusal().kind, RawRefusal::kOtherSize);
  EXPECT_EQ(plan.Refusal().track, 0);
  EXPECT_EQ(plan.Refusal().sectorSize, 256);
  EXPECT_EQ(plan.Refusal().otherSize, 512);
  // Two of 512 outweigh one of 256.
  tie.AddSector(2, MakeSector(2, 1, 2));
  EXPECT_FALSE(PlanOf(tie.Build(), options));
  EXPECT_EQ(plan.Refusal().track, 1);
  EXPECT_EQ(plan.Refusal().sectorSize, 512);
}

TEST(RawPlanTest, CountsWhatTheImageLosesWithTheFirstOfEachKind) {
  // None of the marks set below keeps the disk from being converted. The plan only counts what a
  // raw image has no place for, and the sector data come out unchanged.
  ImageBuilder builder = UniformDisk(4, 3, 1);
  builder.SectorAt(1, 2).status = 0xa0;
  builder.SectorAt(3, 1).status = 0xb0;
  builder.SectorAt(2, 3).status = 0x10;  // clean
  builder.SectorAt(2, 2).deleted = 0x10;
  builder.SectorAt(0, 3).density = 0x40;
  builder.SectorAt(3, 3).density = 0x40;
  // This sector is both deleted and of single density, and counts under each.
  builder.SectorAt(3, 3).deleted = 0x10;
  // Entry 2 should carry C 1, H 0, and entry 3 C 1, H 1. An ID that departs from its entry in
  // either number is foreign.
  builder.SectorAt(2, 1).c = 7;
  builder.SectorAt(3, 2).h = 0;
  const Bytes raw = RawOf(builder.Build());
  EXPECT_EQ(raw, UniformRaw(4, 3, 1));
  // The first of a kind is the lowest track, then the lowest R. The counts are read here, before
  // the next RawOf makes the plan anew.
  const RawLosses& losses = plan.Losses();
  EXPECT_EQ(losses.unclean.count, 2u);
  EXPECT_EQ(losses.unclean.track, 1);
  EXPECT_EQ(losses.unclean.r, 2);
  EXPECT_EQ(losses.unclean.status, 0xa0);
  EXPECT_EQ(losses.deleted.count, 2u);
  EXPECT_EQ(losses.deleted.track, 2);
  EXPECT_EQ(losses.deleted.r, 2);
  EXPECT_EQ(losses.singleDensity.count, 2u);
  EXPECT_EQ(losses.singleDensity.track, 0);
  EXPECT_EQ(losses.singleDensity.r, 3);
  EXPECT_EQ(losses.foreignId.count, 2u);
  EXPECT_EQ(losses.foreignId.track, 2);
  EXPECT_EQ(losses.foreignId.r, 1);
  // The ID is given as found on the disk: the wrong C, and the H that was right.
  EXPECT_EQ(losses.foreignId.c, 7);
  EXPECT_EQ(losses.foreignId.h, 0);

  EXPECT_EQ(RawOf(UniformDisk(4, 3, 1).Build()), UniformRaw(4, 3, 1));
  // A clean disk planned after one with losses must count none, so nothing is carried over from
  // the earlier plan.
  EXPECT_EQ(plan.Losses().unclean.count + plan.Losses().deleted.count +
                plan.Losses().singleDensity.count + plan.Losses().foreignId.count,
            0u);
}

TEST(RawPlanTest, WritesIntoABufferOnlyWhereItFitsAndTellsEachDisk) {
  const Bytes bytes = UniformDisk(2, 2, 0).Build();
  ASSERT_TRUE(PlanOf(bytes));
  // The dump needs 2 x 2 x 128 = 512 bytes. With 511 nothing may be written at all, which the
  // preset bytes reveal.
  Bytes raw(512, 0x55);
  EXPECT_EQ(plan.WriteInto(file, raw.data(), 511), 0u);
  EXPECT_EQ(raw, Bytes(512, 0x55));
  EXPECT_EQ(plan.WriteInto(file, raw.data(), 512), 512u);
  EXPECT_EQ(raw, UniformRaw(2, 2, 0));

  ImageBuilder odd = UniformDisk(2, 2, 0);
  // Track 1 gets a third sector while track 0 has two, so the middle disk has no single geometry.
  // The disks on either side must be judged by themselves, and an index past the last disk gives
  // false.
  odd.AddSector(1, MakeSector(1, 3, 0));
  const Bytes two = fixture::Concat({bytes, odd.Build(), bytes});
  ASSERT_TRUE(other.OpenMemory(two.data(), two.size()));
  EXPECT_TRUE(HasRawImage(other, 0, plan));
  EXPECT_FALSE(HasRawImage(other, 1, plan));
  EXPECT_TRUE(HasRawImage(other, 2, plan));
  EXPECT_FALSE(HasRawImage(other, 3, plan));
}

// Random uniform disks: d88 -> raw -> d88 gives the same sectors, raw -> d88 -> raw the same
// bytes, and fill puts the fill byte where sectors are missing, and only there.
TEST(RawRoundTripTest, RandomUniformDisksGoBothWays) {
  // The seed is fixed, so that a failing round comes again when the test is repeated.
  std::mt19937 random(20261225);
  const auto pick = [&random](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  for (int round = 0; round < 150; ++round) {
    const int n = pick(0, 6);
    // N 0 to 6 gives sizes of 128 to 8192 bytes; large sectors are limited to 4 a track to keep
    // the disks small.
    const RawGeometry geometry{pick(1, 82), pick(1, 2), pick(1, n >= 4 ? 4 : 40), 128 << n};
    SCOPED_TRACE(std::to_string(round) + ": " + std::to_string(geometry.cylinders) + "," +
                 std::to_string(geometry.heads) + "," + std::to_string(geometry.sectors) + "," +
                 std::to_string(geometry.sectorSize));
    // The largest picks are still too big and are passed over: 82 x 2 x 40 x 1024 is over 6
    // million bytes, above the limit of 4 MiB.
    if (geometry.RawSize() > (4u << 20)) continue;
    Bytes raw(static_cast<size_t>(geometry.RawSize()));
    for (uint8_t& byte : raw) byte = static_cast<uint8_t>(random());

    // raw -> d88 -> raw
    const Bytes disk = DiskOf(geometry, raw);
    ASSERT_EQ(RawOf(disk), raw);
    // A one-headed geometry fills the even entries alone, which is how the plan recognises it.
    EXPECT_EQ(plan.SingleSided(), geometry.heads == 1);
    EXPECT_EQ(plan.TrackCount(), geometry.Tracks());

    // d88 (records in any order in a track) -> raw -> d88: the same sectors.
    ImageBuilder builder;
    // Advances in the order of the raw image, before the track is shuffled. The bytes thus belong
    // to an R and not to a place in the track, and the plan has to sort them back.
    size_t at = 0;
    std::vector<Sector> track;
    for (int c = 0; c < geometry.cylinders; ++c) {
      for (int h = 0; h < geometry.heads; ++h) {
        track.clear();
        for (int r = 1; r <= geometry.sectors; ++r) {
          Sector sector = MakeSector(c * 2 + h, r, n);
          sector.data.assign(raw.begin() + static_cast<std::ptrdiff_t>(at),
                             raw.begin() + static_cast<std::ptrdiff_t>(at) + (128 << n));
          at += static_cast<size_t>(128 << n);
          track.push_back(sector);
        }
        std::shuffle(track.begin(), track.end(), random);
        for (const Sector& sector : track) builder.AddSector(c * 2 + h, sector);
      }
    }
    const Bytes original = builder.Build();
    const Bytes again = DiskOf(geometry, RawOf(original));
    // RawOf left the first reader on this disk, but it is opened again here so that the comparison
    // does not depend on that.
    ASSERT_TRUE(file.OpenMemory(original.data(), original.size()) && file.SelectImage(0));
    ASSERT_TRUE(other.OpenMemory(again.data(), again.size()) && other.SelectImage(0));
    // Large enough for N 6, the largest size picked; static keeps the 16 KB off the stack.
    static uint8_t was[8192], is[8192];
    for (int32_t t = 0; t < kMaxTracks; ++t) {
      ASSERT_EQ(file.IsTrackAvailable(t), other.IsTrackAvailable(t));
      // All numbers from 0 to 255 are asked for, not just 1 to S, so that a sector added outside
      // that range is noticed as well.
      for (int r = 0; r < 256 && file.IsTrackAvailable(t); ++r) {
        const int32_t got = file.ReadSector(t, t / 2, t % 2, r, n, was, 8192);
        ASSERT_EQ(other.ReadSector(t, t / 2, t % 2, r, n, is, 8192), got);
        ASSERT_TRUE(std::equal(was, was + got, is));
      }
    }

    // A sector taken away comes back as the fill byte, where other tracks keep S.
    if (geometry.Tracks() == 1 || geometry.sectors == 1) continue;
    // A single track could lose its highest R and so lower S, and a track of one sector would be
    // left with none; hence those disks were passed over.
    const int holed = pick(0, geometry.Tracks() - 1);
    // Turns a place among the tracks into a table entry. Place 5 is entry 10 with one head, as the
    // odd entries are skipped, and entry 5 with two.
    const int entry = holed / geometry.heads * 2 + holed % geometry.heads;
    const int gone = pick(1, geometry.sectors);
    const size_t size = static_cast<size_t>(128 << n);
    // Where sector r of the chosen track starts in the raw image: full tracks before it, then r -
    // 1 sectors. It counts by place and not by entry, as the raw image has no gaps for a missing
    // side.
    const auto place = [&](int r) {
      return static_cast<std::ptrdiff_t>(
          (static_cast<size_t>(holed) * static_cast<size_t>(geometry.sectors) +
           static_cast<size_t>(r - 1)) *
          size);
    };
    ImageBuilder holes = builder;
    // The track is emptied and given back all its sectors but one, with their bytes from the raw
    // image, so the hole is the only difference.
    holes.ClearTrack(entry);
    for (int r = 1; r <= geometry.sectors; ++r) {
      if (r == gone) continue;
      Sector sector = MakeSector(entry, r, n);
      sector.data.assign(raw.begin() + place(r),
                         raw.begin() + place(r) + static_cast<std::ptrdiff_t>(size));
      holes.AddSector(entry, sector);
    }
    RawPlan::Options options;
    options.fill = true;
    options.fillByte = static_cast<uint8_t>(pick(0, 255));
    // The rest of the dump must stay as it was, so a fill that shifted or overwrote a neighbour
    // would fail.
    Bytes expected = raw;
    std::fill(expected.begin() + place(gone),
              expected.begin() + place(gone) + static_cast<std::ptrdiff_t>(size), options.fillByte);
    ASSERT_EQ(RawOf(holes.Build(), options), expected);
    // The count has to be checked too: a random fill byte says nothing about how many sectors the
    // plan took as missing.
    EXPECT_EQ(plan.FilledCount(), 1);
  }
}

}  // namespace
}  // namespace d88
