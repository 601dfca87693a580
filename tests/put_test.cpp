// d88put: round trips through d88extract, byte-exact outputs, and refusals that leave nothing.

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "e2e.h"
#include "fixture/hostile_images.h"
#include "fixture/put_images.h"

namespace d88::test {
namespace {

using fixture::Bytes;
using fixture::Entry;
using fixture::ImageBuilder;

constexpr size_t kRecordSize = 16 + 1024;

class PutTest : public EndToEndTest {
 protected:
  // Disk 0, letter A: A000 one sector, A001 across two tracks, A002 ending in the disk's last
  // sector, A003. Disk 1, letter B: B000, B001; B002 runs past the last track; B003 and B004
  // share a sector; B005 starts in the catalogue sector.
  void MakeDisks() {
    first_.StandardTracks(60).Catalogue(0, 1, {{1, 2, 1}, {3, 2, 4}, {5, 59, 1}, {2, 10, 1}});
    second_.StandardTracks(10).Catalogue(
        1, 1, {{2, 3, 1}, {1, 5, 2}, {3, 9, 4}, {1, 7, 1}, {2, 6, 5}, {1, 1, 1}});
    firstBytes_ = first_.Build();
    image_ = fixture::Concat({firstBytes_, second_.Build()});
    WriteImage(image_);
  }

  ToolResult Put(const std::vector<std::string>& arguments) {
    return RunCommand(PutCommand(), arguments);
  }

  // d88put refuses with exactly `err` and leaves no output (arguments[1], after -o).
  void ExpectRefused(const std::vector<std::string>& arguments, const std::string& err) {
    ToolResult result = Put(arguments);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, err);
    EXPECT_FALSE(std::filesystem::exists(PathOf(arguments[1])));
  }

  // The files d88extract writes from `image`, in a folder of their own.
  std::map<std::string, Bytes> Extract(const std::string& image, const std::string& folder) {
    std::filesystem::create_directories(PathOf(folder));
    RunOptions options;
    options.workingDirectory = PathOf(folder);
    std::vector<std::string> argv = ToolCommand();
    argv.push_back("../" + image);
    argv.push_back("-d");
    RunProgram(argv, options);
    return FilesIn(folder);
  }

  // File offset of the data of sector r of track t of the disk that starts at `start`.
  size_t DataOffset(const Bytes& disk, size_t start, int track, int r) const {
    return start + fixture::ReadFixed32(disk, 32 + 4 * static_cast<size_t>(track)) +
           static_cast<size_t>(r - 1) * kRecordSize + 16;
  }

  ImageBuilder first_, second_;
  Bytes firstBytes_, image_;
};

// A socket file at `path`, as a server leaves it.
bool MakeSocket(const std::string& path) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int descriptor = socket(AF_UNIX, SOCK_STREAM, 0);
  if (descriptor < 0) return false;
  const bool bound = bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(descriptor);
  return bound;
}

// A relative path of `folders` names of 202 bytes: over a thousand bytes in all from 5 on.
std::string LongPath(int folders) {
  std::string path;
  for (int i = 0; i < folders; ++i)
    path += (i == 0 ? "" : "/") + std::string(202, static_cast<char>('a' + i));
  return path;
}

Bytes Pattern(size_t size, int seed) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<uint8_t>(i * 13 + static_cast<size_t>(seed) * 101 + 7);
  return bytes;
}

