// Real faults of the file system the files go to: a full disk and a read-only one, on small
// file systems that the test mounts itself, and one that folds case. Mounting needs root (as in
// CI), and folding case a kernel whose tmpfs offers it (Linux 6.13 on); elsewhere the tests
// are skipped with the reason.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "e2e.h"

namespace d88::test {
namespace {

using fixture::Bytes;
using fixture::ImageBuilder;

// A tmpfs mounted at a directory for the life of the object.
class SmallFileSystem {
 public:
  SmallFileSystem(const std::string& directory, const char* options) : directory_(directory) {
    std::filesystem::create_directories(directory);
    if (mount("tmpfs", directory.c_str(), "tmpfs", 0, options) == 0) {
      mounted_ = true;
    } else {
      reason_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
    }
  }
  ~SmallFileSystem() {
    if (mounted_) umount2(directory_.c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool MakeReadOnly() {
    return mount("tmpfs", directory_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }
  bool mounted() const { return mounted_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string directory_;
  bool mounted_ = false;
  std::string reason_;
};

class FileSystemTest : public EndToEndTest {
 protected:
  void SetUp() override {
    if (TargetIsWindows()) GTEST_SKIP() << "the mounts are tested against the native build";
    if (geteuid() != 0) GTEST_SKIP() << "mounting a file system needs root";
  }

  ToolResult RunIn(const std::string& directory) {
    RunOptions options;
    options.workingDirectory = PathOf(directory);
    return RunTool({"../disk.d88"}, options);
  }
};

TEST_F(FileSystemTest, FullDiskFailsTheFileAndKeepsTheOthers) {
  ImageBuilder disk;
  disk.StandardTracks(30).Catalogue(0, 1, {{20, 2, 1}, {30, 6, 1}, {40, 12, 1}, {2, 20, 1}});
  WriteImage(disk.Build());
  SmallFileSystem small(PathOf("small"), "size=64k");  // 16 pages of 4 KiB
  if (!small.mounted()) GTEST_SKIP() << small.reason();
  ToolResult result = RunIn("small");
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, "d88extract: image 0, A002: cannot write it: No space left on device\n");
  std::map<std::string, Bytes> expected = {{"A000", disk.ExpectedFile(2, 1, 20)},
                                           {"A001", disk.ExpectedFile(6, 1, 30)},
                                           {"A003", disk.ExpectedFile(20, 1, 2)}};
  EXPECT_EQ(FilesIn("small/FILES"), expected);
  EXPECT_EQ(ListDirectory(PathOf("small/FILES")),
            (std::vector<std::string>{"A000", "A001", "A003"}));  // nothing partial or temporary
}

TEST_F(FileSystemTest, ReadOnlyFileSystemFailsEveryFileAndChangesNothing) {
  ImageBuilder disk;
  disk.StandardTracks(6).Catalogue(0, 1, {{1, 2, 1}, {2, 3, 1}});
  WriteImage(disk.Build());
  SmallFileSystem small(PathOf("small"), "size=64k");
  if (!small.mounted()) GTEST_SKIP() << small.reason();
  std::filesystem::create_directories(PathOf("small/FILES"));
  fixture::WriteBytes(PathOf("small/FILES/A001"), {1, 2, 3});  // an earlier run's file
  ASSERT_TRUE(small.MakeReadOnly());
  ToolResult result = RunIn("small");
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err,
            "d88extract: image 0, A000: cannot write it: Read-only file system\n"
            "d88extract: image 0, A001: cannot write it: Read-only file system\n");
  EXPECT_EQ(FilesIn("small/FILES"), (std::map<std::string, Bytes>{{"A001", {1, 2, 3}}}));
}

// Makes `directory` (new and empty) fold case, on a file system mounted with the casefold
// option. Empty when it does, else the reason.
std::string MakeCaseFolding(const std::string& directory) {
  std::filesystem::create_directories(directory);
  int descriptor = open(directory.c_str(), O_RDONLY | O_DIRECTORY);
  if (descriptor < 0) return std::string("cannot open the folder: ") + std::strerror(errno);
  int flags = 0;
  std::string reason;
  if (ioctl(descriptor, FS_IOC_GETFLAGS, &flags) != 0) {
    reason = std::string("cannot read the folder's flags: ") + std::strerror(errno);
  } else if (flags |= FS_CASEFOLD_FL; ioctl(descriptor, FS_IOC_SETFLAGS, &flags) != 0) {
    reason = std::string("cannot make the folder fold case: ") + std::strerror(errno);
  }
  close(descriptor);
  if (reason.empty() && (!fixture::WriteBytes(directory + "/probe", {1}) ||
                         !std::filesystem::exists(directory + "/PROBE"))) {
    reason = "the folder does not fold case";
  }
  std::filesystem::remove(directory + "/probe");
  return reason;
}

TEST_F(FileSystemTest, FileSystemThatFoldsCaseKeepsTheEarlierDisksFile) {
  const LetterDisks disks = FortyLetterDisks(true);
  WriteImage(disks.image);
  SmallFileSystem folding(PathOf("folding"), "size=1m,casefold");
  if (!folding.mounted()) {
    GTEST_SKIP() << "the kernel offers no tmpfs that folds case (" << folding.reason()
                 << " with the casefold option)";
  }
  const std::string reason = MakeCaseFolding(PathOf("folding/out"));
  if (!reason.empty()) GTEST_SKIP() << reason;
  RunOptions options;
  options.workingDirectory = PathOf("folding/out");
  ToolResult result = RunTool({"../../disk.d88", "-d"}, options);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, disks.err);
  EXPECT_EQ(FilesIn("folding/out"), disks.files);
}

}  // namespace
}  // namespace d88::test
