#include <d88/d88_file.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "fixture/d88_builder.h"
#include "fixture/defect_images.h"
#include "fixture/hostile_images.h"
#include "platform/platform.h"
#include "reference/reference_reader.h"

namespace d88 {
namespace {

using fixture::Bytes;
using fixture::ImageBuilder;
using fixture::Sector;

class D88FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = std::filesystem::temp_directory_path() /
                 ("d88_file_test_" + std::to_string(ProcessId()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(directory_);
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }

  std::string PathOf(const std::string& name) { return (directory_ / name).string(); }

  // Opens `bytes` in memory.
  void OpenBytes(const Bytes& bytes) {
    bytes_ = bytes;
    ASSERT_TRUE(file_.OpenMemory(bytes_.data(), bytes_.size()));
  }
  // Writes `bytes` as a file and opens it.
  void OpenFile(const Bytes& bytes) {
    path_ = PathOf("image.d88");
    ASSERT_TRUE(fixture::WriteBytes(path_, bytes));
    ASSERT_TRUE(file_.Open(path_.c_str()));
  }

  // An image file of `count` images, each with its own name and media type.
  static Bytes NamedImages(int count) {
    std::vector<Bytes> images;
    for (int i = 0; i < count; ++i) {
      images.push_back(ImageBuilder()
                           .Name("DISK" + std::to_string(i))
                           .MediaType(static_cast<uint8_t>(0x10 * i))
                           .StandardTracks(2)
                           .Build());
    }
    return fixture::Concat(images);
  }

  std::filesystem::path directory_;
  std::string path_;
  Bytes bytes_;
  D88File file_;
};

TEST_F(D88FileTest, StartsWithNothingSelected) {
  EXPECT_EQ(file_.GetImageCount(), 0);
  EXPECT_STREQ(file_.GetDiskName(), "");
  EXPECT_EQ(file_.GetMediaType(), -1);
  EXPECT_EQ(file_.GetTrailingCount(), 0);
  EXPECT_EQ(file_.GetTrailingOffset(), 0u);
  EXPECT_EQ(file_.GetBytesFromImage(), 0u);
  EXPECT_FALSE(file_.SelectImage(0));
}

TEST_F(D88FileTest, OpenFailsOnlyForFilesThatCannotBeRead) {
  EXPECT_FALSE(file_.Open(PathOf("missing.d88").c_str()));
  EXPECT_FALSE(file_.Open(directory_.string().c_str()));
  EXPECT_EQ(file_.GetImageCount(), 0);
}

TEST_F(D88FileTest, FindsEveryImageAndSelectsEach) {
  OpenBytes(NamedImages(3));
  ASSERT_EQ(file_.GetImageCount(), 3);
  EXPECT_STREQ(file_.GetDiskName(), "");  // nothing selected yet
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(file_.SelectImage(i));
    EXPECT_EQ(std::string(file_.GetDiskName()), "DISK" + std::to_string(i));
    EXPECT_EQ(file_.GetMediaType(), 0x10 * i);
  }
}

TEST_F(D88FileTest, CountsImagesByFollowingDiskSizes) {
  Bytes one = ImageBuilder().StandardTracks(1).Build();
  auto withSize = [](Bytes image, uint32_t size) {
    fixture::PutFixed32(image, 28, size);
    return image;
  };
  struct Case {
    const char* what;
    Bytes bytes;
    int32_t expected;
  } cases[] = {
      {"empty file", Bytes(), 0},
      {"shorter than a header", Bytes(687, 0), 0},
      {"exactly a header of zeros", Bytes(688, 0), 64},  // disk size 0: same place each time
      {"687 trailing bytes ignored", fixture::Concat({one, Bytes(687, 0x11)}), 1},
      {"688 trailing bytes are one more image", fixture::Concat({one, Bytes(688, 0x11)}), 2},
      {"more than 64 images", fixture::Concat(std::vector<Bytes>(70, one)), 64},
      {"size pointing past the end", withSize(one, 0x7fffff00u), 1},
      {"position beyond 2^31 - 1", fixture::Concat({withSize(one, 0x7fffffffu), one}), 1},
      {"negative size leads before the start", withSize(one, 0xfffffd50u), 1},
      {"most negative size", withSize(one, 0x80000000u), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpenBytes(c.bytes);
    EXPECT_EQ(file_.GetImageCount(), c.expected);
  }
}

TEST_F(D88FileTest, ZeroDiskSizeSelectsTheSameImageEveryTime) {
  Bytes image = ImageBuilder().Name("SAME").StandardTracks(1).DiskSize(0).Build();
  OpenBytes(image);
  ASSERT_EQ(file_.GetImageCount(), 64);
  ASSERT_TRUE(file_.SelectImage(63));
  EXPECT_STREQ(file_.GetDiskName(), "SAME");
}

TEST_F(D88FileTest, NameIsAtMostSixteenBytes) {
  Bytes image = ImageBuilder().Name("0123456789ABCDEF").StandardTracks(1).Build();
  image[16] = 'X';  // the byte after the name field is never part of the name
  OpenBytes(image);
  ASSERT_TRUE(file_.SelectImage(0));
  EXPECT_STREQ(file_.GetDiskName(), "0123456789ABCDEF");
}

TEST_F(D88FileTest, RefusedSelectionLeavesNoImageSelected) {
  OpenBytes(NamedImages(2));
  for (int32_t index : {2, -1}) {
    ASSERT_TRUE(file_.SelectImage(0));
    EXPECT_FALSE(file_.SelectImage(index));
    EXPECT_STREQ(file_.GetDiskName(), "");
    EXPECT_EQ(file_.GetMediaType(), -1);
    uint8_t buffer[1024];
    EXPECT_EQ(file_.ReadSector(0, 0, 0, 1, 3, buffer, 1024), 0);
  }
}

TEST_F(D88FileTest, SelectionOfAHeaderCutShortAfterOpeningIsRefused) {
  OpenFile(NamedImages(2));
  std::filesystem::resize_file(path_, 1000);  // the second header now starts past the end
  ASSERT_TRUE(file_.SelectImage(0));
  EXPECT_FALSE(file_.SelectImage(1));
  EXPECT_EQ(file_.GetMediaType(), -1);
}

TEST_F(D88FileTest, OpenWithoutPathCloses) {
  OpenBytes(fixture::Concat({NamedImages(1), Bytes(3, 1)}));
  ASSERT_TRUE(file_.SelectImage(0));
  ASSERT_EQ(file_.GetTrailingCount(), 3);
  EXPECT_TRUE(file_.Open(nullptr));
  EXPECT_EQ(file_.GetImageCount(), 0);
  EXPECT_EQ(file_.GetTrailingCount(), 0);
  EXPECT_EQ(file_.GetMediaType(), -1);
  uint8_t buffer[1024];
  EXPECT_EQ(file_.ReadSector(0, 0, 0, 1, 3, buffer, 1024), 0);
  EXPECT_EQ(file_.GetSectorIds(0, buffer, 1024), 0);
  EXPECT_FALSE(file_.SelectImage(0));
}

// Where the file ends: inside an image (cut short), or a little after the last one.
TEST_F(D88FileTest, TellsWhereTheFileEnds) {
  Bytes cut = NamedImages(2);  // of 11088 bytes each: tracks at 688 and 5888
  cut.resize(11088 + 5888);    // the file ends where track 1 of image 1 starts
  OpenBytes(cut);
  ASSERT_TRUE(file_.SelectImage(0));
  EXPECT_EQ(file_.GetBytesFromImage(), 16976u);
  EXPECT_FALSE(file_.IsCutShort());
  ASSERT_TRUE(file_.SelectImage(1));
  EXPECT_EQ(file_.GetBytesFromImage(), 5888u);
  EXPECT_TRUE(file_.IsCutShort());
  EXPECT_TRUE(file_.TrackStartsInFile(0));
  EXPECT_FALSE(file_.TrackStartsInFile(1));
  EXPECT_FALSE(file_.TrackStartsInFile(kMaxTracks));
  EXPECT_FALSE(file_.TrackStartsInFile(-1));
  EXPECT_EQ(file_.GetTrailingCount(), 0);

  Bytes tail(687, 0);
  tail.back() = 9;
  OpenBytes(fixture::Concat({NamedImages(1), tail}));
  EXPECT_EQ(file_.GetTrailingCount(), 687);
  EXPECT_EQ(file_.GetTrailingOffset(), 11088u);
  OpenBytes(fixture::Concat({NamedImages(1), Bytes(687, 0)}));  // padding
  EXPECT_EQ(file_.GetTrailingCount(), 0);
  OpenBytes(Bytes(687, 9));  // no image for the bytes to follow
  EXPECT_EQ(file_.GetTrailingCount(), 0);
}

// Whether a file holds D88 images at all, judged by its index.
TEST_F(D88FileTest, JudgesTheFileAsAWhole) {
  Bytes backwards(2000, 0);
  fixture::PutFixed32(backwards, kDiskSizeOffset, 700);
  fixture::PutFixed32(backwards, 700 + kDiskSizeOffset, static_cast<uint32_t>(-10));
  // The header it leads back to leads beyond the file: the step back is the index's last.
  Bytes lastStepBack = backwards;
  fixture::PutFixed32(lastStepBack, 690 + kDiskSizeOffset, 100000);
  const Bytes good = ImageBuilder().StandardTracks(2).Build();
  const Bytes junk = ImageBuilder().DiskSize(-static_cast<int32_t>(good.size())).Build();
  // Two trackless headers, the second leading back to a disk with tracks at 700 that leads on
  // past it to a last header of size 0: the file's images in order end at the step back.
  const uint32_t second = static_cast<uint32_t>(700 + good.size() + 100);
  Bytes behindAStepBack(second + 2 * 688, 0);
  fixture::PutFixed32(behindAStepBack, kDiskSizeOffset, second);
  fixture::PutFixed32(behindAStepBack, second + kDiskSizeOffset, 700 - second);
  std::copy(good.begin(), good.end(), behindAStepBack.begin() + 700);
  fixture::PutFixed32(behindAStepBack, 700 + kDiskSizeOffset, second + 688 - 700);
  struct Case {
    const char* what;
    Bytes bytes;
    FileVerdict::Kind kind;
    int32_t image, diskSize;
  } cases[] = {
      {"short", Bytes(100, 7), FileVerdict::kShorterThanHeader, -1, 0},
      {"zeros", Bytes(2000, 0), FileVerdict::kSizeLeadsBack, 0, 0},
      {"backwards", backwards, FileVerdict::kSizeLeadsBack, 1, -10},
      {"backwards, last", lastStepBack, FileVerdict::kSizeLeadsBack, 1, -10},
      {"trackless", ImageBuilder().DiskSize(688).Build(), FileVerdict::kNoTrackInFile, -1, 0},
      {"good", good, FileVerdict::kImages, -1, 0},
      {"good, then junk", fixture::Concat({good, junk}), FileVerdict::kImages, -1, 0},
      {"a disk behind a step back", behindAStepBack, FileVerdict::kSizeLeadsBack, 1,
       static_cast<int32_t>(700 - second)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpenBytes(c.bytes);
    const FileVerdict verdict = JudgeFile(file_);
    EXPECT_EQ(verdict.kind, c.kind);
    EXPECT_EQ(verdict.NoD88Image(), c.kind != FileVerdict::kImages);
    EXPECT_EQ(verdict.image, c.image);
    EXPECT_EQ(verdict.diskSize, c.diskSize);
  }
}

TEST_F(D88FileTest, SecondOpenReplacesTheFirstFile) {
  OpenBytes(NamedImages(3));
  std::string other = PathOf("other.d88");
  ASSERT_TRUE(fixture::WriteBytes(other, NamedImages(1)));
  ASSERT_TRUE(file_.Open(other.c_str()));
  EXPECT_EQ(file_.GetImageCount(), 1);
  const Bytes two = NamedImages(2);
  ASSERT_TRUE(file_.OpenMemory(two.data(), two.size()));
  EXPECT_EQ(file_.GetImageCount(), 2);
  ASSERT_TRUE(file_.SelectImage(1));
  EXPECT_STREQ(file_.GetDiskName(), "DISK1");
  ASSERT_TRUE(file_.Open(other.c_str()));
  EXPECT_EQ(file_.GetImageCount(), 1);
  EXPECT_EQ(file_.GetFileSize(), two.size() / 2);
}

// A buffer opens as a file of its bytes would; a null one only when it holds no bytes.
TEST_F(D88FileTest, OpensABufferOnlyWhereItHoldsWhatItSays) {
  const Bytes one = NamedImages(1);
  ASSERT_TRUE(file_.OpenMemory(one.data(), one.size()));
  EXPECT_FALSE(file_.OpenMemory(nullptr, 1));
  EXPECT_EQ(file_.GetOpenError(), EINVAL);
  EXPECT_EQ(file_.GetImageCount(), 1);  // a refused open keeps the bytes open
  EXPECT_TRUE(file_.OpenMemory(nullptr, 0));
  EXPECT_EQ(file_.GetOpenError(), 0);
  EXPECT_EQ(file_.GetImageCount(), 0);
  EXPECT_EQ(file_.GetFileSize(), 0u);
  EXPECT_FALSE(file_.SelectImage(0));
  EXPECT_EQ(JudgeFile(file_).kind, FileVerdict::kShorterThanHeader);
  ASSERT_TRUE(file_.OpenMemory(one.data(), one.size()));
  EXPECT_TRUE(file_.Open(nullptr));
  EXPECT_EQ(file_.GetImageCount(), 0);
  EXPECT_FALSE(file_.SelectImage(0));
}

// What every call of the reader gives on the open bytes, folded into a line for the file, each
// disk and each track, so that two ways of opening the same bytes can be compared line by
// line. Listings stop after a few hundred records a track, and sectors are read of the first
// few, within a budget, so that hostile images stay quick.
class Observation {
 public:
  void Add(uint64_t value) { fold_ = (fold_ ^ value) * 0x100000001b3u; }
  void EndLine(const std::string& what) {
    lines_.push_back(what + " " + std::to_string(fold_));
    fold_ = 0xcbf29ce484222325u;
  }
  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
  uint64_t fold_ = 0xcbf29ce484222325u;
};

void ObserveTrack(D88File& image, int32_t track, Observation& seen) {
  constexpr int32_t kListed = 300, kRead = 16;
  constexpr uint64_t kBudget = 2000000;
  static SectorRecord records[kListed];
  static uint8_t data[1 << 16];
  seen.Add(static_cast<uint32_t>(image.GetTrackOffset(track)));
  seen.Add(image.IsTrackAvailable(track) ? 1 : 0);
  seen.Add(image.TrackStartsInFile(track) ? 1 : 0);
  const int32_t count = image.GetSectorRecords(track, records, kListed);
  for (int32_t i = 0; i < count; ++i) {
    const SectorRecord& record = records[i];
    seen.Add(record.offset);
    seen.Add(uint64_t{record.c} << 24 | uint64_t{record.h} << 16 | uint64_t{record.r} << 8 |
             record.n);
    seen.Add(uint64_t{record.recordCount} << 32 | record.dataLength);
    // Each read of a new ID may scan on to the end of the file: they stop at a budget of
    // records, which both ways of opening reach at the same read.
    if (i >= kRead || image.GetRecordsRead() > kBudget) continue;
    const int32_t got =
        image.ReadSector(track, record.c, record.h, record.r, record.n, data, sizeof data);
    seen.Add(static_cast<uint64_t>(got));
    for (int32_t b = 0; b < got; ++b) seen.Add(data[b]);
    SectorHealth health = {};
    const bool found =
        image.GetSectorHealth(track, record.c, record.h, record.r, record.n, &health);
    seen.Add(found ? uint64_t{health.density} << 16 | uint64_t{health.deleted} << 8 | health.status
                   : 0xffffffffu);
  }
  seen.Add(
      static_cast<uint64_t>(image.ReadData(track, track >> 1, track & 1, 1, 2, data, sizeof data)));
}

std::vector<std::string> Observe(D88File& image) {
  Observation seen;
  seen.Add(static_cast<uint64_t>(image.GetImageCount()));
  seen.Add(image.GetFileSize());
  seen.Add(image.HasMoreImages() ? 1 : 0);
  seen.Add(static_cast<uint64_t>(image.GetTrailingCount()));
  seen.Add(image.GetTrailingOffset());
  const FileVerdict verdict = JudgeFile(image);
  seen.Add(static_cast<uint64_t>(verdict.kind));
  seen.Add(static_cast<uint32_t>(verdict.image));
  seen.Add(static_cast<uint32_t>(verdict.diskSize));
  seen.EndLine("file");
  for (int32_t index = 0; index < image.GetImageCount(); ++index) {
    const std::string disk = "disk " + std::to_string(index);
    seen.Add(image.SelectImage(index) ? 1 : 0);
    for (const char* c = image.GetDiskName(); *c != '\0'; ++c) seen.Add(static_cast<uint8_t>(*c));
    seen.Add(static_cast<uint32_t>(image.GetImageOffset(index)));
    seen.Add(static_cast<uint32_t>(image.GetMediaType()));
    seen.Add(static_cast<uint32_t>(image.GetWriteProtect()));
    seen.Add(static_cast<uint32_t>(image.GetDiskSize()));
    seen.Add(image.GetBytesFromImage());
    seen.Add(image.IsCutShort() ? 1 : 0);
    seen.EndLine(disk);
    for (int32_t track = 0; track < kMaxTracks; ++track) {
      ObserveTrack(image, track, seen);
      seen.EndLine(disk + " track " + std::to_string(track));
    }
    seen.Add(image.MetUncleanSector() ? 1 : 0);
    seen.EndLine(disk + " unclean");
  }
  seen.Add(image.GetRecordsRead());
  seen.Add(image.GetBytesRead());
  seen.Add(static_cast<uint64_t>(image.GetReadError()));
  seen.EndLine("what it cost");
  return seen.Lines();
}

// The bytes of a file opened in memory give what the file gives, call for call.
void ExpectSameInMemory(const std::string& path, const std::string& what) {
  SCOPED_TRACE(what);
  static D88File fromFile, fromMemory;
  const Bytes bytes = fixture::ReadBytes(path);
  ASSERT_TRUE(fromFile.Open(path.c_str()));
  ASSERT_TRUE(fromMemory.OpenMemory(bytes.data(), bytes.size()));
  const std::vector<std::string> expected = Observe(fromFile);
  const std::vector<std::string> seen = Observe(fromMemory);
  ASSERT_EQ(seen.size(), expected.size());
  for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], expected[i]);
  fromFile.Open(nullptr);
  fromMemory.Open(nullptr);
}

TEST_F(D88FileTest, BufferGivesWhatTheFileGivesOnTheFixturesAndRealImages) {
  std::vector<std::string> paths;
  for (const char* folder : {D88_FUZZ_CORPUS, D88_FUZZ_REGRESSIONS}) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      paths.push_back(entry.path().string());
    }
  }
  for (const fixture::DefectImage& defect : fixture::DefectImages()) {
    paths.push_back(PathOf(defect.name + ".d88"));
    ASSERT_TRUE(fixture::WriteBytes(paths.back(), defect.bytes));
  }
  const bool real = std::filesystem::is_directory(D88_REAL_IMAGES);
  if (real) {
    for (const auto& entry : std::filesystem::directory_iterator(D88_REAL_IMAGES)) {
      if (entry.path().extension() == ".d88") paths.push_back(entry.path().string());
    }
  }
  std::sort(paths.begin(), paths.end());
  for (const std::string& path : paths) ExpectSameInMemory(path, path);
  if (!real) GTEST_SKIP() << D88_REAL_IMAGES << " is not there: compared the fixtures only";
}