TEST_F(PutTest, RoundTripsChangeOnlyTheEntrysSectors) {
  MakeDisks();
  const std::map<std::string, Bytes> before = Extract("disk.d88", "before");
  struct Replacement {
    std::string name;
    size_t size;
    int disk, track, r, sectors;  // where its run lies
  };
  struct Case {
    const char* what;
    std::vector<Replacement> puts;
  } cases[] = {
      {"one sector, part of it", {{"A000", 700, 0, 2, 1, 1}}},
      {"across tracks, all of it", {{"A001", 3072, 0, 2, 4, 3}}},
      {"the last sector of the disk", {{"A002", 4097, 0, 59, 1, 5}}},
      {"two in one call, one on the second disk",
       {{"A003", 1, 0, 10, 1, 2}, {"B001", 0, 1, 5, 2, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(PathOf("after"));
    std::filesystem::remove(PathOf("out.d88"));
    std::vector<std::string> arguments = {"-o", "out.d88", "disk.d88"};
    std::map<std::string, Bytes> expected = before;
    std::vector<bool> mayChange(image_.size(), false);
    std::string listing;
    for (size_t i = 0; i < c.puts.size(); ++i) {
      const Replacement& put = c.puts[i];
      const std::string file = "new" + std::to_string(i) + ".bin";
      const Bytes bytes = Pattern(put.size, static_cast<int>(i));
      fixture::WriteBytes(PathOf(file), bytes);
      arguments.push_back(put.name + "=" + file);
      Bytes padded = bytes;
      padded.resize(static_cast<size_t>(put.sectors) * 1024, 0);
      expected[put.name] = padded;
      const Bytes& disk = put.disk == 0 ? firstBytes_ : image_;
      const size_t start = put.disk == 0 ? 0 : firstBytes_.size();
      const Bytes diskBytes(disk.begin() + static_cast<long>(start), disk.end());
      for (int k = 0, track = put.track, r = put.r; k < put.sectors; ++k) {
        size_t at = DataOffset(diskBytes, start, track, r);
        for (size_t b = at; b < at + 1024; ++b) mayChange[b] = true;
        if (++r > 5) r = 1, ++track;
      }
      char line[96];
      std::snprintf(line, sizeof line, "%s  trk:%02x sec:%02x  %zu %s from %s\n", put.name.c_str(),
                    put.track, put.r, put.size, put.size == 1 ? "byte" : "bytes", file.c_str());
      listing += line;
    }
    ToolResult result = Put(arguments);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, listing);
    EXPECT_EQ(Extract("out.d88", "after"), expected);
    const Bytes output = fixture::ReadBytes(PathOf("out.d88"));
    ASSERT_EQ(output.size(), image_.size());
    for (size_t b = 0; b < output.size(); ++b) {
      if (output[b] != image_[b] && !mayChange[b]) {
        ADD_FAILURE() << "byte " << b << " changed outside the entry's sectors";
        break;
      }
    }
    EXPECT_EQ(fixture::ReadBytes(PathOf("disk.d88")), image_);  // the image is never changed
  }
}

TEST_F(PutTest, RefusalsLeaveNothingBehind) {
  MakeDisks();
  fixture::WriteBytes(PathOf("small.bin"), Pattern(1024, 1));
  fixture::WriteBytes(PathOf("large.bin"), Pattern(1025, 2));
  fixture::WriteBytes(PathOf("huge.bin"), Pattern(255 * 1024 + 1, 3));
  fixture::WriteBytes(PathOf("empty.bin"), {});
  if (!TargetIsWindows()) std::filesystem::create_symlink("disk.d88", PathOf("link.d88"));
  struct Case {
    std::vector<std::string> arguments;
    std::string err;
  } cases[] = {
      {{"-o", "out.d88", "disk.d88", "A099=small.bin"},
       "d88put: A099: the next new entry of disk 0 is A004\n"},
      // Every sector of these disks holds data: none is free to grow into.
      {{"-o", "out.d88", "disk.d88", "A000=large.bin"},
       "d88put: A000: it needs a run of 2 sectors, and the longest run of free sectors on disk 0 "
       "is 0\n"},
      {{"-o", "out.d88", "disk.d88", "A004=empty.bin"},
       "d88put: A004: it needs a run of 1 sector, and the longest run of free sectors on disk 0 "
       "is 0\n"},
      {{"-o", "out.d88", "disk.d88", "A000=huge.bin"},
       "d88put: A000: huge.bin holds 261121 bytes, more than the 261120 (255 KiB) an entry can "
       "hold\n"},
      {{"-o", "out.d88", "disk.d88", "B002=small.bin"},
       "d88put: B002: sector 3 of its 3 (trk:0a sec:01) is not there; d88put only writes into "
       "the sectors an entry has\n"},
      {{"-o", "out.d88", "disk.d88", "B003=small.bin"},
       "d88put: B003: its sector 1 is also read by B004 of disk 1; writing it would change that "
       "too\n"},
      {{"-o", "out.d88", "disk.d88", "B005=small.bin"},
       "d88put: B005: its sector 1 is also read by the catalogue sector of disk 1; writing it "
       "would change that too\n"},
      {{"-o", "out.d88", "disk.d88", "A000=missing.bin"},
       "d88put: cannot read missing.bin: No such file or directory\n"},
      {{"-o", "out.d88", "disk.d88", "A000=small.bin", "A000=small.bin"},
       "d88put: A000: asked for twice\n"},
      {{"-o", "disk.d88", "disk.d88", "A000=small.bin"},
       "d88put: disk.d88 is the image file itself; the image is never changed\n"},
      {{"-o", "link.d88", "disk.d88", "A000=small.bin"},
       "d88put: link.d88 is the image file itself; the image is never changed\n"},
      {{"-o", "small.bin", "disk.d88", "A001=large.bin", "A000=small.bin"},
       "d88put: small.bin is the file to put into A000; it is never replaced\n"},
      {{"-o", "./small.bin", "disk.d88", "A000=small.bin"},
       "d88put: ./small.bin is the file to put into A000; it is never replaced\n"},
      {{"-o", "out.d88", "disk.d88", "A099=small.bin", "B003=huge.bin"},
       "d88put: B003: huge.bin holds 261121 bytes, more than the 261120 (255 KiB) an entry can "
       "hold\n"
       "d88put: A099: the next new entry of disk 0 is A004\n"},
  };
  const std::vector<std::string> before = ListDirectory(work_.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    if (TargetIsWindows() && c.arguments[1] == "link.d88") continue;
    ToolResult result = Put(c.arguments);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    if (c.err.find("No such file") != std::string::npos) {
      ExpectMessage(result.err, "d88put: cannot read missing.bin: ", "No such file or directory",
                    "\n");
    } else {
      EXPECT_EQ(result.err, c.err);
    }
    EXPECT_EQ(ListDirectory(work_.path()), before);
    EXPECT_EQ(fixture::ReadBytes(PathOf("disk.d88")), image_);
    EXPECT_EQ(fixture::ReadBytes(PathOf("small.bin")), Pattern(1024, 1));
  }
}

// Options follow the GNU conventions, and a command line that cannot be used says why.
TEST_F(PutTest, CommandLineFollowsTheGnuConventions) {
  MakeDisks();
  fixture::WriteBytes(PathOf("small.bin"), Pattern(1024, 1));
  fixture::WriteBytes(PathOf("-disk.d88"), image_);
  ASSERT_EQ(Put({"-o", "expected.d88", "disk.d88", "A000=small.bin"}).exitStatus, 0);
  const Bytes expected = fixture::ReadBytes(PathOf("expected.d88"));
  const std::vector<std::vector<std::string>> forms = {
      {"--output=out.d88", "disk.d88", "A000=small.bin"},
      {"-oout.d88", "disk.d88", "A000=small.bin"},
      {"disk.d88", "A000=small.bin", "--output", "out.d88", "--disk=0"},
      {"-o", "out.d88", "--disk", "0", "--", "-disk.d88", "A000=small.bin"},
      // The same disk given twice is the one disk.
      {"--disk", "0", "-o", "out.d88", "disk.d88", "--disk=0", "A000=small.bin"},
  };
  for (const std::vector<std::string>& arguments : forms) {
    SCOPED_TRACE(arguments[0]);
    std::filesystem::remove(PathOf("out.d88"));
    ToolResult result = Put(arguments);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(fixture::ReadBytes(PathOf("out.d88")), expected);
  }

  // The usage names the program on each of its two lines; under Wine the program sees its own
  // path in the Windows form, so the name it shows is taken from the first line.
  const std::string usage =
      "Usage: PROGRAM -o OUTPUT IMAGE NAME=FILE [NAME=FILE ...] [--disk N] [--fit]\n"
      "       PROGRAM --dry-run IMAGE NAME=FILE [NAME=FILE ...] [--disk N] [--fit]\n";
  auto named = [](std::string text) {
    const size_t start = text.find("Usage: ") + 7, end = text.find(' ', start);
    if (start < 7 || end == std::string::npos) return text;
    const std::string program = text.substr(start, end - start);
    for (size_t at; (at = text.find(program)) != std::string::npos;) {
      text.replace(at, program.size(), "PROGRAM");
    }
    return text;
  };
  struct Case {
    std::vector<std::string> arguments;
    std::string err;
  } cases[] = {
      {{}, "d88put: -o OUTPUT is missing\nd88put: IMAGE is missing\n"},
      {{"-o", "out.d88", "disk.d88"}, "d88put: NAME=FILE is missing\n"},
      {{"disk.d88", "A000=small.bin", "-o"}, "d88put: -o OUTPUT is missing\n"},
      {{"-o", "out.d88", "disk.d88", "A000=small.bin", "--disk", "x"},
       "d88put: --disk takes a disk number 0 to 63: x\n"},
      {{"--disk=64", "-o", "out.d88", "disk.d88", "A000=small.bin"},
       "d88put: --disk takes a disk number 0 to 63: 64\n"},
      {{"-o", "a.d88", "-o", "b.d88", "disk.d88", "A000=small.bin"},
       "d88put: -o OUTPUT is given twice: a.d88 and b.d88\n"},
      {{"-o", "out.d88", "--disk", "1", "disk.d88", "A000=small.bin", "--disk=0"},
       "d88put: --disk is given twice: 1 and 0\n"},
      {{"--force", "-o", "out.d88", "disk.d88", "A000=small.bin"},
       "d88put: unknown option --force\n"},
      {{"-o", "out.d88", "disk.d88", "A000"}, "d88put: not NAME=FILE: A000\n"},
      {{"-o", "out.d88", "disk.d88", "A000="}, "d88put: not NAME=FILE: A000=\n"},
      {{"-o", "out.d88", "disk.d88", "=small.bin"}, "d88put: not NAME=FILE: =small.bin\n"},
  };
  const std::vector<std::string> before = ListDirectory(work_.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    ToolResult result = Put(c.arguments);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(named(result.err), c.err + usage);
    EXPECT_EQ(ListDirectory(work_.path()), before);
  }
}

// FILE is read as a stream, to its end: a pipe works like a file. A directory is no FILE.
TEST_F(PutTest, FileIsReadAsAStream) {
  MakeDisks();
  std::filesystem::create_directory(PathOf("somedir"));
  ToolResult directory = Put({"-o", "out.d88", "disk.d88", "A000=somedir"});
  EXPECT_EQ(directory.exitStatus, 1);
  ExpectMessage(directory.err, "d88put: cannot read somedir: ", "Is a directory", "\n");
  EXPECT_FALSE(std::filesystem::exists(PathOf("out.d88")));
  if (TargetIsWindows()) GTEST_SKIP() << "named pipes are tested against the native build";

  struct Case {
    const char* what;
    std::string name;
    size_t size;
    std::string err;
  } cases[] = {
      {"a pipe of 1500 bytes", "A001", 1500, ""},
      {"a pipe of more than an entry can hold", "A000", 255 * 1024 + 1,
       "d88put: A000: pipe.bin holds more than the 261120 bytes (255 KiB) an entry can hold\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(PathOf("out.d88"));
    std::filesystem::remove(PathOf("pipe.bin"));
    const Bytes bytes = Pattern(c.size, 11);
    ToolResult result;
    {
      // The tool stops reading a pipe that holds too much.
      PipeFeeder pipe(PathOf("pipe.bin"), bytes);
      ASSERT_TRUE(pipe.made());
      result = Put({"-o", "out.d88", "disk.d88", c.name + "=pipe.bin"});
    }
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.exitStatus, c.err.empty() ? 0 : 1);
    if (!c.err.empty()) continue;
    EXPECT_EQ(result.out, c.name + "  trk:02 sec:04  1500 bytes from pipe.bin\n");
    Bytes padded = bytes;
    padded.resize(3 * 1024, 0);
    EXPECT_EQ(Extract("out.d88", "after").at(c.name), padded);
  }
}

// What was done must reach the user: where standard output cannot be written, OUTPUT is not.
TEST_F(PutTest, FailedWriteToStandardOutputLeavesNoOutput) {
  MakeDisks();
  fixture::WriteBytes(PathOf("new.bin"), Pattern(10, 10));
  RunOptions options;
  options.workingDirectory = work_.path();
  options.standardOutput = "/dev/full";
  std::vector<std::string> argv = PutCommand();
  for (const char* argument : {"-o", "out.d88", "disk.d88", "A000=new.bin"})
    argv.push_back(argument);
  ToolResult result = RunProgram(argv, options);
  EXPECT_EQ(result.exitStatus, 1);
  // Under Wine the failure shows without its reason, as for d88extract.
  ExpectMessage(result.err, "d88put: cannot write to standard output", ": No space left on device",
                "; out.d88 is not written\n");
  EXPECT_FALSE(std::filesystem::exists(PathOf("out.d88")));
  EXPECT_EQ(ListDirectory(work_.path()), (std::vector<std::string>{"disk.d88", "new.bin"}));
}

// -o OUTPUT replaces a regular file only, also behind a symbolic link; it is judged before the
// image or any FILE is read and before any line is printed. /dev/null comes only with an image
// that cannot be opened, so that no run could ever write it.
TEST_F(PutTest, OutputThatIsNoRegularFileIsRefusedFirst) {
  MakeDisks();
  fixture::WriteBytes(PathOf("new.bin"), Pattern(10, 1));
  std::filesystem::create_directory(PathOf("out"));
  const bool posix = !TargetIsWindows();  // FIFOs, sockets, links and modes
  if (posix) {
    ASSERT_EQ(mkfifo(PathOf("fifo").c_str(), 0644), 0);
    ASSERT_TRUE(MakeSocket(PathOf("socket")));
    std::filesystem::create_symlink("fifo", PathOf("to-fifo"));
    std::filesystem::create_directory_symlink("out", PathOf("to-dir"));
    std::filesystem::create_symlink("sub/x.d88", PathOf("dangling.d88"));
    std::filesystem::create_symlink("loop.d88", PathOf("loop.d88"));
    std::filesystem::create_symlink(std::string(300, 'x'), PathOf("long.d88"));
    std::filesystem::create_symlink(LongPath(6), PathOf("far.d88"));
    std::filesystem::create_directories(PathOf(LongPath(5)));
    fixture::WriteBytes(PathOf("keep.d88"), {1, 2, 3});
    std::filesystem::permissions(PathOf("keep.d88"), std::filesystem::perms::owner_read |
                                                         std::filesystem::perms::group_read |
                                                         std::filesystem::perms::others_read);
  }
  struct Case {
    std::string output, image, err;
    bool posixOnly = false;
  } cases[] = {
      {"out", "disk.d88", "d88put: cannot write out: it is a directory, not a regular file\n"},
      {"out/", "disk.d88", "d88put: cannot write out/: it is a directory, not a regular file\n"},
      {"out", "missing.d88", "d88put: cannot write out: it is a directory, not a regular file\n"},
      {"new/", "disk.d88", "d88put: cannot write new/: no file name after the folder\n"},
      {"fifo", "disk.d88", "d88put: cannot write fifo: it is a FIFO, not a regular file\n", true},
      {"socket", "disk.d88", "d88put: cannot write socket: it is a socket, not a regular file\n",
       true},
      {"to-fifo", "disk.d88", "d88put: cannot write to-fifo: it is a FIFO, not a regular file\n",
       true},
      {"to-dir", "disk.d88", "d88put: cannot write to-dir: it is a directory, not a regular file\n",
       true},
      {"dangling.d88", "disk.d88",
       "d88put: dangling.d88 is a symbolic link to sub/x.d88, which does not exist; not written\n",
       true},
      {"loop.d88", "disk.d88", "d88put: cannot write loop.d88: Too many levels of symbolic links\n",
       true},
      {"long.d88", "disk.d88", "d88put: cannot write long.d88: File name too long\n", true},
      {"far.d88", "disk.d88",
       "d88put: far.d88 is a symbolic link to " + LongPath(6) +
           ", which does not exist; not written\n",
       true},
      {"disk.d88/x", "disk.d88", "d88put: cannot write disk.d88/x: Not a directory\n", true},
      {std::string(1100, 'x'), "disk.d88",
       "d88put: cannot write " + std::string(1100, 'x') + ": File name too long\n", true},
      {"keep.d88", "disk.d88", "d88put: keep.d88 is read-only; not replaced\n", true},
      {"/dev/null", "missing.d88",
       "d88put: cannot write /dev/null: it is a character device, not a regular file\n", true},
  };
  const std::vector<std::string> before = ListDirectory(work_.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    if (c.posixOnly && !posix) continue;
    for (const char* dryRun : {"", "--dry-run"}) {
      std::vector<std::string> arguments = {"-o", c.output, c.image, "A000=new.bin"};
      if (dryRun[0] != '\0') arguments.push_back(dryRun);
      ToolResult result = Put(arguments);
      EXPECT_EQ(result.exitStatus, 1);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, c.err);
    }
  }
  EXPECT_EQ(ListDirectory(work_.path()), before);
  EXPECT_TRUE(ListDirectory(PathOf("out")).empty());
  if (!posix) return;
  // The name of its temporary file, beside it, would be too long for the tool: told when
  // writing, still before any line.
  ToolResult far = Put({"-o", LongPath(5) + "/o", "disk.d88", "A000=new.bin"});
  EXPECT_EQ(far.exitStatus, 1);
  EXPECT_EQ(far.out, "");
  EXPECT_EQ(far.err, "d88put: cannot write " + LongPath(5) + "/o: File name too long\n");
  EXPECT_TRUE(std::filesystem::is_fifo(PathOf("fifo")));
  EXPECT_TRUE(std::filesystem::is_socket(PathOf("socket")));
  EXPECT_TRUE(ListDirectory(PathOf(LongPath(5))).empty());
  for (const char* link :
       {"to-fifo", "to-dir", "dangling.d88", "loop.d88", "long.d88", "far.d88"}) {
    EXPECT_TRUE(std::filesystem::is_symlink(PathOf(link))) << link;
  }
  EXPECT_EQ(fixture::ReadBytes(PathOf("keep.d88")), (Bytes{1, 2, 3}));
}

// A replaced OUTPUT keeps its permission bits, and (where the run may set them, as root) its
// owner and group; a symbolic link OUTPUT stays a link, and the file it leads to is replaced,
// by way of a temporary file beside that file. So for d88put and for d88new --force.
TEST_F(PutTest, ReplacedOutputKeepsItsModeAndOwnerAndALinkStaysALink) {
  if (TargetIsWindows()) GTEST_SKIP() << "POSIX modes, owners and symbolic links";
  MakeDisks();
  fixture::WriteBytes(PathOf("new.bin"), Pattern(10, 2));
  const bool root = geteuid() == 0;
  const mode_t mask = umask(022);  // the tools inherit the test's
  umask(mask);
  struct Case {
    const char* what;
    std::vector<std::string> command, arguments;
  } cases[] = {
      {"d88put", PutCommand(), {"-o", "OUTPUT", "disk.d88", "A000=new.bin"}},
      {"d88new", NewCommand(), {"--force", "-o", "OUTPUT", "new.bin"}},
  };
  for (const Case& c : cases) {
    for (bool link : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (link ? " through a link" : ""));
      std::filesystem::remove_all(PathOf("sub"));
      std::filesystem::remove(PathOf("link.d88"));
      std::filesystem::remove(PathOf("fresh.d88"));
      std::filesystem::create_directory(PathOf("sub"));
      fixture::WriteBytes(PathOf("sub/real.d88"), {1, 2, 3});
      ASSERT_EQ(chmod(PathOf("sub/real.d88").c_str(), 0604), 0);
      if (root) {
        ASSERT_EQ(chown(PathOf("sub/real.d88").c_str(), 12345, 23456), 0);
      }
      if (link) std::filesystem::create_symlink("sub/real.d88", PathOf("link.d88"));
      std::vector<std::string> arguments = c.arguments, fresh = c.arguments;
      *std::find(arguments.begin(), arguments.end(), "OUTPUT") = link ? "link.d88" : "sub/real.d88";
      *std::find(fresh.begin(), fresh.end(), "OUTPUT") = "fresh.d88";
      ASSERT_EQ(RunCommand(c.command, fresh).exitStatus, 0);
      struct stat status;
      ASSERT_EQ(stat(PathOf("fresh.d88").c_str(), &status), 0);
      EXPECT_EQ(status.st_mode & 07777, 0666u & ~mask);  // a new file's, as the system makes it
      ToolResult result = RunCommand(c.command, arguments);
      ASSERT_EQ(result.exitStatus, 0) << result.err;
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(fixture::ReadBytes(PathOf("sub/real.d88")),
                fixture::ReadBytes(PathOf("fresh.d88")));
      if (link) {
        EXPECT_TRUE(std::filesystem::is_symlink(PathOf("link.d88")));
        EXPECT_EQ(std::filesystem::read_symlink(PathOf("link.d88")), "sub/real.d88");
      }
      EXPECT_EQ(ListDirectory(PathOf("sub")), (std::vector<std::string>{"real.d88"}));
      ASSERT_EQ(stat(PathOf("sub/real.d88").c_str(), &status), 0);
      EXPECT_EQ(status.st_mode & 07777, 0604u);
      if (root) {
        EXPECT_EQ(status.st_uid, 12345u);
        EXPECT_EQ(status.st_gid, 23456u);
      }
    }
  }
  EXPECT_EQ(ListDirectory(work_.path()),
            (std::vector<std::string>{"disk.d88", "fresh.d88", "link.d88", "new.bin", "sub"}));
}

