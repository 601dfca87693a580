/*
 * Runs Extractor over disk images built in memory and compares every message and written byte
 * exactly. A test describes its disk with ImageBuilder and opens it through the fixture, which
 * also supplies two temporary streams for the listing and the messages. FakeWriter stands in for
 * the disk: it keeps what it is given in a map, or fails for chosen names. Expected bytes come
 * from the same builder, so a file read from the wrong track or sector shows up as a mismatch.
 * Message texts are part of what is tested, so rewording one in the extractor means changing it
 * here too.
 */
#include "extract/extractor.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <string>

#include "fixture/d88_builder.h"
#include "fixture/defect_images.h"

namespace d88 {
namespace {

using fixture::Bytes;
using fixture::ImageBuilder;

// Keeps written files in memory, and fails for the names it is told to.
class FakeWriter : public FileWriter {
 public:
  bool WriteFile(const char* name, const uint8_t* data, size_t size, int* error) override {
    // Only the presence of the key counts, not the number stored with it. ENOSPC becomes "No space
    // left on device" in the expected messages, through the inherited FileWriter::Describe.
    if (failing.count(name) != 0) {
      *error = ENOSPC;
      return false;
    }
    // A copy is needed because the extractor's data buffer is static and holds one file at a time.
    // Writing a name again replaces its bytes, as a later disk's file does.
    files[name] = Bytes(data, data + size);
    return true;
  }
  std::map<std::string, int> failing;
  std::map<std::string, Bytes> files;
};

class ExtractorTest : public ::testing::Test {
 protected:
  void Open(const ImageBuilder& builder) { OpenBytes(builder.Build()); }
  // The bytes are kept in the fixture so that the pointer given to OpenMemory stays valid for the
  // whole test, long after the temporary that Build returned is gone.
  void OpenBytes(const Bytes& bytes) {
    bytes_ = bytes;
    // A failed ASSERT leaves only this helper, with both streams still null.
    ASSERT_TRUE(image_.OpenMemory(bytes_.data(), bytes_.size()));
    ASSERT_TRUE(image_.SelectImage(0));
    out_ = std::tmpfile();
    err_ = std::tmpfile();
  }
  void TearDown() override {
    // The streams are null when opening the image failed, and fclose must not be given a null
    // pointer.
    if (out_ != nullptr) std::fclose(out_);
    if (err_ != nullptr) std::fclose(err_);
    image_.Open(nullptr);
  }
  // Rewinding lets a stream that was just written be read, and from its start, so the result is
  // all the text so far. `c` is an int to keep a 0xff byte distinct from EOF.
  static std::string Contents(std::FILE* stream) {
    std::string text;
    std::rewind(stream);
    for (int c; (c = std::fgetc(stream)) != EOF;) text.push_back(static_cast<char>(c));
    return text;
  }