// Sector reading works on one image of `builder`, selected.
class SectorTest : public D88FileTest {
 protected:
  void OpenImage(const ImageBuilder& builder) {
    OpenBytes(builder.Build());
    ASSERT_TRUE(file_.SelectImage(0));
  }
  static Sector MakeSector(uint8_t c, uint8_t h, uint8_t r, uint8_t n, int size) {
    Sector sector;
    sector.c = c;
    sector.h = h;
    sector.r = r;
    sector.n = n;
    sector.data = fixture::PatternData(c * 2 + h, r, size);
    return sector;
  }
  void ExpectBackwardRunReadOnce(int gap);
  uint8_t buffer_[8 * 1024] = {};
};

TEST_F(SectorTest, FindsASectorOnlyWhenAllFourIdBytesMatch) {
  OpenImage(ImageBuilder().StandardTracks(4));
  struct Case {
    int32_t track, c, h, r, n, expected;
  } cases[] = {
      {3, 1, 1, 4, 3, 1024},
      {3, 0, 1, 4, 3, 0},
      {3, 1, 0, 4, 3, 0},
      {3, 1, 1, 6, 3, 0},
      {3, 1, 1, 4, 2, 0},
      {3, 1, 1, 4 + 256, 3, 0},
      // Values beyond a byte match no ID byte, whatever their low bits.
      {2, 0, 256, 1, 3, 0},
      {3, 1, 0, 4, 3 + 256, 0},
      {3, 1 + 256, 1, 4, 3, 0},
      {3, 1, 1, 4, -253, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "C " << c.c << " H " << c.h << " R " << c.r << " N " << c.n);
    std::memset(buffer_, 0, sizeof buffer_);
    EXPECT_EQ(file_.ReadSector(c.track, c.c, c.h, c.r, c.n, buffer_, 1024), c.expected);
  }
  ASSERT_EQ(file_.ReadSector(3, 1, 1, 4, 3, buffer_, 1024), 1024);
  EXPECT_EQ(Bytes(buffer_, buffer_ + 1024), fixture::PatternData(3, 4, 1024));
  EXPECT_EQ(file_.ReadSector(3, 1, 1, 4, 3, buffer_, 100), 100);  // at most maxLength
  // Room for nothing: nothing is written.
  std::memset(buffer_, 0xee, sizeof buffer_);
  EXPECT_EQ(file_.ReadSector(3, 1, 1, 4, 3, buffer_, 0), 0);
  EXPECT_EQ(file_.ReadSector(3, 1, 1, 4, 3, buffer_, -1), 0);
  EXPECT_EQ(buffer_[0], 0xee);
}