TEST_F(PutTest, SeveralDisksOfOneLetterNeedTheDisk) {
  ImageBuilder disk;
  disk.StandardTracks(6).Catalogue(2, 1, {{1, 2, 1}, {1, 3, 1}});
  ImageBuilder other;
  other.StandardTracks(6).Catalogue(2, 1, {{1, 4, 2}});
  const Bytes image = fixture::Concat({disk.Build(), other.Build()});
  WriteImage(image);
  fixture::WriteBytes(PathOf("new.bin"), Pattern(10, 3));
  ToolResult ambiguous = Put({"-o", "out.d88", "disk.d88", "C000=new.bin"});
  EXPECT_EQ(ambiguous.exitStatus, 1);
  EXPECT_EQ(ambiguous.err, "d88put: C000: disks 0 and 1 both have it; say which with --disk N\n");
  EXPECT_FALSE(std::filesystem::exists(PathOf("out.d88")));

  ToolResult chosen = Put({"-o", "out.d88", "disk.d88", "C000=new.bin", "--disk", "1"});
  ASSERT_EQ(chosen.exitStatus, 0) << chosen.err;
  EXPECT_EQ(chosen.out, "C000  trk:04 sec:02  10 bytes from new.bin\n");
  Bytes padded = Pattern(10, 3);
  padded.resize(1024, 0);
  // The later disk's C000 is the one d88extract leaves; C001 is the first disk's, unchanged.
  EXPECT_EQ(Extract("out.d88", "after"),
            (std::map<std::string, Bytes>{{"C000", padded}, {"C001", disk.ExpectedFile(3, 1, 1)}}));
  ToolResult absent = Put({"-o", "out2.d88", "disk.d88", "C002=new.bin", "--disk", "1"});
  EXPECT_EQ(absent.exitStatus, 1);
  EXPECT_EQ(absent.err, "d88put: C002: the next new entry of disk 1 is C001\n");
}

