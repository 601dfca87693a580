#include "edit/put_plan.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "fixture/d88_builder.h"
#include "fixture/put_images.h"

namespace d88 {
namespace {

PutPlan plan;
PutPlan::DiskMap maps[kMaxImages];

TEST(MapDisksTest, TellsWhatEachSectorHolds) {
  fixture::ImageBuilder disk;
  disk.StandardTracks(6).Catalogue(0, 1, {{2, 2, 1}, {1, 1, 5}});
  for (int r = 1; r <= 5; ++r) disk.SectorData(3, r).assign(1024, r == 4 ? 0x00 : 0xe5);
  disk.SectorData(3, 4)[100] = 1;     // not all one value: data no entry lists
  disk.SectorData(4, 2).resize(512);  // too short for the layout
  disk.ClearTrack(5);
  const std::string path = testing::TempDir() + "map.d88";
  ASSERT_TRUE(fixture::WriteBytes(path, disk.Build()));
  D88File image;
  ASSERT_TRUE(image.Open(path.c_str()));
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
  std::remove(path.c_str());
}

bool OpenBytes(const fixture::Bytes& bytes, const char* name, D88File& image) {
  const std::string path = testing::TempDir() + name;
  return fixture::WriteBytes(path, bytes) && image.Open(path.c_str());
}

// A sector that more than two entries read is named, on each disk's map, by that disk's own
// entry; entries 160 to 163 of a 160-track table are no tracks.
TEST(MapDisksTest, EveryReaderCountsAndOnlyTracksAreMapped) {
  D88File image;
  ASSERT_TRUE(OpenBytes(fixture::put::SharedChain(), "chain.d88", image));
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
  ASSERT_TRUE(OpenBytes(fixture::put::TrackInTheFirstRecord(), "short.d88", image));
  ASSERT_TRUE(plan.MapDisks(image, maps));
  EXPECT_EQ(maps[0][2][0].kind, SectorUse::kEntry);
  for (int t = 160; t < kMaxTracks; ++t) EXPECT_EQ(maps[0][t][0].kind, SectorUse::kAbsent) << t;
}

// A request refused before it is placed leaves its run to the next, which the plan places
// though it makes nothing.
TEST(PutPlanTest, RefusedRequestLeavesItsRunToTheNext) {
  D88File image;
  ASSERT_TRUE(OpenBytes(fixture::put::OneFreeRun(), "run.d88", image));
  static uint8_t data[2048];
  const PutRequest requests[] = {{"A000", data, 2048}, {"A002", data, 2048}};
  EXPECT_FALSE(plan.Make(image, requests, 2, PutPlan::Options()));
  EXPECT_EQ(plan.Outcome(0).action, PutAction::kRefused);
  EXPECT_STREQ(plan.Outcome(0).reason,
               "its sector 1 is also read by A001 of disk 0; writing it would change that too");
  EXPECT_EQ(plan.Outcome(1).action, PutAction::kAdded);
  EXPECT_EQ(plan.Outcome(1).after.track, 3);
  EXPECT_EQ(plan.Outcome(1).after.sector, 1);
}

}  // namespace
}  // namespace d88
