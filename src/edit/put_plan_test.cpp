#include <d88/put_plan.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "fixture/d88_builder.h"
#include "fixture/defect_images.h"
#include "fixture/put_images.h"

namespace d88 {
namespace {

PutPlan plan;
PutPlan::DiskMap maps[kMaxImages];

// Opens `bytes` in memory. They are kept until the next call, which opens other bytes.
void OpenImage(const fixture::Bytes& bytes, D88File& image) {
  static fixture::Bytes held;
  held = bytes;
  ASSERT_TRUE(image.OpenMemory(held.data(), held.size()));
}

TEST(MapDisksTest, TellsWhatEachSectorHolds) {
  fixture::ImageBuilder disk;
  disk.StandardTracks(6).Catalogue(0, 1, {{2, 2, 1}, {1, 1, 5}});
  for (int r = 1; r <= 5; ++r) disk.SectorData(3, r).assign(1024, r == 4 ? 0x00 : 0xe5);
  disk.SectorData(3, 4)[100] = 1;     // not all one value: data no entry lists
  disk.SectorData(4, 2).resize(512);  // too short for the layout
  disk.ClearTrack(5);
  D88File image;
  OpenImage(disk.Build(), image);
  ASSERT_TRUE(plan.MapDisks(image, maps));
  struct Case {
    int track, r;
    SectorUse::Kind kind;
    int entry;
  } cases[] = {
      {0, 1, SectorUse::kUnlisted, -1},   // the system area holds data
      {1, 1, SectorUse::kCatalogue, -1},  //
      {1, 5, SectorUse::kEntry, 1},       // an entry on track 1
      {2, 1, SectorUse::kEntry, 0},       //
      {2, 2, SectorUse::kEntry, 0},       //
      {2, 3, SectorUse::kUnlisted, -1},   // pattern data that no entry lists
      {3, 1, SectorUse::kFree, -1},       //
      {3, 4, SectorUse::kUnlisted, -1},   //
      {3, 5, SectorUse::kFree, -1},       //
      {4, 2, SectorUse::kAbsent, -1},     //
      {5, 1, SectorUse::kAbsent, -1},     // a track with no records
      {7, 1, SectorUse::kAbsent, -1},     // a track that is not there
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.track) + "/" + std::to_string(c.r));
    const SectorUse& use = maps[0][c.track][c.r - 1];
    EXPECT_EQ(use.kind, c.kind);
    if (c.kind == SectorUse::kEntry) {
      EXPECT_EQ(use.disk, 0);
      EXPECT_EQ(use.entry, c.entry);
    }
  }
  EXPECT_EQ(maps[1][1][0].kind, SectorUse::kAbsent);  // no disk 1
}

uint64_t DataOffset(D88File& image, int track, int r) {
  uint64_t offset = 0;
  int32_t there = 0;
  EXPECT_TRUE(image.SelectImage(0));
  EXPECT_TRUE(image.LocateSector(track, track >> 1, track & 1, r, kSizeCode, &offset, &there));
  return offset;
}

const uint8_t kFile[3000] = {1, 2, 3};

int Kind(const PutOutcome& outcome) { return static_cast<int>(outcome.refusal.kind); }

// Every record whose data a plan writes, of the entry's sectors and those it gives up, has its
// deleted mark and status cleared, by a write of those two header bytes alone.
TEST(PutPlanTest, ClearsTheImagingMarksOfTheRecordsItWrites) {
  fixture::ImageBuilder disk;
  disk.StandardTracks(6).Catalogue(0, 1, {{3, 2, 1}, {1, 2, 4}});
  disk.SectorAt(2, 1).status = 0xb0;   // a data CRC error
  disk.SectorAt(2, 2).deleted = 0x10;  // a deleted mark on a clean read
  disk.SectorAt(2, 3).status = 0x10;   // the status of a read of deleted data
  disk.SectorAt(2, 1).density = 0x40;  // not a mark: it stays
  D88File image;
  OpenImage(disk.Build(), image);
  if (HasFatalFailure()) return;
  struct Case {
    int32_t size;
    bool fit;
    PutAction action;
  } cases[] = {{1500, false, PutAction::kInPlace}, {500, true, PutAction::kFitted}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const PutRequest requests[] = {{"A000", kFile, c.size}, {"A001", kFile, 10}};
    PutPlan::Options options;  // by default, an entry keeps its length
    if (c.fit) options.fit = true;
    ASSERT_TRUE(plan.Make(image, requests, 2, options)) << Kind(plan.Outcome(0));
    EXPECT_EQ(plan.Outcome(0).action, c.action);
    EXPECT_EQ(plan.Outcome(0).errorMarks, 1);
    EXPECT_EQ(plan.Outcome(0).deletedMarks, 2);
    EXPECT_EQ(plan.Outcome(1).errorMarks + plan.Outcome(1).deletedMarks, 0);
    std::vector<uint64_t> marks;
    for (int32_t w = 0; w < plan.WriteCount(); ++w) {
      if (plan.Write(w).kind != PlannedWrite::kMarks) continue;
      marks.push_back(plan.Write(w).offset);
      EXPECT_EQ(plan.Write(w).request, 0);
      ASSERT_EQ(plan.WriteLength(w), 2);
      uint8_t scratch[kSectorSize];
      const uint8_t* bytes = plan.WriteBytes(w, scratch);
      EXPECT_EQ(bytes[0], 0);
      EXPECT_EQ(bytes[1], 0);
    }
    // Bytes 7 and 8 of the header, which lies 16 bytes before the data.
    EXPECT_EQ(marks,
              (std::vector<uint64_t>{DataOffset(image, 2, 1) - 9, DataOffset(image, 2, 2) - 9,
                                     DataOffset(image, 2, 3) - 9}));
  }
}