// A record whose header starts just past the end of what the window holds is read from the
// file, not from the bytes after the window's end.
TEST_F(SectorTest, RecordJustPastTheWindowIsReadFromTheFile) {
  for (uint32_t past : {0u, 1u, 5u, 15u, 16u}) {
    SCOPED_TRACE(testing::Message() << past << " bytes past the window");
    ImageBuilder builder;
    // The window holds the first 64 KiB of the file from the image's header on: 62 records
    // from offset 688, then one whose data ends `past` bytes after the window.
    for (int i = 0; i < 62; ++i) builder.AddSector(0, MakeSector(0, 0, 100, 3, 1024));
    builder.AddSector(
        0, MakeSector(0, 0, 101, 3, static_cast<int>(65536 - 688 - 62 * 1040 - 16 + past)));
    builder.AddSector(0, MakeSector(0, 0, 9, 3, 1024));
    OpenImage(builder);
    ASSERT_EQ(file_.ReadSector(0, 0, 0, 9, 3, buffer_, 1024), 1024);
    EXPECT_EQ(Bytes(buffer_, buffer_ + 1024), fixture::PatternData(0, 9, 1024));
  }
}

TEST_F(SectorTest, RecordCountBoundsTheScan) {
  ImageBuilder builder;
  for (uint8_t r = 1; r <= 3; ++r) {
    Sector sector = MakeSector(0, 0, r, 3, 1024);
    sector.recordCount = r == 1 ? 3 : 2;  // the count of the record just read holds
    builder.AddSector(0, sector);
  }
  Sector empty = MakeSector(0, 1, 1, 3, 1024);
  empty.recordCount = 0;
  builder.AddSector(1, empty);
  OpenImage(builder);
  EXPECT_EQ(file_.ReadSector(0, 0, 0, 2, 3, buffer_, 1024), 1024);
  EXPECT_EQ(file_.ReadSector(0, 0, 0, 3, 3, buffer_, 1024), 0);
  EXPECT_EQ(file_.ReadSector(1, 0, 1, 1, 3, buffer_, 1024), 0);
  EXPECT_EQ(file_.GetSectorIds(0, buffer_, 64), 8);
  EXPECT_EQ(file_.GetSectorIds(1, buffer_, 64), 0);
}

// The places of the records a listing reads: those it lists, and the record of count 0 that
// ends a track.
TEST_F(SectorTest, ListsThePlacesOfTheRecordsItReads) {
  ImageBuilder builder;
  for (uint8_t r = 1; r <= 3; ++r) {
    Sector sector = MakeSector(0, 0, r, 3, 100 * r);
    sector.recordCount = r == 1 ? 3 : 2;  // the count of the record just read holds
    builder.AddSector(0, sector);
  }
  builder.AddSector(1, MakeSector(0, 1, 7, 2, 512));
  Sector ending = MakeSector(0, 1, 8, 2, 16);
  ending.recordCount = 0;
  builder.AddSector(1, ending).AddSector(1, MakeSector(0, 1, 9, 2, 16));
  OpenImage(builder);
  SectorRecord records[8];
  ASSERT_EQ(file_.GetSectorRecords(0, records, 8), 2);
  EXPECT_EQ(records[0].offset, 688u);
  EXPECT_EQ(records[0].dataLength, 100u);
  EXPECT_EQ(records[1].offset, 688u + 16 + 100);
  EXPECT_EQ(records[1].r, 2);
  EXPECT_EQ(records[1].recordCount, 2u);
  const uint64_t trackOne = 688 + 3 * 16 + 600;
  ASSERT_EQ(file_.GetSectorRecords(1, records, 8), 2);
  EXPECT_EQ(records[0].offset, trackOne);
  EXPECT_EQ(records[0].n, 2);
  EXPECT_EQ(records[1].offset, trackOne + 16 + 512);
  EXPECT_EQ(records[1].recordCount, 0u);  // read, and the end of the track
  EXPECT_EQ(file_.GetSectorRecords(1, records, 1), 1);
  const uint64_t before = file_.GetRecordsRead();
  EXPECT_EQ(file_.GetSectorRecords(1, records, 0), 0);
  EXPECT_EQ(file_.GetSectorIds(1, buffer_, 3), 0);
  EXPECT_EQ(file_.GetRecordsRead(), before);  // with no room, nothing is read
}

// What a record's header says of the sector's imaging, for the record a search finds: the first
// of its ID, whether the track was surveyed or scanned.
TEST_F(SectorTest, TellsHowTheSectorFoundWasImaged) {
  ImageBuilder builder;
  builder.StandardTracks(3);
  builder.SectorAt(2, 3).status = 0xb0;
  builder.SectorAt(2, 4).deleted = 0x10;
  builder.SectorAt(2, 4).status = 0x10;
  builder.SectorAt(2, 5).density = 0x40;
  Sector again = MakeSector(1, 0, 3, 3, 1024);  // a second record of the ID: never the one found
  again.status = 0xe0;
  builder.AddSector(2, again);
  Sector other = MakeSector(9, 0, 1, 3, 1024);  // another cylinder's ID: found by a scan
  other.status = 0xa0;
  builder.AddSector(2, other);
  OpenImage(builder);
  SectorHealth health{};
  for (int pass = 0; pass < 2; ++pass) {  // found by the survey, then from what it noted
    SCOPED_TRACE(pass);
    ASSERT_TRUE(file_.GetSectorHealth(2, 1, 0, 3, 3, &health));
    EXPECT_EQ(health.status, 0xb0);
    EXPECT_FALSE(health.Clean());
    ASSERT_TRUE(file_.GetSectorHealth(2, 1, 0, 4, 3, &health));
    EXPECT_EQ(health.deleted, 0x10);
    EXPECT_TRUE(health.Clean());
    ASSERT_TRUE(file_.GetSectorHealth(2, 1, 0, 5, 3, &health));
    EXPECT_EQ(health.density, 0x40);
    EXPECT_TRUE(health.Clean());
  }
  ASSERT_TRUE(file_.GetSectorHealth(2, 9, 0, 1, 3, &health));
  EXPECT_EQ(health.status, 0xa0);
  EXPECT_FALSE(file_.GetSectorHealth(2, 1, 0, 9, 3, &health));
}

