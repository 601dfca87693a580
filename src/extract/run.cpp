#include "extract/run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "extract/extractor.h"
#include "extract/file_output.h"
#include "platform/platform.h"

namespace d88 {

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr const char* kOutputDirectory = "FILES";
constexpr const char* kIntoCurrentDirectoryOption = "-d";

// "ファイルをオープンできません" ("the file cannot be opened"), in the tool's original Shift-JIS
// and in UTF-8 for consoles that use it.
constexpr const char kOpenErrorShiftJis[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xf0\x83\x49\x81\x5b\x83\x76\x83\x93\x82\xc5\x82\xab"
    "\x82\xdc\x82\xb9\x82\xf1\n";
constexpr const char kOpenErrorUtf8[] =
    "\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab\xe3\x82\x92\xe3\x82\xaa\xe3\x83\xbc\xe3"
    "\x83\x97\xe3\x83\xb3\xe3\x81\xa7\xe3\x81\x8d\xe3\x81\xbe\xe3\x81\x9b\xe3\x82\x93\n";

char outputPath[260];

// Creates and enters the output directory. If that fails the files go into the current
// directory, as they always have, but the user is told, since the banner names the folder.
bool EnterOutputDirectory() {
  std::snprintf(outputPath, sizeof outputPath, "%s", kOutputDirectory);
  int makeError = 0;
  int changeError = 0;
  bool made = MakeDirectory(outputPath, &makeError);
  if (ChangeDirectory(outputPath, &changeError)) return true;
  int reason = made || makeError == EEXIST ? changeError : makeError;
  std::fprintf(stderr,
               "d88extract: cannot use directory %s (%s); writing into the current directory\n",
               outputPath, std::strerror(reason));
  return false;
}

// A listing that did not reach standard output is a failed run, not a quiet success.
bool FinishStandardOutput() {
  bool flushed = std::fflush(stdout) == 0;
  int reason = errno;
  if (flushed && !std::ferror(stdout)) return true;
  if (flushed) {
    std::fprintf(stderr, "d88extract: cannot write to standard output\n");
  } else {
    std::fprintf(stderr, "d88extract: cannot write to standard output: %s\n",
                 std::strerror(reason));
  }
  return false;
}

}  // namespace

int RunExtractor(D88File& image, int argc, char** argv) {
  bool intoCurrentDirectory = false;
  if (argc < 2) {
    const char* program = argc > 0 && argv[0] != nullptr ? argv[0] : "d88extract";
    std::fprintf(stderr, "Usage: %s [d88file] [-d]\n", program);
    return kExitFailure;
  }
  if (argc >= 3 && std::strcmp(argv[2], kIntoCurrentDirectoryOption) == 0) {
    intoCurrentDirectory = true;
  }
  const char* imagePath = argv[1];
  if (!image.Open(imagePath)) {
    std::fputs(ConsoleUsesUtf8() ? kOpenErrorUtf8 : kOpenErrorShiftJis, stderr);
    return kExitFailure;
  }
  const int32_t imageCount = image.GetImageCount();

  IgnoreBrokenPipe();
  RemoveUnfinishedFileOnInterrupt();
  bool entered = false;
  if (intoCurrentDirectory) {
    std::printf("\n[%s]\n", imagePath);
  } else {
    entered = EnterOutputDirectory();
    std::printf("\n[%s] -> %s\n", imagePath, outputPath);
  }

  DiskFileWriter writer;
  Extractor extractor(image, writer, stdout, stderr);
  for (int32_t index = 0; index < imageCount; ++index) {
    image.SelectImage(index);
    extractor.ExtractImage();
  }

  int status = extractor.WriteFailures() > 0 ? kExitFailure : kExitSuccess;
  if (entered) {
    int ignored = 0;
    ChangeDirectory("..", &ignored);
  }
  if (!FinishStandardOutput()) status = kExitFailure;
  return status;
}

}  // namespace d88
