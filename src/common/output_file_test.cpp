#include "common/output_file.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// A rename that fails with `failRenameWith` while it is not 0, to reach what a failed rename
// leaves behind where the target is a plain file: no user may make rename(2) fail there.
namespace {
int failRenameWith = 0;
}  // namespace

extern "C" int rename(const char* from, const char* to) noexcept {
  using Rename = int (*)(const char*, const char*);
  static const Rename real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
  if (failRenameWith != 0) {
    errno = failRenameWith;
    return -1;
  }
  return real(from, to);
}

namespace d88 {
namespace {

std::string TextOf(std::FILE* file) {
  std::rewind(file);
  std::string text;
  char chunk[256];
  for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, got);
  return text;
}

#if defined(__GLIBC__)
// Standard output as a stream whose write number `failing` (counted from 0) fails with EIO,
// or every one from there on where `failsOn` is set, and whose other writes succeed.
struct FlakyOutput {
  int failing = -1;
  bool failsOn = false;
  int writes = 0;

  static ssize_t Write(void* cookie, const char* data, size_t size) {
    FlakyOutput* output = static_cast<FlakyOutput*>(cookie);
    const int number = output->writes++;
    if (number == output->failing || (output->failsOn && number > output->failing)) {
      errno = EIO;
      return -1;
    }
    (void)data;
    return static_cast<ssize_t>(size);
  }
};

// The listing: more lines than the stream's buffer holds, so that it is written in several
// writes before the final flush.
void PrintListing(std::FILE* out) {
  for (int line = 0; line < 20; ++line) std::fprintf(out, "A%03d  1024 bytes  disk 0\n", line);
}

// A listing's first, a middle and its last write failing once, and every write failing from
// one on: a failure anywhere fails the listing, also where the final flush then succeeds, and
// the reason is told where the final flush gives it.
TEST(FinishListingTest, TellsAWriteThatFailedOnceAndThenWorked) {
  FlakyOutput counted;
  cookie_io_functions_t calls = {};
  calls.write = FlakyOutput::Write;
  char buffer[128];
  {
    std::FILE* out = fopencookie(&counted, "w", calls);
    ASSERT_NE(out, nullptr);
    std::setvbuf(out, buffer, _IOFBF, sizeof buffer);
    PrintListing(out);
    std::fclose(out);
  }
  const int writes = counted.writes;
  ASSERT_GE(writes, 3);
  struct Case {
    const char* what;
    int failing;
    bool failsOn;
    const char* path;
    bool finished;
    const char* told;
  } cases[] = {
      {"no write fails", -1, false, "out.d88", true, ""},
      {"the first write fails once", 0, false, "out.d88", false,
       "tool: cannot write to standard output; out.d88 is not written\n"},
      {"a write before the final flush fails once", writes / 2, false, nullptr, false,
       "tool: cannot write to standard output\n"},
      {"the final flush fails", writes - 1, false, "out.d88", false,
       "tool: cannot write to standard output: Input/output error; out.d88 is not written\n"},
      {"every write from the second on fails", 1, true, nullptr, false,
       "tool: cannot write to standard output: Input/output error\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FlakyOutput output;
    output.failing = c.failing;
    output.failsOn = c.failsOn;
    std::FILE* out = fopencookie(&output, "w", calls);
    ASSERT_NE(out, nullptr);
    std::setvbuf(out, buffer, _IOFBF, sizeof buffer);
    std::FILE* err = std::tmpfile();
    PrintListing(out);
    EXPECT_EQ(FinishListing(out, err, "tool", c.path), c.finished);
    EXPECT_EQ(TextOf(err), c.told);
    std::fclose(err);
    std::fclose(out);
  }
}
#else
TEST(FinishListingTest, TellsAWriteThatFailedOnceAndThenWorked) {
  GTEST_SKIP() << "a stream with writes of its own needs fopencookie (glibc)";
}
#endif

namespace fs = std::filesystem;

// A folder of its own for each test, removed afterwards.
class ReplacingFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("output_file_test_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directory(folder_);
  }
  void TearDown() override {
    failRenameWith = 0;
    fs::remove_all(folder_);
  }
  std::string PathOf(const std::string& name) const { return (folder_ / name).string(); }
  // The names in the folder, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string Temporary(unsigned long n) const {
    return ".tool-" + std::to_string(getpid()) + "-" + std::to_string(n) + ".tmp";
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static bool Fill(ReplacingFile& file, const std::string& text, int* error) {
    return file.Write(reinterpret_cast<const uint8_t*>(text.data()), text.size(), error);
  }

  fs::path folder_;
};

// The file takes its path only when committed; until then the path holds what it held, and
// what is not committed leaves nothing behind. One object makes one file after another, each
// under a temporary name of its own, passing over names in use.
TEST_F(ReplacingFileTest, ReplacesThePathOnlyOnceCommitted) {
  const std::string path = PathOf("out.d88");
  Write(path, "old");
  ReplacingFile file;
  int error = 0;
  ASSERT_TRUE(file.Create(path.c_str(), "tool", &error));
  ASSERT_TRUE(Fill(file, "new bytes", &error));
  const uint8_t patch[] = {'B', 'Y'};
  ASSERT_TRUE(file.WriteAt(4, patch, sizeof patch, &error));
  EXPECT_EQ(Names(), (std::vector<std::string>{Temporary(0), "out.d88"}));
  EXPECT_EQ(Read(path), "old");
  ASSERT_TRUE(file.Commit(&error));
  EXPECT_EQ(Read(path), "new BYtes");
  EXPECT_EQ(Names(), (std::vector<std::string>{"out.d88"}));
  // Nothing is pending any more: a file made under the temporary's name since is left alone.
  Write(PathOf(Temporary(0)), "made since");
  EXPECT_FALSE(file.Commit(&error));
  file.Discard();
  EXPECT_EQ(Read(PathOf(Temporary(0))), "made since");
  fs::remove(PathOf(Temporary(0)));

  // The next name is in use by another file, which is left alone.
  Write(PathOf(Temporary(1)), "someone else's");
  ASSERT_TRUE(file.Create(path.c_str(), "tool", &error));
  EXPECT_EQ(Names(), (std::vector<std::string>{Temporary(1), Temporary(2), "out.d88"}));
  ASSERT_TRUE(Fill(file, "discarded", &error));
  file.Discard();
  EXPECT_EQ(Names(), (std::vector<std::string>{Temporary(1), "out.d88"}));
  // What is discarded is gone for good: a file made under its name since is not removed.
  Write(PathOf(Temporary(2)), "made since");
  file.Discard();
  EXPECT_EQ(Read(PathOf(Temporary(2))), "made since");
  fs::remove(PathOf(Temporary(2)));
  EXPECT_EQ(Read(path), "new BYtes");
  EXPECT_EQ(Read(PathOf(Temporary(1))), "someone else's");
  fs::remove(PathOf(Temporary(1)));

  // A file made afresh leaves nothing when the object goes without a commit.
  {
    ReplacingFile unfinished;
    ASSERT_TRUE(unfinished.Create(PathOf("new.d88").c_str(), "tool", &error));
    EXPECT_EQ(Names(), (std::vector<std::string>{Temporary(0), "out.d88"}));
  }
  EXPECT_EQ(Names(), (std::vector<std::string>{"out.d88"}));
  // A folder that is not there: nothing is made.
  EXPECT_FALSE(file.Create(PathOf("missing/out.d88").c_str(), "tool", &error));
  EXPECT_EQ(error, ENOENT);
  EXPECT_EQ(Names(), (std::vector<std::string>{"out.d88"}));
  // A path without a folder: the temporary is made in the working folder.
  const fs::path working = fs::current_path();
  fs::current_path(folder_);
  ASSERT_TRUE(file.Create("out.d88", "tool", &error));
  ASSERT_TRUE(Fill(file, "here", &error));
  EXPECT_EQ(Names(), (std::vector<std::string>{Temporary(4), "out.d88"}));  // 3 was tried
  EXPECT_TRUE(file.Commit(&error));
  fs::current_path(working);
  EXPECT_EQ(Read(path), "here");
  // With standard input closed (or never open), the temporary may get descriptor 0.
  const int input = dup(0);
  if (input >= 0) close(0);
  const bool created = file.Create(path.c_str(), "tool", &error);
  const bool filled = created && Fill(file, "in 0", &error);
  const bool committed = filled && file.Commit(&error);
  if (input >= 0) {
    dup2(input, 0);
    close(input);
  }
  EXPECT_TRUE(committed);
  EXPECT_EQ(Read(path), "in 0");
}

// A temporary's name, folder and all, has up to 1023 bytes: a longer one is refused before
// anything is made.
TEST_F(ReplacingFileTest, TemporaryNamesHaveUpTo1023Bytes) {
  const fs::path working = fs::current_path();
  fs::current_path(folder_);
  std::string folder;
  for (int i = 0; i < 400; ++i) folder += "d/";
  const std::string base = Temporary(0);
  for (const size_t length : {size_t{1023}, size_t{1024}}) {
    SCOPED_TRACE(length);
    // The last folder's name makes the temporary's name `length` bytes long.
    const std::string last(length - folder.size() - 1 - base.size(), 'e');
    fs::create_directories(folder + last);
    const std::string path = folder + last + "/out.d88";
    ReplacingFile file;
    int error = 0;
    EXPECT_EQ(file.Create(path.c_str(), "tool", &error), length == 1023);
    EXPECT_EQ(fs::exists(folder + last + "/" + base), length == 1023);
    EXPECT_EQ(error, length == 1023 ? 0 : ENAMETOOLONG);
  }
  fs::current_path(working);
}

// A rename that fails leaves the old entry as it was and no temporary file: over a directory,
// which no rename of a file replaces, and over a plain file with the rename made to fail.
TEST_F(ReplacingFileTest, FailedRenameKeepsTheOldFileAndLeavesNoTemporary) {
  struct Case {
    const char* what;
    bool directory;
    int failure;  // made to fail with, or 0
    int error;
  } cases[] = {
      {"over a directory", true, 0, EISDIR},
      {"over a file, the rename failing", false, EIO, EIO},
  };
  const std::string path = PathOf("out.d88");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.directory) {
      fs::create_directory(path);
      Write(PathOf("out.d88/kept"), "kept");
    } else {
      Write(path, "old");
    }
    ReplacingFile file;
    int error = 0;
    ASSERT_TRUE(file.Create(path.c_str(), "tool", &error));
    ASSERT_TRUE(Fill(file, "new", &error));
    failRenameWith = c.failure;
    EXPECT_FALSE(file.Commit(&error));
    failRenameWith = 0;
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(Names(), (std::vector<std::string>{"out.d88"}));
    EXPECT_EQ(Read(c.directory ? PathOf("out.d88/kept") : path), c.directory ? "kept" : "old");
    file.Discard();  // nothing left to remove
    EXPECT_EQ(Names(), (std::vector<std::string>{"out.d88"}));
    fs::remove_all(path);
  }
}