// A sector imaged with an error or with a deleted mark holds what the imaging found: it is not
// taken for a new entry, and the map says it is no free sector.
TEST(PutPlanTest, MarkedSectorsAreNeverFree) {
  fixture::ImageBuilder disk;
  disk.StandardTracks(6).Catalogue(0, 1, {});
  for (int t = 2; t < 6; ++t) {
    for (int r = 1; r <= 5; ++r) disk.SectorData(t, r).assign(1024, 0xe5);
  }
  disk.SectorAt(2, 1).status = 0xb0;
  disk.SectorAt(2, 2).deleted = 0x10;
  disk.SectorAt(2, 3).status = 0x10;
  D88File image;
  OpenImage(disk.Build(), image);
  if (HasFatalFailure()) return;
  const PutRequest requests[] = {{"A000", kFile, 2000}};
  ASSERT_TRUE(plan.Make(image, requests, 1, PutPlan::Options())) << Kind(plan.Outcome(0));
  EXPECT_EQ(plan.Outcome(0).after.track, 2);
  EXPECT_EQ(plan.Outcome(0).after.sector, 4);
  EXPECT_EQ(plan.Outcome(0).errorMarks + plan.Outcome(0).deletedMarks, 0);
  ASSERT_TRUE(plan.MapDisks(image, maps));
  for (int r = 1; r <= 5; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(maps[0][2][r - 1].kind, r <= 3 ? SectorUse::kUnlisted : SectorUse::kFree);
  }
  EXPECT_EQ(maps[0][2][0].health.status, 0xb0);
}

// Bytes 7 and 8 of a record's header that another record's data holds are not cleared under
// it: the entry is refused.
TEST(PutPlanTest, MarksThatOtherDataHoldsAreNotCleared) {
  fixture::ImageBuilder disk;
  disk.StandardTracks(6).Catalogue(0, 1, {{1, 10, 1}});
  // Track 10's one record starts 8 bytes before the end of track 5's last sector, the last
  // record of the tracks; its data lies after it, in bytes the disk holds.
  const size_t lastData = 688 + (5 * 5 + 4) * (16 + 1024) + 16;
  const size_t header = lastData + 1024 - 8;
  disk.TrackOffset(10, static_cast<int32_t>(header));
  fixture::Bytes bytes = disk.Build();
  bytes.resize(header + 16 + 1024, 0);
  fixture::PutFixed32(bytes, 0x1c, static_cast<uint32_t>(bytes.size()));
  bytes[header] = 5, bytes[header + 1] = 0, bytes[header + 2] = 1, bytes[header + 3] = 3;
  fixture::PutFixed16(bytes, header + 4, 1);
  bytes[header + 7] = 0x10;  // a deleted mark, in the last byte of track 5's sector 5
  fixture::PutFixed16(bytes, header + 14, 1024);
  D88File image;
  OpenImage(bytes, image);
  if (HasFatalFailure()) return;
  const PutRequest requests[] = {{"A000", kFile, 10}};
  EXPECT_FALSE(plan.Make(image, requests, 1, PutPlan::Options()));
  EXPECT_EQ(plan.Outcome(0).refusal.kind, PutRefusal::kMarksShared);
  EXPECT_EQ(plan.Outcome(0).refusal.sector, 1);
}

// A record that starts in the image header (a 160-track table, whose first track starts at
// offset 672) has its data right after the header: that data covers no header and is written.
TEST(PutPlanTest, DataRightAfterTheImageHeaderIsWritten) {
  fixture::ImageBuilder disk;
  disk.StandardTracks(4).Catalogue(0, 1, {{1, 0, 1}});
  fixture::Bytes bytes = disk.Build();
  bytes.erase(bytes.begin() + 672, bytes.begin() + 688);
  for (size_t t = 0; t < 4; ++t) {
    fixture::PutFixed32(bytes, 32 + 4 * t, fixture::ReadFixed32(bytes, 32 + 4 * t) - 16);
  }
  fixture::PutFixed32(bytes, 0x1c, static_cast<uint32_t>(bytes.size()));
  D88File image;
  OpenImage(bytes, image);
  if (HasFatalFailure()) return;
  EXPECT_EQ(DataOffset(image, 0, 1), 688u);
  const PutRequest requests[] = {{"A000", kFile, 10}};
  ASSERT_TRUE(plan.Make(image, requests, 1, PutPlan::Options())) << Kind(plan.Outcome(0));
  EXPECT_EQ(plan.Outcome(0).action, PutAction::kInPlace);
}

