// d88new: blank disks that d88extract and d88info read as the expected layout, files laid on
// the first disk and extracted back, and refusals that leave nothing.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "e2e.h"

namespace d88::test {
namespace {

using fixture::Bytes;

constexpr size_t kHeader = 688;
constexpr size_t kRecord = 16 + 1024;
constexpr size_t kTrack = 5 * kRecord;

class NewTest : public EndToEndTest {
 protected:
  ToolResult New(const std::vector<std::string>& arguments) {
    return RunCommand(NewCommand(), arguments);
  }
  ToolResult Info(const std::vector<std::string>& arguments) {
    return RunCommand(InfoCommand(), arguments);
  }
};

Bytes Pattern(size_t size, int seed) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<uint8_t>(i * 7 + static_cast<size_t>(seed) * 31 + 1);
  return bytes;
}

TEST_F(NewTest, MakesBlankDisksOfTheExpectedLayout) {
  struct Case {
    std::vector<std::string> arguments;
    int disks, tracks;
    uint8_t media, firstLetter;
    std::string name, out;
  } cases[] = {
      {{"-o", "new.d88"}, 1, 80, 0x00, 0, "", "disk 0: letter \"A\" (letter number 0)\n"},
      {{"--disks=3", "--cylinders", "80", "--letter", "C", "--name", "SIXTEEN BYTES 16",
        "-onew.d88"},
       3,
       160,
       0x10,
       2,
       "SIXTEEN BYTES 16",
       "disk 0: letter \"C\" (letter number 2)\ndisk 1: letter \"D\" (letter number 3)\n"
       "disk 2: letter \"E\" (letter number 4)\n"},
      {{"--letter=32", "--disks", "2", "--output=new.d88"},
       2,
       80,
       0x00,
       32,
       "",
       "disk 0: letter \"a\" (letter number 32)\ndisk 1: letter \"b\" (letter number 33)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    std::filesystem::remove(PathOf("new.d88"));
    ToolResult result = New(c.arguments);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, "");
    const Bytes bytes = fixture::ReadBytes(PathOf("new.d88"));
    const size_t diskSize = kHeader + static_cast<size_t>(c.tracks) * kTrack;
    ASSERT_EQ(bytes.size(), diskSize * static_cast<size_t>(c.disks));
    for (int k = 0; k < c.disks; ++k) {
      const size_t start = diskSize * static_cast<size_t>(k);
      EXPECT_EQ(
          std::string(bytes.begin() + static_cast<long>(start),
                      bytes.begin() + static_cast<long>(start) + static_cast<long>(c.name.size())),
          c.name);
      EXPECT_EQ(bytes[start + 16 + c.name.size() % 16], 0);
      EXPECT_EQ(bytes[start + 26], 0);  // not write-protected
      EXPECT_EQ(bytes[start + 27], c.media);
      EXPECT_EQ(fixture::ReadFixed32(bytes, start + 28), diskSize);
      for (int t = 0; t < 164; ++t) {
        EXPECT_EQ(fixture::ReadFixed32(bytes, start + 32 + 4 * static_cast<size_t>(t)),
                  t < c.tracks ? kHeader + static_cast<size_t>(t) * kTrack : 0)
            << t;
      }
      // The catalogue: an empty list from byte 1 and the disk's letter number.
      const size_t catalogue = start + kHeader + kTrack + 16;
      EXPECT_EQ(bytes[catalogue], 1);
      EXPECT_EQ(Bytes(bytes.begin() + static_cast<long>(catalogue) + 1,
                      bytes.begin() + static_cast<long>(catalogue) + 1023),
                Bytes(1022, 0));
      EXPECT_EQ(bytes[catalogue + 1023], c.firstLetter + k);
      // A record as freshly formatted: its ID, 5 records, a clean status, 1024 bytes of 0xE5.
      const size_t record = start + kHeader + 7 * kTrack + 2 * kRecord;
      EXPECT_EQ(Bytes(bytes.begin() + static_cast<long>(record),
                      bytes.begin() + static_cast<long>(record) + 16),
                (Bytes{3, 1, 3, 3, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4}));
      EXPECT_EQ(Bytes(bytes.begin() + static_cast<long>(record) + 16,
                      bytes.begin() + static_cast<long>(record) + 16 + 1024),
                Bytes(1024, 0xe5));
    }
    ToolResult info = Info({"new.d88"});
    EXPECT_EQ(info.exitStatus, 0);
    size_t expected = 0;
    for (size_t at = info.out.find("  layout: as d88extract expects\n"); at != std::string::npos;
         at = info.out.find("  layout: as d88extract expects\n", at + 1)) {
      ++expected;
    }
    EXPECT_EQ(expected, static_cast<size_t>(c.disks)) << info.out;
    ToolResult extract = Run({"new.d88"});
    EXPECT_EQ(extract.exitStatus, 0);
    EXPECT_EQ(extract.err, "");
    EXPECT_TRUE(FilesIn("FILES").empty());
  }
}

// Disk 0 takes the letter given, as a character or a number, and each next disk the next
// letter number whose names d88extract writes on every system: never 27 (a backslash), 191 (no
// character) or 238 (a slash). The listing gives each disk's letter.
TEST_F(NewTest, EachDiskTakesTheNextLetterThatIsWrittenEverywhere) {
  std::vector<int> fromA;
  for (int letter = 0; letter <= 64; ++letter) {
    if (letter != 27) fromA.push_back(letter);
  }
  struct Case {
    std::vector<std::string> options;
    std::vector<int> letters;
  } cases[] = {
      {{"--disks", "64"}, fromA},
      {{"--letter", "Y", "--disks", "4"}, {24, 25, 26, 28}},
      {{"--letter", "190", "--disks", "3"}, {190, 192, 193}},
      {{"--letter", "236", "--disks", "4"}, {236, 237, 239, 240}},
      {{"--letter", "200", "--disks", "55"}, {}},  // 200 to 255 but 238: the most that fit
      {{"--letter", "a"}, {32}},
      {{"--letter", "Z"}, {25}},
      {{"--letter", "5"}, {5}},
      {{"--letter", "0"}, {0}},  // the first digit, a letter number too
      {{"--letter", "@"}, {255}},
      {{"--letter", " "}, {223}},
      {{"--letter", "~"}, {61}},
      {{"--letter", "\"", "--disks", "2"}, {225, 226}},
  };
  for (int letter = 200; letter <= 255; ++letter) {
    if (letter != 238) cases[4].letters.push_back(letter);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options[1]);
    std::filesystem::remove(PathOf("new.d88"));
    std::vector<std::string> arguments = {"-o", "new.d88"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    ToolResult result = New(arguments);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    std::string listing, catalogues;
    const Bytes bytes = fixture::ReadBytes(PathOf("new.d88"));
    ASSERT_EQ(bytes.size(), c.letters.size() * (kHeader + 80 * kTrack));
    for (size_t k = 0; k < c.letters.size(); ++k) {
      const unsigned char letter = static_cast<unsigned char>((65 + c.letters[k]) & 0xff);
      char shown[8];
      std::snprintf(shown, sizeof shown,
                    letter >= 0x20 && letter < 0x7f && letter != '"' ? "%c" : "\\x%02x", letter);
      listing += "disk " + std::to_string(k) + ": letter \"" + shown + "\" (letter number " +
                 std::to_string(c.letters[k]) + ")\n";
      catalogues += std::string("  catalogue: letter \"") + shown + "\" (letter number " +
                    std::to_string(c.letters[k]) + ")\n";
      EXPECT_EQ(bytes[k * (kHeader + 80 * kTrack) + kHeader + kTrack + 16 + 1023], c.letters[k])
          << k;
    }
    EXPECT_EQ(result.out, listing);
    // d88info reads the same letters back.
    std::string read;
    const std::string info = Info({"new.d88"}).out;
    for (size_t at = info.find("  catalogue: "); at != std::string::npos;
         at = info.find("  catalogue: ", at + 1)) {
      read += info.substr(at, info.find('\n', at) + 1 - at);
    }
    EXPECT_EQ(read, catalogues);
  }
}

TEST_F(NewTest, FilesBecomeTheFirstDisksEntries) {
  const Bytes first = Pattern(2500, 1), third = Pattern(1024, 3), large = Pattern(255 * 1024, 4);
  fixture::WriteBytes(PathOf("first.bin"), first);
  fixture::WriteBytes(PathOf("empty.bin"), {});
  fixture::WriteBytes(PathOf("third.bin"), third);
  fixture::WriteBytes(PathOf("large.bin"), large);
  fixture::WriteBytes(PathOf("one.bin"), {0x42});
  ToolResult result = New({"-o", "new.d88", "--disks", "2", "--letter", "K", "first.bin",
                           "empty.bin", "third.bin", "large.bin", "one.bin"});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out,
            "disk 0: letter \"K\" (letter number 10)\n"
            "disk 1: letter \"L\" (letter number 11)\n"
            "K000  trk:02 sec:01  2500 bytes from first.bin\n"
            "K001  trk:02 sec:04  0 bytes from empty.bin\n"
            "K002  trk:02 sec:05  1024 bytes from third.bin\n"
            "K003  trk:03 sec:01  261120 bytes from large.bin\n"
            "K004  trk:36 sec:01  1 byte from one.bin\n");
  ToolResult extract = Run({"new.d88"});
  EXPECT_EQ(extract.exitStatus, 0);
  EXPECT_EQ(extract.err, "");
  EXPECT_EQ(extract.out,
            "\n[new.d88] -> FILES\n"
            "K000  trk:02 sec:01 size:03\n"
            "K001  trk:02 sec:04 size:01\n"
            "K002  trk:02 sec:05 size:01\n"
            "K003  trk:03 sec:01 size:ff\n"
            "K004  trk:36 sec:01 size:01\n");
  Bytes padded = first;
  padded.resize(3072, 0);
  Bytes one(1024, 0);
  one[0] = 0x42;
  const std::map<std::string, Bytes> expected = {
      {"K000", padded}, {"K001", Bytes(1024, 0)}, {"K002", third}, {"K003", large}, {"K004", one}};
  EXPECT_EQ(FilesIn("FILES"), expected);
  // The sectors past the files keep the fill of a fresh format.
  const Bytes image = fixture::ReadBytes(PathOf("new.d88"));
  const size_t next = kHeader + 54 * kTrack + kRecord + 16;
  EXPECT_EQ(Bytes(image.begin() + static_cast<long>(next),
                  image.begin() + static_cast<long>(next) + 1024),
            Bytes(1024, 0xe5));
  EXPECT_NE(Info({"new.d88"})
                .out.find("  layout: as d88extract expects\n  catalogue: letter "
                          "\"L\" (letter number 11)\n"),
            std::string::npos);
}