TEST_F(SectorTest, RunStepsAcrossSectorsHeadsAndCylinders) {
  ImageBuilder builder;
  builder.StandardTracks(6);
  OpenImage(builder);
  file_.SetSectorRange(1, 5);
  struct Case {
    int32_t track, c, h, r, sectors;
  } cases[] = {
      {1, 0, 1, 4, 5},  // R 4, 5 of track 1, then track 2 with C 1, H 0
      {2, 1, 0, 5, 2},  // head 0 to head 1 within a cylinder
      {0, 0, 0, 1, 7},  // two tracks
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "track " << c.track << " R " << c.r);
    int32_t length = c.sectors * 1024;
    ASSERT_EQ(file_.ReadData(c.track, c.c, c.h, c.r, 3, buffer_, length), length);
    EXPECT_EQ(Bytes(buffer_, buffer_ + length), builder.ExpectedFile(c.track, c.r, c.sectors));
  }
  // The run ends where the tracks end: track 6 is absent.
  EXPECT_EQ(file_.ReadData(5, 2, 1, 4, 3, buffer_, 3 * 1024), 2 * 1024);
  EXPECT_EQ(file_.ReadData(0, 0, 0, 1, 3, buffer_, 0), 0);
}

TEST_F(SectorTest, RunTakesChunksOfTheSizeCode) {
  ImageBuilder builder;
  builder.AddSector(0, MakeSector(0, 0, 1, 1, 256))
      .AddSector(0, MakeSector(0, 0, 2, 1, 256))
      .AddSector(0, MakeSector(0, 0, 3, 1, 88));  // holds just the last 88 bytes
  OpenImage(builder);
  ASSERT_EQ(file_.ReadData(0, 0, 0, 1, 1, buffer_, 600), 600);
  Bytes expected =
      fixture::Concat({fixture::PatternData(0, 1, 256), fixture::PatternData(0, 2, 256),
                       fixture::PatternData(0, 3, 88)});
  EXPECT_EQ(Bytes(buffer_, buffer_ + 600), expected);
  // A sector shorter than its chunk ends the run; only whole chunks before it count.
  EXPECT_EQ(file_.ReadData(0, 0, 0, 1, 1, buffer_, 768), 512);
}

TEST_F(SectorTest, RunBeyondTheLastSectorStaysOnItsTrack) {
  ImageBuilder builder;
  builder.StandardTracks(2);
  builder.AddSector(0, MakeSector(0, 0, 6, 3, 1024)).AddSector(0, MakeSector(0, 0, 7, 3, 1024));
  OpenImage(builder);
  file_.SetSectorRange(1, 5);
  EXPECT_EQ(file_.ReadData(0, 0, 0, 6, 3, buffer_, 4 * 1024), 2 * 1024);
}

TEST_F(SectorTest, UnavailableTracksReadNothing) {
  ImageBuilder builder;
  builder.StandardTracks(5);
  builder.TrackOffset(2, 0).TrackOffset(3, -16).TrackOffset(4, 0x7ffffff0);
  OpenImage(builder);
  for (int32_t track : {-1, 164, 2, 3, 4, INT32_MIN, INT32_MAX}) {
    SCOPED_TRACE(track);
    EXPECT_EQ(file_.ReadSector(track, track / 2, track % 2, 1, 3, buffer_, 1024), 0);
    EXPECT_EQ(file_.GetSectorIds(track, buffer_, 64), 0);
    EXPECT_EQ(file_.ReadData(track, track / 2, track % 2, 1, 3, buffer_, 1024), 0);
  }
  // An offset equal to the disk size is still inside the image.
  const int32_t trackOne = 688 + 5 * (16 + 1024);
  ImageBuilder atEnd;
  atEnd.StandardTracks(2).DiskSize(trackOne);
  OpenImage(atEnd);
  EXPECT_EQ(file_.ReadSector(1, 0, 1, 1, 3, buffer_, 1024), 1024);
}