// Track 10 starts where its sector 1 overlaps sector 1 of track 1 (the catalogue) or of
// track 3 (A001) by some bytes, or lies just after it: its header is written into the data of
// the sector before, or of the sector itself.
TEST_F(PutTest, SectorOverlappingTheCatalogueOrAnotherEntryIsRefused) {
  const std::string catalogue =
      "d88put: A000: its sector 1 is also read by the catalogue sector of disk 0; writing it "
      "would change that too\n";
  const std::string entry =
      "d88put: A000: its sector 1 is also read by A001 of disk 0; writing it would change that "
      "too\n";
  // A000 is refused as it overlaps A001; then A001 is, as it would change A000's file.
  const std::string asked =
      "d88put: A000: its sector 1 is also read by A001; writing it would change that too\n"
      "d88put: A001: its sector 1 is also read by A000 of disk 0; writing it would change that "
      "too\n";
  const std::string structure =
      "d88put: A000: its sector 1 holds the header of a sector record (at offset 17328); writing "
      "it would break the track\n"
      "d88put: A001: its sector 1 holds the header of a sector record (at offset 17312); writing "
      "it would break the track\n";
  struct Case {
    const char* what;
    int track;        // of the sector overlapped, sector 1
    long shift;       // where A000's data starts, from that sector's data
    bool askForBoth;  // A001 too
    std::string err;  // empty: all asked for are written
  } cases[] = {
      {"100 bytes before the catalogue's", 1, -100, false, catalogue},
      {"its last byte on the catalogue's first", 1, -1023, false, catalogue},
      {"its first byte on the catalogue's last", 1, 1023, false, catalogue},
      {"100 bytes before another entry's", 3, -100, false, entry},
      {"its last byte on another entry's first", 3, -1023, false, entry},
      {"its first byte on another entry's last", 3, 1023, false, entry},
      {"both asked for, one byte shared", 3, 1023, true, asked},
      // A000's header lies in the last bytes of A001's data, and A000's data covers the header
      // of the record after A001's: either write would break a track.
      {"both asked for, right after it", 3, 1024, true, structure},
      {"both asked for, in the place of the next record", 3, 1040, true, ""},
      {"one asked for, right after it", 3, 1024, false,
       "d88put: A000: its sector 1 holds the header of a sector record (at offset 17328); "
       "writing it would break the track\n"},
  };
  fixture::WriteBytes(PathOf("new.bin"), Pattern(1024, 4));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const long target = 688 + c.track * 5 * static_cast<long>(kRecordSize) + 16;
    const size_t header = static_cast<size_t>(target + c.shift - 16);
    ImageBuilder disk;
    disk.StandardTracks(6).Catalogue(0, 1, {{1, 10, 1}, {1, 3, 1}});
    disk.TrackOffset(10, static_cast<int32_t>(header));
    Bytes image = disk.Build();
    image[header] = 5, image[header + 1] = 0, image[header + 2] = 1, image[header + 3] = 3;
    fixture::PutFixed16(image, header + 4, 1);
    fixture::PutFixed16(image, header + 14, 1024);
    WriteImage(image);
    std::filesystem::remove(PathOf("out.d88"));
    std::vector<std::string> arguments = {"-o", "out.d88", "disk.d88", "A000=new.bin"};
    if (c.askForBoth) arguments.push_back("A001=new.bin");
    ToolResult result = Put(arguments);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.exitStatus, c.err.empty() ? 0 : 1);
    EXPECT_EQ(std::filesystem::exists(PathOf("out.d88")), c.err.empty());
  }
}