// The FILEs change the first disk alone, and there only its catalogue's list and the sectors
// they take: the image is the blank one of the same options but for those bytes.
TEST_F(NewTest, FilesChangeOnlyTheFirstDisksListAndSectors) {
  const Bytes first = Pattern(2100, 5), second = Pattern(1, 6);
  fixture::WriteBytes(PathOf("first.bin"), first);
  fixture::WriteBytes(PathOf("second.bin"), second);
  const std::vector<std::string> options = {"--disks", "3",  "--letter",    "K",
                                            "--name",  "NM", "--cylinders", "80"};
  std::vector<std::string> arguments = {"-o", "blank.d88"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  ASSERT_EQ(New(arguments).exitStatus, 0);
  arguments[1] = "files.d88";
  arguments.insert(arguments.end(), {"first.bin", "second.bin"});
  ToolResult result = New(arguments);
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out,
            "disk 0: letter \"K\" (letter number 10)\n"
            "disk 1: letter \"L\" (letter number 11)\n"
            "disk 2: letter \"M\" (letter number 12)\n"
            "K000  trk:02 sec:01  2100 bytes from first.bin\n"
            "K001  trk:02 sec:04  1 byte from second.bin\n");
  Bytes expected = fixture::ReadBytes(PathOf("blank.d88"));
  ASSERT_EQ(expected.size(), 3 * (kHeader + 160 * kTrack));
  // The list: K000 of 3 sectors from track 2, sector 1, K001 of one from sector 4, then the
  // zero that ends it.
  const size_t list = kHeader + kTrack + 16 + 1;
  const Bytes entries = {3, 2, 1, 1, 2, 4, 0};
  std::copy(entries.begin(), entries.end(), expected.begin() + static_cast<long>(list));
  Bytes data = first;
  data.resize(3 * 1024, 0);
  data.insert(data.end(), second.begin(), second.end());
  data.resize(4 * 1024, 0);
  for (size_t r = 0; r < 4; ++r) {
    std::copy(data.begin() + static_cast<long>(r * 1024),
              data.begin() + static_cast<long>(r * 1024 + 1024),
              expected.begin() + static_cast<long>(kHeader + 2 * kTrack + r * kRecord + 16));
  }
  EXPECT_EQ(fixture::ReadBytes(PathOf("files.d88")), expected);
}