// A sector that more than two entries read is named, on each disk's map, by that disk's own
// entry; entries 160 to 163 of a 160-track table are no tracks.
TEST(MapDisksTest, EveryReaderCountsAndOnlyTracksAreMapped) {
  D88File image;
  OpenImage(fixture::put::SharedChain(), image);
  ASSERT_TRUE(plan.MapDisks(image, maps));
  struct Case {
    int disk, track, entry;
  } cases[] = {
      {0, 3, 0}, {1, 3, 0}, {2, 3, 1},  // E000, E000, then C001 before C003: disk 2's track 3
      {0, 0, 1}, {1, 0, 1}, {2, 0, 2},  // E001, E001, C002: disk 2's track 0, sector 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.disk) + "/" + std::to_string(c.track));
    const SectorUse& use = maps[c.disk][c.track][0];
    EXPECT_EQ(use.kind, SectorUse::kEntry);
    EXPECT_EQ(use.disk, c.disk);
    EXPECT_EQ(use.entry, c.entry);
  }
  OpenImage(fixture::put::TrackInTheFirstRecord(), image);
  ASSERT_TRUE(plan.MapDisks(image, maps));
  EXPECT_EQ(maps[0][2][0].kind, SectorUse::kEntry);
  for (int t = 160; t < kMaxTracks; ++t) EXPECT_EQ(maps[0][t][0].kind, SectorUse::kAbsent) << t;
}

// A request refused before it is placed leaves its run to the next, which the plan places
// though it makes nothing.
TEST(PutPlanTest, RefusedRequestLeavesItsRunToTheNext) {
  D88File image;
  OpenImage(fixture::put::OneFreeRun(), image);
  static uint8_t data[2048];
  const PutRequest requests[] = {{"A000", data, 2048}, {"A002", data, 2048}};
  EXPECT_FALSE(plan.Make(image, requests, 2, PutPlan::Options()));
  EXPECT_EQ(plan.Outcome(0).action, PutAction::kRefused);
  const PutRefusal& why = plan.Outcome(0).refusal;
  EXPECT_EQ(why.kind, PutRefusal::kSectorShared);
  EXPECT_EQ(why.sector, 1);
  EXPECT_EQ(why.reader.kind, PutReader::kEntry);
  EXPECT_EQ(why.reader.disk, 0);
  EXPECT_EQ(why.reader.number, 1);
  EXPECT_EQ(plan.Outcome(1).action, PutAction::kAdded);
  EXPECT_EQ(plan.Outcome(1).after.track, 3);
  EXPECT_EQ(plan.Outcome(1).after.sector, 1);
}

// In a 160-track table's image, entries 160 to 163 are the first record's bytes: where its
// status (entry 162) reads as an offset into the header, the plan must not take the header's
// bytes for records that cover every sector.
TEST(PutPlanTest, EntriesPastAShortTrackTableListNoRecords) {
  fixture::ImageBuilder disk;
  // Eighty tracks, so that the table read as records from entry 162 on runs into their data.
  disk.StandardTracks(80).Catalogue(0, 1, {{1, 2, 1}});
  for (int r = 1; r <= 5; ++r) disk.SectorData(3, r).assign(1024, 0xe5);
  disk.SectorAt(0, 1).status = 0xb0;
  D88File image;
  OpenImage(fixture::WithShortTrackTable(disk), image);
  static uint8_t data[100];
  const PutRequest requests[] = {{"A001", data, 100}};
  ASSERT_TRUE(plan.Make(image, requests, 1, PutPlan::Options())) << Kind(plan.Outcome(0));
  EXPECT_EQ(plan.Outcome(0).action, PutAction::kAdded);
  EXPECT_EQ(plan.Outcome(0).after.track, 3);
  EXPECT_EQ(plan.Outcome(0).after.sector, 1);
  ASSERT_TRUE(plan.MapDisks(image, maps));
  EXPECT_EQ(maps[0][3][0].kind, SectorUse::kFree);
}

// The runs of the entries asked for are located disk by disk: requests that go back and forth
// between two disks read no more of the image than the same requests in the order of their
// disks, where before each of them surveyed its disk again.
TEST(PutPlanTest, RequestsBackAndForthBetweenDisksLearnEachDiskOnce) {
  std::vector<fixture::Bytes> disks;
  for (uint8_t letter : {uint8_t{0}, uint8_t{1}}) {
    fixture::ImageBuilder disk;
    disk.StandardTracks(4).Catalogue(letter, 1, {{1, 2, 1}, {1, 2, 2}, {1, 3, 1}});
    disks.push_back(disk.Build());
  }
  D88File image;
  OpenImage(fixture::Concat(disks), image);
  const char* const orders[2][6] = {{"A000", "B000", "A001", "B001", "A002", "B002"},
                                    {"A000", "A001", "A002", "B000", "B001", "B002"}};
  uint64_t records[2] = {};
  for (int k = 0; k < 2; ++k) {
    PutRequest requests[6];
    for (int i = 0; i < 6; ++i) requests[i] = {orders[k][i], kFile, 10};
    const uint64_t before = image.GetRecordsRead();
    ASSERT_TRUE(plan.Make(image, requests, 6, PutPlan::Options())) << Kind(plan.Outcome(0));
    records[k] = image.GetRecordsRead() - before;
    for (int i = 0; i < 6; ++i) EXPECT_EQ(plan.Outcome(i).disk, orders[k][i][0] - 'A');
  }
  EXPECT_EQ(records[0], records[1]);
}