TEST_F(SectorTest, ListsSectorIdsAsFarAsWholeGroupsFit) {
  OpenImage(ImageBuilder().StandardTracks(4));
  const uint8_t all[] = {1, 1, 1, 3, 1, 1, 2, 3, 1, 1, 3, 3, 1, 1, 4, 3, 1, 1, 5, 3};
  struct Case {
    int32_t length, expected;
  } cases[] = {{0, 0}, {3, 0}, {6, 4}, {20, 20}, {64, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::memset(buffer_, 0xee, sizeof buffer_);
    ASSERT_EQ(file_.GetSectorIds(3, buffer_, c.length), c.expected);
    EXPECT_EQ(Bytes(buffer_, buffer_ + c.expected), Bytes(all, all + c.expected));
    EXPECT_EQ(buffer_[c.expected], 0xee);
  }
}

TEST_F(SectorTest, FileCutShortEndsTheScanAtItsEnd) {
  ImageBuilder builder;
  builder.StandardTracks(1);
  Bytes image = builder.Build();
  struct Case {
    const char* what;
    size_t cut;  // bytes kept
    int32_t sector3, ids;
  } cases[] = {
      {"inside the header of sector 3", 688 + 2 * 1040 + 10, 0, 8},
      {"inside the data of sector 3", 688 + 2 * 1040 + 16 + 100, 100, 12},
      {"right after the header of sector 3", 688 + 2 * 1040 + 16, 0, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes cut(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(c.cut));
    OpenBytes(cut);
    ASSERT_TRUE(file_.SelectImage(0));
    EXPECT_EQ(file_.ReadSector(0, 0, 0, 3, 3, buffer_, 1024), c.sector3);
    EXPECT_EQ(file_.ReadSector(0, 0, 0, 5, 3, buffer_, 1024), 0);
    EXPECT_EQ(file_.GetSectorIds(0, buffer_, 64), c.ids);
    // Where a sector lies is told as far as the file holds it from there on.
    uint64_t offset = 0;
    int32_t there = -1;
    const bool headerThere = c.ids == 12;
    EXPECT_EQ(file_.LocateSector(0, 0, 0, 3, 3, &offset, &there), headerThere);
    if (headerThere) {
      EXPECT_EQ(offset, 688u + 2 * 1040 + 16);
      EXPECT_EQ(there, c.sector3);
    }
    // A run stops at the first sector that came up short.
    EXPECT_EQ(file_.ReadData(0, 0, 0, 1, 3, buffer_, 5 * 1024), 2 * 1024);
  }
}

TEST_F(SectorTest, ScanWhoseCountsNeverEndItStopsAtTheEndOfTheFile) {
  ImageBuilder builder;
  for (int i = 0; i < 50; ++i) {
    Sector sector = MakeSector(0, 0, 9, 3, 0);
    sector.recordCount = 60000;  // never met before the file ends
    builder.AddSector(0, sector);
  }
  OpenImage(builder);
  EXPECT_EQ(file_.ReadSector(0, 0, 0, 1, 3, buffer_, 1024), 0);
  EXPECT_EQ(file_.GetSectorIds(0, buffer_, 8 * 1024), 50 * 4);
}

// A track is searched once per C, H, N and resumed where it stopped; whatever the order of the
// requests, every result must be the one a scan from the first record gives.
TEST_F(SectorTest, RequestsInAnyOrderGetWhatAScanFromTheFirstRecordFinds) {
  ImageBuilder builder;
  builder.StandardTracks(3);
  builder.ClearTrack(0)
      .AddSector(0, MakeSector(0, 0, 2, 3, 1024))
      .AddSector(0, MakeSector(0, 0, 1, 2, 512))   // another size code
      .AddSector(0, MakeSector(0, 0, 2, 3, 300))   // a later copy of R 2: never found
      .AddSector(0, MakeSector(1, 0, 3, 3, 1024))  // another cylinder
      .AddSector(0, MakeSector(0, 0, 3, 3, 1024))
      .AddSector(0, MakeSector(0, 0, 1, 3, 1024));
  Bytes bytes = builder.Build();
  OpenImage(builder);
  reference::ReferenceReader plain(bytes.data(), bytes.size());
  ASSERT_TRUE(plain.SelectImage(0));
  struct Call {
    int32_t track, c, h, r, n, length;
    bool run;
  } calls[] = {
      {0, 0, 0, 3, 3, 1024, false}, {0, 0, 0, 2, 3, 1024, false}, {0, 0, 0, 1, 2, 512, false},
      {0, 0, 0, 2, 3, 1024, false}, {0, 1, 0, 3, 3, 1024, false}, {1, 0, 1, 1, 3, 1024, false},
      {0, 0, 0, 3, 3, 1024, false}, {0, 0, 0, 9, 3, 1024, false}, {0, 0, 0, 1, 3, 1024, false},
      {0, 0, 0, 1, 3, 4096, true},  {0, 0, 0, 2, 3, 2048, true},  {0, 0, 0, 1, 2, 1024, true},
      {2, 1, 0, 4, 3, 8192, true},  {0, 0, 0, 4, 3, 1024, false},
  };
  uint8_t expected[sizeof buffer_];
  for (const Call& call : calls) {
    SCOPED_TRACE(testing::Message() << "track " << call.track << " C " << call.c << " R " << call.r
                                    << " N " << call.n);
    std::memset(buffer_, 0xee, sizeof buffer_);
    std::memset(expected, 0xee, sizeof expected);
    int32_t got, want;
    if (call.run) {
      file_.SetSectorRange(1, 5);
      plain.SetSectorRange(1, 5);
      got = file_.ReadData(call.track, call.c, call.h, call.r, call.n, buffer_, call.length);
      want = plain.ReadData(call.track, call.c, call.h, call.r, call.n, expected, call.length);
    } else {
      got = file_.ReadSector(call.track, call.c, call.h, call.r, call.n, buffer_, call.length);
      want = plain.ReadSector(call.track, call.c, call.h, call.r, call.n, expected, call.length);
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(Bytes(buffer_, buffer_ + sizeof buffer_), Bytes(expected, expected + sizeof buffer_));
  }
  // The first R 2 of the track is the one of 1024 bytes; its later copy is never read.
  EXPECT_EQ(file_.ReadSector(0, 0, 0, 2, 3, buffer_, 2048), 1024);
}

// Tracks may start anywhere in a run of records that other tracks run through too. Each must
// still end where its own scan ends and find what its own scan finds, however the requests
// come; the counts here end the scan of track 0 at record 7 and of track 8 at record 12 of
// the run, and a count of 0 ends every scan at record 15.
TEST_F(SectorTest, TracksSharingARunEachKeepTheirOwnEnd) {
  ImageBuilder builder;
  const int32_t recordSize = 16 + 32;
  for (int i = 0; i < 18; ++i) {
    int t = (i * 3) % 10;
    Sector sector = MakeSector(static_cast<uint8_t>(t >> 1), static_cast<uint8_t>(t & 1),
                               static_cast<uint8_t>(i / 5 + 1), i == 9 ? 2 : 3, 32);
    sector.recordCount = i == 7 ? 8 : i == 12 ? 5 : i == 15 ? 0 : 0xffff;
    builder.AddSector(0, sector);
  }
  for (int t = 1; t < 10; ++t) builder.TrackOffset(t, 688 + recordSize * (t < 9 ? t : 3));
  Bytes bytes = builder.Build();
  for (int32_t firstTrack : {0, 8, 9}) {
    SCOPED_TRACE(testing::Message() << "first request on track " << firstTrack);
    OpenImage(builder);
    reference::ReferenceReader plain(bytes.data(), bytes.size());
    ASSERT_TRUE(plain.SelectImage(0));
    uint8_t expected[64];
    int32_t found = 0;
    EXPECT_EQ(file_.ReadSector(firstTrack, firstTrack >> 1, firstTrack & 1, 1, 3, buffer_, 64),
              plain.ReadSector(firstTrack, firstTrack >> 1, firstTrack & 1, 1, 3, expected, 64));
    for (int32_t n : {3, 2}) {
      for (int32_t track = 0; track < 11; ++track) {
        for (int32_t r = 0; r <= 5; ++r) {
          SCOPED_TRACE(testing::Message() << "track " << track << " R " << r << " N " << n);
          int32_t want = plain.ReadSector(track, track >> 1, track & 1, r, n, expected, 64);
          ASSERT_EQ(file_.ReadSector(track, track >> 1, track & 1, r, n, buffer_, 64), want);
          EXPECT_EQ(Bytes(buffer_, buffer_ + want), Bytes(expected, expected + want));
          found += want > 0;
        }
      }
    }
    EXPECT_GT(found, 8);
  }
}

// Compares the reader with the plain search on the tracks of image 0 of `bytes`: every sector
// number 0 to 9 of size code 3 at the address each track's index gives, and the IDs of every
// track. The first request, on `firstTrack`, starts the survey of all tracks.
class SurveyTest : public SectorTest {
 protected:
  void ExpectAsThePlainSearchFinds(const Bytes& bytes, int32_t firstTrack, int32_t tracks) {
    OpenBytes(bytes);
    ASSERT_TRUE(file_.SelectImage(0));
    reference::ReferenceReader plain(bytes.data(), bytes.size());
    ASSERT_TRUE(plain.SelectImage(0));
    uint8_t expected[sizeof buffer_];
    auto same = [&](int32_t track, int32_t r) {
      SCOPED_TRACE(testing::Message() << "track " << track << " R " << r);
      std::memset(buffer_, 0xee, sizeof buffer_);
      std::memset(expected, 0xee, sizeof expected);
      const int32_t c = track >> 1, h = track & 1;
      EXPECT_EQ(file_.ReadSector(track, c, h, r, 3, buffer_, 1024),
                plain.ReadSector(track, c, h, r, 3, expected, 1024));
      EXPECT_EQ(std::memcmp(buffer_, expected, 1024), 0);
    };
    same(firstTrack, 1);
    for (int32_t track = 0; track < tracks; ++track) {
      for (int32_t r = 0; r < 10; ++r) same(track, r);
      EXPECT_EQ(file_.GetSectorIds(track, buffer_, sizeof buffer_),
                plain.GetSectorIds(track, expected, sizeof expected));
    }
  }

  // A sector header at `at` of `bytes`.
  static void PutRecord(Bytes& bytes, size_t at, uint8_t c, uint8_t h, uint8_t r, uint32_t count,
                        uint32_t length) {
    bytes[at] = c, bytes[at + 1] = h, bytes[at + 2] = r, bytes[at + 3] = 3;
    fixture::PutFixed16(bytes, at + 4, count);
    fixture::PutFixed16(bytes, at + 14, length);
  }

  // An image header whose tracks start at the given offsets (the others absent) and whose disk
  // size is `size`, followed by zeros up to `size`.
  static Bytes HeaderWithTracks(size_t size, const std::vector<std::pair<int, uint32_t>>& tracks) {
    Bytes bytes(size, 0);
    fixture::PutFixed32(bytes, 28, static_cast<uint32_t>(size));
    for (const auto& track : tracks) {
      fixture::PutFixed32(bytes, 32 + 4 * static_cast<size_t>(track.first), track.second);
    }
    return bytes;
  }
};

// Track 2 starts a few bytes after track 0, inside the first record of track 0, where its own
// records lie: the two share no record, so they must never be read as one.
TEST_F(SurveyTest, TracksThatStartCloseTogetherAreScannedApart) {
  for (uint32_t distance : {1u, 8u, 15u, 16u, 32u}) {
    SCOPED_TRACE(testing::Message() << distance << " bytes apart");
    const uint32_t start = 688;
    Bytes bytes = HeaderWithTracks(1024, {{0, start}, {2, start + distance}});
    // Track 0: R 1 with 96 data bytes, R 2, then a record that ends every scan. Track 2: R 1,
    // whose record ends where track 0's last one starts.
    PutRecord(bytes, start, 0, 0, 1, 0xffff, 96);
    PutRecord(bytes, start + 112, 0, 0, 2, 0xffff, 32);
    PutRecord(bytes, start + distance, 1, 0, 1, 0xffff, 160 - 16 - distance);
    PutRecord(bytes, start + 160, 0, 0, 0, 0, 0);
    for (size_t b = start + distance + 16; b < start + 112; b += 7) bytes[b] ^= 0x5a;
    ExpectAsThePlainSearchFinds(bytes, 2, 4);
  }
}

// A record of C 0, H 2 would be track 2 if H could be more than 1; it belongs to no track.
TEST_F(SurveyTest, RecordsWithAHeadAboveOneAreNoTracksSectors) {
  struct Case {
    uint8_t c, h;
    int32_t track;  // the track that c * 2 + h would give
  } cases[] = {{0, 2, 2}, {1, 3, 5}, {0, 4, 4}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "C " << int{k.c} << " H " << int{k.h});
    ImageBuilder builder;
    builder.StandardTracks(6).ClearTrack(k.track);
    builder.AddSector(k.track, MakeSector(k.c, k.h, 1, 3, 1024));
    builder.AddSector(k.track, MakeSector(static_cast<uint8_t>(k.track >> 1),
                                          static_cast<uint8_t>(k.track & 1), 1, 3, 1024));
    builder.SectorData(k.track, 1)[0] ^= 0xff;  // the foreign record's bytes differ
    ExpectAsThePlainSearchFinds(builder.Build(), k.track, 6);
  }
}

// Tracks start at different records of one run, or in a run of their own that leads into it,
// and meet there; record counts end each at its own record. Whatever order they start and
// meet in, each track must keep its own end.
TEST_F(SurveyTest, TracksMeetingInOneRunKeepTheirOwnEnds) {
  const uint32_t recordSize = 16 + 32;
  const int records = 16;
  struct Start {
    int a, b;     // the records of the run where tracks 0 and 2 start
    int c;        // where track 4 starts, or -1: in a run of its own...
    int side, j;  // ... of `side` records, which leads into record j
  };
  std::vector<Start> starts;
  for (int a = 0; a < 7; ++a) {
    for (int b = 0; b < 7; ++b) {
      if (a == b) continue;
      for (int c = 0; c < 7; ++c) {
        if (c != a && c != b) starts.push_back({a, b, c, 0, 0});
      }
      for (int side = 1; side <= 5; ++side) {
        for (int j = 1; j < 9; ++j) starts.push_back({a, b, -1, side, j});
      }
    }
  }
  for (const Start& start : starts) {
    SCOPED_TRACE(testing::Message() << "tracks 0 and 2 start at records " << start.a << " and "
                                    << start.b << ", track 4 at " << start.c << " or after "
                                    << start.side << " records of its own at " << start.j);
    const uint32_t sideStart = 688,
                   run = sideStart + recordSize * static_cast<uint32_t>(start.side);
    auto recordAt = [&](int i) { return run + recordSize * static_cast<uint32_t>(i); };
    Bytes bytes =
        HeaderWithTracks(recordAt(records), {{0, recordAt(start.a)},
                                             {2, recordAt(start.b)},
                                             {4, start.c >= 0 ? recordAt(start.c) : sideStart}});
    for (int i = 0; i < start.side; ++i) {
      const bool last = i == start.side - 1;
      const size_t at = sideStart + recordSize * static_cast<size_t>(i);
      PutRecord(bytes, at, 2, 0, static_cast<uint8_t>(10 + i), 0xffff,
                last ? 32 + recordSize * static_cast<uint32_t>(start.j) : 32);
      bytes[at + 16] = static_cast<uint8_t>(0x80 + i);
    }
    for (int i = 0; i < records; ++i) {
      // Record i belongs to track (i % 3) * 2; some counts end the track at that index.
      const uint32_t count = i == 7 ? 3 : i == 9 ? 5 : i == 11 ? 2 : i == 15 ? 0 : 0xffff;
      const size_t at = recordAt(i);
      PutRecord(bytes, at, static_cast<uint8_t>(i % 3), 0, static_cast<uint8_t>(i / 3 + 1), count,
                32);
      for (size_t d = 0; d < 32; ++d)
        bytes[at + 16 + d] = static_cast<uint8_t>(static_cast<size_t>(i) * 32 + d);
    }
    ExpectAsThePlainSearchFinds(bytes, 0, 6);
    if (HasFailure()) return;
  }
}

// A run whose next sector lies before the one read last, as when a track's records are stored
// in falling order, reads each sector's bytes once.
TEST_F(SectorTest, RunGoingBackwardsReadsEachSectorOnce) {
  for (int gap : {0, 300}) {
    SCOPED_TRACE(testing::Message() << gap << " bytes of other data after each sector");
    ExpectBackwardRunReadOnce(gap);
  }
}

void SectorTest::ExpectBackwardRunReadOnce(int gap) {
  ImageBuilder builder;
  const int tracks = 40;  // 200 sectors, more than the reader's window holds
  const int32_t recordSize = 1040 + (gap > 0 ? 16 + gap : 0);
  for (int t = tracks - 1; t >= 0; --t) {
    for (int r = 5; r >= 1; --r) {
      builder.AddSector(0, MakeSector(static_cast<uint8_t>(t >> 1), static_cast<uint8_t>(t & 1),
                                      static_cast<uint8_t>(r), 3, 1024));
      if (gap > 0) builder.AddSector(0, MakeSector(99, 0, 1, 3, gap));
    }
  }
  const int32_t trackZero = 688 + (tracks - 1) * 5 * recordSize;
  for (int t = 0; t < tracks; ++t) builder.TrackOffset(t, trackZero - t * 5 * recordSize);
  Bytes bytes = builder.Build();
  OpenBytes(bytes);
  ASSERT_TRUE(file_.SelectImage(0));
  file_.SetSectorRange(1, 5);
  static uint8_t run[tracks * 5 * 1024];
  ASSERT_EQ(file_.ReadSector(0, 0, 0, 1, 3, run, 1024), 1024);  // learns the tracks
  const uint64_t before = file_.GetBytesRead();
  ASSERT_EQ(file_.ReadData(0, 0, 0, 1, 3, run, sizeof run), static_cast<int32_t>(sizeof run));
  EXPECT_LE(file_.GetBytesRead() - before, uint64_t{tracks} * 5 * 1040);
  for (int t = 0; t < tracks; ++t) {
    for (int r = 1; r <= 5; ++r) {
      ASSERT_EQ(Bytes(run + (t * 5 + r - 1) * 1024, run + (t * 5 + r) * 1024),
                fixture::PatternData(t, r, 1024))
          << "track " << t << " sector " << r;
    }
  }
}

// The survey reads each record of the available tracks once, however many tracks run through
// it, and nothing of the tracks that are not available, even where the file holds them.
TEST_F(SurveyTest, ReadsEachRecordOnceAndOnlyOfAvailableTracks) {
  ImageBuilder builder;
  builder.StandardTracks(8);
  const int32_t trackSize = 5 * 1040;
  for (int t = 4; t < 8; ++t) builder.TrackOffset(t, 688 + 2 * trackSize);  // shares track 2
  builder.DiskSize(688 + 3 * trackSize);         // tracks 3 and later lie past it
  builder.TrackOffset(3, 688 + 3 * trackSize);   // at the disk size: available
  builder.TrackOffset(9, 688 + 4 * trackSize);   // past it: not available
  builder.TrackOffset(10, 688 + 5 * trackSize);  // past it: not available
  Sector last = MakeSector(1, 1, 0, 3, 16);      // ends track 3 by a count of 0 after its sectors
  last.recordCount = 0;
  builder.AddSector(3, last);
  OpenImage(builder);
  ASSERT_EQ(file_.ReadSector(0, 0, 0, 1, 3, buffer_, 1024), 1024);
  // Tracks 0 to 3 of five records each, and the one that ends track 3; tracks 4 to 7 read
  // track 2's.
  EXPECT_EQ(file_.GetRecordsRead(), 21u);
  for (int32_t track = 0; track < 8; ++track) {
    EXPECT_EQ(file_.ReadSector(track, track >> 1, track & 1, 5, 3, buffer_, 1024),
              track < 4 ? 1024 : 0);
    EXPECT_EQ(file_.ReadSector(track, track >> 1, track & 1, 9, 3, buffer_, 1024), 0);
  }
  EXPECT_EQ(file_.GetRecordsRead(), 21u);
}

// An image that the index meets again, at the same offset with the same disk size and track
// table, keeps what its searches learnt while another image is selected in between; what that
// other image is told of its own searches is its own.
TEST_F(SectorTest, AnImageMetAgainIsNotLearntAgain) {
  ImageBuilder disk;
  disk.StandardTracks(2).SectorAt(0, 3).status = 0xb0;
  const Bytes first = disk.Build();
  Bytes back(688, 0);  // a header of no tracks whose disk size leads back to image 0
  fixture::PutFixed32(back, 28, static_cast<uint32_t>(-static_cast<int32_t>(first.size())));
  OpenBytes(fixture::Concat({first, back}));
  ASSERT_EQ(file_.GetImageCount(), 64);
  ASSERT_TRUE(file_.SelectImage(0));
  ASSERT_EQ(file_.ReadSector(1, 0, 1, 5, 3, buffer_, 1024), 1024);
  ASSERT_TRUE(file_.MetUncleanSector());
  const uint64_t learnt = file_.GetRecordsRead();
  ASSERT_TRUE(file_.SelectImage(1));
  EXPECT_EQ(file_.ReadSector(1, 0, 1, 5, 3, buffer_, 1024), 0);
  EXPECT_FALSE(file_.MetUncleanSector());
  ASSERT_FALSE(file_.SelectImage(64));  // none is selected
  EXPECT_FALSE(file_.MetUncleanSector());
  ASSERT_TRUE(file_.SelectImage(2));
  EXPECT_TRUE(file_.MetUncleanSector());
  EXPECT_EQ(file_.ReadSector(0, 0, 0, 2, 3, buffer_, 1024), 1024);
  EXPECT_EQ(file_.ReadSector(1, 0, 1, 5, 3, buffer_, 1024), 1024);
  EXPECT_EQ(file_.GetRecordsRead(), learnt);
}

// What GetTrackRuns gives must be what GetSectorRecords lists, the record of count 0 that ends
// a track left out, folded into runs of records with equal IDs that show the same marks.
class ListingTest : public SectorTest {
 protected:
  struct Listed {
    std::vector<RecordRun> runs;
    TrackListing listing;
  };

  static uint32_t Shown(const SectorHealth& health) {
    return (health.Clean() ? 0x100u : health.status) | (health.deleted == 0x10 ? 0x200u : 0u) |
           (health.density == 0x40 ? 0x400u : 0u);
  }

  static Listed FromRecords(D88File& image, int32_t track) {
    static SectorRecord records[65536];
    int32_t count = image.GetSectorRecords(track, records, 65536);
    if (count > 0 && records[count - 1].recordCount == 0) --count;
    Listed listed;
    std::memset(&listed.listing, 0, sizeof listed.listing);
    TrackListing& listing = listed.listing;
    for (int32_t i = 0; i < count; ++i) {
      const SectorRecord& record = records[i];
      ++listing.records;
      listing.singleDensity += record.health.density == 0x40 ? 1 : 0;
      ++listing.statusCounts[record.health.status];
      if (i == 0) listing.start = record.offset;
      listing.end = record.offset + 16 + record.dataLength;
      if (!listed.runs.empty()) {
        RecordRun& last = listed.runs.back();
        if (last.c == record.c && last.h == record.h && last.r == record.r && last.n == record.n &&
            Shown(last.health) == Shown(record.health)) {
          ++last.count;
          continue;
        }
      }
      listed.runs.push_back({record.c, record.h, record.r, record.n, record.health, 1});
    }
    return listed;
  }

  static Listed FromRuns(D88File& image, int32_t track) {
    static RecordRun runs[65536];
    Listed listed;
    const int32_t count = image.GetTrackRuns(track, runs, 65536, &listed.listing);
    listed.runs.assign(runs, runs + count);
    return listed;
  }

  // The first difference between the two, or "" where there is none.
  static std::string Difference(const Listed& seen, const Listed& expected) {
    const TrackListing &a = seen.listing, &b = expected.listing;
    if (a.records != b.records || a.singleDensity != b.singleDensity || a.start != b.start ||
        a.end != b.end || std::memcmp(a.statusCounts, b.statusCounts, sizeof a.statusCounts)) {
      return "listing: " + std::to_string(a.records) + " records, " +
             std::to_string(a.singleDensity) + " single, " + std::to_string(a.start) + " to " +
             std::to_string(a.end) + "; expected " + std::to_string(b.records) + ", " +
             std::to_string(b.singleDensity) + ", " + std::to_string(b.start) + " to " +
             std::to_string(b.end) + " (or the status counts differ)";
    }
    if (seen.runs.size() != expected.runs.size()) {
      return std::to_string(seen.runs.size()) + " runs, expected " +
             std::to_string(expected.runs.size());
    }
    for (size_t i = 0; i < seen.runs.size(); ++i) {
      const RecordRun &x = seen.runs[i], &y = expected.runs[i];
      if (x.c != y.c || x.h != y.h || x.r != y.r || x.n != y.n ||
          x.health.density != y.health.density || x.health.deleted != y.health.deleted ||
          x.health.status != y.health.status || x.count != y.count) {
        return "run " + std::to_string(i) + " differs";
      }
    }
    return "";
  }

  // With room for 3 runs, the call gives the first 3 of them, and the same counts.
  std::string FirstRunsDifference(int32_t track, const Listed& expected) {
    RecordRun first[3];
    Listed seen;
    const int32_t count = file_.GetTrackRuns(track, first, 3, &seen.listing);
    seen.runs.assign(first, first + count);
    Listed wanted = expected;
    if (wanted.runs.size() > 3) wanted.runs.resize(3);
    const std::string difference = Difference(seen, wanted);
    return difference.empty() ? "" : "with room for 3 runs: " + difference;
  }

  static void ExpectSame(const Listed& seen, const Listed& expected) {
    EXPECT_EQ(Difference(seen, expected), "");
  }

  // Compares the two for every track of every image of the file open, as long as the records
  // of the plain listing stay within a budget; tracks of one start are listed plainly once.
  void ExpectEveryTrackAsItsRecordsGive(const std::string& what) {
    SCOPED_TRACE(what);
    constexpr uint64_t kBudget = 2000000;
    uint64_t plainReads = 0;
    for (int32_t index = 0; index < file_.GetImageCount() && plainReads < kBudget; ++index) {
      file_.SelectImage(index);
      std::vector<std::pair<int32_t, Listed>> byStart;
      for (int32_t track = 0; track < kMaxTracks && plainReads < kBudget; ++track) {
        const Listed seen = FromRuns(file_, track);
        const int32_t start = file_.GetTrackOffset(track);
        auto known = std::find_if(byStart.begin(), byStart.end(),
                                  [&](const auto& listed) { return listed.first == start; });
        if (known == byStart.end() || !file_.IsTrackAvailable(track)) {
          const uint64_t before = file_.GetRecordsRead();
          byStart.emplace_back(start, FromRecords(file_, track));
          plainReads += file_.GetRecordsRead() - before;
          known = byStart.end() - 1;
        }
        std::string difference = Difference(seen, known->second);
        if (difference.empty()) difference = FirstRunsDifference(track, known->second);
        if (!difference.empty()) {
          ADD_FAILURE() << "image " << index << " track " << track << ": " << difference;
        }
      }
    }
  }

  // An image of one header and a body of `records` records of 16 or 32 bytes, from a seed:
  // IDs, marks, statuses (clean ones of either kind) and data lengths change now and then,
  // counts are mostly 0xffff, but some are small, so that tracks that meet end at different
  // records, and a few are 0. Most tracks start at records, some between them, a few beyond
  // the disk size or the file.
  static Bytes MeetingTracks(uint32_t seed, size_t records) {
    uint32_t state = seed;
    auto next = [&state](uint32_t bound) {
      state = state * 1103515245u + 12345u;
      return (state >> 8) % bound;
    };
    Bytes bytes(688, 0);
    std::vector<size_t> starts;
    uint8_t id[4] = {0, 0, 1, 3}, health[3] = {0, 0, 0};
    uint32_t length = 0;
    for (size_t k = 0; k < records; ++k) {
      if (next(4) == 0) id[2] = static_cast<uint8_t>(1 + next(3));
      if (next(8) == 0) id[0] = static_cast<uint8_t>(next(2));
      if (next(6) == 0) health[0] = next(3) == 0 ? 0x40 : 0x00;
      if (next(8) == 0) health[1] = next(3) == 0 ? 0x10 : 0x00;
      static const uint8_t kStatuses[] = {0x00, 0x10, 0x10, 0xb0, 0xa0};
      if (next(3) == 0) health[2] = kStatuses[next(5)];
      if (next(10) == 0) length = next(2) * 16;
      const uint32_t pick = next(20);
      const uint32_t count = pick == 0 ? 0 : pick < 5 ? 1 + next(24) : 0xffff;
      starts.push_back(bytes.size());
      const size_t at = bytes.size();
      bytes.resize(at + 16 + length, 0);
      std::memcpy(&bytes[at], id, 4);
      fixture::PutFixed16(bytes, at + 4, count);
      std::memcpy(&bytes[at + 6], health, 3);
      fixture::PutFixed16(bytes, at + 14, length);
      for (size_t b = at + 16; b < bytes.size(); ++b) bytes[b] = static_cast<uint8_t>(next(256));
    }
    const uint32_t diskSize = static_cast<uint32_t>(bytes.size() - 8);
    fixture::PutFixed32(bytes, 28, diskSize);
    for (size_t t = 0; t < 164; ++t) {
      const uint32_t pick = next(16);
      const size_t offset = pick == 0   ? 688 + next(static_cast<uint32_t>(bytes.size() - 688))
                            : pick == 1 ? bytes.size() - next(16)  // past the disk size
                            : pick == 2 ? 0                        // absent
                                        : starts[next(static_cast<uint32_t>(starts.size()))];
      fixture::PutFixed32(bytes, 32 + 4 * t, static_cast<uint32_t>(offset));
    }
    return bytes;
  }

  // Tracks 0 and 2 to 163 start at records 0 to 162 of one body of 400 records and meet in one
  // group, from which the tracks that start at records 0 to 99 end one by one at records 200
  // to 299, each at its record 200; a record of count 0 ends the others. Track 1 runs through
  // a body of its own after it.
  static Bytes TracksEndingApartInOneGroup() {
    Bytes bytes(688, 0);
    for (size_t k = 0; k < 500; ++k) {
      const size_t at = bytes.size();
      bytes.resize(at + 16, 0);
      bytes[at + 2] = static_cast<uint8_t>(k < 400 ? 1 + k / 50 : 9);
      bytes[at + 3] = 3;
      // Record k is record k - s of the track that starts at record s: a count of 201 ends
      // the track that starts at record k - 200 there.
      const uint32_t count = k == 399 || k == 499 ? 0 : k >= 200 && k < 300 ? 201 : 0xffff;
      fixture::PutFixed16(bytes, at + 4, count);
    }
    fixture::PutFixed32(bytes, 28, static_cast<uint32_t>(bytes.size()));
    for (size_t t = 0; t < 164; ++t) {
      const size_t record = t == 1 ? 400 : t == 0 ? 0 : t - 1;
      fixture::PutFixed32(bytes, 32 + 4 * t, static_cast<uint32_t>(688 + 16 * record));
    }
    return bytes;
  }
};

TEST_F(ListingTest, GivesWhatTheRecordsGiveOnTheFixturesAndRealImages) {
  std::vector<std::string> paths;
  for (const char* folder : {D88_FUZZ_CORPUS, D88_FUZZ_REGRESSIONS}) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      paths.push_back(entry.path().string());
    }
  }
  const bool real = std::filesystem::is_directory(D88_REAL_IMAGES);
  if (real) {
    for (const auto& entry : std::filesystem::directory_iterator(D88_REAL_IMAGES)) {
      const std::string extension = entry.path().extension().string();
      if (extension == ".d88" || extension == ".d77") paths.push_back(entry.path().string());
    }
  }
  std::sort(paths.begin(), paths.end());
  for (const std::string& path : paths) {
    ASSERT_TRUE(file_.Open(path.c_str()));
    ExpectEveryTrackAsItsRecordsGive(path);
  }
  for (const fixture::DefectImage& defect : fixture::DefectImages()) {
    OpenBytes(defect.bytes);
    ExpectEveryTrackAsItsRecordsGive(defect.name);
  }
  OpenBytes(fixture::hostile::TracksInTheirTables(8, 64 * 1024));
  ExpectEveryTrackAsItsRecordsGive("tracks in their tables");
  OpenBytes(TracksEndingApartInOneGroup());
  ExpectEveryTrackAsItsRecordsGive("tracks ending apart in one group");
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    OpenBytes(MeetingTracks(seed, seed % 4 == 0 ? 3000 : 300));
    ExpectEveryTrackAsItsRecordsGive("meeting tracks, seed " + std::to_string(seed));
  }
  if (!real) GTEST_SKIP() << D88_REAL_IMAGES << " is not there: compared the fixtures only";
}