TEST_F(NewTest, FilesThatFillTheDiskFitAndOneByteMoreDoesNot) {
  fixture::WriteBytes(PathOf("a.bin"), Pattern(255 * 1024, 1));
  fixture::WriteBytes(PathOf("b.bin"), Pattern(135 * 1024, 2));  // 390 sectors in all
  ToolResult full = New({"-o", "new.d88", "a.bin", "b.bin"});
  ASSERT_EQ(full.exitStatus, 0) << full.err;
  ToolResult extract = Run({"new.d88"});
  EXPECT_EQ(extract.err, "");
  EXPECT_EQ(FilesIn("FILES").at("A001"), Pattern(135 * 1024, 2));
  // One byte more, or an empty FILE more, which takes a sector too.
  fixture::WriteBytes(PathOf("more.bin"), Pattern(135 * 1024 + 1, 2));
  fixture::WriteBytes(PathOf("empty.bin"), {});
  for (const char* last : {"more.bin", "b.bin empty.bin"}) {
    SCOPED_TRACE(last);
    std::vector<std::string> arguments = {"-o", "over.d88", "a.bin"};
    std::istringstream files(last);
    for (std::string file; files >> file;) arguments.push_back(file);
    ToolResult over = New(arguments);
    EXPECT_EQ(over.exitStatus, 1);
    EXPECT_EQ(over.out, "");
    EXPECT_EQ(over.err,
              "d88new: the FILEs take 391 sectors of 1024 bytes, but a disk of 40 cylinders has "
              "390 from track 2 on\n");
    EXPECT_FALSE(std::filesystem::exists(PathOf("over.d88")));
  }
  EXPECT_EQ(New({"-o", "over.d88", "--cylinders", "80", "a.bin", "more.bin"}).exitStatus, 0);
  // All 790 sectors of 80 cylinders, the last FILE from sector 785 on.
  fixture::WriteBytes(PathOf("c.bin"), Pattern(20 * 1024, 3));
  fixture::WriteBytes(PathOf("d.bin"), Pattern(5 * 1024, 4));
  ToolResult largest =
      New({"-o", "full80.d88", "--cylinders", "80", "a.bin", "a.bin", "a.bin", "c.bin", "d.bin"});
  ASSERT_EQ(largest.exitStatus, 0) << largest.err;
  std::filesystem::remove_all(PathOf("FILES"));
  EXPECT_EQ(Run({"full80.d88"}).err, "");
  EXPECT_EQ(FilesIn("FILES").at("A003"), Pattern(20 * 1024, 3));
  EXPECT_EQ(FilesIn("FILES").at("A004"), Pattern(5 * 1024, 4));
}

