// d88info's run in the process, with a standard output whose writes fail as a test chooses.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "fixture/d88_builder.h"
#include "info/info.h"

namespace d88 {
namespace {

#if defined(__GLIBC__)
// A stream whose write number `failing` fails (and, with failsOn, every one after it).
struct FlakyOutput {
  int writes = 0;
  int failing = -1;
  bool failsOn = false;

  static ssize_t Write(void* cookie, const char*, size_t size) {
    FlakyOutput* output = static_cast<FlakyOutput*>(cookie);
    const int number = output->writes++;
    if (number == output->failing || (output->failsOn && number > output->failing)) {
      errno = EIO;
      return -1;
    }
    return static_cast<ssize_t>(size);
  }
};

std::string TextOf(std::FILE* file) {
  std::string text;
  std::rewind(file);
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) text += static_cast<char>(c);
  return text;
}

D88File image;

// Runs d88info over `bytes` with standard output going to `output` and standard error to a
// temporary file; returns the exit status and sets *told to what went to standard error.
int RunOver(const fixture::Bytes& bytes, FlakyOutput* output, std::string* told) {
  cookie_io_functions_t calls = {};
  calls.write = FlakyOutput::Write;
  static char buffer[128];
  std::FILE* out = fopencookie(output, "w", calls);
  std::FILE* err = std::tmpfile();
  if (out == nullptr || err == nullptr) return -1;
  std::setvbuf(out, buffer, _IOFBF, sizeof buffer);
  std::FILE* const savedOut = stdout;
  std::FILE* const savedErr = stderr;
  stdout = out;
  stderr = err;
  char program[] = "d88info", path[] = "disk.d88";
  char* argv[] = {program, path, nullptr};
  const ImageInMemory memory = {bytes.data(), bytes.size()};
  const int status = RunInfo(image, 2, argv, &memory);
  stdout = savedOut;
  stderr = savedErr;
  std::fclose(out);
  *told = TextOf(err);
  std::fclose(err);
  return status;
}

// A write to standard output that fails once, early or in the middle of the report, fails the
// run, also where every later write and the last flush work; and a run after it that writes
// cleanly is not failed by the earlier one.
TEST(InfoRunTest, AWriteThatFailedOnceAndThenWorkedFailsTheRun) {
  fixture::ImageBuilder disk;
  disk.StandardTracks(8).Catalogue(0, 1, {{1, 2, 1}, {2, 3, 1}});
  const fixture::Bytes bytes = disk.Build();
  FlakyOutput counted;
  std::string told;
  ASSERT_EQ(RunOver(bytes, &counted, &told), 0);
  ASSERT_EQ(told, "");
  ASSERT_GE(counted.writes, 3);
  const struct {
    const char* what;
    int failing;
    bool failsOn;
    int status;
    const char* told;
  } cases[] = {
      {"the first write fails once", 0, false, 1, "d88info: cannot write to standard output\n"},
      {"a write in the middle fails once", counted.writes / 2, false, 1,
       "d88info: cannot write to standard output\n"},
      {"every write from the second on fails", 1, true, 1,
       "d88info: cannot write to standard output\n"},
      {"the last write, the report's flush, fails", counted.writes - 1, false, 1,
       "d88info: cannot write to standard output: Input/output error\n"},
      {"no write fails, after runs that failed", -1, false, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FlakyOutput output;
    output.failing = c.failing;
    output.failsOn = c.failsOn;
    EXPECT_EQ(RunOver(bytes, &output, &told), c.status);
    EXPECT_EQ(told, c.told);
  }
}
#else
TEST(InfoRunTest, AWriteThatFailedOnceAndThenWorkedFailsTheRun) {
  GTEST_SKIP() << "a stream with writes of its own needs fopencookie (glibc)";
}
#endif

}  // namespace
}  // namespace d88
