#include "extract/run.h"

#include <d88/catalogue.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/messages.h"
#include "common/output_file.h"
#include "common/standard_input.h"
#include "common/version.h"
#include "extract/command.h"
#include "extract/extractor.h"
#include "extract/file_output.h"
#include "platform/platform.h"

namespace d88 {

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr const char* kOutputDirectory = "FILES";
// The image path that reads the image from standard input.
constexpr const char* kStandardInputPath = "-";

uint8_t catalogueSector[kSectorSize];
EntrySelection selection;
char folderPath[4096];

// Makes `path` a folder with every folder it lies in, as far as they are missing, and enters
// it. Where that fails (a file of that name, a dangling link, a folder that may not be
// entered) nothing is written: the files would otherwise land in the current directory, where
// they may replace the user's own. `shown` is the path as the messages name it.
bool EnterFolder(const char* path, const char* shown) {
  int makeError = 0;
  const size_t length = std::strlen(path);
  if (length < sizeof folderPath) {
    std::memcpy(folderPath, path, length + 1);
    // Each folder on the way, from the first: "out" and "out/a" for "out/a/b".
    for (size_t end = 1; end < length; ++end) {
      if (!IsPathSeparator(folderPath[end]) || IsPathSeparator(folderPath[end - 1])) continue;
      folderPath[end] = '\0';
      int error = 0;
      // The first folder that cannot be made is the cause of what fails after it.
      if (!MakeDirectory(folderPath, &error) && error != EEXIST && makeError == 0) {
        makeError = error;
      }
      folderPath[end] = path[end];
    }
  }
  int error = 0;
  if (!MakeDirectory(path, &error) && error != EEXIST && makeError == 0) makeError = error;
  int changeError = 0;
  if (ChangeDirectory(path, &changeError)) return true;
  std::fprintf(stderr, "d88extract: cannot use directory %s: %s; nothing extracted\n", shown,
               std::strerror(makeError != 0 ? makeError : changeError));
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

// Reads the image from standard input, telling why it cannot be.
bool ReadImageFromStandardInput(ImageInMemory* image) {
  int error = 0;
  switch (ReadStandardInput(image, &error)) {
    case StandardInputRead::kRead:
      return true;
    case StandardInputRead::kTerminal:
      std::fprintf(stderr,
                   "d88extract: -: standard input is a terminal, not an image; pipe one in, as "
                   "in zcat disk.d88.gz | d88extract -\n");
      break;
    case StandardInputRead::kTooLarge:
      std::fprintf(stderr,
                   "d88extract: -: standard input holds more than 256 MiB; nothing extracted\n");
      break;
    case StandardInputRead::kNoRoom:
    case StandardInputRead::kFailed:
      std::fprintf(stderr, "d88extract: -: cannot read standard input: %s; nothing extracted\n",
                   std::strerror(error));
      break;
  }
  return false;
}

// Opens the image the command line names, telling why it cannot be opened.
bool OpenNamedImage(D88File& image, const char* path, const ImageInMemory* memory,
                    FileIdentity* identity, bool* identified) {
  ImageInMemory standardInput = {nullptr, 0};
  if (memory == nullptr && std::strcmp(path, kStandardInputPath) == 0) {
    if (!ReadImageFromStandardInput(&standardInput)) return false;
    *identified = IdentifyStandardInput(identity);
    return image.OpenMemory(standardInput.data, standardInput.size);
  }
  if (!OpenImage(image, path, memory)) {
    PrintOpenError(stderr, "d88extract", path, image.GetOpenError());
    // "d88extract -d disk.d88" and the like: the order of the arguments was mistaken.
    if (path[0] == '-' && path[1] != '\0' && !PathExists(path)) {
      std::fprintf(stderr, "d88extract: the image comes first: %s; d88extract --help tells more\n",
                   kExtractUsage);
    }
    return false;
  }
  // The files must never replace the image itself, whatever name it goes by in the folder.
  *identified = memory == nullptr && IdentifyFile(path, identity);
  return true;
}

// Enters the folder the files go into, -C DIR and then FILES within it (not with -d), and
// writes the banner that names it. A run that only lists makes and enters nothing.
bool EnterOutputFolder(const ExtractCommand& command) {
  const char* directory = command.directory;
  if (!command.listOnly && directory != nullptr && !EnterFolder(directory, directory)) {
    return false;
  }
  char shown[sizeof folderPath + 8];
  if (directory == nullptr) {
    std::snprintf(shown, sizeof shown, "%s", kOutputDirectory);
  } else {
    const size_t length = std::strlen(directory);
    const bool separated = length > 0 && IsPathSeparator(directory[length - 1]);
    std::snprintf(shown, sizeof shown, "%s%s%s", directory, separated ? "" : "/", kOutputDirectory);
  }
  if (!command.intoDirectoryItself && !command.listOnly && !EnterFolder(kOutputDirectory, shown)) {
    return false;
  }
  if (command.intoDirectoryItself && directory == nullptr) {
    std::printf("\n[%s]\n", command.image);
  } else {
    std::printf("\n[%s] -> %s\n", command.image, command.intoDirectoryItself ? directory : shown);
  }
  return true;
}

// Tells each name asked for that no disk taken lists.
bool TellNamesNotMet() {
  int32_t letter = -1, number = 0;
  bool told = false;
  while (selection.NextUnmet(&letter, &number)) {
    if (selection.Disk() == EntrySelection::kEveryDisk) {
      std::fprintf(stderr, "d88extract: %c%03d: no entry of that name\n", static_cast<char>(letter),
                   static_cast<int>(number));
    } else {
      std::fprintf(stderr, "d88extract: %c%03d: no entry of that name on disk %d\n",
                   static_cast<char>(letter), static_cast<int>(number),
                   static_cast<int>(selection.Disk()));
    }
    told = true;
  }
  return told;
}

}  // namespace

int RunExtractor(D88File& image, int argc, char** argv, const ImageInMemory* memory,
                 FileWriter* writer) {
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
    std::printf("Usage: %s IMAGE [-d] [-C DIR] [--list] [--disk N] [NAME...]\n", program);
    std::printf(
        "Extracts every file that the catalogues of a D88 image list: into the directory\n"
        "FILES, or with -d into the current directory. See d88extract(1).\n"
        "  IMAGE       the image file; - reads it from standard input (up to 256 MiB)\n"
        "  -d          write the files into the current directory (or DIR), not FILES\n"
        "  -C DIR      write them into DIR/FILES (DIR with -d), DIR made where missing\n"
        "  -t, --list  list the files and their damage, and write nothing\n"
        "  --disk N    write the files of disk N only (the index d88info shows)\n"
        "  NAME...     write only these files (A000, B012, ...); every entry is listed\n");
    return FinishListing(stdout, stderr, "d88extract", nullptr) ? kExitSuccess : kExitFailure;
  }
  if (std::strcmp(argv[1], "--version") == 0 && !PathExists(argv[1])) {
    std::printf("d88extract %s\n", kVersion);
    return FinishListing(stdout, stderr, "d88extract", nullptr) ? kExitSuccess : kExitFailure;
  }
  selection.Reset();
  ExtractCommand command;
  if (!ReadExtractCommand(argc, argv, &command, &selection, stderr)) return kExitFailure;
  const char* imagePath = command.image;
  FileIdentity imageIdentity;
  bool identified = false;
  if (!OpenNamedImage(image, imagePath, memory, &imageIdentity, &identified)) return kExitFailure;
  const int32_t imageCount = image.GetImageCount();
  if (selection.Disk() != EntrySelection::kEveryDisk && selection.Disk() >= imageCount) {
    char text[64];
    DescribeDiskBeyondFile(selection.Disk(), imageCount, text);
    std::fprintf(stderr, "d88extract: %s; nothing extracted\n", text);
    return kExitFailure;
  }