// The runs of the walk outgrow their table: tracks 0 and 1 share 70,000 records whose IDs
// change at every record but the first, and whose counts end no track before its 65,536th
// record. Track 3, before them, lists 99 records of one ID of its own, ended by one of count
// 0: one run. Track 0 lists 65,536 records in 65,535 runs, the last of which fills the table;
// track 1, from record 10 on, ends after that and is read on its own, and so is track 2,
// which meets it there.
TEST_F(ListingTest, TracksWhoseRunsTheTableCannotHoldAreReadOnTheirOwn) {
  Bytes bytes(688, 0);
  const size_t alone = 100, shared = 70000;
  std::vector<size_t> offsets;
  for (size_t k = 0; k < alone + shared; ++k) {
    const size_t at = bytes.size(), i = k - alone;
    offsets.push_back(at);
    // Single density and clean statuses of both kinds now and then, which fold with the
    // others, and data in the records near the ends.
    const bool data = k >= alone && i >= 65000;
    bytes.resize(at + (data ? 32 : 16), 0);
    bytes[at + 1] = k < alone ? 0 : 1;
    bytes[at + 2] = k < alone ? 7 : k == alone ? 2 : static_cast<uint8_t>(1 + i % 2);
    bytes[at + 3] = 3;
    const uint32_t count = k + 1 == alone || k + 1 == alone + shared ? 0
                           : k < alone || i % 2 == 1                 ? 0xffff
                                                                     : 0xfffe;
    fixture::PutFixed16(bytes, at + 4, count);
    bytes[at + 6] = k >= alone && i / 2 % 3 == 0 ? 0x40 : 0x00;
    bytes[at + 8] = k % 5 == 0 ? 0x10 : 0x00;
    fixture::PutFixed16(bytes, at + 14, data ? 16 : 0);
  }
  fixture::PutFixed32(bytes, 28, static_cast<uint32_t>(bytes.size()));
  const size_t tracks[] = {offsets[alone], offsets[alone + 10], offsets[alone + 65540], 688};
  for (size_t t = 0; t < 4; ++t) {
    fixture::PutFixed32(bytes, 32 + 4 * t, static_cast<uint32_t>(tracks[t]));
  }
  OpenBytes(bytes);
  ASSERT_TRUE(file_.SelectImage(0));
  FromRuns(file_, 0);  // the walk
  // Records, runs, and records read again.
  const uint32_t expected[][3] = {{65536, 65535, 0},
                                  {65536, 65536, 65536},
                                  {shared - 65541, shared - 65541, shared - 65540},
                                  {alone - 1, 1, 0}};
  for (int32_t track = 0; track < 4; ++track) {
    SCOPED_TRACE(testing::Message() << "track " << track);
    const uint64_t before = file_.GetRecordsRead();
    const Listed seen = FromRuns(file_, track);
    EXPECT_EQ(file_.GetRecordsRead() - before, expected[track][2]);
    EXPECT_EQ(seen.listing.records, expected[track][0]);
    EXPECT_EQ(seen.runs.size(), expected[track][1]);
    const Listed plain = FromRecords(file_, track);
    ExpectSame(seen, plain);
    EXPECT_EQ(FirstRunsDifference(track, plain), "");
  }
}

