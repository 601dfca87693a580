#include <d88/disk_set.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture/d88_builder.h"

namespace d88 {
namespace {

using fixture::Bytes;
using fixture::ImageBuilder;

D88File file;

Bytes TwoTrackDisk(const std::string& name, uint8_t media) {
  return ImageBuilder().Name(name).MediaType(media).StandardTracks(2).Build();
}

int32_t Judge(const Bytes& bytes, DiskFacts (&facts)[kMaxImages]) {
  EXPECT_TRUE(file.OpenMemory(bytes.data(), bytes.size()));
  return JudgeDisks(file, facts);
}

// The disks of a file up to the first that is not whole, and why that one is not.
TEST(DiskSetTest, JudgesTheDisksUpToTheFirstThatIsNotWhole) {
  const Bytes a = TwoTrackDisk("A", 0x00), b = TwoTrackDisk("SIDE B", 0x10);
  const int32_t sizeA = static_cast<int32_t>(a.size());
  const auto withSize = [&](int32_t size) {
    Bytes second = b;
    fixture::PutFixed32(second, 28, static_cast<uint32_t>(size));
    return fixture::Concat({a, second});
  };
  Bytes cut = fixture::Concat({a, b});
  cut.resize(cut.size() - 1);
  struct Case {
    const char* name;
    Bytes bytes;
    int32_t judged;
    DiskFacts::Kind last;
    int32_t diskSize;
    uint64_t bytesInFile;
  } cases[] = {
      {"two whole", fixture::Concat({a, b}), 2, DiskFacts::kWhole, static_cast<int32_t>(b.size()),
       b.size()},
      {"size 0", withSize(0), 2, DiskFacts::kSizeNotPositive, 0, b.size()},
      {"negative", withSize(-688), 2, DiskFacts::kSizeNotPositive, -688, b.size()},
      {"687", withSize(687), 2, DiskFacts::kSmallerThanHeader, 687, b.size()},
      {"cut short", cut, 2, DiskFacts::kCutShort, static_cast<int32_t>(b.size()), b.size() - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiskFacts facts[kMaxImages];
    ASSERT_EQ(Judge(c.bytes, facts), c.judged);
    EXPECT_EQ(facts[0].kind, DiskFacts::kWhole);
    EXPECT_EQ(facts[0].offset, 0u);
    EXPECT_EQ(facts[0].diskSize, sizeA);
    EXPECT_STREQ(facts[0].name, "A");
    const DiskFacts& last = facts[c.judged - 1];
    EXPECT_EQ(last.kind, c.last);
    EXPECT_EQ(last.index, 1);
    EXPECT_EQ(last.offset, a.size());
    EXPECT_EQ(last.diskSize, c.diskSize);
    EXPECT_EQ(last.bytesInFile, c.bytesInFile);
    EXPECT_STREQ(last.name, "SIDE B");
    EXPECT_EQ(last.mediaType, 0x10);
    EXPECT_EQ(last.trackPastSize, -1);
    EXPECT_EQ(DiskFileSize(last), c.last == DiskFacts::kWhole ? b.size() : 0u);
  }
}

// Records whose data lengths reach past the disk size: the first such track and by how much;
// the disk is still copied as its size gives it.
TEST(DiskSetTest, FindsTheFirstTrackWhoseRecordsReachPastTheDiskSize) {
  ImageBuilder builder;
  builder.StandardTracks(4);
  const int32_t full = static_cast<int32_t>(builder.Build().size());
  builder.DiskSize(full - 100);
  const Bytes bytes = fixture::Concat({builder.Build(), TwoTrackDisk("NEXT", 0)});
  DiskFacts facts[kMaxImages];
  ASSERT_EQ(Judge(bytes, facts), 2);
  EXPECT_EQ(facts[0].trackPastSize, 3);
  EXPECT_EQ(facts[0].bytesPastSize, 100u);
  EXPECT_EQ(facts[1].trackPastSize, -1);
  EXPECT_EQ(facts[1].offset, static_cast<uint64_t>(full - 100));
  // Track 0 too: a disk of one track whose record's data ends a byte past it.
  ImageBuilder one;
  one.StandardTracks(1);
  one.DiskSize(static_cast<int32_t>(one.Build().size() - 1));
  const Bytes alone = one.Build();
  ASSERT_TRUE(file.OpenMemory(alone.data(), alone.size()));
  ASSERT_TRUE(JudgeDisk(file, 0, &facts[0]));
  EXPECT_EQ(facts[0].trackPastSize, 0);
  EXPECT_EQ(facts[0].bytesPastSize, 1u);
}

TEST(DiskSetTest, WritesEachDiskAsItsOwnFile) {
  const Bytes a = TwoTrackDisk("A", 0x00), b = TwoTrackDisk("B", 0x20);
  const Bytes both = fixture::Concat({a, b});
  DiskFacts facts[kMaxImages];
  ASSERT_EQ(Judge(both, facts), 2);
  Bytes buffer(b.size() + 1, 0xaa);
  EXPECT_EQ(WriteDiskFile(file, facts[1], buffer.data(), b.size() - 1), 0u);
  ASSERT_EQ(WriteDiskFile(file, facts[1], buffer.data(), buffer.size()), b.size());
  EXPECT_EQ(Bytes(buffer.begin(), buffer.end() - 1), b);
  EXPECT_EQ(buffer.back(), 0xaa);
  // In chunks from a byte on, as far as the disk goes and no further.
  uint8_t chunk[16];
  ASSERT_EQ(ReadDiskBytes(file, facts[0], a.size() - 5, chunk, sizeof chunk), 5u);
  EXPECT_EQ(Bytes(chunk, chunk + 5), Bytes(a.end() - 5, a.end()));
  EXPECT_EQ(ReadDiskBytes(file, facts[0], a.size(), chunk, sizeof chunk), 0u);
  ASSERT_EQ(ReadDiskBytes(file, facts[1], 28, chunk, 4), 4u);
  EXPECT_EQ(Bytes(chunk, chunk + 4), Bytes(b.begin() + 28, b.begin() + 32));
  // A disk that is not whole gives nothing.
  DiskFacts refused = facts[1];
  refused.kind = DiskFacts::kCutShort;
  EXPECT_EQ(WriteDiskFile(file, refused, buffer.data(), buffer.size()), 0u);
  EXPECT_EQ(ReadDiskBytes(file, refused, 0, chunk, sizeof chunk), 0u);
  EXPECT_FALSE(JudgeDisk(file, 2, &refused));
  EXPECT_FALSE(JudgeDisk(file, -1, &refused));
  // Nor does a file no longer open.
  file.Open(nullptr);
  EXPECT_EQ(file.ReadFileBytes(0, chunk, sizeof chunk), 0u);
  EXPECT_EQ(ReadDiskBytes(file, facts[1], 0, chunk, sizeof chunk), 0u);
}

}  // namespace
}  // namespace d88