// Which free sectors' bytes are all one value is read disk by disk, not in the order of their
// offsets: two disks whose tracks lie in turn read no more of the image than the same disks
// laid one after the other, where before every track of the one between two of the other
// surveyed its disk again.
TEST(PutPlanTest, SectorsOfDisksInTurnAreJudgedDiskByDisk) {
  fixture::ImageBuilder disks[2];
  for (uint8_t letter : {uint8_t{0}, uint8_t{1}}) {
    // Each entry, on track 4, moves: to track 2 on A, to track 3 on B, whose track 2 holds data.
    disks[letter].StandardTracks(5).Catalogue(letter, 1, {{1, 4, 1}});
    for (int t = 2 + letter; t < 4; ++t) {
      for (int r = 1; r <= 5; ++r) disks[letter].SectorData(t, r).assign(1024, 0xe5);
    }
  }
  // Disk A at offset 0 and disk B at 688, their tracks in turn after both headers; B's disk
  // size leads to the end of the file, A's to a header there whose disk size leads back to B.
  const fixture::Bytes a = disks[0].Build(), b = disks[1].Build();
  const size_t trackSize = 5 * (16 + 1024), tracks = (a.size() - 688) / trackSize;
  fixture::Bytes inTurn(2 * 688, 0);
  for (size_t t = 0; t < tracks; ++t) {
    for (const fixture::Bytes* disk : {&a, &b}) {
      const auto from = disk->begin() + static_cast<std::ptrdiff_t>(688 + t * trackSize);
      inTurn.insert(inTurn.end(), from, from + static_cast<std::ptrdiff_t>(trackSize));
    }
  }
  const size_t end = inTurn.size();
  inTurn.resize(end + 688, 0);
  for (size_t k = 0; k < 2; ++k) {
    const size_t header = 688 * k;
    const fixture::Bytes& disk = k == 0 ? a : b;
    std::copy(disk.begin(), disk.begin() + 688,
              inTurn.begin() + static_cast<std::ptrdiff_t>(header));
    fixture::PutFixed32(inTurn, header + 28, static_cast<uint32_t>(end));
    for (size_t t = 0; t < tracks; ++t) {
      fixture::PutFixed32(inTurn, header + 32 + 4 * t,
                          static_cast<uint32_t>(2 * 688 + (2 * t + k) * trackSize - header));
    }
  }
  fixture::PutFixed32(inTurn, end + 28, static_cast<uint32_t>(688 - static_cast<int64_t>(end)));
  uint64_t records[2] = {};
  const PutRequest requests[] = {{"A000", kFile, 3000}, {"B000", kFile, 3000}};
  for (int k = 0; k < 2; ++k) {
    D88File image;
    OpenImage(k == 0 ? inTurn : fixture::Concat({a, b}), image);
    ASSERT_TRUE(plan.Make(image, requests, 2, PutPlan::Options())) << Kind(plan.Outcome(1));
    EXPECT_EQ(plan.Outcome(1).disk, k == 0 ? 2 : 1);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(plan.Outcome(i).action, PutAction::kMoved);
      EXPECT_EQ(plan.Outcome(i).after.track, 2 + i);
    }
    records[k] = image.GetRecordsRead();
  }
  EXPECT_EQ(records[0], records[1]);
}

// The first sector of the image in file order is judged like any other: here track 2, whose
// records lie before those of tracks 0 and 1, is free from its sector 1 on.
TEST(PutPlanTest, TheFirstSectorInTheFileCanBeFree) {
  const fixture::Bytes bytes = fixture::put::TrackTwoFirstInTheFile({{1, 3, 1}}, 0x00);
  D88File image;
  OpenImage(bytes, image);
  const PutRequest requests[] = {{"A000", kFile, 3000}};
  ASSERT_TRUE(plan.Make(image, requests, 1, PutPlan::Options())) << Kind(plan.Outcome(0));
  EXPECT_EQ(plan.Outcome(0).action, PutAction::kMoved);
  EXPECT_EQ(plan.Outcome(0).after.track, 2);
  EXPECT_EQ(plan.Outcome(0).after.sector, 1);
}

// A plan whose requests pass the checks that need no sectors judged is told where the tracks
// hold too many records to judge them; one whose every request is refused before stops there,
// having read no more than the catalogues and the runs asked for.
TEST(PutPlanTest, StopsWhereTheRecordsAreTooManyToJudge) {
  D88File image;
  OpenImage(fixture::put::TooManyRecordsToJudge(), image);
  struct Case {
    const char* name;
    PutProblem::Kind problem;
    uint64_t records;
    PutAction action;
  } cases[] = {
      {"A000", PutProblem::kTooManyRecords, SectorMap::kMaxRecordsChecked, PutAction::kInPlace},
      {"A005", PutProblem::kNone, 0, PutAction::kRefused}};
  uint64_t read = 0;  // by the plan refused early
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PutRequest requests[] = {{c.name, kFile, 10}};
    const uint64_t before = image.GetRecordsRead();
    EXPECT_FALSE(plan.Make(image, requests, 1, PutPlan::Options()));
    EXPECT_EQ(plan.Outcome(0).action, c.action);
    const PutProblem& problem = plan.GeneralProblem();
    EXPECT_EQ(problem.kind, c.problem);
    EXPECT_EQ(problem.error, 0);
    EXPECT_EQ(problem.records, c.records);
    if (c.problem == PutProblem::kNone) read = image.GetRecordsRead() - before;
  }
  // No more than reading the two catalogues alone costs.
  const uint64_t before = image.GetRecordsRead();
  for (int d = 0; d < 2; ++d) {
    uint8_t sector[kSectorSize];
    ASSERT_TRUE(image.SelectImage(d));
    EXPECT_GT(ReadCatalogue(image, sector), 0);
  }
  EXPECT_LE(read, image.GetRecordsRead() - before);
}