// A write of OUTPUT that fails, of disk 0 or of a later disk's track, leaves nothing.
TEST_F(NewTest, FailedWriteLeavesNothing) {
  if (std::getenv("D88NEW_COMMAND") != nullptr) {
    GTEST_SKIP() << "the failing writes come from a library preloaded into the built tool";
  }
  const size_t disk = kHeader + 80 * kTrack;  // 40 cylinders, two sides
  for (size_t from : {size_t{0}, disk + kHeader + 3 * kTrack}) {
    SCOPED_TRACE(from);
    ToolResult result = RunCommand(NewCommand(), {"-o", "new.d88", "--disks", "2"},
                                   FailingReads("D88_FAIL_WRITES_FROM=" + std::to_string(from)));
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              std::string("d88new: cannot write new.d88: ") + std::strerror(ENOSPC) + "\n");
    EXPECT_TRUE(FilesIn(".").empty());
  }
}

TEST_F(NewTest, RefusalsSayWhyAndLeaveNothing) {
  fixture::WriteBytes(PathOf("a.bin"), Pattern(100, 1));
  fixture::WriteBytes(PathOf("big.bin"), Pattern(255 * 1024 + 1, 2));
  std::vector<std::string> tooMany = {"-o", "new.d88"};
  for (int i = 0; i < 260; ++i) tooMany.push_back("a.bin");  // told once
  const std::vector<std::string> argv = NewCommand();
  const std::string program = TargetIsWindows() ? "" : argv.back();
  const std::string usage =
      " -o OUTPUT [--force] [--disks N] [--cylinders 40|80] [--letter L]\n"
      "              [--name TEXT] [FILE ...]\n";
  struct Case {
    std::vector<std::string> arguments;
    std::string err;
    bool usage;
  } cases[] = {
      {{"a.bin"}, "d88new: -o OUTPUT is missing\n", true},
      {{"-o", "new.d88", "--disks", "0"},
       "d88new: --disks takes a number of disks 1 to 64: 0\n",
       true},
      {{"-o", "new.d88", "--disks=65"},
       "d88new: --disks takes a number of disks 1 to 64: 65\n",
       true},
      {{"-o", "new.d88", "--cylinders", "41"}, "d88new: --cylinders takes 40 or 80: 41\n", true},
      {{"-o", "new.d88", "--letter", "256"},
       "d88new: --letter takes a printable ASCII character other than a digit, or a letter "
       "number 0 to 255: 256\n",
       true},
      {{"-o", "new.d88", "--letter", "ab"},
       "d88new: --letter takes a printable ASCII character other than a digit, or a letter "
       "number 0 to 255: ab\n",
       true},
      {{"-o", "new.d88", "--letter", "\x7f"},
       "d88new: --letter takes a printable ASCII character other than a digit, or a letter "
       "number 0 to 255: \x7f\n",
       true},
      {{"-o", "new.d88", "--name", "SEVENTEEN BYTES17"},
       "d88new: --name takes at most 16 bytes: SEVENTEEN BYTES17\n",
       true},
      {{"-o", "new.d88", "--disks", "2", "--disks", "3"},
       "d88new: --disks is given twice: 2 and 3\n",
       true},
      {{"-o", "new.d88", "--letter=K", "--letter", "10"},
       "d88new: --letter is given twice: K and 10\n",
       true},
      {{"--overwrite", "-o", "new.d88"}, "d88new: unknown option --overwrite\n", true},
      {tooMany, "d88new: at most 257 FILEs: a disk has entries 000 to 256\n", true},
      {{"-o", "new.d88", "--letter", "250", "--disks", "7"},
       "d88new: 7 disks from letter number 250 would need letter number 256; the last is 255\n",
       false},
      {{"-o", "new.d88", "--letter", "200", "--disks", "56"},
       "d88new: 56 disks from letter number 200 would need letter number 256; the last is 255\n",
       false},
      {{"-o", "new.d88", "--letter", "\\", "--disks", "2"},
       "d88new: disk 0 would get letter number 27 (\\x5c), whose names d88extract refuses\n",
       false},
      {{"-o", "new.d88", "--letter", "191"},
       "d88new: disk 0 would get letter number 191 (\\x00), whose names d88extract refuses\n",
       false},
      {{"-o", "new.d88", "--letter", "/"},
       "d88new: disk 0 would get letter number 238 (/), whose names d88extract refuses\n",
       false},
      {{"-o", "new.d88", "a.bin", "big.bin", "missing.bin"},
       "d88new: big.bin holds 261121 bytes, more than the 261120 (255 KiB) of an entry\n"
       "d88new: cannot read missing.bin: No such file or directory\n",
       false},
      {{"--force", "-o", "a.bin", "a.bin"},
       "d88new: a.bin is a FILE to put on the disk; it is never replaced\n",
       false},
  };
  const std::vector<std::string> before = ListDirectory(work_.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    ToolResult result = New(c.arguments);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    if (c.usage) {
      ExpectMessage(result.err, c.err + "Usage: ", program, usage);
    } else if (c.err.find("No such file") != std::string::npos) {
      ExpectMessage(result.err, c.err.substr(0, c.err.find("missing.bin: ") + 13),
                    "No such file or directory", "\n");
    } else {
      EXPECT_EQ(result.err, c.err);
    }
    EXPECT_EQ(ListDirectory(work_.path()), before);
    EXPECT_EQ(fixture::ReadBytes(PathOf("a.bin")), Pattern(100, 1));
  }
}

