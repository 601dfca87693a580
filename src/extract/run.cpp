#include "extract/run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/messages.h"
#include "common/version.h"
#include "extract/extractor.h"
#include "extract/file_output.h"
#include "platform/platform.h"

namespace d88 {

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr const char* kOutputDirectory = "FILES";
constexpr const char* kIntoCurrentDirectoryOption = "-d";

char outputPath[260];

// Creates and enters the output directory. Where that fails (a file of that name, a dangling
// link, a folder that may not be entered) nothing is written: the files would otherwise land
// in the current directory, where they may replace the user's own.
bool EnterOutputDirectory() {
  std::snprintf(outputPath, sizeof outputPath, "%s", kOutputDirectory);
  int makeError = 0;
  int changeError = 0;
  bool made = MakeDirectory(outputPath, &makeError);
  if (ChangeDirectory(outputPath, &changeError)) return true;
  int reason = made || makeError == EEXIST ? changeError : makeError;
  std::fprintf(stderr, "d88extract: cannot use directory %s: %s; nothing extracted\n", outputPath,
               std::strerror(reason));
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
  const char* program = argc > 0 && argv[0] != nullptr ? argv[0] : "d88extract";
  // A closed pipe on standard output, even for --help, is a failure to tell, not a signal.
  IgnoreBrokenPipe();
  if (argc < 2) {
    std::fprintf(stderr, "Usage: %s [d88file] [-d]\n", program);
    return kExitFailure;
  }
  // The first argument is always the image; only where no file has that name do these ask
  // for help or the version.
  if (std::strcmp(argv[1], "--help") == 0 && !PathExists(argv[1])) {
    std::printf("Usage: %s [d88file] [-d]\n", program);
    std::printf(
        "Extracts every file that the catalogues of a D88 image list: into the directory\n"
        "FILES, or with -d into the current directory. See d88extract(1).\n");
    return FinishStandardOutput() ? kExitSuccess : kExitFailure;
  }
  if (std::strcmp(argv[1], "--version") == 0 && !PathExists(argv[1])) {
    std::printf("d88extract %s\n", kVersion);
    return FinishStandardOutput() ? kExitSuccess : kExitFailure;
  }
  if (argc >= 3 && std::strcmp(argv[2], kIntoCurrentDirectoryOption) == 0) {
    intoCurrentDirectory = true;
  }
  // The run is the same whatever else the command line holds, but what it leaves out is said,
  // and the exit status tells a script that not all it asked for was done.
  const int firstUnused = intoCurrentDirectory ? 3 : 2;
  for (int i = firstUnused; i < argc; ++i) {
    std::fprintf(stderr, "d88extract: %s: ignored (one image a run: d88extract IMAGE [-d])\n",
                 argv[i]);
  }
  const bool argumentsIgnored = argc > firstUnused;
  const char* imagePath = argv[1];
  if (!image.Open(imagePath)) {
    PrintOpenError(stderr, "d88extract", imagePath, image.GetOpenError());
    return kExitFailure;
  }
  const int32_t imageCount = image.GetImageCount();
  // The files must never replace the image itself, whatever name it goes by in the folder.
  FileIdentity imageIdentity;
  const bool identified = IdentifyFile(imagePath, &imageIdentity);

  RemoveUnfinishedFileOnInterrupt();
  bool entered = false;
  if (intoCurrentDirectory) {
    std::printf("\n[%s]\n", imagePath);
  } else {
    entered = EnterOutputDirectory();
    if (!entered) return kExitFailure;
    std::printf("\n[%s] -> %s\n", imagePath, outputPath);
  }

  if (imageCount == 0) {
    std::fprintf(stderr, "d88extract: %s: holds no disk image (it is shorter than one header)\n",
                 imagePath);
  }
  if (image.HasMoreImages()) {
    std::fprintf(stderr, "d88extract: %s: holds more than 64 images; the rest are ignored\n",
                 imagePath);
  }

  DiskFileWriter writer;
  if (identified) writer.ProtectFile(imageIdentity);
  Extractor extractor(image, writer, stdout, stderr);
  for (int32_t index = 0; index < imageCount; ++index) {
    image.SelectImage(index);
    extractor.ExtractImage();
  }

  int status = extractor.WriteFailures() > 0 || argumentsIgnored ? kExitFailure : kExitSuccess;
  if (image.GetReadError() != 0) {
    std::fprintf(stderr, "d88extract: %s: read error: %s\n", imagePath,
                 std::strerror(image.GetReadError()));
    status = kExitFailure;
  }
  if (entered) {
    int ignored = 0;
    ChangeDirectory("..", &ignored);
  }
  if (!FinishStandardOutput()) status = kExitFailure;
  return status;
}

}  // namespace d88