// Several entries of one disk in one call; an entry whose sector two others read is refused
// with one line.
TEST_F(PutTest, EntriesOfOneDiskInOneCall) {
  ImageBuilder disk;
  disk.StandardTracks(6).Catalogue(0, 1, {{1, 2, 1}, {2, 3, 1}, {1, 4, 1}, {1, 4, 1}, {1, 4, 1}});
  WriteImage(disk.Build());
  fixture::WriteBytes(PathOf("new.bin"), Pattern(100, 8));
  ToolResult both = Put({"-o", "out.d88", "disk.d88", "A000=new.bin", "A001=new.bin"});
  ASSERT_EQ(both.exitStatus, 0) << both.err;
  EXPECT_EQ(both.out,
            "A000  trk:02 sec:01  100 bytes from new.bin\n"
            "A001  trk:03 sec:01  100 bytes from new.bin\n");
  ExpectRefused({"-o", "out2.d88", "disk.d88", "A002=new.bin"},
                "d88put: A002: its sector 1 is also read by A003 of disk 0; writing it would "
                "change that too\n");
}

TEST_F(PutTest, ReadErrorOfTheImageWritesNothing) {
  if (std::getenv("D88PUT_COMMAND") != nullptr) {
    GTEST_SKIP() << "the failing reads come from a library preloaded into the built tool";
  }
  ImageBuilder disk;
  disk.StandardTracks(60).Catalogue(0, 1, {{1, 2, 1}, {1, 40, 1}});  // track 40 lies past 128 KiB
  WriteImage(disk.Build());
  fixture::WriteBytes(PathOf("new.bin"), Pattern(100, 5));
  ToolResult result = RunCommand(PutCommand(), {"-o", "out.d88", "disk.d88", "A000=new.bin"},
                                 FailingReadsFrom(131072));
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, "d88put: disk.d88: read error: Input/output error\n");
  EXPECT_EQ(result.out, "");
  EXPECT_FALSE(std::filesystem::exists(PathOf("out.d88")));
}

TEST_F(PutTest, DiskZeroIsTheFirstDisk) {
  ImageBuilder disk;
  disk.StandardTracks(6).Catalogue(2, 1, {{1, 2, 1}});
  ImageBuilder other;
  other.StandardTracks(6).Catalogue(2, 1, {{1, 4, 2}});
  WriteImage(fixture::Concat({disk.Build(), other.Build()}));
  fixture::WriteBytes(PathOf("new.bin"), Pattern(10, 6));
  ToolResult result = Put({"-o", "out.d88", "disk.d88", "C000=new.bin", "--disk", "0"});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, "C000  trk:02 sec:01  10 bytes from new.bin\n");
  const Bytes output = fixture::ReadBytes(PathOf("out.d88"));
  Bytes padded = Pattern(10, 6);
  padded.resize(1024, 0);
  const size_t first = DataOffset(disk.Build(), 0, 2, 1);
  EXPECT_EQ(Bytes(output.begin() + static_cast<long>(first),
                  output.begin() + static_cast<long>(first + 1024)),
            padded);
}

// Track 0 of disk 0 starts where disk 1 does: its scan runs through disk 1's header, read as
// records, into disk 1's track 0, so that A000 and B000 read the same sector.
TEST_F(PutTest, EntryOfAnotherDiskReadingTheSectorIsNamed) {
  ImageBuilder second;
  second.Name("SECOND").StandardTracks(2).Catalogue(1, 1, {{1, 0, 1}});
  // The header must keep the scan going: no record count of 0 in its 43 groups of 16 bytes.
  for (int t = 5; t < 164; t += 4) second.TrackOffset(t, 0x00ff0001);  // counts of 1, absent
  Bytes secondBytes = second.Build();
  secondBytes[4] = 'x', secondBytes[20] = 0xff, secondBytes[21] = 0xff;
  ImageBuilder first;
  first.StandardTracks(4).Catalogue(0, 1, {{1, 0, 1}});
  const int32_t firstSize = static_cast<int32_t>(first.Build().size());
  first.TrackOffset(0, firstSize);
  const Bytes image = fixture::Concat({first.Build(), secondBytes});
  WriteImage(image);
  fixture::WriteBytes(PathOf("new.bin"), Pattern(10, 7));
  // Both read disk 1's track 0, sector 1.
  const std::map<std::string, Bytes> before = Extract("disk.d88", "before");
  ASSERT_EQ(before.at("A000"), before.at("B000"));
  ExpectRefused({"-o", "out.d88", "disk.d88", "A000=new.bin", "--disk", "0"},
                "d88put: A000: its sector 1 is also read by B000 of disk 1; writing it would "
                "change that too\n");
  // The other way round: the sector of disk 1 to be written is read by disk 0's A000.
  ExpectRefused({"-o", "out.d88", "disk.d88", "B000=new.bin"},
                "d88put: B000: its sector 1 is also read by A000 of disk 0; writing it would "
                "change that too\n");
}

// Tracks that hold more records than d88put checks: nothing is written, and the image is named.
TEST_F(PutTest, TooManyRecordsToCheckWritesNothing) {
  WriteImage(fixture::put::TooManyRecordsToJudge());
  fixture::WriteBytes(PathOf("new.bin"), Pattern(10, 9));
  ExpectRefused({"-o", "out.d88", "disk.d88", "A000=new.bin"},
                "d88put: disk.d88: its tracks hold more than 16777216 sector records for d88put "
                "to check what a write would cover\n");
}

// Every entry of the 64 disks of this image reads the same 250 sectors, more than d88put keeps
// from its first walk: the disks are walked again for the check, with the same outcome.
TEST_F(PutTest, DisksWhoseEntriesAllReadTheSameSectors) {
  WriteImage(fixture::hostile::NestedImage(250));
  fixture::WriteBytes(PathOf("new.bin"), Pattern(10, 9));
  ExpectRefused({"-o", "out.d88", "disk.d88", "A000=new.bin", "--disk", "63"},
                "d88put: A000: its sector 1 is also read by A000 of disk 0; writing it would "
                "change that too\n");
}

// The whole cycle on a disk d88new makes: files added, one grown in place, one moved to grow,
// one fitted to a shorter file, each step extracted back byte for byte.
TEST_F(PutTest, FilesAreAddedGrownMovedAndFitted) {
  ASSERT_EQ(RunCommand(NewCommand(), {"-o", "blank.d88"}).exitStatus, 0);
  const std::vector<size_t> sizes = {2500, 1024, 0, 5000, 300};
  std::vector<std::string> add = {"-o", "one.d88", "blank.d88"};
  std::map<std::string, Bytes> files;
  for (size_t i = 0; i < sizes.size(); ++i) {
    const std::string name = "A00" + std::to_string(i), path = "f" + std::to_string(i) + ".bin";
    fixture::WriteBytes(PathOf(path), Pattern(sizes[i], static_cast<int>(i)));
    add.push_back(name + "=" + path);
    Bytes padded = Pattern(sizes[i], static_cast<int>(i));
    padded.resize(sizes[i] == 0 ? 1024 : (sizes[i] + 1023) / 1024 * 1024, 0);
    files[name] = padded;
  }
  ToolResult added = Put(add);
  ASSERT_EQ(added.exitStatus, 0) << added.err;
  EXPECT_EQ(added.err, "");
  EXPECT_EQ(added.out,
            "A000  trk:02 sec:01  2500 bytes from f0.bin, added to disk 0 (3 KiB)\n"
            "A001  trk:02 sec:04  1024 bytes from f1.bin, added to disk 0 (1 KiB)\n"
            "A002  trk:02 sec:05  0 bytes from f2.bin, added to disk 0 (1 KiB)\n"
            "A003  trk:03 sec:01  5000 bytes from f3.bin, added to disk 0 (5 KiB)\n"
            "A004  trk:04 sec:01  300 bytes from f4.bin, added to disk 0 (1 KiB)\n");
  EXPECT_EQ(Extract("one.d88", "one"), files);

  // A004 grows into the free sectors after it; A001 cannot (A002 follows it) and moves to the
  // first run of free sectors long enough, after A004's; A000 is fitted to a shorter file.
  fixture::WriteBytes(PathOf("g4.bin"), Pattern(2100, 14));
  fixture::WriteBytes(PathOf("g1.bin"), Pattern(3000, 11));
  fixture::WriteBytes(PathOf("s0.bin"), Pattern(900, 10));
  const std::vector<std::string> edit = {"-o",          "two.d88",     "one.d88", "A004=g4.bin",
                                         "A001=g1.bin", "A000=s0.bin", "--fit"};
  const std::string listing =
      "A004  trk:04 sec:01  2100 bytes from g4.bin, grown in place to 3 KiB\n"
      "A001  trk:04 sec:04  3000 bytes from g1.bin, moved from trk:02 sec:04 (3 KiB)\n"
      "A000  trk:02 sec:01  900 bytes from s0.bin, fitted to 1 KiB\n";
  std::vector<std::string> dry = edit;
  dry.push_back("--dry-run");
  ToolResult tried = Put(dry);
  EXPECT_EQ(tried.exitStatus, 0) << tried.err;
  EXPECT_EQ(tried.out, listing);
  EXPECT_FALSE(std::filesystem::exists(PathOf("two.d88")));
  ToolResult edited = Put(edit);
  ASSERT_EQ(edited.exitStatus, 0) << edited.err;
  EXPECT_EQ(edited.err, "");
  EXPECT_EQ(edited.out, listing);
  Bytes g4 = Pattern(2100, 14), g1 = Pattern(3000, 11), s0 = Pattern(900, 10);
  g4.resize(3072, 0), g1.resize(3072, 0), s0.resize(1024, 0);
  files["A004"] = g4, files["A001"] = g1, files["A000"] = s0;
  EXPECT_EQ(Extract("two.d88", "two"), files);
  ToolResult listed = Run({"two.d88", "-d"});
  EXPECT_NE(listed.out.find("A000  trk:02 sec:01 size:01\nA001  trk:04 sec:04 size:03\n"
                            "A002  trk:02 sec:05 size:01\nA003  trk:03 sec:01 size:05\n"
                            "A004  trk:04 sec:01 size:03\n"),
            std::string::npos)
      << listed.out;
  // The sectors given up are formatted again: A000's last two and A001's one.
  const Bytes image = fixture::ReadBytes(PathOf("two.d88"));
  for (const auto& [track, r] : std::vector<std::pair<int, int>>{{2, 2}, {2, 3}, {2, 4}}) {
    const size_t at = DataOffset(image, 0, track, r);
    EXPECT_EQ(
        Bytes(image.begin() + static_cast<long>(at), image.begin() + static_cast<long>(at) + 1024),
        Bytes(1024, 0xe5))
        << track << "/" << r;
  }
  EXPECT_NE(RunCommand(InfoCommand(), {"two.d88"}).out.find("  layout: as d88extract expects\n"),
            std::string::npos);
}