// Against listing each track on its own: the 164 tracks of each image start in their own
// track table and all run through the later headers into one tail of 3,750 equal records.
// Each position is read once.
TEST_F(ListingTest, ReadsTheRecordsWhereTracksMeetOnce) {
  const Bytes bytes = fixture::hostile::TracksInTheirTables(8, 64 * 1024);
  OpenBytes(bytes);
  for (int32_t index = 0; index < 8; ++index) {
    SCOPED_TRACE(testing::Message() << "image " << index);
    ASSERT_TRUE(file_.SelectImage(index));
    const uint64_t before = file_.GetRecordsRead();
    for (int32_t track = 0; track < kMaxTracks; ++track) {
      const Listed seen = FromRuns(file_, track);
      ASSERT_FALSE(seen.runs.empty());
      const RecordRun& tail = seen.runs.back();
      EXPECT_EQ(Bytes({tail.c, tail.h, tail.r, tail.n}), Bytes({9, 9, 9, 9}));
      EXPECT_EQ(tail.count, 3750u);
      EXPECT_EQ(seen.listing.end, bytes.size());
    }
    // The 164 records of the table, the 4 that leave it, the first record of each later
    // header or of the bytes after the last one, and the tail: each once.
    const uint64_t listed = file_.GetRecordsRead() - before;
    EXPECT_EQ(listed, 164u + 4 + static_cast<uint32_t>(7 - index) + 3750);
    // Listed again, also after selecting it again, the image reads nothing.
    ASSERT_TRUE(file_.SelectImage(index));
    EXPECT_EQ(FromRuns(file_, 7).runs.size(), FromRuns(file_, 7).runs.size());
    EXPECT_EQ(file_.GetRecordsRead() - before, listed);
  }
}