  RemoveUnfinishedFileOnInterrupt();
  // In the process that runs the tool for the web page, later runs start where this one did.
  NoteWorkingDirectory();
  if (!EnterOutputFolder(command)) {
    ReturnToNotedDirectory();
    return kExitFailure;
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

  DiskFileWriter diskWriter;
  if (identified) diskWriter.ProtectFile(imageIdentity);
  ListingOnlyWriter listingWriter;
  FileWriter& filesTo = command.listOnly    ? static_cast<FileWriter&>(listingWriter)
                        : writer != nullptr ? *writer
                                            : diskWriter;
  Extractor extractor(image, filesTo, stdout, stderr, &selection);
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

  const bool namesNotMet = TellNamesNotMet();
  int status = extractor.WriteFailures() > 0 || command.argumentsIgnored || namesNotMet
                   ? kExitFailure
                   : kExitSuccess;
  if (image.GetReadError() != 0) {
    std::fprintf(stderr, "d88extract: %s: read error: %s\n", imagePath,
                 std::strerror(image.GetReadError()));
    status = kExitFailure;
  }
  ReturnToNotedDirectory();
  // A listing that did not reach standard output is a failed run, not a quiet success.
  if (!FinishListing(stdout, stderr, "d88extract", nullptr)) status = kExitFailure;
  return status;
}

}  // namespace d88
