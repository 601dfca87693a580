// Whole runs over fixture disks: the listing and every file written, byte for byte.

#include <d88/d88_file.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "e2e.h"

namespace d88::test {
namespace {

using fixture::Bytes;
using fixture::Entry;
using fixture::ImageBuilder;

std::string ListingLine(const std::string& name, const Entry& entry) {
  char line[64];
  std::snprintf(line, sizeof line, "%s  trk:%02x sec:%02x size:%02x\n", name.c_str(), entry.track,
                entry.sector, entry.length);
  return line;
}

std::string Name(char letter, int number) {
  char name[8];
  std::snprintf(name, sizeof name, "%c%03d", letter, number);
  return name;
}

// On Windows each byte of a name is the Unicode character of the same number, which Wine
// stores in UTF-8: the name "\xe9000" is the file "é000" there.
std::string NameOnDisk(const std::string& name) {
  if (!TargetIsWindows()) return name;
  std::string utf8;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      utf8 += static_cast<char>(byte);
    } else {
      utf8 += static_cast<char>(0xc0 | byte >> 6);
      utf8 += static_cast<char>(0x80 | (byte & 0x3f));
    }
  }
  return utf8;
}

class ExtractionTest : public EndToEndTest {
 protected:
  // Two disks: A with files that cross tracks, heads and cylinders and one of the largest
  // size, B with two more.
  void MakeTwoDisks() {
    first_.StandardTracks(60).Catalogue(0, 1, firstEntries_);
    second_.StandardTracks(10).Catalogue(1, 40, secondEntries_);
    image_ = fixture::Concat({first_.Build(), second_.Build()});
    WriteImage(image_);
  }
  std::map<std::string, Bytes> ExpectedFiles() const {
    std::map<std::string, Bytes> files;
    for (size_t i = 0; i < firstEntries_.size(); ++i) {
      const Entry& e = firstEntries_[i];
      files[Name('A', static_cast<int>(i))] = first_.ExpectedFile(e.track, e.sector, e.length);
    }
    for (size_t i = 0; i < secondEntries_.size(); ++i) {
      const Entry& e = secondEntries_[i];
      files[Name('B', static_cast<int>(i))] = second_.ExpectedFile(e.track, e.sector, e.length);
    }
    return files;
  }
  std::string ExpectedListing() const {
    std::string listing;
    for (size_t i = 0; i < firstEntries_.size(); ++i) {
      listing += ListingLine(Name('A', static_cast<int>(i)), firstEntries_[i]);
    }
    for (size_t i = 0; i < secondEntries_.size(); ++i) {
      listing += ListingLine(Name('B', static_cast<int>(i)), secondEntries_[i]);
    }
    return listing;
  }

  ImageBuilder first_;
  ImageBuilder second_;
  std::vector<Entry> firstEntries_ = {
      {1, 2, 1},    // one sector
      {3, 2, 4},    // sector 5 of head 0, then head 1 of the same cylinder
      {2, 3, 5},    // sector 5 of head 1, then head 0 of the next cylinder
      {255, 4, 3},  // the largest file an entry can name
  };
  std::vector<Entry> secondEntries_ = {{4, 1, 2}, {10, 5, 1}};
  Bytes image_;
};

