#ifndef D88EXTRACT_TESTS_E2E_H_
#define D88EXTRACT_TESTS_E2E_H_

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "fixture/d88_builder.h"
#include "tool_runner.h"

namespace d88::test {

// The reasons in the tool's messages come from the C library of the target (strerror): they
// are pinned for POSIX hosts; for Windows targets only the rest of the one line is.
void ExpectMessage(const std::string& actual, const std::string& before, const std::string& reason,
                   const std::string& after);

// Forty disks of one file each, of the letter numbers 0 to 39: A000 to Z000, then [000, \000
// (refused: the backslash), ]000, ... and a000 to h000, which a file system that folds case
// takes for A000 to H000. What d88extract writes of them, and says, where the file system
// folds case and where it does not.
struct LetterDisks {
  fixture::Bytes image;
  std::string err;
  std::map<std::string, fixture::Bytes> files;
};
LetterDisks FortyLetterDisks(bool folds);

#ifdef D88_FAIL_READS_LIBRARY
// The settings that make every read of the tool at or past `offset` of the image file fail, as
// a failing disk would, through a library preloaded into the built tool.
// With `setting` "D88_FAIL_READS_OF=1024", the reads of exactly that many bytes fail instead.
inline std::vector<std::string> FailingReads(const std::string& setting) {
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  return {std::string("LD_PRELOAD=") + D88_FAIL_READS_LIBRARY, setting,
          std::string("ASAN_OPTIONS=") + (sanitizer != nullptr ? sanitizer : "") +
              ":verify_asan_link_order=0"};
}
inline std::vector<std::string> FailingReadsFrom(long offset) {
  return FailingReads("D88_FAIL_READS_FROM=" + std::to_string(offset));
}
#endif

// A named pipe at `path` that a thread of the test writes `bytes` into, `repeat` times, once a
// reader opens it.
// SIGPIPE is ignored meanwhile, as the reader may stop before the end. When it goes, it lets
// the writer go even where no reader came, and waits for it.
class PipeFeeder {
 public:
  PipeFeeder(const std::string& path, const fixture::Bytes& bytes, int repeat = 1);
  ~PipeFeeder();
  PipeFeeder(const PipeFeeder&) = delete;
  PipeFeeder& operator=(const PipeFeeder&) = delete;
  bool made() const { return made_; }

 private:
  std::string path_;
  fixture::Bytes bytes_;
  bool made_ = false;
  void (*previousHandler_)(int) = nullptr;
  std::thread writer_;
};

// Each test runs the tool in a fresh working directory, with the image file beside it.
class EndToEndTest : public ::testing::Test {
 protected:
  EndToEndTest();

  // Writes `bytes` as "disk.d88" in the working directory; returns the name.
  std::string WriteImage(const fixture::Bytes& bytes, const std::string& name = "disk.d88");
  ToolResult Run(const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment = {});
  // Runs `command` (InfoCommand(), PutCommand(), ...) followed by `arguments`, in the working
  // directory.
  ToolResult RunCommand(std::vector<std::string> command, const std::vector<std::string>& arguments,
                        const std::vector<std::string>& environment = {});
  // Every regular file in `directory` (relative to the working directory) with its bytes.
  std::map<std::string, fixture::Bytes> FilesIn(const std::string& directory) const;
  std::string PathOf(const std::string& name) const { return work_ / name; }

  ScratchDirectory work_;
};

}  // namespace d88::test

#endif  // D88EXTRACT_TESTS_E2E_H_