// What a refusal holds besides its kind, as "disk 0 other 1": the numbers that are not 0, the
// reader where it is named, and what was seen of each disk looked in.
std::string Facts(const PutRefusal& why) {
  std::string facts;
  const auto add = [&facts](const char* name, long long value) {
    if (value != 0)
      facts += (facts.empty() ? "" : " ") + std::string(name) + " " + std::to_string(value);
  };
  add("disk", why.disk), add("other", why.other), add("sector", why.sector);
  add("count", why.count), add("track", why.track), add("r", why.r);
  add("longest", why.longest), add("image", why.image);
  add("offset", static_cast<long long>(why.offset));
  const PutReader& reader = why.reader;
  if (reader.kind != PutReader::kCatalogue || reader.disk != 0 || reader.number != 0 ||
      reader.letter != 0) {
    facts += std::string(facts.empty() ? "" : " ") + "reader " + std::to_string(reader.kind) + "/" +
             std::to_string(reader.disk) + "/" + std::to_string(reader.number) + "/" +
             std::to_string(reader.letter);
  }
  for (int d = 0; d < kMaxImages; ++d) {
    const PutDiskSeen& seen = why.disks[d];
    if (seen.state == PutDiskSeen::kNotLookedIn) continue;
    facts += std::string(facts.empty() ? "" : " ") + "seen " + std::to_string(d) + ":" +
             std::to_string(seen.state) + "/" + std::to_string(seen.letter) + "/" +
             std::to_string(seen.next);
  }
  return facts;
}

fixture::Bytes Disk(uint8_t letter, const std::vector<fixture::Entry>& entries) {
  fixture::ImageBuilder disk;
  disk.StandardTracks(6).Catalogue(letter, 1, entries);
  return disk.Build();
}

// Tracks `freeFrom` to 5 free, but for the catalogue's track 1.
fixture::Bytes DiskWithRoom(const std::vector<fixture::Entry>& entries, int freeFrom = 3) {
  fixture::ImageBuilder disk;
  disk.StandardTracks(6).Catalogue(0, 1, entries);
  for (int t = freeFrom; t < 6; ++t) {
    if (t == 1) continue;
    for (int r = 1; r <= 5; ++r) disk.SectorData(t, r).assign(1024, 0xe5);
  }
  return disk.Build();
}

// `disk` as the second disk of a file, after a disk of letter Z, so that its index is 1.
fixture::Bytes Second(const fixture::Bytes& disk) { return fixture::Concat({Disk(25, {}), disk}); }

// A record header at `at` of the data of sector (track, r): the one record of track `into`
// (C = into / 2, H = into % 2), which starts there.
fixture::Bytes RecordInside(fixture::ImageBuilder disk, int track, int r, size_t at, int into) {
  fixture::Bytes& data = disk.SectorData(track, r);
  const uint8_t header[16] = {static_cast<uint8_t>(into / 2),
                              static_cast<uint8_t>(into % 2),
                              1,
                              3,
                              1,
                              0,
                              0,
                              0,
                              0,
                              0,
                              0,
                              0,
                              0,
                              0,
                              0,
                              4};
  std::copy(header, header + 16, data.begin() + static_cast<std::ptrdiff_t>(at));
  disk.TrackOffset(
      into, static_cast<int32_t>(688 + track * 5200 + (r - 1) * 1040 + 16 + static_cast<int>(at)));
  return disk.Build();
}

