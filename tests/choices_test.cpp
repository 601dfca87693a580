// What d88extract is asked to do beside writing everything: list only, write the files of some
// names or of one disk, and write them into a folder of the user's choice.

#include <filesystem>

#include "e2e.h"

namespace d88::test {
namespace {

using fixture::Bytes;
using fixture::ImageBuilder;
using Files = std::map<std::string, Bytes>;

const std::string kUsage = "d88extract IMAGE [-d] [-C DIR] [--list] [--disk N] [NAME...]";

// Three disks. Disk 0, letter A: A000 whole, A001 whose first sector is missing, A002 whose
// sectors run out. Disk 1, letter A again: A000, which replaces disk 0's, and A001, with a
// sector imaged with a data CRC error. Disk 2, letter B: B000.
class ChoicesTest : public EndToEndTest {
 protected:
  ChoicesTest() {
    first_.StandardTracks(4).Catalogue(0, 1, {{1, 2, 1}, {1, 0x40, 1}, {2, 3, 5}});
    second_.StandardTracks(4).Catalogue(0, 1, {{1, 2, 2}, {2, 3, 1}});
    second_.SectorAt(3, 2).status = 0xB0;
    third_.StandardTracks(4).Catalogue(1, 1, {{1, 3, 4}});
    WriteImage(fixture::Concat({first_.Build(), second_.Build(), third_.Build()}));
  }

  Bytes Disk0A000() const { return first_.ExpectedFile(2, 1, 1); }
  Bytes Disk0A002() const {
    Bytes bytes = first_.ExpectedFile(3, 5, 1);
    bytes.resize(2048, 0);
    return bytes;
  }
  Bytes Disk1A000() const { return second_.ExpectedFile(2, 2, 1); }
  Bytes Disk1A001() const { return second_.ExpectedFile(3, 1, 2); }
  Bytes B000() const { return third_.ExpectedFile(3, 4, 1); }