// An existing OUTPUT is replaced only with --force, and never when no one may write it; either
// refusal comes before any FILE is read. /dev/null comes only with a FILE that cannot be read,
// so that no run could ever write it.
TEST_F(NewTest, ExistingOutputIsReplacedOnlyWithForce) {
  fixture::WriteBytes(PathOf("a.bin"), Pattern(100, 1));
  fixture::WriteBytes(PathOf("set.d88"), {1, 2, 3});
  fixture::WriteBytes(PathOf("keep.d88"), {4, 5, 6});
  const bool posix = !TargetIsWindows();  // modes and devices
  if (posix) {
    std::filesystem::permissions(PathOf("keep.d88"), std::filesystem::perms::owner_read |
                                                         std::filesystem::perms::group_read);
  }
  struct Case {
    std::vector<std::string> arguments;
    std::string err;
    bool posixOnly = false;
  } cases[] = {
      {{"-o", "set.d88", "a.bin"}, "d88new: set.d88 exists; give --force to replace it\n"},
      {{"-o", "set.d88", "missing.bin"}, "d88new: set.d88 exists; give --force to replace it\n"},
      {{"-o", "keep.d88"}, "d88new: keep.d88 is read-only; not replaced\n", true},
      {{"--force", "-o", "keep.d88", "a.bin"},
       "d88new: keep.d88 is read-only; not replaced\n",
       true},
      {{"--force", "-o", "/dev/null", "missing.bin"},
       "d88new: cannot write /dev/null: it is a character device, not a regular file\n",
       true},
      {{"-o", "new/", "a.bin"}, "d88new: cannot write new/: no file name after the folder\n"},
  };
  const std::vector<std::string> before = ListDirectory(work_.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    if (c.posixOnly && !posix) continue;
    ToolResult result = New(c.arguments);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
  }
  EXPECT_EQ(ListDirectory(work_.path()), before);
  EXPECT_EQ(fixture::ReadBytes(PathOf("set.d88")), (Bytes{1, 2, 3}));
  EXPECT_EQ(fixture::ReadBytes(PathOf("keep.d88")), (Bytes{4, 5, 6}));

  ToolResult forced = New({"-o", "set.d88", "a.bin", "--force"});
  ASSERT_EQ(forced.exitStatus, 0) << forced.err;
  EXPECT_EQ(forced.err, "");
  EXPECT_EQ(forced.out,
            "disk 0: letter \"A\" (letter number 0)\nA000  trk:02 sec:01  100 bytes from a.bin\n");
  ASSERT_EQ(New({"-o", "fresh.d88", "a.bin"}).exitStatus, 0);
  EXPECT_EQ(fixture::ReadBytes(PathOf("set.d88")), fixture::ReadBytes(PathOf("fresh.d88")));
}

}  // namespace
}  // namespace d88::test