TEST_F(ExtractionTest, WritesEveryFileOfEveryDisk) {
  MakeTwoDisks();
  ToolResult result = Run({"disk.d88"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, "\n[disk.d88] -> FILES\n" + ExpectedListing());
  EXPECT_EQ(FilesIn("FILES"), ExpectedFiles());
  EXPECT_EQ(fixture::ReadBytes(PathOf("disk.d88")), image_);  // the input is never changed
}

TEST_F(ExtractionTest, DashDWritesIntoTheCurrentDirectory) {
  MakeTwoDisks();
  ToolResult result = Run({"disk.d88", "-d"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, "\n[disk.d88]\n" + ExpectedListing());
  std::map<std::string, Bytes> expected = ExpectedFiles();
  expected["disk.d88"] = image_;
  EXPECT_EQ(FilesIn("."), expected);
}

TEST_F(ExtractionTest, LetterNumberChoosesTheFirstCharacter) {
  struct Case {
    uint8_t letterNumber;
    std::string name;  // of entry 0
    bool written;
  } cases[] = {
      {25, "Z000", true},
      {26, "[000", true},
      {130,
       "\xc3"
       "000",
       true},
      {168,
       "\xe9"
       "000",
       true},
      {27, "\\000", false},  // names holding a path separator are refused
      {238, "/000", false},
      {191, "", false},                   // character code 0: an empty name
      {254, "?000", !TargetIsWindows()},  // Windows refuses ? and the like in file names
      {249, ":000", !TargetIsWindows()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.letterNumber));
    std::filesystem::remove_all(PathOf("FILES"));
    ImageBuilder disk;
    disk.StandardTracks(4).Catalogue(c.letterNumber, 1, {{1, 2, 1}});
    WriteImage(disk.Build());
    ToolResult result = Run({"disk.d88"});
    EXPECT_EQ(result.exitStatus, 0);
    std::string refusal = "d88extract: image 0, entry 000: the name \"" + c.name + "\" is " +
                          (c.name.empty() ? "empty" : "no plain file name here") +
                          "; not written\n";
    EXPECT_EQ(result.err, c.written ? "" : refusal);
    EXPECT_EQ(result.out, "\n[disk.d88] -> FILES\n" + ListingLine(c.name, {1, 2, 1}));
    std::map<std::string, Bytes> expected;
    if (c.written) expected[NameOnDisk(c.name)] = disk.ExpectedFile(2, 1, 1);
    EXPECT_EQ(FilesIn("FILES"), expected);
    EXPECT_EQ(ListDirectory(PathOf("FILES")).size(), expected.size());
  }
}

TEST_F(ExtractionTest, UnreadableEntriesAreListedAndShortRunsKeepTheirLength) {
  ImageBuilder disk;
  disk.StandardTracks(6);
  std::vector<Entry> entries = {
      {3, 2, 1},    // a whole file first, so that the data buffer holds its bytes
      {1, 100, 1},  // an absent track
      {1, 200, 1},  // beyond the track table
      {1, 2, 9},    // no such sector
      {4, 5, 4},    // sectors 4 and 5 of track 5, then track 6 is absent
  };
  disk.Catalogue(0, 1, entries);
  WriteImage(disk.Build());
  ToolResult result = Run({"disk.d88"});
  EXPECT_EQ(result.exitStatus, 0);
  std::string listing = "\n[disk.d88] -> FILES\n";
  for (size_t i = 0; i < entries.size(); ++i) {
    listing += ListingLine(Name('A', static_cast<int>(i)), entries[i]);
  }
  EXPECT_EQ(result.out, listing);
  EXPECT_EQ(result.err,
            "d88extract: image 0, A001: its first sector (trk:64 sec:01) is not there; no file\n"
            "d88extract: image 0, A002: its first sector (trk:c8 sec:01) is not there; no file\n"
            "d88extract: image 0, A003: its first sector (trk:02 sec:09) is not there; no file\n"
            "d88extract: image 0, A004: only 2 of its 4 KiB were found; the rest is zeros\n");
  Bytes shortRun = disk.ExpectedFile(5, 4, 2);
  shortRun.resize(4 * 1024, 0);
  std::map<std::string, Bytes> expected = {{"A000", disk.ExpectedFile(2, 1, 3)},
                                           {"A004", shortRun}};
  EXPECT_EQ(FilesIn("FILES"), expected);
}

// Files whose sectors were imaged with errors are written as they are, and said to be suspect;
// a deleted-data mark with a clean status is no damage. d88info says the same.
TEST_F(ExtractionTest, SectorsImagedWithErrorsAreTold) {
  ImageBuilder disk;
  disk.StandardTracks(6);
  std::vector<Entry> entries = {{4, 2, 1}, {1, 3, 1}, {1, 3, 2}, {2, 3, 5}};
  disk.Catalogue(0, 1, entries);
  disk.SectorAt(2, 2).status = 0xb0;
  disk.SectorAt(2, 4).status = 0xa0;
  disk.SectorAt(3, 1).deleted = 0x10;
  disk.SectorAt(3, 1).status = 0x10;
  disk.SectorAt(3, 2).status = 0x37;
  disk.SectorAt(4, 1).status = 0xf0;
  disk.SectorAt(5, 5).density = 0x40;
  fixture::Sector bad;
  bad.c = 2, bad.h = 1, bad.r = 9, bad.data = Bytes(1024, 0), bad.status = 0xb0;
  disk.AddSector(5, bad).AddSector(5, bad);
  WriteImage(disk.Build());
  ToolResult result = Run({"disk.d88"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err,
            "d88extract: image 0, A000: sector 2 of 4 (trk:02 sec:02) was imaged with a data CRC "
            "error, and 1 more of its sectors with errors; its bytes may be wrong\n"
            "d88extract: image 0, A002: sector 1 of 1 (trk:03 sec:02) was imaged with status "
            "0x37; its bytes may be wrong\n"
            "d88extract: image 0, A003: sector 2 of 2 (trk:04 sec:01) was imaged with no data "
            "mark; its bytes may be wrong\n");
  const std::map<std::string, Bytes> expected = {{"A000", disk.ExpectedFile(2, 1, 4)},
                                                 {"A001", disk.ExpectedFile(3, 1, 1)},
                                                 {"A002", disk.ExpectedFile(3, 2, 1)},
                                                 {"A003", disk.ExpectedFile(3, 5, 2)}};
  EXPECT_EQ(FilesIn("FILES"), expected);
  ToolResult info = RunCommand(InfoCommand(), {"disk.d88"});
  EXPECT_NE(info.out.find("A000  trk:02 sec:01 size:04\n      imaged with errors: sector 2 of 4 "
                          "(trk:02 sec:02), a data CRC error, and 1 more; its bytes may be "
                          "wrong\nA001  trk:03 sec:01 size:01\nA002"),
            std::string::npos)
      << info.out;
  // In the tracks' lists: the status, a deleted mark, another density, folded like IDs.
  EXPECT_NE(info.out.find("  track   2: 1/0/1/3 1/0/2/3:B0 1/0/3/3 1/0/4/3:A0 1/0/5/3\n"
                          "  track   3: 1/1/1/3:del 1/1/2/3:37 1/1/3/3 1/1/4/3 1/1/5/3\n"
                          "  track   4: 2/0/1/3:F0 2/0/2/3 2/0/3/3 2/0/4/3 2/0/5/3\n"
                          "  track   5: 2/1/1/3 2/1/2/3 2/1/3/3 2/1/4/3 2/1/5/3:sd 2/1/9/3:B0*2\n"
                          "  health: not write-protected, sectors by status: 00 25, 10 1, 37 1, "
                          "A0 1, B0 3, F0 1\n"),
            std::string::npos)
      << info.out;
  ToolResult json = RunCommand(InfoCommand(), {"--json", "disk.d88"});
  EXPECT_NE(json.out.find("\"sectors\":[[1,0,1,3],[1,0,2,3],[1,0,3,3],[1,0,4,3],[1,0,5,3]],"
                          "\"marks\":[\"\",\":B0\",\"\",\":A0\",\"\"]}"),
            std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find("\"sectorsByStatus\":[[0,25],[16,1],[55,1],[160,1],[176,3],[240,1]]"),
            std::string::npos);
  EXPECT_NE(json.out.find(
                "\"name\":\"A000\",\"nameHex\":\"41303030\",\"track\":2,\"sector\":1,\"length\":4,"
                "\"written\":true,\"zeroKiB\":0,\"suspectSectors\":2}"),
            std::string::npos)
      << json.out;
}

// A run one sector short right after a longer file filled the data buffer: the missing
// sector must come out as zeros, not as the earlier file's bytes.
TEST_F(ExtractionTest, RunOneSectorShortAfterALongerFileEndsInZeros) {
  ImageBuilder disk;
  disk.StandardTracks(6);
  disk.Catalogue(0, 1, {{20, 2, 1}, {3, 5, 4}});  // track 6 is absent: 2 of 3 sectors
  WriteImage(disk.Build());
  ToolResult result = Run({"disk.d88", "-d"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err,
            "d88extract: image 0, A001: only 2 of its 3 KiB were found; the rest is zeros\n");
  Bytes shortRun = disk.ExpectedFile(5, 4, 2);
  shortRun.resize(3 * 1024, 0);
  EXPECT_EQ(fixture::ReadBytes(PathOf("A001")), shortRun);
}

TEST_F(ExtractionTest, DamagedCataloguesAreReported) {
  ImageBuilder missing;
  missing.StandardTracks(4).ClearTrack(1);
  ImageBuilder shortOne;
  shortOne.StandardTracks(4).Catalogue(0, 1, {{1, 2, 1}});
  shortOne.SectorData(1, 1).resize(300);
  WriteImage(fixture::Concat({missing.Build(), shortOne.Build()}));
  ToolResult result = Run({"disk.d88"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, "\n[disk.d88] -> FILES\n" + ListingLine("A000", {1, 2, 1}));
  EXPECT_EQ(result.err,
            "d88extract: image 0: no catalogue sector (track 1, sector 1), so no files; d88info "
            "shows what the disk holds\n"
            "d88extract: image 1: the catalogue sector holds only 300 of its 1024 bytes; the "
            "walk used them\n");
  EXPECT_EQ(FilesIn("FILES"),
            (std::map<std::string, Bytes>{{"A000", shortOne.ExpectedFile(2, 1, 1)}}));
}

TEST_F(ExtractionTest, ImagesBeyondThe64thAreReportedAndIgnored) {
  ImageBuilder disk;
  disk.StandardTracks(2).Catalogue(0, 0, {});
  WriteImage(fixture::Concat(std::vector<Bytes>(65, disk.Build())));
  ToolResult result = Run({"disk.d88", "-d"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "d88extract: disk.d88: holds more than 64 images; the rest are ignored\n");
}

// A file that ends inside an image loses that image's tail and every disk after it; bytes
// after the last image too few for a header are ignored. Both are said; zeros there are padding.
TEST_F(ExtractionTest, SaysWhereTheFileEndsEarlyOrRunsOn) {
  ImageBuilder first, second;
  first.StandardTracks(12).Catalogue(0, 1, {{2, 2, 1}});  // 63088 bytes
  second.StandardTracks(4).Catalogue(1, 1, {{1, 2, 1}});
  const Bytes disk = first.Build();
  const Bytes both = fixture::Concat({disk, second.Build()});
  auto followedBy = [&disk](const Bytes& tail) { return fixture::Concat({disk, tail}); };
  Bytes lastByteSet(687, 0);
  lastByteSet.back() = 0x1a;
  const std::string runsOn = " after the last image (from offset 63088) ";
  struct Case {
    std::string name;
    Bytes bytes;
    std::string err;
  } cases[] = {
      {"cut.d88", Bytes(both.begin(), both.begin() + 62000),
       "d88extract: cut.d88: image 0: disk size 63088, but the file holds only 62000 bytes from "
       "its offset: cut short; any disk after it is lost\n"},
      {"x.d88", followedBy(Bytes(100, 'x')),
       "d88extract: x.d88: 100 bytes" + runsOn + "are too few for an image; ignored\n"},
      {"one.d88", followedBy(Bytes(1, 1)),
       "d88extract: one.d88: 1 byte" + runsOn + "is too few for an image; ignored\n"},
      {"eof.d88", followedBy(lastByteSet),
       "d88extract: eof.d88: 687 bytes" + runsOn + "are too few for an image; ignored\n"},
      {"padded.d88", followedBy(Bytes(687, 0)), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteImage(c.bytes, c.name);
    ToolResult result = Run({c.name, "-d"});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, "\n[" + c.name + "]\n" + ListingLine("A000", {2, 2, 1}));
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(fixture::ReadBytes(PathOf("A000")), first.ExpectedFile(2, 1, 2));
  }
}

// A file of another kind is told in one line, the verdict d88info gives it, in place of a line
// for each header its bytes seem to hold. Where a catalogue lists an entry, every line stays.
TEST_F(ExtractionTest, FileThatIsNoD88ImageIsToldInOneLine) {
  std::string text;
  while (text.size() < 3000) text += "These are notes, not a disk image.\n";
  Bytes backwards(2000, 0);
  fixture::PutFixed32(backwards, kDiskSizeOffset, 700);
  fixture::PutFixed32(backwards, 700 + kDiskSizeOffset, static_cast<uint32_t>(-10));
  struct Case {
    std::string name;
    Bytes bytes;
    std::string verdict;
  } cases[] = {
      {"README.md", Bytes(text.begin(), text.end()),
       "no image has an available track that starts inside the file: this is no D88 image"},
      // As an executable whose bytes 28 to 31 are zero: 64 headers and more.
      {"zeros.bin", Bytes(2000, 0),
       "image 0 has disk size 0: the same header repeats, so this is no D88 image"},
      {"back.bin", backwards,
       "image 1 has disk size -10: the next image would lie before it, so this is no D88 image"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteImage(c.bytes, c.name);
    ToolResult result = Run({c.name});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, "\n[" + c.name + "] -> FILES\n");
    EXPECT_EQ(result.err, "d88extract: " + c.name + ": " + c.verdict + "\n");
    EXPECT_TRUE(FilesIn("FILES").empty());
  }

  // Headers of no track, the second of which leads back to a disk with an entry: d88info's
  // verdict says no D88 image, but the run lists the entry, so every usual line is there.
  ImageBuilder disk;
  disk.StandardTracks(2).Catalogue(0, 1, {{1, 0, 2}});
  const Bytes diskBytes = disk.Build();
  const int32_t diskSize = static_cast<int32_t>(diskBytes.size());
  Bytes lead(kImageHeaderSize, 0), back(kImageHeaderSize, 0);
  fixture::PutFixed32(lead, kDiskSizeOffset, static_cast<uint32_t>(kImageHeaderSize + diskSize));
  fixture::PutFixed32(back, kDiskSizeOffset, static_cast<uint32_t>(-diskSize));
  WriteImage(fixture::Concat({lead, diskBytes, back}));
  ToolResult result = Run({"disk.d88", "-d"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err.find("no D88 image"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.rfind("d88extract: disk.d88: holds more than 64 images; the rest are "
                             "ignored\n"
                             "d88extract: image 0: no catalogue sector",
                             0),
            0u)
      << result.err;
  EXPECT_NE(result.out.find("\nA000  trk:00 sec:02 size:01\n"), std::string::npos);
  EXPECT_EQ(fixture::ReadBytes(PathOf("A000")), disk.ExpectedFile(0, 2, 1));
}

// The image may sit in the output folder under an output name; it is never replaced.
TEST_F(ExtractionTest, ImageFileIsNeverOverwritten) {
  ImageBuilder disk;
  disk.StandardTracks(4).Catalogue(0, 1, {{1, 2, 1}, {1, 3, 1}});
  const Bytes image = disk.Build();
  struct Case {
    std::string imagePath, folder;
    std::vector<std::string> options;
  } cases[] = {{"A000", ".", {"-d"}}, {"FILES/A000", "FILES", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.imagePath);
    std::filesystem::remove_all(PathOf("FILES"));
    std::filesystem::remove(PathOf("A000"));
    std::filesystem::create_directories(PathOf("FILES"));
    WriteImage(image, c.imagePath);
    std::vector<std::string> arguments = {c.imagePath};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    ToolResult result = Run(arguments);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err,
              "d88extract: image 0, A000: cannot write it: it is the image file being read\n");
    EXPECT_EQ(fixture::ReadBytes(PathOf(c.imagePath)), image);
    EXPECT_EQ(fixture::ReadBytes(PathOf(c.folder + "/A001")), disk.ExpectedFile(3, 1, 1));
  }
}

TEST_F(ExtractionTest, TakesAtMost257EntriesAndNoneWithoutACatalogue) {
  ImageBuilder full;
  full.StandardTracks(4).Catalogue(0, 1, std::vector<Entry>(300, {1, 3, 2}));
  ImageBuilder noCatalogue;
  noCatalogue.StandardTracks(4).ClearTrack(1);
  WriteImage(fixture::Concat({full.Build(), noCatalogue.Build()}));
  ToolResult result = Run({"disk.d88"});
  EXPECT_EQ(result.exitStatus, 0);
  std::string listing = "\n[disk.d88] -> FILES\n";
  for (int i = 0; i <= 256; ++i) listing += ListingLine(Name('A', i), {1, 3, 2});
  EXPECT_EQ(result.out, listing);
  EXPECT_EQ(ListDirectory(PathOf("FILES")).size(), 257u);
  EXPECT_EQ(fixture::ReadBytes(PathOf("FILES/A256")), full.ExpectedFile(3, 2, 1));
}

TEST_F(ExtractionTest, LaterDiskWithTheSameLetterReplacesTheFiles) {
  ImageBuilder first;
  first.StandardTracks(6).Catalogue(2, 1, {{2, 2, 1}, {1, 3, 1}});
  ImageBuilder second;
  second.StandardTracks(8).Catalogue(2, 1, {{1, 7, 5}});
  WriteImage(fixture::Concat({first.Build(), second.Build()}));
  ToolResult result = Run({"disk.d88"});
  EXPECT_EQ(result.exitStatus, 0);
  std::map<std::string, Bytes> expected = {{"C000", second.ExpectedFile(7, 5, 1)},
                                           {"C001", first.ExpectedFile(3, 1, 1)}};
  EXPECT_EQ(FilesIn("FILES"), expected);
  EXPECT_EQ(ListDirectory(PathOf("FILES")), (std::vector<std::string>{"C000", "C001"}));
}

TEST_F(ExtractionTest, FileThatCannotBeWrittenFailsTheRunAndTheOthersAreWritten) {
  ImageBuilder disk;
  disk.StandardTracks(4).Catalogue(0, 1, {{1, 2, 1}, {1, 2, 2}, {1, 2, 3}});
  WriteImage(disk.Build());
  std::filesystem::create_directories(PathOf("FILES/A001"));
  ToolResult result = Run({"disk.d88"});
  EXPECT_EQ(result.exitStatus, 1);
  ExpectMessage(result.err, "d88extract: image 0, A001: cannot write it: ", "Is a directory", "\n");
  std::map<std::string, Bytes> expected = {{"A000", disk.ExpectedFile(2, 1, 1)},
                                           {"A002", disk.ExpectedFile(2, 3, 1)}};
  EXPECT_EQ(FilesIn("FILES"), expected);
  EXPECT_EQ(ListDirectory(PathOf("FILES")), (std::vector<std::string>{"A000", "A001", "A002"}));
}

TEST_F(ExtractionTest, SymbolicLinkAtAnOutputNameIsReplacedNotFollowed) {
  if (TargetIsWindows()) GTEST_SKIP() << "POSIX symbolic links";
  ImageBuilder disk;
  disk.StandardTracks(4).Catalogue(0, 1, {{1, 2, 1}, {1, 3, 1}});
  WriteImage(disk.Build());
  fixture::WriteBytes(PathOf("target"), {7, 7, 7});
  std::filesystem::create_directories(PathOf("FILES"));
  std::filesystem::create_symlink("../target", PathOf("FILES/A000"));
  std::filesystem::create_symlink("../nowhere", PathOf("FILES/A001"));  // dangling
  ToolResult result = Run({"disk.d88"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(fixture::ReadBytes(PathOf("target")), (Bytes{7, 7, 7}));
  EXPECT_FALSE(std::filesystem::exists(PathOf("nowhere")));
  std::map<std::string, Bytes> expected = {{"A000", disk.ExpectedFile(2, 1, 1)},
                                           {"A001", disk.ExpectedFile(3, 1, 1)}};
  EXPECT_EQ(FilesIn("FILES"), expected);
  EXPECT_EQ(ListDirectory(PathOf("FILES")).size(), 2u);
}

// A read of the image file that fails is a failure of the run, not damage on the disk.
TEST_F(ExtractionTest, ReadErrorOfTheImageFileFailsTheRun) {
  if (std::getenv("D88EXTRACT_COMMAND") != nullptr) {
    GTEST_SKIP() << "the failing reads come from a library preloaded into the built tool";
  }
  ImageBuilder disk;
  disk.StandardTracks(60).Catalogue(0, 1, {{1, 2, 1}, {1, 40, 1}});  // track 40 lies past 128 KiB
  const Bytes image = disk.Build();
  WriteImage(image);
  const std::vector<std::string> environment = FailingReadsFrom(131072);
  ToolResult result = Run({"disk.d88"}, environment);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err,
            "d88extract: image 0, A001: its first sector (trk:28 sec:01) is not there; no file\n"
            "d88extract: disk.d88: read error: Input/output error\n");
  EXPECT_EQ(FilesIn("FILES"), (std::map<std::string, Bytes>{{"A000", disk.ExpectedFile(2, 1, 1)}}));

  ToolResult described = RunCommand(InfoCommand(), {"disk.d88"}, environment);
  EXPECT_EQ(described.exitStatus, 1);
  EXPECT_EQ(described.err, "d88info: disk.d88: read error: Input/output error\n");
  EXPECT_EQ(fixture::ReadBytes(PathOf("disk.d88")), image);
}

// A sector read on its own, past what the scans hold in memory, that fails is a read error too.
TEST_F(ExtractionTest, FailedReadOfOneSectorFailsTheRun) {
  if (std::getenv("D88EXTRACT_COMMAND") != nullptr) {
    GTEST_SKIP() << "the failing reads come from a library preloaded into the built tool";
  }
  ImageBuilder disk;
  disk.StandardTracks(60).Catalogue(0, 1, {{1, 2, 1}});
  WriteImage(disk.Build());
  ToolResult result = Run({"disk.d88"}, FailingReads("D88_FAIL_READS_OF=1024"));
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err,
            "d88extract: image 0: no catalogue sector (track 1, sector 1), so no files; d88info "
            "shows what the disk holds\n"
            "d88extract: disk.d88: read error: Input/output error\n");
}

// A later disk of the same letter replaces the files of an earlier one, and says so.
TEST_F(ExtractionTest, LaterDiskOfTheSameLetterSaysWhichFileItReplaces) {
  ImageBuilder first, other, second, third;
  first.StandardTracks(6).Catalogue(0, 1, {{1, 2, 1}, {1, 2, 2}});
  other.StandardTracks(6).Catalogue(1, 1, {{1, 2, 3}});
  second.StandardTracks(6).Catalogue(0, 1, {{1, 3, 1}});
  third.StandardTracks(6).Catalogue(0, 1, {{1, 4, 1}, {1, 4, 2}});
  WriteImage(fixture::Concat({first.Build(), other.Build(), second.Build(), third.Build()}));
  ToolResult result = Run({"disk.d88"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err,
            "d88extract: image 2, A000: replaces the file of image 0\n"
            "d88extract: image 3, A000: replaces the file of image 2\n"
            "d88extract: image 3, A001: replaces the file of image 0\n");
  EXPECT_EQ(FilesIn("FILES"),
            (std::map<std::string, Bytes>{{"A000", third.ExpectedFile(4, 1, 1)},
                                          {"A001", third.ExpectedFile(4, 2, 1)},
                                          {"B000", other.ExpectedFile(2, 3, 1)}}));
}

// Where the file system folds case (Windows, macOS), a000 is the file A000: a later disk must
// not replace an earlier disk's file through it. Elsewhere both are written.
TEST_F(ExtractionTest, NamesTheFileSystemTakesForOneKeepTheEarlierFile) {
  const LetterDisks disks = FortyLetterDisks(TargetIsWindows());
  WriteImage(disks.image);
  ToolResult result = Run({"disk.d88", "-d"});
  std::map<std::string, Bytes> expected = disks.files;
  expected["disk.d88"] = disks.image;
  EXPECT_EQ(result.exitStatus, TargetIsWindows() ? 1 : 0);
  EXPECT_EQ(result.err, disks.err);
  EXPECT_EQ(FilesIn("."), expected);
}

}  // namespace
}  // namespace d88::test