  ImageBuilder first_, second_, third_;
};

const std::string kListing =
    "A000  trk:02 sec:01 size:01\n"
    "A001  trk:40 sec:01 size:01\n"
    "A002  trk:03 sec:05 size:02\n"
    "A000  trk:02 sec:02 size:01\n"
    "A001  trk:03 sec:01 size:02\n"
    "B000  trk:03 sec:04 size:01\n";
const std::string kMissing =
    "d88extract: image 0, A001: its first sector (trk:40 sec:01) is not there; no file\n";
const std::string kRanOut =
    "d88extract: image 0, A002: only 1 of its 2 KiB was found; the rest is zeros\n";
const std::string kReplaces = "d88extract: image 1, A000: replaces the file of image 0\n";
const std::string kCrcError =
    "d88extract: image 1, A001: sector 2 of 2 (trk:03 sec:02) was imaged with a data CRC error; "
    "its bytes may be wrong\n";

TEST_F(ChoicesTest, ListsEveryEntryAndWritesAndTellsOnlyThoseTaken) {
  const Files all = {
      {"A000", Disk1A000()}, {"A001", Disk1A001()}, {"A002", Disk0A002()}, {"B000", B000()}};
  struct Case {
    std::vector<std::string> arguments;
    std::string err;
    int status;
    Files files;
  } cases[] = {
      {{}, kMissing + kRanOut + kReplaces + kCrcError, 0, all},
      {{"A000"}, kReplaces, 0, {{"A000", Disk1A000()}}},
      {{"B000", "A001"}, kMissing + kCrcError, 0, {{"A001", Disk1A001()}, {"B000", B000()}}},
      // Names asked for twice are taken once.
      {{"A002", "A002"}, kRanOut, 0, {{"A002", Disk0A002()}}},
      {{"--disk", "0"}, kMissing + kRanOut, 0, {{"A000", Disk0A000()}, {"A002", Disk0A002()}}},
      {{"--disk=1"}, kCrcError, 0, {{"A000", Disk1A000()}, {"A001", Disk1A001()}}},
      {{"A000", "--disk", "1", "--disk", "01"}, "", 0, {{"A000", Disk1A000()}}},
      // A name no disk taken lists is told, and the others are still written.
      {{"A009", "B000", "a000"},
       "d88extract: A009: no entry of that name\nd88extract: a000: no entry of that name\n",
       1,
       {{"B000", B000()}}},
      {{"--disk", "2", "A000"}, "d88extract: A000: no entry of that name on disk 2\n", 1, {}},
      // The last number a letter has is no other letter's first.
      {{"A256"}, "d88extract: A256: no entry of that name\n", 1, {}},
      // An argument of another form is not used, and the run is as without it.
      {{"A000", "A257", "b.d88"},
       "d88extract: A257: ignored (one image a run: " + kUsage + ")\n" +
           "d88extract: b.d88: ignored (one image a run: " + kUsage + ")\n" + kReplaces,
       1,
       {{"A000", Disk1A000()}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments[0] + " ...");
    for (bool listOnly : {false, true}) {
      SCOPED_TRACE(listOnly ? "--list" : "written");
      std::filesystem::remove_all(PathOf("FILES"));
      std::vector<std::string> arguments = {"disk.d88"};
      arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
      if (listOnly) arguments.insert(arguments.begin() + 1, "--list");
      ToolResult result = Run(arguments);
      EXPECT_EQ(result.exitStatus, c.status);
      EXPECT_EQ(result.out, "\n[disk.d88] -> FILES\n" + kListing);
      // What does not depend on writing is told all the same.
      EXPECT_EQ(result.err, c.err);
      if (listOnly) {
        EXPECT_EQ(ListDirectory(work_.path()), std::vector<std::string>{"disk.d88"});
      } else {
        EXPECT_EQ(FilesIn("FILES"), c.files);
      }
    }
  }
}

TEST_F(ChoicesTest, ShortOptionOfListWritesNothingEither) {
  ToolResult result = Run({"disk.d88", "-t", "-d", "-C", "out", "B000"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, "\n[disk.d88] -> out\n" + kListing);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(ListDirectory(work_.path()), std::vector<std::string>{"disk.d88"});
}

// A command line that would make a run other than the one asked for is refused whole, before
// anything is made.
TEST_F(ChoicesTest, UnusableChoicesAreRefusedBeforeAnythingIsWritten) {
  const std::string refused = "d88extract: nothing extracted (" + kUsage + ")\n";
  struct Case {
    std::vector<std::string> arguments;
    std::string err;
  } cases[] = {
      {{"--disk", "3"},
       "d88extract: --disk 3: the file holds disks 0 to 2 only; nothing extracted\n"},
      {{"--disk", "x"}, "d88extract: --disk takes a disk number 0 to 63: x\n" + refused},
      {{"--disk", "64"}, "d88extract: --disk takes a disk number 0 to 63: 64\n" + refused},
      {{"--disk"}, "d88extract: --disk N is missing\n" + refused},
      {{"--disk", "0", "--disk", "1"}, "d88extract: --disk is given twice: 0 and 1\n" + refused},
      {{"-C"}, "d88extract: -C DIR is missing\n" + refused},
      {{"-C", ""}, "d88extract: -C DIR is missing\n" + refused},
      {{"-Cb", "-C", "a"}, "d88extract: -C DIR is given twice: b and a\n" + refused},
      {{"--disk", "1", "--disk=01", "--disk", "2"},
       "d88extract: --disk is given twice: 01 and 2\n" + refused},
      {{"--list=yes"}, "d88extract: --list takes no value\n" + refused},
      {{"-tx", "x"},
       "d88extract: -t takes no value\nd88extract: x: ignored (one image a run: " + kUsage + ")\n" +
           refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0] + (c.arguments.size() > 1 ? " " + c.arguments[1] : ""));
    std::vector<std::string> arguments = {"disk.d88"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    ToolResult result = Run(arguments);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(ListDirectory(work_.path()), std::vector<std::string>{"disk.d88"});
  }
}

// The image is opened from the folder the run starts in; then DIR is made, with every folder
// it lies in, and FILES in it (DIR itself with -d).
TEST_F(ChoicesTest, FolderOfTheUsersChoice) {
  std::filesystem::create_directory(PathOf("sub"));
  std::filesystem::rename(PathOf("disk.d88"), PathOf("sub/disk.d88"));
  const Files files = {{"B000", B000()}};
  struct Case {
    std::vector<std::string> arguments;
    std::string banner;
    std::string folder;
  } cases[] = {
      {{"-C", "out"}, "out/FILES", "out/FILES"},
      {{"-Cout/"}, "out/FILES", "out/FILES"},
      {{"-C", "sub"}, "sub/FILES", "sub/FILES"},
      {{"-d", "-C", "out//deeper/still"}, "out//deeper/still", "out/deeper/still"},
      {{"-C", "../" + std::filesystem::path(work_.path()).filename().string() + "/up", "-d"},
       "../" + std::filesystem::path(work_.path()).filename().string() + "/up",
       "up"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.banner);
    std::filesystem::remove_all(PathOf("out"));
    std::filesystem::remove_all(PathOf("up"));
    std::filesystem::remove_all(PathOf("sub/FILES"));
    std::vector<std::string> arguments = {"sub/disk.d88", "B000"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    ToolResult result = Run(arguments);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "\n[sub/disk.d88] -> " + c.banner + "\n" + kListing);
    EXPECT_EQ(FilesIn(c.folder), files);
  }
  EXPECT_FALSE(std::filesystem::exists(PathOf("FILES")));
}

// Where DIR or FILES in it cannot be made or entered, nothing is written anywhere.
TEST_F(ChoicesTest, FolderThatCannotBeUsedStopsTheRun) {
  fixture::WriteBytes(PathOf("file"), {1});
  std::filesystem::create_directory(PathOf("dir"));
  fixture::WriteBytes(PathOf("dir/FILES"), {2});
  struct Case {
    std::vector<std::string> arguments;
    std::string folder, reason;
  } cases[] = {
      {{"-C", "file"}, "file", "Not a directory"},
      {{"-C", "file/deeper"}, "file/deeper", "Not a directory"},
      {{"-C", "dir"}, "dir/FILES", "Not a directory"},
      {{"-C", "dir/FILES", "-d"}, "dir/FILES", "Not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    std::vector<std::string> arguments = {"disk.d88"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    ToolResult result = Run(arguments);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    ExpectMessage(result.err, "d88extract: cannot use directory " + c.folder + ": ", c.reason,
                  "; nothing extracted\n");
    EXPECT_EQ(ListDirectory(work_.path()), (std::vector<std::string>{"dir", "disk.d88", "file"}));
    EXPECT_EQ(ListDirectory(PathOf("dir")), std::vector<std::string>{"FILES"});
  }
}

}  // namespace
}  // namespace d88::test