  // Declared before image_ and so destroyed after it: the bytes outlive the image opened on them.
  Bytes bytes_;
  D88File image_;
  FakeWriter writer_;
  std::FILE* out_ = nullptr;
  std::FILE* err_ = nullptr;
};

TEST_F(ExtractorTest, FailedWriteIsReportedAndTheWalkGoesOn) {
  ImageBuilder builder;
  // Each entry is length, track, sector: {2, 3, 1} is the second, A001, two sectors from track 3
  // sector 1.
  builder.StandardTracks(6).Catalogue(0, 1, {{1, 2, 1}, {2, 3, 1}, {1, 4, 2}});
  Open(builder);
  writer_.failing["A001"] = 1;
  Extractor extractor(image_, writer_, out_, err_);
  extractor.ExtractImage();
  EXPECT_EQ(extractor.WriteFailures(), 1);
  EXPECT_EQ(Contents(err_),
            "d88extract: image 0, A001: cannot write it: No space left on device\n");
  // The entry that fails is still listed, between its neighbours.
  EXPECT_EQ(Contents(out_),
            "A000  trk:02 sec:01 size:01\nA001  trk:03 sec:01 size:02\n"
            "A002  trk:04 sec:02 size:01\n");
  EXPECT_EQ(writer_.files.size(), 2u);
  EXPECT_EQ(writer_.files["A002"], builder.ExpectedFile(4, 2, 1));
}

// What ExtractFile writes and tells for an entry of a disk of tracks 0 to 5, whose track 3
// holds sectors imaged with errors.
TEST_F(ExtractorTest, ExtractFileWritesTheEntryAndTellsWhatItMet) {
  ImageBuilder builder;
  builder.StandardTracks(6);
  // The expected messages below show how these two are told: sector 2 as a data CRC error, sector
  // 4 as an ID CRC error. A003 runs over both, so it names the first and counts the other; A004
  // meets sector 4 alone.
  builder.SectorAt(3, 2).status = 0xb0;
  builder.SectorAt(3, 4).status = 0xa0;
  Open(builder);
  // Tracks hold five sectors and track 5 is the last. A001 asks for 4 sectors from track 5 sector
  // 4, finds sectors 4 and 5, and so has 2 of its 4 KiB; A002 starts on the last sector and finds
  // 1 of 2.
  struct Case {
    const char* what;
    const char* name;
    CatalogueEntry entry;  // number, length, track, sector
    bool written;
    int32_t foundKiB;  // of the file written
    const char* err;
  } cases[] = {
      {"a whole run", "A000", {0, 2, 2, 1}, true, 2, ""},
      {"sectors that ran out",
       "A001",
       {1, 4, 5, 4},
       true,
       2,
       "d88extract: image 0, A001: only 2 of its 4 KiB were found; the rest is zeros\n"},
      {"one sector found",
       "A002",
       {2, 2, 5, 5},
       true,
       1,
       "d88extract: image 0, A002: only 1 of its 2 KiB was found; the rest is zeros\n"},
      {"sectors imaged with errors",
       "A003",
       {3, 4, 3, 1},
       true,
       4,
       "d88extract: image 0, A003: sector 2 of 4 (trk:03 sec:02) was imaged with a data CRC "
       "error, and 1 more of its sectors with errors; its bytes may be wrong\n"},
      {"one sector imaged with an error",
       "A004",
       {4, 1, 3, 4},
       true,
       1,
       "d88extract: image 0, A004: sector 1 of 1 (trk:03 sec:04) was imaged with an ID CRC "
       "error; its bytes may be wrong\n"},
      {"the first sector missing",
       "A005",
       {5, 1, 9, 1},
       false,
       0,
       "d88extract: image 0, A005: its first sector (trk:09 sec:01) is not there; no file\n"},
      {"an empty name",
       "",
       {6, 1, 2, 1},
       false,
       0,
       "d88extract: image 0, entry 006: the name \"\" is empty; not written\n"},
      {"a slash in the name",
       "/007",
       {7, 1, 2, 1},
       false,
       0,
       "d88extract: image 0, entry 007: the name \"/007\" is no plain file name here; not "
       "written\n"},
      {"a failed write",
       "A008",
       {8, 1, 2, 1},
       false,
       0,
       "d88extract: image 0, A008: cannot write it: No space left on device\n"},
  };
  // A new writer, stream and extractor for each case keep messages, files and failure counts
  // apart, and every message says image 0. out_ is shared, so the check after the loop covers all
  // the cases.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeWriter writer;
    writer.failing["A008"] = 1;
    std::FILE* err = std::tmpfile();
    Extractor extractor(image_, writer, out_, err);
    EXPECT_EQ(extractor.ExtractFile(c.name, c.entry), c.written);
    EXPECT_EQ(Contents(err), c.err);
    std::fclose(err);
    // Only a write that was tried and failed counts; a refused name or a missing first sector does
    // not.
    EXPECT_EQ(extractor.WriteFailures(), std::string(c.name) == "A008" ? 1 : 0);
    if (!c.written) {
      EXPECT_TRUE(writer.files.empty());
      continue;
    }
    // The found part is followed by zeros up to the length in the entry: for A001, 2 sectors of
    // data and 2 of zeros.
    Bytes expected = builder.ExpectedFile(c.entry.track, c.entry.sector, c.foundKiB);
    expected.resize(static_cast<size_t>(c.entry.length) * kSectorSize, 0);
    ASSERT_EQ(writer.files.size(), 1u);
    EXPECT_EQ(writer.files[c.name], expected);
  }
  EXPECT_EQ(Contents(out_), "");  // the listing line is ExtractImage's
}

// The messages of an entry name the image being extracted: after the first, the next one,
// whose file of a name written before replaces the earlier disk's.
TEST_F(ExtractorTest, ExtractFileTellsTheImageAndTheFileItReplaces) {
  ImageBuilder builder;
  builder.StandardTracks(6).Catalogue(0, 1, {{1, 2, 1}});
  Open(builder);
  Extractor extractor(image_, writer_, out_, err_);
  // This writes A000 from track 2 and moves the image number on to 1, which the two calls below
  // report although the file holds a single image.
  extractor.ExtractImage();
  EXPECT_TRUE(extractor.ExtractFile("A000", {0, 1, 4, 1}));
  EXPECT_FALSE(extractor.ExtractFile("A001", {1, 1, 9, 1}));
  EXPECT_EQ(Contents(err_),
            "d88extract: image 1, A000: replaces the file of image 0\n"
            "d88extract: image 1, A001: its first sector (trk:09 sec:01) is not there; no file\n");
  // The bytes are those of track 4, no longer those of track 2.
  EXPECT_EQ(writer_.files["A000"], builder.ExpectedFile(4, 1, 1));
}

// In an image whose track table holds 160 tracks, a run that reaches track 160 is told; a run
// from a sector above 5 stays on its track, and one that ends on track 159 reaches no further.
TEST_F(ExtractorTest, ExtractFileTellsARunIntoA160TrackTable) {
  ImageBuilder builder;
  builder.StandardTracks(2);
  // Only the last five tracks of the table are filled besides the first two. Track 155 gets
  // cylinder 77, head 1.
  for (int track = 155; track < 160; ++track) {
    for (int r = 1; r <= 5; ++r) {
      fixture::Sector sector;
      sector.c = static_cast<uint8_t>(track / 2), sector.h = static_cast<uint8_t>(track % 2);
      sector.r = static_cast<uint8_t>(r), sector.data = fixture::PatternData(track, r, 1024);
      builder.AddSector(track, sector);
    }
  }
  // A sector numbered above 5 for A003 to start from, added to track 155 beside its usual five.
  fixture::Sector high;
  high.c = 77, high.h = 1, high.r = 9, high.data = fixture::PatternData(155, 9, 1024);
  builder.AddSector(155, high);
  OpenBytes(fixture::WithShortTrackTable(builder));
  // A001 takes five sectors of track 158 and one of 159, so it fits. A004 takes the five of track
  // 159 and needs a sixth from track 160, which brings both messages. A003 finds sector 9 but no
  // sector 10 on its track, and gets no message about the table.
  struct Case {
    const char* name;
    CatalogueEntry entry;  // number, length, track, sector
    const char* err;
  } cases[] = {
      {"A000", {0, 5, 159, 1}, ""},
      {"A001", {1, 6, 158, 1}, ""},
      {"A002",
       {2, 2, 159, 5},
       "d88extract: image 0, A002: only 1 of its 2 KiB was found; the rest is zeros\n"
       "d88extract: image 0, A002: its run reaches track 160, which is sector data in this "
       "image's 160-track table, not a track\n"},
      {"A003",
       {3, 30, 155, 9},
       "d88extract: image 0, A003: only 1 of its 30 KiB was found; the rest is zeros\n"},
      {"A004",
       {4, 6, 159, 1},
       "d88extract: image 0, A004: only 5 of its 6 KiB were found; the rest is zeros\n"
       "d88extract: image 0, A004: its run reaches track 160, which is sector data in this "
       "image's 160-track table, not a track\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::FILE* err = std::tmpfile();
    Extractor extractor(image_, writer_, out_, err);
    // A file that is partly zeros still counts as written.
    EXPECT_TRUE(extractor.ExtractFile(c.name, c.entry));
    EXPECT_EQ(Contents(err), c.err);
    std::fclose(err);
  }
}

}  // namespace
}  // namespace d88