// Every way a plan places a request, and every refusal with its numbers, one row each; all
// made by the one plan object in turn, so that what one plan leaves cannot change the next.
TEST(PutPlanTest, PlacesOrRefusesEachRequest) {
  fixture::ImageBuilder headerInside, catalogueOnHeader, pastCatalogue, shortCatalogue;
  headerInside.StandardTracks(4).Catalogue(0, 1, {{1, 3, 5}});
  headerInside.DiskSize(static_cast<int32_t>(headerInside.Build().size()) - 100);
  fixture::ImageBuilder second;
  second.StandardTracks(2).Catalogue(1, 1, {});
  // Track 1 starts in the track table, so that the catalogue sector lies over the header.
  catalogueOnHeader.StandardTracks(6);
  catalogueOnHeader.SectorData(0, 1)[1471 - 704] = 0;
  catalogueOnHeader.TrackOffset(1, 32 + 4 * 100);
  catalogueOnHeader.TrackOffset(100, 0x03010100).TrackOffset(101, 1).TrackOffset(103, 0x04000000);
  catalogueOnHeader.TrackOffset(104, 0x01020101);
  // A199's entry lies past a catalogue sector of 600 bytes.
  std::vector<fixture::Entry> entries = {{5, 3, 1}};
  entries.insert(entries.end(), 197, fixture::Entry{1, 2, 1});
  entries.push_back({1, 4, 1});
  entries.push_back({1, 2, 0});
  pastCatalogue.StandardTracks(6).Catalogue(0, 1, entries);
  pastCatalogue.SectorData(1, 1).resize(600);
  fixture::Sector zero;
  zero.c = 1, zero.r = 0, zero.data = fixture::PatternData(2, 0, 1024);
  pastCatalogue.AddSector(2, zero);
  for (int r = 1; r <= 5; ++r) pastCatalogue.SectorData(5, r).assign(1024, 0xe5);
  shortCatalogue.StandardTracks(6).Catalogue(0, 1, std::vector<fixture::Entry>(199, {1, 2, 1}));
  shortCatalogue.SectorData(1, 1).resize(600);
  fixture::ImageBuilder atLetter, onCatalogueRecord, standard, markedFirst, twoSectors;
  twoSectors.StandardTracks(5).Catalogue(0, 1, {{2, 2, 5}});
  // The first track in the file holds the entry, of a record imaged with an error.
  markedFirst.StandardTracks(6).Catalogue(0, 1, {{1, 0, 2}});
  markedFirst.SectorAt(0, 2).status = 0xb0;
  atLetter.StandardTracks(6).Catalogue(0, 253, std::vector<fixture::Entry>(256, {1, 2, 1}));
  onCatalogueRecord.StandardTracks(6).Catalogue(0, 1, {{1, 2, 1}});
  for (int r = 1; r <= 5; ++r) onCatalogueRecord.SectorData(3, r).assign(1024, 0xe5);
  standard.StandardTracks(6).Catalogue(0, 1, {{1, 2, 1}});

  const fixture::Bytes twoA = fixture::Concat({Disk(0, {{1, 2, 1}}), Disk(0, {{1, 3, 1}})});
  const fixture::Bytes hasAndCouldAdd =
      fixture::Concat({Disk(0, {{1, 2, 1}, {1, 2, 2}}), DiskWithRoom({{1, 2, 1}})});
  const fixture::Bytes uncatalogued =
      fixture::ImageBuilder().StandardTracks(2).ClearTrack(1).Build();
  // Twenty one-sector entries, A000 to A019, on tracks 2 to 5 in order.
  std::vector<fixture::Entry> twenty;
  for (uint8_t k = 0; k < 20; ++k) {
    twenty.push_back({1, static_cast<uint8_t>(2 + k / 5), static_cast<uint8_t>(1 + k % 5)});
  }
  const fixture::Bytes manyEntries = Disk(0, twenty);
  using R = PutRefusal;
  struct Row {
    const char* what;
    fixture::Bytes image;
    const char* requests;  // NAME:SIZE ...
    int32_t disk;          // Options::disk
    bool fit;
    int32_t checked;  // the request whose outcome is checked
    PutAction action;
    R::Kind kind;
    std::string facts;  // of the entry as placed, or of the refusal
  } rows[] = {
      {"in place", DiskWithRoom({{1, 2, 1}, {1, 2, 2}}), "A000:10", -1, false, 0,
       PutAction::kInPlace, R::kNone, "entry 0 length 1 at 2/1 disk 0"},
      {"kept in place, shorter", DiskWithRoom({{3, 2, 1}}), "A000:10", -1, false, 0,
       PutAction::kInPlace, R::kNone, "entry 0 length 3 at 2/1 disk 0"},
      // After another request, so that its sectors are not the first the plan learns.
      {"grown in place from two sectors", DiskWithRoom({{2, 2, 4}, {1, 2, 1}}), "A001:10 A000:4000",
       -1, false, 1, PutAction::kGrownInPlace, R::kNone, "entry 0 length 4 at 2/4 disk 0"},
      {"moved", DiskWithRoom({{1, 2, 1}, {1, 2, 2}}), "A000:3000", -1, false, 0, PutAction::kMoved,
       R::kNone, "entry 0 length 3 at 3/1 disk 0"},
      {"moved past a run too short", DiskWithRoom({{1, 2, 1}, {1, 3, 3}}), "A000:3000", -1, false,
       0, PutAction::kMoved, R::kNone, "entry 0 length 3 at 3/4 disk 0"},
      {"added", DiskWithRoom({{1, 2, 1}}), "A001:2048", -1, false, 0, PutAction::kAdded, R::kNone,
       "entry 1 length 2 at 3/1 disk 0"},
      {"added after one added", DiskWithRoom({{1, 2, 1}}), "A001:2048 A002:10", -1, false, 1,
       PutAction::kAdded, R::kNone, "entry 2 length 1 at 3/3 disk 0"},
      {"fitted", DiskWithRoom({{3, 2, 1}}), "A000:1500", -1, true, 0, PutAction::kFitted, R::kNone,
       "entry 0 length 2 at 2/1 disk 0"},
      {"--disk adds to that disk", hasAndCouldAdd, "A001:10", 1, false, 0, PutAction::kAdded,
       R::kNone, "entry 1 length 1 at 3/1 disk 1"},
      {"--disk picks the entry of a name two disks have", twoA, "A000:10", 1, false, 0,
       PutAction::kInPlace, R::kNone, "entry 0 length 1 at 3/1 disk 1"},
      {"--disk adds a name two disks could add", fixture::Concat({Disk(0, {}), DiskWithRoom({})}),
       "A000:10", 1, false, 0, PutAction::kAdded, R::kNone, "entry 0 length 1 at 3/1 disk 1"},
      {"no file", DiskWithRoom({{1, 2, 1}}), "A000:-1", -1, false, 0, PutAction::kRefused,
       R::kNoFile, ""},
      {"no such disk", DiskWithRoom({{1, 2, 1}}), "A000:10", 3, false, 0, PutAction::kRefused,
       R::kNoSuchDisk, "disk 3"},
      {"asked twice", DiskWithRoom({{1, 2, 1}}), "A000:10 A000:10", -1, false, 1,
       PutAction::kRefused, R::kAskedTwice, ""},
      {"both have", Second(twoA), "A000:10", -1, false, 0, PutAction::kRefused, R::kBothHave,
       "disk 1 other 2"},
      {"has and could add", Second(hasAndCouldAdd), "A001:10", -1, false, 0, PutAction::kRefused,
       R::kHasAndCouldAdd, "disk 1 other 2"},
      {"both could add", Second(twoA), "A001:10", -1, false, 0, PutAction::kRefused,
       R::kBothCouldAdd, "disk 1 other 2"},
      {"unknown name", fixture::Concat({Disk(0, {{1, 2, 1}}), Disk(1, {})}), "A005:10", -1, false,
       0, PutAction::kRefused, R::kUnknownName, "disk -1 seen 0:2/0/1 seen 1:2/1/0"},
      {"unknown name, counting one added",
       fixture::Concat({DiskWithRoom({{1, 2, 1}}), uncatalogued}), "A001:10 A005:10", 0, false, 1,
       PutAction::kRefused, R::kUnknownName, "seen 0:2/0/2"},
      {"unknown name, no catalogue", uncatalogued, "A000:10", -1, false, 0, PutAction::kRefused,
       R::kUnknownName, "disk -1 seen 0:1/0/0"},
      {"list at byte 0", Second(fixture::put::ListAtByteZero()), "A000:10", -1, false, 0,
       PutAction::kRefused, R::kListAtByteZero, "disk 1"},
      {"disk full", Second(fixture::put::EntryOnTheLetter()), "B257:10", -1, false, 0,
       PutAction::kRefused, R::kDiskFull, "disk 1"},
      {"new entry at the letter", Second(atLetter.Build()), "A256:10", -1, false, 0,
       PutAction::kRefused, R::kNewEntryAtLetter, "disk 1"},
      {"catalogue too short for a new entry", Second(shortCatalogue.Build()), "A199:10", -1, false,
       0, PutAction::kRefused, R::kCatalogueShortForNew, "disk 1 count 600"},
      {"sector missing", DiskWithRoom({{2, 5, 5}}), "A000:10", -1, false, 0, PutAction::kRefused,
       R::kSectorMissing, "sector 2 count 2 track 6 r 1"},
      {"sector read by another entry", Second(fixture::put::OneFreeRun()), "A000:2048", -1, false,
       0, PutAction::kRefused, R::kSectorShared, "sector 1 reader 1/1/1/0"},
      {"sector read by the catalogue", Second(DiskWithRoom({{1, 2, 1}, {1, 1, 1}})), "A001:10", -1,
       false, 0, PutAction::kRefused, R::kSectorShared, "sector 1 reader 0/1/0/0"},
      {"sector another request writes", fixture::put::OneFreeRun(), "A002:10 A000:10 A001:10", -1,
       false, 2, PutAction::kRefused, R::kSectorShared, "sector 1 reader 3/0/1/0"},
      // Track 3 starts 116 bytes before the end of track 2's sector 5, whose data meets its data.
      {"sector its own run writes twice", RecordInside(twoSectors, 2, 5, 908, 3), "A000:10", -1,
       false, 0, PutAction::kRefused, R::kSectorShared, "sector 2 reader 2/0/1/0"},
      {"sector holds an image header", fixture::Concat({headerInside.Build(), second.Build()}),
       "A000:10", -1, false, 0, PutAction::kRefused, R::kSectorHoldsImageHeader,
       "sector 1 image 1"},
      {"sector holds a record header", RecordInside(standard, 2, 1, 100, 5), "A000:10", -1, false,
       0, PutAction::kRefused, R::kSectorHoldsRecordHeader, "sector 1 offset 11204"},
      {"moved entry at the letter", fixture::put::EntryOnTheLetter(), "B256:4096", -1, false, 0,
       PutAction::kRefused, R::kMovedEntryAtLetter, ""},
      {"no run", Second(fixture::put::OneFreeRun()), "A002:3000", -1, false, 0, PutAction::kRefused,
       R::kNoRun, "disk 1 count 3 longest 2"},
      {"catalogue read by an entry", Second(DiskWithRoom({{1, 2, 1}, {1, 1, 1}})), "A002:10", -1,
       false, 0, PutAction::kRefused, R::kCatalogueRead, "disk 1 reader 1/1/1/0"},
      {"catalogue read by another disk's", fixture::put::SharedChain(), "E003:10", 1, false, 0,
       PutAction::kRefused, R::kCatalogueRead, "disk 1"},
      {"catalogue holds an image header", Second(catalogueOnHeader.Build()), "A000:2048", -1, false,
       0, PutAction::kRefused, R::kCatalogueHoldsImageHeader, "disk 1 image 1"},
      {"catalogue holds a record header", Second(RecordInside(onCatalogueRecord, 1, 1, 900, 5)),
       "A000:2048", -1, false, 0, PutAction::kRefused, R::kCatalogueHoldsRecordHeader,
       "disk 1 image -1 offset 38692"},
      {"entry past the catalogue", Second(pastCatalogue.Build()), "A199:2048", -1, false, 0,
       PutAction::kRefused, R::kEntryPastCatalogue, "disk 1 count 600"},
      // A plan of fewer requests than the last, whose last request it does not make: the
      // sectors of that one are not written again. (Sixteen, so that their writes are sorted
      // in more than one step.)
      {"in place, the last of seventeen", manyEntries,
       "A000:10 A001:10 A003:10 A004:10 A005:10 A006:10 A007:10 A008:10 A009:10 A010:10 "
       "A011:10 A012:10 A013:10 A014:10 A015:10 A016:10 A002:10",
       -1, false, 16, PutAction::kInPlace, R::kNone, "entry 2 length 1 at 2/3 disk 0"},
      {"in place, one of sixteen after seventeen", manyEntries,
       "A000:10 A001:10 A002:10 A003:10 A004:10 A005:10 A006:10 A007:10 A008:10 A009:10 "
       "A010:10 A011:10 A012:10 A013:10 A014:10 A015:10",
       -1, false, 2, PutAction::kInPlace, R::kNone, "entry 2 length 1 at 2/3 disk 0"},
      {"in place on the first track of the file, its mark cleared", markedFirst.Build(), "A000:10",
       -1, false, 0, PutAction::kInPlace, R::kNone, "entry 0 length 1 at 0/2 disk 0 error marks 1"},
      // Its own sectors are free for it: its new run may take them again.
      {"moved over its own sector", DiskWithRoom({{1, 2, 1}, {1, 3, 2}, {1, 3, 4}}), "A001:3000",
       -1, false, 0, PutAction::kMoved, R::kNone, "entry 1 length 3 at 3/1 disk 0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    D88File image;
    OpenImage(row.image, image);
    if (HasFatalFailure()) return;
    std::vector<std::string> names;
    std::vector<PutRequest> requests;
    std::istringstream asked(row.requests);
    for (std::string request; asked >> request;) names.push_back(request);
    for (std::string& name : names) {
      const size_t colon = name.find(':');
      const int32_t size = std::stoi(name.substr(colon + 1));
      name.resize(colon);
      requests.push_back({name.c_str(), kFile, size});
    }
    PutPlan::Options options;
    options.disk = row.disk;
    options.fit = row.fit;
    const bool made =
        plan.Make(image, requests.data(), static_cast<int32_t>(requests.size()), options);
    const PutOutcome& outcome = plan.Outcome(row.checked);
    EXPECT_EQ(made, row.kind == R::kNone);
    EXPECT_EQ(outcome.refusal.kind, row.kind);
    EXPECT_EQ(outcome.action, row.action);
    if (row.kind != R::kNone) {
      EXPECT_EQ(Facts(outcome.refusal), row.facts);
      continue;
    }
    const CatalogueEntry& after = outcome.after;
    std::string placed = "entry " + std::to_string(after.number) + " length " +
                         std::to_string(after.length) + " at " + std::to_string(after.track) + "/" +
                         std::to_string(after.sector) + " disk " + std::to_string(outcome.disk);
    if (outcome.errorMarks > 0) placed += " error marks " + std::to_string(outcome.errorMarks);
    if (outcome.deletedMarks > 0)
      placed += " deleted marks " + std::to_string(outcome.deletedMarks);
    EXPECT_EQ(placed, row.facts);
    // Its file goes to the sectors of its run in order, and its disk's catalogue is written
    // where the entry changes (here, where it is not in place).
    int32_t track = outcome.after.track, r = outcome.after.sector, data = 0, catalogues = 0;
    for (int32_t w = 0; w < plan.WriteCount(); ++w) {
      const PlannedWrite& write = plan.Write(w);
      if (write.kind == PlannedWrite::kCatalogue && write.sector == outcome.disk) ++catalogues;
      if (write.request != row.checked || write.kind != PlannedWrite::kData) continue;
      ++data;
      int32_t t = track, sr = r + write.sector;
      for (; sr > 5; sr -= 5) ++t;
      uint64_t offset = 0;
      int32_t there = 0;
      ASSERT_TRUE(image.SelectImage(outcome.disk));
      ASSERT_TRUE(image.LocateSector(t, t >> 1, t & 1, sr, kSizeCode, &offset, &there));
      EXPECT_EQ(write.offset, offset) << write.sector;
    }
    EXPECT_EQ(data, outcome.after.length);
    EXPECT_EQ(catalogues, outcome.action == PutAction::kInPlace ? 0 : 1);
  }
  // A map, which judges tracks 0 and 1 too (never free), leaves the next plan to take sectors
  // from track 2 on.
  D88File image;
  OpenImage(DiskWithRoom({{1, 2, 1}}, 0), image);
  ASSERT_TRUE(plan.MapDisks(image, maps));
  EXPECT_EQ(maps[0][0][0].kind, SectorUse::kUnlisted);
  const PutRequest added[] = {{"A001", kFile, 10}};
  ASSERT_TRUE(plan.Make(image, added, 1, PutPlan::Options()));
  EXPECT_EQ(plan.Outcome(0).after.track, 2);
  EXPECT_EQ(plan.Outcome(0).after.sector, 2);
}

}  // namespace
}  // namespace d88