// Free sectors are those of the layout from track 2 on whose bytes are all one value and that
// nothing reads; a sector that holds anything else is never written, listed or not.
TEST_F(PutTest, NewEntriesGoOnlyToFreeSectors) {
  ImageBuilder first, second;
  first.StandardTracks(8).Catalogue(0, 1, {{1, 2, 1}, {1, 2, 2}, {1, 2, 3}});
  for (int r = 1; r <= 5; ++r) first.SectorData(5, r).assign(1024, 0x00);  // formatted elsewhere
  first.SectorData(6, 1).assign(1024, 0xff);
  // Track 6, sector 2 keeps its bytes: listed by no entry, yet not free.
  for (int r = 3; r <= 5; ++r) first.SectorData(6, r).assign(1024, 0xe5);
  second.StandardTracks(4).Catalogue(0, 1, {{1, 2, 1}, {1, 2, 2}});
  const Bytes image = fixture::Concat({first.Build(), second.Build()});
  WriteImage(image);
  for (int k : {1, 6, 7})
    fixture::WriteBytes(PathOf(std::to_string(k) + "k.bin"),
                        Pattern(static_cast<size_t>(k) * 1024, k));

  ToolResult six = Put({"-o", "out.d88", "disk.d88", "A003=6k.bin", "--disk", "0"});
  ASSERT_EQ(six.exitStatus, 0) << six.err;
  EXPECT_EQ(six.out, "A003  trk:05 sec:01  6144 bytes from 6k.bin, added to disk 0 (6 KiB)\n");
  ASSERT_EQ(Run({"out.d88", "-d"}).exitStatus, 0);
  EXPECT_EQ(fixture::ReadBytes(PathOf("A003")), Pattern(6 * 1024, 6));

  struct Case {
    std::vector<std::string> arguments;
    std::string err;
  } cases[] = {
      {{"-o", "out2.d88", "disk.d88", "A003=7k.bin", "--disk", "0"},
       "d88put: A003: it needs a run of 7 sectors, and the longest run of free sectors on disk 0 "
       "is 6\n"},
      {{"-o", "out2.d88", "disk.d88", "A002=1k.bin"},
       "d88put: A002: disk 0 has it and disk 1 could add it; say which with --disk N\n"},
      {{"-o", "out2.d88", "disk.d88", "A003=1k.bin", "A005=1k.bin", "--disk", "0"},
       "d88put: A005: the next new entry of disk 0 is A004\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    ExpectRefused(c.arguments, c.err);
  }
  WriteImage(fixture::Concat({second.Build(), second.Build()}));
  ExpectRefused({"-o", "out2.d88", "disk.d88", "A002=1k.bin"},
                "d88put: A002: disks 0 and 1 could both add it; say which with --disk N\n");
}

// A sector whose bytes another record's data overlaps is not free, even when they are all one
// value: here track 9 starts inside track 5's sector 1, and its one record's data runs over
// sector 2.
TEST_F(PutTest, SectorOverlappedByAnotherRecordIsNotFree) {
  ImageBuilder disk;
  disk.StandardTracks(8).Catalogue(0, 1, {{1, 2, 1}});
  for (int r = 1; r <= 5; ++r) disk.SectorData(5, r).assign(1024, 0xe5);
  const size_t header = 688 + 5 * 5200 + 16 + 924;  // 100 bytes before sector 2's data
  disk.TrackOffset(9, static_cast<int32_t>(header));
  Bytes image = disk.Build();
  image[header] = 4, image[header + 1] = 1, image[header + 2] = 1, image[header + 3] = 3;
  fixture::PutFixed16(image, header + 4, 1);
  fixture::PutFixed16(image, header + 14, 1024);
  WriteImage(image);
  fixture::WriteBytes(PathOf("4k.bin"), Pattern(4096, 4));
  ExpectRefused({"-o", "out.d88", "disk.d88", "A001=4k.bin"},
                "d88put: A001: it needs a run of 4 sectors, and the longest run of free sectors on "
                "disk 0 is 3\n");
}

// A disk size that ends inside an entry's sector puts the next disk's header there: writing
// the entry would change or lose the disks after it.
TEST_F(PutTest, SectorHoldingAnImageHeaderIsNeverWritten) {
  ImageBuilder first, second;
  first.StandardTracks(4).Catalogue(0, 1, {{1, 3, 5}});
  const int32_t size = static_cast<int32_t>(first.Build().size());
  first.DiskSize(size - 100);
  second.StandardTracks(2).Catalogue(1, 1, {});
  WriteImage(fixture::Concat({first.Build(), second.Build()}));
  fixture::WriteBytes(PathOf("new.bin"), Pattern(10, 5));
  ExpectRefused({"-o", "out.d88", "disk.d88", "A000=new.bin"},
                "d88put: A000: its sector 1 holds the header of image 1; writing it would break "
                "the image\n");
  // What --dry-run says, and its exit status, are those of the real run.
  ToolResult tried = Put({"--dry-run", "disk.d88", "A000=new.bin"});
  EXPECT_EQ(tried.exitStatus, 1);
  EXPECT_EQ(tried.out, "");
  EXPECT_EQ(tried.err,
            "d88put: A000: its sector 1 holds the header of image 1; writing it would break the "
            "image\n");
}

TEST_F(PutTest, AddingStopsWhereTheCatalogueEnds) {
  fixture::WriteBytes(PathOf("new.bin"), Pattern(10, 1));
  struct Case {
    uint8_t firstOffset;
    int entries;
    std::vector<Entry> more;
    std::string name, err;
  } cases[] = {
      {253,
       256,
       {},
       "A256",
       "d88put: A256: the entry would reach byte 1023 of the catalogue of disk 0, which holds its "
       "letter\n"},
      {1,
       257,
       {},
       "A257",
       "d88put: A257: disk 0 already has entry 256, the last a disk can have\n"},
      {1,
       199,
       {},
       "A199",
       "d88put: A199: the catalogue sector of disk 0 holds only 600 bytes, too few for the "
       "entry\n"},
      // An entry that reads the catalogue sector would see its bytes change.
      {1,
       1,
       {{1, 1, 1}},
       "A002",
       "d88put: A002: its catalogue entry would change, and A001 of disk 0 reads the catalogue "
       "sector of disk 0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    std::vector<Entry> entries(static_cast<size_t>(c.entries), Entry{1, 2, 1});
    entries.insert(entries.end(), c.more.begin(), c.more.end());
    ImageBuilder disk;
    disk.StandardTracks(6).Catalogue(0, c.firstOffset, entries);
    if (c.entries == 199) disk.SectorData(1, 1).resize(600);  // a short catalogue sector
    for (int r = 1; r <= 5; ++r) disk.SectorData(5, r).assign(1024, 0xe5);
    WriteImage(disk.Build());
    ExpectRefused({"-o", "out.d88", "disk.d88", c.name + "=new.bin"}, c.err);
  }
}

// Every record whose data d88put writes, the entry's and those it gives up, loses its deleted
// mark and its status: the file put there was not read with an error. The listing tells how
// many marks of each kind were cleared; no other byte of a record's header changes.
TEST_F(PutTest, ClearsTheImagingMarksOfTheRecordsItWrites) {
  ImageBuilder disk;
  disk.StandardTracks(6).Catalogue(0, 1, {{3, 2, 1}, {1, 2, 4}, {1, 2, 5}, {2, 3, 1}});
  for (int t = 3; t < 6; ++t) {
    for (int r = t == 3 ? 3 : 1; r <= 5; ++r) disk.SectorData(t, r).assign(1024, 0xe5);
  }
  disk.SectorAt(2, 1).status = 0xb0;
  disk.SectorAt(2, 1).density = 0x40;
  disk.SectorAt(2, 2).deleted = 0x10;
  disk.SectorAt(2, 3).status = 0xb0, disk.SectorAt(2, 3).deleted = 0x10;
  disk.SectorAt(2, 4).status = 0xe0;
  disk.SectorAt(2, 5).deleted = 0x10;
  disk.SectorAt(3, 1).status = 0x10, disk.SectorAt(3, 2).deleted = 0x10;
  WriteImage(disk.Build());
  const auto put = [](ImageBuilder& expected, int track, int r, const Bytes& data) {
    fixture::Sector& sector = expected.SectorAt(track, r);
    sector.data = data;
    sector.data.resize(1024, 0);
    sector.deleted = sector.status = 0;
  };
  for (const auto& [file, size] : std::vector<std::pair<std::string, size_t>>{{"a.bin", 3000},
                                                                              {"b.bin", 10},
                                                                              {"c.bin", 10},
                                                                              {"d.bin", 2048},
                                                                              {"s.bin", 500},
                                                                              {"m.bin", 2000}}) {
    fixture::WriteBytes(PathOf(file), Pattern(size, static_cast<int>(size % 7)));
  }
  const auto file = [](size_t size) { return Pattern(size, static_cast<int>(size % 7)); };
  {
    SCOPED_TRACE("in place");
    ImageBuilder expected = disk;
    const Bytes a = file(3000), d = file(2048);
    for (int k = 0; k < 3; ++k) {
      put(expected, 2, k + 1, Bytes(a.begin() + std::min<long>(3000, k * 1024L), a.end()));
    }
    put(expected, 2, 4, file(10));
    put(expected, 2, 5, file(10));
    put(expected, 3, 1, Bytes(d.begin(), d.begin() + 1024));
    put(expected, 3, 2, Bytes(d.begin() + 1024, d.end()));
    ToolResult result =
        Put({"-o", "out.d88", "disk.d88", "A000=a.bin", "A001=b.bin", "A002=c.bin", "A003=d.bin"});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out,
              "A000  trk:02 sec:01  3000 bytes from a.bin, 2 error marks cleared, 1 deleted mark "
              "cleared\n"
              "A001  trk:02 sec:04  10 bytes from b.bin, 1 error mark cleared\n"
              "A002  trk:02 sec:05  10 bytes from c.bin, 1 deleted mark cleared\n"
              "A003  trk:03 sec:01  2048 bytes from d.bin, 2 deleted marks cleared\n");
    EXPECT_EQ(fixture::ReadBytes(PathOf("out.d88")), expected.Build());
  }
  {
    SCOPED_TRACE("fitted and moved: the sectors given up too");
    ImageBuilder expected = disk;
    expected.Catalogue(0, 1, {{1, 2, 1}, {2, 3, 3}, {1, 2, 5}, {2, 3, 1}});
    const Bytes m = file(2000);
    put(expected, 2, 1, file(500));
    put(expected, 2, 2, Bytes(1024, 0xe5));
    put(expected, 2, 3, Bytes(1024, 0xe5));
    put(expected, 2, 4, Bytes(1024, 0xe5));
    put(expected, 3, 3, Bytes(m.begin(), m.begin() + 1024));
    put(expected, 3, 4, Bytes(m.begin() + 1024, m.end()));
    ToolResult result = Put({"-o", "out2.d88", "disk.d88", "A000=s.bin", "A001=m.bin", "--fit"});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out,
              "A000  trk:02 sec:01  500 bytes from s.bin, fitted to 1 KiB, 2 error marks cleared, "
              "1 deleted mark cleared\n"
              "A001  trk:03 sec:03  2000 bytes from m.bin, moved from trk:02 sec:04 (2 KiB), 1 "
              "error mark cleared\n");
    EXPECT_EQ(fixture::ReadBytes(PathOf("out2.d88")), expected.Build());
  }
}