// A file written whole or not at all: the listing is announced before the file takes its
// place, and each failure is told once, naming OUTPUT as the user gave it.
TEST_F(ReplacingFileTest, WritesWholeOrNotAtAll) {
  struct Case {
    const char* what;
    const char* target;  // where OUTPUT leads, in the folder
    bool replaces;
    bool written, announced;
    int renameFails;
    bool done;
    int announcements;
    std::string told;
    std::string left;  // what the target holds afterwards
  } cases[] = {
      {"a new file", "new.d88", false, true, true, 0, true, 1, "", "new"},
      {"a file replaced", "old.d88", true, true, true, 0, true, 1, "", "new"},
      {"the write fails", "old.d88", true, false, true, 0, false, 0,
       "tool: cannot write out.d88: Input/output error\n", "old"},
      {"the announcement fails", "old.d88", true, true, false, 0, false, 1, "", "old"},
      {"the rename fails", "old.d88", true, true, true, EIO, false, 1,
       "tool: cannot write out.d88: Input/output error\n", "old"},
      {"no folder", "missing/new.d88", false, true, true, 0, false, 0,
       "tool: cannot write out.d88: No such file or directory\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write(PathOf("old.d88"), "old");
    fs::permissions(PathOf("old.d88"), fs::perms(0600));
    OutputTarget target;
    std::snprintf(target.path, sizeof target.path, "%s", PathOf(c.target).c_str());
    target.replaces = c.replaces;
    if (c.replaces) {
      int error = 0;
      ASSERT_TRUE(StatusOfName(target.path, &target.kept, &error));
      target.kept.mode = 0640;  // to show that the new file takes it
    }
    std::FILE* err = std::tmpfile();
    int announcements = 0;
    const bool done = WriteWhole(
        target, "out.d88", "tool", err,
        [&](ReplacingFile& file, int* error) {
          if (!c.written) *error = EIO;
          return c.written && Fill(file, "new", error);
        },
        [&] {
          ++announcements;
          failRenameWith = c.renameFails;
          return c.announced;
        });
    failRenameWith = 0;
    EXPECT_EQ(done, c.done);
    EXPECT_EQ(TextOf(err), c.told);
    std::fclose(err);
    EXPECT_EQ(announcements, c.announcements);
    std::vector<std::string> names{"old.d88"};
    if (std::string(c.target) == "new.d88" && c.done) names.insert(names.begin(), "new.d88");
    EXPECT_EQ(Names(), names);  // and no temporary
    EXPECT_EQ(Read(target.path), c.left);
    if (c.done) {  // the mode of the file replaced, or that of any new file
      const mode_t mask = umask(0);
      umask(mask);
      EXPECT_EQ(fs::status(target.path).permissions(), fs::perms(c.replaces ? 0640 : 0666 & ~mask));
    }
    fs::remove(PathOf("new.d88"));
  }
}

// What OUTPUT is judged to be, in a folder of the cases' own entries, with relative paths:
// each refusal one line, and where it may be written, the path to write and what is kept.
TEST_F(ReplacingFileTest, ChoosesTheOutputOrSaysWhyNot) {
  // The longest text a link may hold, and one byte less, of names a folder may hold.
  std::string longText;
  for (int i = 0; i < 2047; ++i) longText += "d/";
  const std::string shorterText = longText.substr(0, 4093) + "y";
  longText += "x";
  const fs::path working = fs::current_path();
  fs::current_path(folder_);
  Write("old.d88", "old");
  fs::permissions("old.d88", fs::perms(0640));
  Write("keep.d88", "keep");
  fs::permissions("keep.d88", fs::perms(0444));
  fs::create_directory("dir");
  fs::create_symlink("old.d88", "link.d88");
  fs::create_symlink("nowhere", "dangling.d88");
  fs::create_symlink(longText, "long.d88");
  fs::create_symlink(shorterText, "shorter.d88");
  fs::create_symlink("loop.d88", "loop.d88");
  ASSERT_EQ(mkfifo("fifo", 0600), 0);
  const int socketDescriptor = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "socket");
  ASSERT_EQ(bind(socketDescriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // A link to a file whose whole path is longer than OUTPUT may be.
  std::string deep = "deep";
  for (int i = 0; i < 6; ++i) deep += "/" + std::string(200, 'e');
  fs::create_directories(deep);
  Write(deep + "/f.d88", "deep");
  fs::create_symlink(deep + "/f.d88", "deep.d88");
  const std::string tooLong(1024, 'n');
  std::string shortNames;  // and "x" an OUTPUT of 1023 bytes, the longest taken
  for (int i = 0; i < 511; ++i) shortNames += "d/";
  const std::string resolved = fs::canonical("old.d88").string();
  struct Case {
    std::string output;
    bool mayReplace;
    std::string told;  // empty where OUTPUT may be written
    std::string path;
    bool replaces;
  } cases[] = {
      {"new.d88", false, "", "new.d88", false},
      {"dir/new.d88", false, "", "dir/new.d88", false},
      {"old.d88", true, "", "old.d88", true},
      {"link.d88", true, "", resolved, true},
      {"old.d88", false, "tool: old.d88 exists; give --force to replace it\n", "", false},
      {"link.d88", false, "tool: link.d88 exists; give --force to replace it\n", "", false},
      {"keep.d88", true, "tool: keep.d88 is read-only; not replaced\n", "", false},
      {"gone/", true, "tool: cannot write gone/: no file name after the folder\n", "", false},
      {"dir", true, "tool: cannot write dir: it is a directory, not a regular file\n", "", false},
      {"fifo", true, "tool: cannot write fifo: it is a FIFO, not a regular file\n", "", false},
      {"socket", true, "tool: cannot write socket: it is a socket, not a regular file\n", "",
       false},
      {"deep.d88", true,
       "tool: cannot write deep.d88: " + std::string(std::strerror(ENAMETOOLONG)) + "\n", "",
       false},
      {"/dev/null", true,
       "tool: cannot write /dev/null: it is a character device, not a regular file\n", "", false},
      {"dangling.d88", true,
       "tool: dangling.d88 is a symbolic link to nowhere, which does not exist; not written\n", "",
       false},
      {"shorter.d88", true,
       "tool: shorter.d88 is a symbolic link to " + shorterText +
           ", which does not exist; not written\n",
       "", false},
      {"long.d88", true,
       "tool: long.d88 is a symbolic link to " + longText + ", which does not exist; not written\n",
       "", false},
      {"loop.d88", true, "tool: cannot write loop.d88: " + std::string(std::strerror(ELOOP)) + "\n",
       "", false},
      {"old.d88/x", true,
       "tool: cannot write old.d88/x: " + std::string(std::strerror(ENOTDIR)) + "\n", "", false},
      {shortNames + "x", true, "", shortNames + "x", false},
      {shortNames + "xy", true,
       "tool: cannot write " + shortNames + "xy: " + std::string(std::strerror(ENAMETOOLONG)) +
           "\n",
       "", false},
      {tooLong, true,
       "tool: cannot write " + tooLong + ": " + std::string(std::strerror(ENAMETOOLONG)) + "\n", "",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output.substr(0, 40) + " (" + std::to_string(c.output.size()) + " bytes" +
                 (c.mayReplace ? ", may replace)" : ")"));
    std::FILE* err = std::tmpfile();
    OutputTarget target;
    target.replaces = !c.replaces;  // to be set afresh
    EXPECT_EQ(ChooseOutput(c.output.c_str(), "tool", c.mayReplace, err, &target), c.told.empty());
    EXPECT_EQ(TextOf(err), c.told);
    std::fclose(err);
    if (!c.told.empty()) continue;
    EXPECT_EQ(std::string(target.path), c.path);
    EXPECT_EQ(target.replaces, c.replaces);
    if (c.replaces) {
      EXPECT_EQ(target.kept.kind, FileKind::kRegular);
      EXPECT_EQ(target.kept.mode, 0640U);
      EXPECT_EQ(target.kept.owner, static_cast<uint64_t>(getuid()));
    }
  }
  close(socketDescriptor);
  // A block device, where the system shows one.
  for (const fs::directory_entry& entry : fs::directory_iterator("/dev")) {
    if (!entry.is_block_file()) continue;
    const std::string device = entry.path().string();
    std::FILE* err = std::tmpfile();
    OutputTarget target;
    EXPECT_FALSE(ChooseOutput(device.c_str(), "tool", true, err, &target));
    EXPECT_EQ(TextOf(err),
              "tool: cannot write " + device + ": it is a block device, not a regular file\n");
    std::fclose(err);
    break;
  }
  fs::current_path(working);
}

}  // namespace
}  // namespace d88
