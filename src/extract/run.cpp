#include "extract/run.h"

#include <d88/catalogue.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/messages.h"
#include "common/output_file.h"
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
uint8_t catalogueSector[kSectorSize];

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

// Whether some image's catalogue lists an entry, which the run would then list and write.
bool ListsAnEntry(D88File& image) {
  CatalogueEntry entry;
  for (int32_t index = 0; index < image.GetImageCount(); ++index) {
    image.SelectImage(index);
    ReadCatalogue(image, catalogueSector);
    if (CatalogueWalk(catalogueSector).Next(&entry)) return true;
  }
  return false;
}

}  // namespace

int RunExtractor(D88File& image, int argc, char** argv, const ImageInMemory* memory) {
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
    return FinishListing(stdout, stderr, "d88extract", nullptr) ? kExitSuccess : kExitFailure;
  }
  if (std::strcmp(argv[1], "--version") == 0 && !PathExists(argv[1])) {
    std::printf("d88extract %s\n", kVersion);
    return FinishListing(stdout, stderr, "d88extract", nullptr) ? kExitSuccess : kExitFailure;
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
  if (!OpenImage(image, imagePath, memory)) {
    PrintOpenError(stderr, "d88extract", imagePath, image.GetOpenError());
    // "d88extract -d disk.d88" and the like: the order of the arguments was mistaken.
    if (imagePath[0] == '-' && imagePath[1] != '\0' && !PathExists(imagePath)) {
      std::fprintf(stderr,
                   "d88extract: the image comes first: d88extract IMAGE [-d]; d88extract --help "
                   "tells more\n");
    }
    return kExitFailure;
  }
  const int32_t imageCount = image.GetImageCount();
  // The files must never replace the image itself, whatever name it goes by in the folder.
  FileIdentity imageIdentity;
  const bool identified = memory == nullptr && IdentifyFile(imagePath, &imageIdentity);

  RemoveUnfinishedFileOnInterrupt();
  bool entered = false;
  if (intoCurrentDirectory) {
    std::printf("\n[%s]\n", imagePath);
  } else {
    entered = EnterOutputDirectory();
    if (!entered) return kExitFailure;
    std::printf("\n[%s] -> %s\n", imagePath, outputPath);
  }

  // A file of another kind, where no catalogue lists an entry, is told in one line, not in a
  // line for each header its bytes give. A file shorter than one header keeps its own line.
  const FileVerdict verdict = JudgeFile(image);
  const bool noD88Image = verdict.NoD88Image() && verdict.kind != FileVerdict::kShorterThanHeader &&
                          !ListsAnEntry(image);
  if (imageCount == 0) {
    std::fprintf(stderr, "d88extract: %s: holds no disk image (it is shorter than one header)\n",
                 imagePath);
  }
  char text[192];
  if (noD88Image) {
    DescribeNoD88Image(verdict, text, sizeof text);
    std::fprintf(stderr, "d88extract: %s: %s\n", imagePath, text);
  } else if (image.HasMoreImages()) {
    std::fprintf(stderr, "d88extract: %s: holds more than 64 images; the rest are ignored\n",
                 imagePath);
  }

  DiskFileWriter writer;
  if (identified) writer.ProtectFile(imageIdentity);
  Extractor extractor(image, writer, stdout, stderr);
  for (int32_t index = 0; index < imageCount && !noD88Image; ++index) {
    image.SelectImage(index);
    if (image.IsCutShort()) {
      DescribeCutShort(image.GetDiskSize(), image.GetBytesFromImage(), text, sizeof text);
      std::fprintf(stderr, "d88extract: %s: image %d: %s; any disk after it is lost\n", imagePath,
                   static_cast<int>(index), text);
    }
    extractor.ExtractImage();
  }
  if (image.GetTrailingCount() > 0 && !noD88Image) {
    DescribeTrailingBytes(image.GetTrailingCount(), image.GetTrailingOffset(), text, sizeof text);
    std::fprintf(stderr, "d88extract: %s: %s\n", imagePath, text);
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
  // A listing that did not reach standard output is a failed run, not a quiet success.
  if (!FinishListing(stdout, stderr, "d88extract", nullptr)) status = kExitFailure;
  return status;
}

}  // namespace d88