// A refusal says what stands in the way of the name: no catalogue sector, another letter, a
// number out of order, or a --disk the file does not hold.
TEST_F(PutTest, RefusalsSayWhatStandsInTheWay) {
  ImageBuilder lettered, blank, uncatalogued;
  lettered.StandardTracks(6).Catalogue(0, 1, {{1, 2, 1}, {1, 2, 2}, {1, 2, 3}});
  blank.StandardTracks(6).Catalogue(1, 1, {});
  uncatalogued.StandardTracks(6).ClearTrack(1);
  fixture::WriteBytes(PathOf("f.bin"), Pattern(10, 1));
  WriteImage(uncatalogued.Build(), "none.d88");
  WriteImage(fixture::Concat({lettered.Build(), blank.Build()}), "two.d88");
  WriteImage(fixture::Concat({lettered.Build(), blank.Build(), uncatalogued.Build()}), "three.d88");
  WriteImage(Pattern(100, 1), "text.d88");
  struct Case {
    std::vector<std::string> arguments;
    std::string err;
  } cases[] = {
      {{"none.d88", "A000=f.bin"},
       "d88put: A000: no disk has an entry of that name or could add it; disk 0 has no catalogue "
       "sector (track 1, sector 1): d88info shows what it holds\n"},
      {{"two.d88", "A004=f.bin"}, "d88put: A004: the next new entry of disk 0 is A003\n"},
      {{"three.d88", "A001=f.bin", "--disk", "1"}, "d88put: A001: disk 1's letter is B\n"},
      {{"three.d88", "C000=f.bin"},
       "d88put: C000: no disk has the letter C; disk 2 has no catalogue sector (track 1, sector "
       "1): d88info shows what it holds\n"},
      {{"none.d88", "A000=f.bin", "--disk", "1"}, "d88put: --disk 1: the file holds disk 0 only\n"},
      {{"two.d88", "A000=f.bin", "--disk", "5"},
       "d88put: --disk 5: the file holds disks 0 and 1 only\n"},
      {{"three.d88", "A000=f.bin", "B000=f.bin", "--disk=3"},
       "d88put: --disk 3: the file holds disks 0 to 2 only\n"},
      {{"text.d88", "A000=f.bin", "--disk", "0"}, "d88put: --disk 0: the file holds no disk\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    std::vector<std::string> arguments = {"-o", "out.d88"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    ExpectRefused(arguments, c.err);
  }
}

// Calls that would change what they do not put: each is refused, or done so that every other
// file of every disk reads back unchanged.
TEST_F(PutTest, CallsChangeNothingElse) {
  const std::map<std::string, size_t> sizes = {
      {"s.bin", 100}, {"2k.bin", 2048}, {"3k.bin", 3000}, {"4k.bin", 4096}};
  for (const auto& [file, size] : sizes) fixture::WriteBytes(PathOf(file), Pattern(size, 3));
  namespace put = fixture::put;
  struct Case {
    Bytes image;
    std::vector<std::string> puts;  // NAME=FILE and options
    std::string out, err;           // the listing of a call done, or the refusal
  } cases[] = {
      {put::ListAtByteZero(),
       {"A000=s.bin"},
       "",
       "d88put: A000: disk 0's list starts at byte 0; a new entry there would move it\n"},
      // Disks 0 and 1 share a catalogue that disk 2's C000 reads too.
      {put::SharedChain(),
       {"E003=s.bin", "--disk", "0"},
       "",
       "d88put: E003: its catalogue entry would change, and the catalogue sector of disk 1 reads "
       "the catalogue sector of disk 0\n"},
      {put::SharedChain(),
       {"E003=s.bin", "--disk", "1"},
       "",
       "d88put: E003: its catalogue entry would change, and the catalogue sector of disk 0 reads "
       "the catalogue sector of disk 1\n"},
      // E002 has sectors of its own disk, but would move.
      {put::SharedChain(),
       {"E002=2k.bin", "--disk", "0"},
       "",
       "d88put: E002: its catalogue entry would change, and the catalogue sector of disk 1 reads "
       "the catalogue sector of disk 0\n"},
      {put::SharedChain(),
       {"C004=s.bin"},
       "C004  trk:05 sec:01  100 bytes from s.bin, added to disk 2 (1 KiB)\n",
       ""},
      {put::SharedHeaderCopies(),
       {"A001=s.bin", "--disk", "0"},
       "",
       "d88put: A001: its catalogue entry would change, and the catalogue sector of disk 2 reads "
       "the catalogue sector of disk 0\n"},
      {put::SharedHeaderCopies(),
       {"A001=s.bin", "--disk", "62"},
       "",
       "d88put: A001: its catalogue entry would change, and the catalogue sector of disk 0 reads "
       "the catalogue sector of disk 62\n"},
      {put::EntryOnTheLetter(),
       {"B256=4k.bin"},
       "",
       "d88put: B256: its entry's last byte is the disk's letter (byte 1023); moving it would "
       "rename every file\n"},
      {put::EntryOnTheLetter(252),
       {"B256=4k.bin"},
       "B256  trk:04 sec:02  4096 bytes from 4k.bin, moved from trk:03 sec:01 (4 KiB)\n",
       ""},
      {put::EntryOnTheLetter(),
       {"B256=3k.bin"},
       "B256  trk:03 sec:01  3000 bytes from 3k.bin, grown in place to 3 KiB\n",
       ""},
      {put::EntryOnTheLetter(),
       {"B256=s.bin", "--fit"},
       "B256  trk:03 sec:01  100 bytes from s.bin, fitted to 1 KiB\n",
       ""},
      {put::TrackInTheFirstRecord(),
       {"A001=2k.bin"},
       "",
       "d88put: A001: it needs a run of 2 sectors, and the longest run of free sectors on disk 0 "
       "is 0\n"},
      // A000 would move to the one free run; refused, it leaves the run to A002.
      {put::OneFreeRun(),
       {"A000=2k.bin", "A002=2k.bin"},
       "",
       "d88put: A000: its sector 1 is also read by A001 of disk 0; writing it would change that "
       "too\n"},
      {put::OneFreeRun(),
       {"A002=2k.bin"},
       "A002  trk:03 sec:01  2048 bytes from 2k.bin, added to disk 0 (2 KiB)\n",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.puts[0] + ": " + c.err + c.out);
    WriteImage(c.image);
    std::vector<std::string> arguments = {"-o", "out.d88", "disk.d88"};
    arguments.insert(arguments.end(), c.puts.begin(), c.puts.end());
    if (!c.err.empty()) {
      ExpectRefused(arguments, c.err);
      continue;
    }
    std::filesystem::remove_all(PathOf("before"));
    std::filesystem::remove_all(PathOf("after"));
    std::map<std::string, Bytes> expected = Extract("disk.d88", "before");
    const std::string name = c.puts[0].substr(0, 4), file = c.puts[0].substr(5);
    Bytes padded = Pattern(sizes.at(file), 3);
    padded.resize((padded.size() + 1023) / 1024 * 1024, 0);
    expected[name] = padded;
    ToolResult result = Put(arguments);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(Extract("out.d88", "after"), expected);
    std::filesystem::remove(PathOf("out.d88"));
  }
}

// A catalogue sector of 600 bytes: the entry at bytes 598 to 600 is read with a sector number
// 0 (the byte past the sector), which track 2 has. Changing it would write past the sector;
// the entry before it may change.
TEST_F(PutTest, EntryPastAShortCatalogueSectorKeepsItsPlace) {
  std::vector<Entry> entries = {{5, 3, 1}};  // the first entry's length is no list start
  entries.insert(entries.end(), 197, Entry{1, 2, 1});
  entries.push_back({1, 4, 1});
  entries.push_back({1, 2, 0});
  ImageBuilder disk;
  disk.StandardTracks(6).Catalogue(0, 1, entries);
  disk.SectorData(1, 1).resize(600);
  fixture::Sector zero;
  zero.c = 1, zero.r = 0, zero.data = fixture::PatternData(2, 0, 1024);
  disk.AddSector(2, zero);
  for (int r = 1; r <= 5; ++r) disk.SectorData(5, r).assign(1024, 0xe5);
  WriteImage(disk.Build());
  fixture::WriteBytes(PathOf("2k.bin"), Pattern(2048, 5));
  ExpectRefused({"-o", "out.d88", "disk.d88", "A199=2k.bin"},
                "d88put: A199: its catalogue entry lies past the 600 bytes the catalogue sector of "
                "disk 0 holds\n");
  ToolResult moved = Put({"-o", "out.d88", "disk.d88", "A198=2k.bin"});
  EXPECT_EQ(moved.exitStatus, 0);
  EXPECT_EQ(moved.err, "");
  EXPECT_EQ(moved.out,
            "A198  trk:05 sec:01  2048 bytes from 2k.bin, moved from trk:04 sec:01 (2 KiB)\n");
}

// Track 1 starts in the track table, whose bytes there read as a record of the catalogue's ID
// (track 100's offset 0x03010100 and the three after it, all past the disk), so that the
// catalogue sector lies over the header: byte 0 and the one entry, A000 on track 2, are track
// 104's offset 0x01020101. Growing A000 would rewrite the header.
TEST_F(PutTest, CatalogueSectorHoldingTheImageHeaderIsNotWritten) {
  ImageBuilder disk;
  disk.StandardTracks(6);
  disk.SectorData(0, 1)[1471 - 704] = 0;  // the letter: A
  disk.TrackOffset(1, 32 + 4 * 100);
  disk.TrackOffset(100, 0x03010100).TrackOffset(101, 1).TrackOffset(103, 0x04000000);
  disk.TrackOffset(104, 0x01020101);
  WriteImage(disk.Build());
  fixture::WriteBytes(PathOf("2k.bin"), Pattern(2048, 6));
  ExpectRefused({"-o", "out.d88", "disk.d88", "A000=2k.bin"},
                "d88put: A000: the catalogue sector of disk 0 holds the header of an image; "
                "writing it would break the image\n");
}

}  // namespace
}  // namespace d88::test
