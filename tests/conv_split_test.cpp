// d88conv split and join: each disk as its own D88 file byte for byte, disks joined back, the
// refusals that leave nothing, and outputs that are never an input.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "e2e.h"

namespace d88::test {
namespace {

using fixture::Bytes;
using fixture::ImageBuilder;

class ConvSplitTest : public EndToEndTest {
 protected:
  ToolResult Conv(const std::vector<std::string>& arguments,
                  const std::vector<std::string>& environment = {}) {
    return RunCommand(ConvCommand(), arguments, environment);
  }
  // The names in the working directory, temporaries included.
  std::vector<std::string> Names() const { return ListDirectory(work_.path()); }
};

Bytes Disk(const std::string& name, uint8_t media, int tracks) {
  return ImageBuilder().Name(name).MediaType(media).StandardTracks(tracks).Build();
}

// A disk of one track with one 128-byte sector: 688 + 16 + 128 bytes.
Bytes SmallDisk(uint8_t seed) {
  fixture::Sector sector;
  sector.r = 1;
  sector.n = 0;
  sector.data = Bytes(128, seed);
  return ImageBuilder().AddSector(0, sector).Build();
}

Bytes SmallDisks(int count) {
  std::vector<Bytes> disks;
  for (int i = 0; i < count; ++i) disks.push_back(SmallDisk(static_cast<uint8_t>(i)));
  return fixture::Concat(disks);
}

const Bytes& DiskA() {
  static const Bytes disk = Disk("A", 0x00, 4);
  return disk;
}
const Bytes& DiskB() {
  static const Bytes disk = Disk("SIDE B", 0x10, 2);
  return disk;
}
// A name of bytes outside printable ASCII, a quote and a backslash, and an unnamed media type.
const Bytes& DiskC() {
  static const Bytes disk = Disk("\x83\x41\"\\", 0x55, 3);
  return disk;
}

std::string Size(const Bytes& disk) { return std::to_string(disk.size()); }

TEST_F(ConvSplitTest, WritesEachDiskAsItsOwnFileAndListsIt) {
  const Bytes image = fixture::Concat({DiskA(), DiskB(), DiskC()});
  std::filesystem::create_directory(PathOf("in"));
  std::filesystem::create_directory(PathOf("out"));
  WriteImage(image, "in/games.D88");
  WriteImage(image, "x.d77");
  WriteImage(image, "set.img");
  const std::string lines = "  disk 0 \"A\" 2D, " + Size(DiskA()) + " bytes\n";
  struct Case {
    std::vector<std::string> arguments;
    std::string prefix;  // of the outputs, as listed
  } cases[] = {
      {{"split", "in/games.D88"}, "games"},
      {{"split", "x.d77"}, "x"},
      {{"split", "set.img"}, "set.img"},
      {{"split", "-o", "out/p", "x.d77"}, "out/p"},
      {{"split", "-oout/q", "--", "x.d77"}, "out/q"},
      {{"split", "x.d77", "--output=out/r"}, "out/r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[1]);
    ToolResult result = Conv(c.arguments);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, c.prefix + "-0.d88  disk 0 \"A\" 2D, " + Size(DiskA()) + " bytes\n" +
                              c.prefix + "-1.d88  disk 1 \"SIDE B\" 2DD, " + Size(DiskB()) +
                              " bytes\n" + c.prefix + "-2.d88  disk 2 \"\\x83A\\x22\\x5c\" " +
                              "media 0x55, " + Size(DiskC()) + " bytes\n");
    EXPECT_EQ(fixture::ReadBytes(PathOf(c.prefix + "-0.d88")), DiskA());
    EXPECT_EQ(fixture::ReadBytes(PathOf(c.prefix + "-1.d88")), DiskB());
    EXPECT_EQ(fixture::ReadBytes(PathOf(c.prefix + "-2.d88")), DiskC());
  }
  EXPECT_EQ(fixture::ReadBytes(PathOf("in/games.D88")), image);  // the image never changes
  EXPECT_EQ(Names(),
            (std::vector<std::string>{"games-0.d88", "games-1.d88", "games-2.d88", "in", "out",
                                      "set.img", "set.img-0.d88", "set.img-1.d88", "set.img-2.d88",
                                      "x-0.d88", "x-1.d88", "x-2.d88", "x.d77"}));
}

// What the file holds beyond its disks is said; the disks are still their bytes.
TEST_F(ConvSplitTest, SaysWhatTheOutputsLeaveOut) {
  ImageBuilder builder;
  builder.StandardTracks(4);
  const size_t full = builder.Build().size();
  builder.DiskSize(static_cast<int32_t>(full - 100));
  // Disk 1 follows where disk 0's size ends, inside the last record of its track 3.
  const Bytes built = builder.Build();
  const Bytes first(built.begin(), built.begin() + static_cast<long>(full - 100));
  Bytes image = fixture::Concat({first, DiskB()});
  const size_t trailing = image.size();
  image.insert(image.end(), {1, 2, 3});
  WriteImage(image);
  ToolResult result = Conv({"split", "disk.d88"});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.err,
            "d88conv: disk.d88: disk 0: the records of track 3 reach 100 bytes past "
            "its disk size " +
                std::to_string(full - 100) +
                "; copied up to the disk size\n"
                "d88conv: disk.d88: 3 bytes after the last disk (from offset " +
                std::to_string(trailing) + ") are too few for a disk; not taken\n");
  EXPECT_EQ(fixture::ReadBytes(PathOf("disk-0.d88")), first);
  EXPECT_EQ(fixture::ReadBytes(PathOf("disk-1.d88")), DiskB());
  result = Conv({"join", "-o", "joined.d88", "disk-0.d88", "disk.d88"});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(fixture::ReadBytes(PathOf("joined.d88")),
            fixture::Concat({fixture::ReadBytes(PathOf("disk-0.d88")),
                             Bytes(image.begin(), image.begin() + static_cast<long>(trailing))}));
}

// Every refusal names the file or disk and why, and leaves the directory as it was.
TEST_F(ConvSplitTest, RefusalsSayWhyAndLeaveNothing) {
  const auto withSecondSize = [](int32_t size) {
    Bytes second = DiskB();
    fixture::PutFixed32(second, 28, static_cast<uint32_t>(size));
    return fixture::Concat({DiskA(), second});
  };
  Bytes cut = fixture::Concat({DiskA(), DiskB()});
  cut.resize(cut.size() - 1);
  const std::string b = Size(DiskB());
  struct Case {
    const char* name;
    Bytes image;
    std::string err;  // of split; join says "not joined"
  } cases[] = {
      {"size 0", withSecondSize(0), "d88conv: disk.d88: disk 1: disk size is 0; not split\n"},
      {"negative", withSecondSize(-5),
       "d88conv: disk.d88: disk 1: disk size -5 is negative; not split\n"},
      {"687", withSecondSize(687),
       "d88conv: disk.d88: disk 1: disk size 687 is smaller than one 688-byte header; not "
       "split\n"},
      {"cut short", cut,
       "d88conv: disk.d88: disk 1: disk size " + b + ", but the file holds only " +
           std::to_string(DiskB().size() - 1) + " bytes from its offset: cut short; not split\n"},
      {"shorter than a header", Bytes(687, 1),
       "d88conv: disk.d88: shorter than one 688-byte header: no D88 image; not split\n"},
      {"no track", ImageBuilder().Build(),
       "d88conv: disk.d88: no image has an available track that starts inside the file: this "
       "is no D88 image; not split\n"},
      {"65 disks", SmallDisks(65),
       "d88conv: disk.d88: holds more than 64 images; the rest would be left out: not split\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteImage(c.image);
    ToolResult result = Conv({"split", "disk.d88"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
    result = Conv({"join", "-o", "out.d88", "disk.d88"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err.substr(0, c.err.size() - 6) + "joined\n");
    EXPECT_EQ(Names(), std::vector<std::string>{"disk.d88"});
  }
  // A PREFIX as long as the room for it leaves none for the terminator.
  WriteImage(DiskA());
  const std::string longPrefix(1024, 'p');
  ToolResult tooLong = Conv({"split", "disk.d88", "-o", longPrefix});
  EXPECT_EQ(tooLong.exitStatus, 1);
  ExpectMessage(tooLong.err, "d88conv: cannot write " + longPrefix + ": ",
                std::strerror(ENAMETOOLONG), "\n");
  EXPECT_EQ(Names(), std::vector<std::string>{"disk.d88"});
  // 64 disks are split whole.
  WriteImage(SmallDisks(64));
  ToolResult result = Conv({"split", "disk.d88"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(fixture::ReadBytes(PathOf("disk-63.d88")), SmallDisk(63));
}

TEST_F(ConvSplitTest, CommandLinesThatCannotBeUsed) {
  WriteImage(DiskA());
  const std::string usage = "Usage: d88conv split IMAGE [-o PREFIX] [--force]\n";
  struct Case {
    std::vector<std::string> arguments;
    std::string err;
  } cases[] = {
      {{"split"}, "d88conv: split: IMAGE is missing\n"},
      {{"split", "disk.d88", "other.d88"},
       "d88conv: split takes one IMAGE: disk.d88 and "
       "other.d88 given\n"},
      {{"split", "disk.d88", "-o", "a", "-ob"}, "d88conv: -o PREFIX is given twice: a and b\n"},
      {{"split", "disk.d88", "--disk=1"}, "d88conv: unknown option --disk=1\n"},
      {{"join", "disk.d88"}, "d88conv: join: -o OUTPUT is missing\n"},
      {{"join", "-o", "out.d88"}, "d88conv: join: IMAGE is missing\n"},
      {{"join", "--output=a", "-o", "b", "disk.d88"},
       "d88conv: -o OUTPUT is given twice: a and b\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    ToolResult result = Conv(c.arguments);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.substr(0, c.err.size() + usage.size()), c.err + usage);
    EXPECT_EQ(Names(), std::vector<std::string>{"disk.d88"});
  }
  // --help and --version after a command ask for them too, and nothing is done; after "--"
  // they are operands.
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"split", "disk.d88", "--help"}, {"raw", "--version", "disk.d88", "-o", "x.img"}}) {
    SCOPED_TRACE(arguments[0] + " " + arguments[2]);
    ToolResult asked = Conv(arguments);
    EXPECT_EQ(asked.exitStatus, 0);
    EXPECT_EQ(asked.err, "");
    EXPECT_EQ(asked.out.rfind(arguments[1] == "--version" ? "d88conv 2.1.0\n" : "Usage: ", 0), 0u)
        << asked.out;
    EXPECT_EQ(Names(), std::vector<std::string>{"disk.d88"});
  }
  ToolResult operand = Conv({"split", "--", "--help"});
  EXPECT_EQ(operand.exitStatus, 1);
  ExpectMessage(operand.err, "d88conv: cannot open --help: ", std::strerror(ENOENT),
                "; not split\n");
  ToolResult missing = Conv({"split", "missing.d88"});
  EXPECT_EQ(missing.exitStatus, 1);
  ExpectMessage(missing.err, "d88conv: cannot open missing.d88: ", std::strerror(ENOENT),
                "; not split\n");
}

// An existing output is replaced only with --force, and never where it is an input or is not a
// regular file; two outputs that are one file are refused.
TEST_F(ConvSplitTest, OutputsThatExistAreReplacedOnlyWithForce) {
  const bool posix = !TargetIsWindows();  // links and modes
  const Bytes image = fixture::Concat({DiskA(), DiskB()});
  const Bytes old = {1, 2, 3};
  // The IMAGE x-1.d88 by a path through the parent of its folder.
  const std::string other = "../" + std::filesystem::path(work_.path()).filename().string() + "/x";
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string err;  // "" where the outputs are written
    bool posixOnly;
  } cases[] = {
      {"exists",
       {"split", "disk.d88"},
       "d88conv: disk-1.d88 exists; give --force to replace it\n",
       false},
      {"forced", {"split", "--force", "disk.d88"}, "", false},
      {"directory",
       {"split", "--force", "-o", "dir", "disk.d88"},
       "d88conv: cannot write dir-1.d88: it is a directory, not a regular file\n",
       false},
      {"input by name",
       {"split", "--force", "-o", "x", "x-1.d88"},
       "d88conv: x-1.d88 is the IMAGE x-1.d88; it is never replaced\n",
       false},
      {"input by another path",
       {"split", "--force", "-o", other, "x-1.d88"},
       "d88conv: " + other + "-1.d88 is the IMAGE x-1.d88; it is never replaced\n",
       false},
      {"input by a link",
       {"split", "--force", "-o", "link", "disk.d88"},
       "d88conv: link-0.d88 is the IMAGE disk.d88; it is never replaced\n",
       true},
      {"one file twice",
       {"split", "--force", "-o", "same", "disk.d88"},
       "d88conv: same-0.d88 and same-1.d88 are the same file; not split\n",
       true},
      {"read-only",
       {"split", "--force", "-o", "keep", "disk.d88"},
       "d88conv: keep-1.d88 is read-only; not replaced\n",
       true},
      {"join exists",
       {"join", "-o", "disk-1.d88", "disk.d88"},
       "d88conv: disk-1.d88 exists; give --force to replace it\n",
       false},
      {"join into an input",
       {"join", "--force", "-o", "link-0.d88", "x-1.d88", "disk.d88"},
       "d88conv: link-0.d88 is the IMAGE disk.d88; it is never replaced\n",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.posixOnly && !posix) continue;
    std::filesystem::remove_all(work_.path());
    std::filesystem::create_directory(work_.path());
    WriteImage(image);
    WriteImage(image, "x-1.d88");
    fixture::WriteBytes(PathOf("disk-1.d88"), old);
    std::filesystem::create_directory(PathOf("dir-1.d88"));
    fixture::WriteBytes(PathOf("keep-1.d88"), old);
    std::filesystem::permissions(PathOf("keep-1.d88"), std::filesystem::perms::owner_read);
    if (posix) {
      std::filesystem::create_symlink("disk.d88", PathOf("link-0.d88"));
      fixture::WriteBytes(PathOf("other.d88"), old);
      std::filesystem::create_symlink("other.d88", PathOf("same-0.d88"));
      std::filesystem::create_hard_link(PathOf("other.d88"), PathOf("same-1.d88"));
    }
    const std::vector<std::string> before = Names();
    ToolResult result = Conv(c.arguments);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.exitStatus, c.err.empty() ? 0 : 1);
    if (c.err.empty()) continue;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(Names(), before);
    EXPECT_EQ(fixture::ReadBytes(PathOf("disk.d88")), image);
    EXPECT_EQ(fixture::ReadBytes(PathOf("disk-1.d88")), old);
    if (posix) {
      EXPECT_EQ(fixture::ReadBytes(PathOf("other.d88")), old);
    }
  }
  // Replaced with --force: the new disk in place of the old bytes.
  std::filesystem::remove_all(work_.path());
  std::filesystem::create_directory(work_.path());
  WriteImage(image);
  fixture::WriteBytes(PathOf("disk-1.d88"), old);
  ToolResult forced = Conv({"split", "--force", "disk.d88"});
  ASSERT_EQ(forced.exitStatus, 0) << forced.err;
  EXPECT_EQ(fixture::ReadBytes(PathOf("disk-1.d88")), DiskB());
}

// A write that fails at the second output, or a rename that fails midway, leaves what it says.
TEST_F(ConvSplitTest, FailuresMidwaySayWhatIsInPlace) {
  if (std::getenv("D88CONV_COMMAND") != nullptr) {
    GTEST_SKIP() << "the failing writes come from a library preloaded into the built tool";
  }
  const Bytes image = fixture::Concat({DiskA(), DiskB(), DiskC()});
  const Bytes old = {1, 2, 3};
  WriteImage(image);
  fixture::WriteBytes(PathOf("disk-0.d88"), old);
  ToolResult result =
      Conv({"split", "--force", "disk.d88"},
           FailingReads("D88_FAIL_WRITES_FROM=" + std::to_string(DiskA().size() + 100)));
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, std::string("d88conv: cannot write disk-1.d88: ") + std::strerror(ENOSPC) +
                            "\nd88conv: disk.d88: not split: no output is written\n");
  EXPECT_EQ(Names(), (std::vector<std::string>{"disk-0.d88", "disk.d88"}));
  EXPECT_EQ(fixture::ReadBytes(PathOf("disk-0.d88")), old);
  const std::string denied = std::strerror(EACCES);
  struct Case {
    const char* failing;
    std::string err;
    std::vector<std::string> names;
  } cases[] = {
      {"disk-0.d88",
       "d88conv: cannot write disk-0.d88: " + denied +
           "\nd88conv: disk.d88: split only in part: none of disk-0.d88 to disk-2.d88 is in "
           "place\n",
       {"disk-0.d88", "disk.d88"}},
      {"disk-1.d88",
       "d88conv: cannot write disk-1.d88: " + denied +
           "\nd88conv: disk.d88: split only in part: disk-0.d88 is in place, disk-1.d88 to "
           "disk-2.d88 are not\n",
       {"disk-0.d88", "disk.d88"}},
      {"disk-2.d88",
       "d88conv: cannot write disk-2.d88: " + denied +
           "\nd88conv: disk.d88: split only in part: disk-0.d88 to disk-1.d88 are in place, "
           "disk-2.d88 is not\n",
       {"disk-0.d88", "disk-1.d88", "disk.d88"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    std::filesystem::remove(PathOf("disk-1.d88"));
    fixture::WriteBytes(PathOf("disk-0.d88"), old);
    result = Conv({"split", "--force", "disk.d88"},
                  FailingReads(std::string("D88_FAIL_RENAMES_TO=") + c.failing));
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(Names(), c.names);
    EXPECT_EQ(fixture::ReadBytes(PathOf("disk-0.d88")),
              std::strcmp(c.failing, "disk-0.d88") == 0 ? old : DiskA());
  }
}

// A listing that cannot reach standard output fails the run before any output is in place.
TEST_F(ConvSplitTest, AListingThatCannotBeWrittenLeavesNoOutput) {
  WriteImage(fixture::Concat({DiskA(), DiskB()}));
  struct Case {
    std::vector<std::string> arguments;
    std::string after;  // the reason
  } cases[] = {
      {{"split", "disk.d88"}, "\nd88conv: disk.d88: not split: no output is written\n"},
      {{"join", "-o", "out.d88", "disk.d88"}, "; out.d88 is not written\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    RunOptions options;
    options.workingDirectory = work_.path();
    options.standardOutput = "/dev/full";
    std::vector<std::string> argv = ConvCommand();
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    ToolResult result = RunProgram(argv, options);
    EXPECT_EQ(result.exitStatus, 1);
    // The reason, where the stream keeps one (not under Wine), is the C library's.
    const std::string told = "d88conv: cannot write to standard output";
    EXPECT_EQ(result.err.compare(0, told.size(), told), 0) << result.err;
    ASSERT_GE(result.err.size(), told.size() + c.after.size()) << result.err;
    EXPECT_EQ(result.err.substr(result.err.size() - c.after.size()), c.after);
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'),
              std::count(c.after.begin(), c.after.end(), '\n'));
    EXPECT_EQ(Names(), std::vector<std::string>{"disk.d88"});
  }
}

// Disks of several IMAGEs in order in one file, at most 64; trailing bytes are not taken.
TEST_F(ConvSplitTest, JoinsTheDisksOfEveryImageInOrder) {
  WriteImage(fixture::Concat({DiskA(), DiskB()}), "ab.d88");
  Bytes c = DiskC();
  c.insert(c.end(), {9, 9});
  WriteImage(c, "c.d88");
  ToolResult result = Conv({"join", "c.d88", "-o", "all.d88", "ab.d88", "c.d88"});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  const std::string trailing = "d88conv: c.d88: 2 bytes after the last disk (from offset " +
                               Size(DiskC()) + ") are too few for a disk; not taken\n";
  EXPECT_EQ(result.err, trailing + trailing);
  EXPECT_EQ(result.out, "all.d88  disk 0 \"\\x83A\\x22\\x5c\" media 0x55, " + Size(DiskC()) +
                            " bytes from c.d88 disk 0\n"
                            "all.d88  disk 1 \"A\" 2D, " +
                            Size(DiskA()) +
                            " bytes from ab.d88 disk 0\n"
                            "all.d88  disk 2 \"SIDE B\" 2DD, " +
                            Size(DiskB()) + " bytes from ab.d88 disk 1\n" +
                            "all.d88  disk 3 \"\\x83A\\x22\\x5c\" media 0x55, " + Size(DiskC()) +
                            " bytes from c.d88 disk 0\n");
  EXPECT_EQ(fixture::ReadBytes(PathOf("all.d88")),
            fixture::Concat({DiskC(), DiskA(), DiskB(), DiskC()}));
  WriteImage(SmallDisks(33), "many.d88");
  result = Conv({"join", "-o", "more.d88", "many.d88", "many.d88"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err,
            "d88conv: the IMAGEs hold 66 disks; a D88 file holds at most 64: not "
            "joined\n");
  result = Conv({"join", "-o", "more.d88", "many.d88", "ab.d88", "missing.d88", "c.d88"});
  EXPECT_EQ(result.exitStatus, 1);
  ExpectMessage(result.err, "d88conv: cannot open missing.d88: ", std::strerror(ENOENT),
                "; not joined\n" + trailing);
  EXPECT_FALSE(std::filesystem::exists(PathOf("more.d88")));
  result = Conv({"join", "-o", "more.d88", "many.d88", "ab.d88"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(fixture::ReadBytes(PathOf("more.d88")),
            fixture::Concat({SmallDisks(33), DiskA(), DiskB()}));
}

// split then join gives back the disks back to back, over the fixtures and the real images.
TEST_F(ConvSplitTest, SplitThenJoinGivesBackTheDisks) {
  std::vector<std::pair<std::string, Bytes>> images = {
      {"three", fixture::Concat({DiskA(), DiskB(), DiskC()})},
      {"one", DiskB()},
      {"sixty-four", SmallDisks(64)},
  };
  const bool real = std::filesystem::is_directory(D88_REAL_IMAGES);
  if (real) {
    Bytes all;
    for (const auto& entry : std::filesystem::directory_iterator(D88_REAL_IMAGES)) {
      const std::string extension = entry.path().extension().string();
      if (extension != ".d88" && extension != ".d77") continue;
      Bytes bytes = fixture::ReadBytes(entry.path().string());
      all.insert(all.end(), bytes.begin(), bytes.end());
      images.emplace_back(entry.path().filename().string(), std::move(bytes));
    }
    images.emplace_back("all", all);
  }
  for (const auto& [name, bytes] : images) {
    SCOPED_TRACE(name);
    std::filesystem::remove_all(work_.path());
    std::filesystem::create_directory(work_.path());
    WriteImage(bytes, "image.d88");
    ToolResult split = Conv({"split", "image.d88", "-o", "part"});
    ASSERT_EQ(split.exitStatus, 0) << split.err;
    EXPECT_EQ(split.err, "");
    std::vector<std::string> join = {"join", "-o", "joined.d88"};
    for (const std::string& file : Names()) {
      if (file.rfind("part-", 0) == 0) join.push_back(file);
    }
    // Names() sorts part-10 before part-2: the parts in disk order instead.
    std::sort(join.begin() + 3, join.end(), [](const std::string& a, const std::string& b) {
      return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    ToolResult joined = Conv(join);
    ASSERT_EQ(joined.exitStatus, 0) << joined.err;
    EXPECT_EQ(joined.err, "");
    EXPECT_EQ(fixture::ReadBytes(PathOf("joined.d88")), bytes);
  }
  if (!real) GTEST_SKIP() << D88_REAL_IMAGES << " is not there: round trips of the fixtures only";
}

// Ended by SIGINT or SIGTERM while it writes, split leaves no temporary: only the IMAGE, or
// where the renames had begun, whole outputs.
TEST_F(ConvSplitTest, InterruptedSplitLeavesNoTemporary) {
  if (TargetIsWindows()) GTEST_SKIP() << "Wine sends no signals as a terminal would";
  const Bytes disk = Disk("BIG", 0x10, 80);
  std::vector<Bytes> disks(64, disk);
  const Bytes image = fixture::Concat(disks);
  WriteImage(image);
  const auto start = std::chrono::steady_clock::now();
  ToolResult complete = Conv({"split", "disk.d88"});
  ASSERT_EQ(complete.exitStatus, 0) << complete.err;
  const long took = static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::steady_clock::now() - start)
                                          .count());
  int cutOff = 0;
  for (int signal : {SIGINT, SIGTERM}) {
    for (long percent : {20, 40, 60, 80}) {
      SCOPED_TRACE(percent);
      for (int k = 0; k < 64; ++k)
        std::filesystem::remove(PathOf("disk-" + std::to_string(k) + ".d88"));
      RunOptions options;
      options.workingDirectory = work_.path();
      options.interruptSignal = signal;
      options.interruptAfterMicroseconds = took * percent / 100;
      std::vector<std::string> argv = ConvCommand();
      argv.insert(argv.end(), {"split", "disk.d88"});
      ToolResult result = RunProgram(argv, options);
      if (result.signal != 0) ++cutOff;
      for (const std::string& name : Names()) {
        if (name == "disk.d88") continue;
        ASSERT_EQ(name.rfind("disk-", 0), 0u) << name;  // no temporary
        EXPECT_EQ(fixture::ReadBytes(PathOf(name)), disk) << name;
      }
    }
  }
  EXPECT_GT(cutOff, 0);
}

}  // namespace
}  // namespace d88::test