// The calls d88info makes of an image, the searches of the layout sectors and the catalogue and
// the listing of every track, share one walk in whichever order they come: on tracks that all
// run into one tail, each position is read once per image.
TEST_F(ListingTest, TheSearchesAndTheListingReadEachPositionOnceInAnyOrder) {
  const Bytes bytes = fixture::hostile::TracksInTheirTables(8, 64 * 1024);
  auto search = [this] {
    for (int32_t track = 0; track < kMaxTracks; ++track) {
      for (int32_t r = 1; r <= 5 && file_.IsTrackAvailable(track); ++r) {
        uint64_t offset = 0;
        int32_t length = 0;
        file_.LocateSector(track, track >> 1, track & 1, r, 3, &offset, &length);
      }
    }
    file_.ReadSector(1, 0, 1, 1, 3, buffer_, 1024);  // the catalogue
  };
  auto list = [this] {
    for (int32_t track = 0; track < kMaxTracks; ++track) FromRuns(file_, track);
  };
  const std::vector<std::pair<const char*, std::vector<std::function<void()>>>> orders = {
      {"searches, then the listing", {search, list}},
      {"the listing, then the searches", {list, search}},
      {"the listing between searches", {search, list, search}},
  };
  for (const auto& [what, calls] : orders) {
    SCOPED_TRACE(what);
    OpenBytes(bytes);
    for (int32_t index = 0; index < 8; ++index) {
      SCOPED_TRACE(testing::Message() << "image " << index);
      ASSERT_TRUE(file_.SelectImage(index));
      const uint64_t before = file_.GetRecordsRead();
      for (const auto& call : calls) call();
      // The 164 records of the table, the 4 that leave it, the first record of each later
      // header or of the bytes after the last one, and the tail of 3,750.
      EXPECT_EQ(file_.GetRecordsRead() - before,
                164u + 4 + static_cast<uint32_t>(7 - index) + 3750);
    }
    EXPECT_LE(file_.GetRecordsRead(), 64 * bytes.size());
  }
}

// A search after the listing takes what the survey learns from the listing's runs, and reads
// nothing: what it finds is what it finds without the listing, for either size code.
TEST_F(ListingTest, SearchesAfterTheListingFindWhatTheyFindWithout) {
  static D88File alone;
  auto compare = [this](const std::string& what, const Bytes& bytes) {
    for (const int32_t n : {1, 3}) {
      SCOPED_TRACE(what + ", N " + std::to_string(n));
      OpenBytes(bytes);
      ASSERT_TRUE(alone.OpenMemory(bytes.data(), bytes.size()));
      for (int32_t index = 0; index < file_.GetImageCount(); ++index) {
        file_.SelectImage(index);
        alone.SelectImage(index);
        for (int32_t track = 0; track < kMaxTracks; ++track) FromRuns(file_, track);
        const uint64_t listed = file_.GetRecordsRead();
        for (int32_t track = 0; track < kMaxTracks; ++track) {
          for (int32_t r = 0; r < 256 && file_.IsTrackAvailable(track); ++r) {
            uint64_t offsets[2] = {};
            int32_t lengths[2] = {};
            SectorHealth health[2] = {};
            D88File* const files[2] = {&file_, &alone};
            for (int i = 0; i < 2; ++i) {
              D88File& image = *files[i];
              image.LocateSector(track, track >> 1, track & 1, r, n, &offsets[i], &lengths[i]);
              image.GetSectorHealth(track, track >> 1, track & 1, r, n, &health[i]);
            }
            if (offsets[0] != offsets[1] || lengths[0] != lengths[1] ||
                std::memcmp(&health[0], &health[1], sizeof health[0]) != 0) {
              ADD_FAILURE() << "image " << index << " track " << track << " sector " << r;
              return;
            }
          }
        }
        EXPECT_EQ(file_.MetUncleanSector(), alone.MetUncleanSector()) << "image " << index;
        EXPECT_EQ(file_.GetRecordsRead(), listed) << "image " << index;
      }
    }
  };
  for (const char* folder : {D88_FUZZ_CORPUS, D88_FUZZ_REGRESSIONS, D88_REAL_IMAGES}) {
    if (!std::filesystem::is_directory(folder)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      compare(entry.path().string(), Bytes(std::istreambuf_iterator<char>(in), {}));
    }
  }
  for (const fixture::DefectImage& defect : fixture::DefectImages()) {
    compare(defect.name, defect.bytes);
  }
  compare("tracks in their tables", fixture::hostile::TracksInTheirTables(8, 64 * 1024));
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    compare("meeting tracks, seed " + std::to_string(seed),
            MeetingTracks(seed, seed % 4 == 0 ? 3000 : 300));
  }
}

}  // namespace
}  // namespace d88
