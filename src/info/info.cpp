#include "info/info.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/messages.h"
#include "common/options.h"
#include "info/report.h"
#include "platform/platform.h"

namespace d88 {

namespace {

const OptionSpec kOptions[] = {{"json", '\0', nullptr},
                               {"map", '\0', nullptr},
                               {"brief", '\0', nullptr},
                               {"help", '\0', nullptr},
                               {"version", '\0', nullptr}};
enum { kJsonOption, kMapOption, kBriefOption, kHelpOption, kVersionOption };
constexpr int kOptionCount = sizeof kOptions / sizeof kOptions[0];

constexpr const char kUsage[] = "Usage: %s [--json] [--brief | --map] IMAGE...\n";

int outputError = 0;  // the reason of the first flush of standard output that failed

// What the report is to be: the full one or the brief one, as text or JSON, and with the map.
struct ReportKind {
  bool json, brief, map;
};

void PrintReport(D88File& image, const char* path, const ReportKind& kind) {
  if (kind.brief && kind.json) {
    BriefJsonReport report(stdout);
    GatherReport(image, path, false, report);
  } else if (kind.brief) {
    BriefTextReport report(stdout);
    GatherReport(image, path, false, report);
  } else if (kind.json) {
    JsonReport report(stdout);
    GatherReport(image, path, kind.map, report);
  } else {
    TextReport report(stdout);
    GatherReport(image, path, kind.map, report);
  }
}

// Where the file `image` has open fits `room`, ends at the size it was opened with and was
// read without an error, reads it whole into it, once, and opens those bytes instead: the
// facts are the same, as the reader gives the same for bytes as for a file that holds them.
// Otherwise (a device, or a file of the system whose size says nothing of what it gives) the
// file stays open as it was, and a read that fails is told as the report meets it.
void ReadWhole(D88File& image, const char* path, const WholeFileRoom& room) {
  const uint64_t size = image.GetFileSize();
  if (image.GetReadError() != 0 || size >= room.size) return;
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return;
  int error = 0;
  // A byte more than the size is asked for: where it comes, the file does not end there.
  const size_t read = ReadFileAt(file, 0, room.data, static_cast<size_t>(size) + 1, &error);
  std::fclose(file);
  if (read == size) image.OpenMemory(room.data, read);
}

// Describes one image file. False when it cannot be opened or a read of it failed.
bool DescribeFile(D88File& image, const char* path, const ImageInMemory* memory,
                  const WholeFileRoom* room, const ReportKind& kind) {
  if (!OpenImage(image, path, memory)) {
    PrintCannotOpen(stderr, "d88info", path, image.GetOpenError());
    return false;
  }
  if (memory == nullptr && room != nullptr) ReadWhole(image, path, *room);
  PrintReport(image, path, kind);
  // Flushed while the reason of a failed write is still known.
  if (outputError == 0 && std::fflush(stdout) != 0) outputError = errno;
  if (image.GetReadError() != 0) {
    std::fprintf(stderr, "d88info: %s: read error: %s\n", path,
                 std::strerror(image.GetReadError()));
    return false;
  }
  return true;
}

}  // namespace

int RunInfo(D88File& image, int argc, char** argv, const ImageInMemory* memory,
            const WholeFileRoom* room) {
  outputError = 0;  // a run of its own, also where an earlier one in the process failed
  ReportKind kind{false, false, false};
  bool help = false, version = false, anyImage = false;
  bool usable = ReadCommandLine(argc, argv, kOptions, kOptionCount, stderr, "d88info",
                                [&](int option, const char*) {
                                  anyImage = anyImage || option < 0;
                                  kind.json = kind.json || option == kJsonOption;
                                  kind.map = kind.map || option == kMapOption;
                                  kind.brief = kind.brief || option == kBriefOption;
                                  help = help || option == kHelpOption;
                                  version = version || option == kVersionOption;
                                  return true;
                                });
  // The brief report has one line an image: no room for a map.
  if (kind.brief && kind.map) {
    std::fprintf(stderr, "d88info: --brief and --map cannot be used together\n");
    usable = false;
  }
  const char* argv0 = argc > 0 ? argv[0] : nullptr;
  const int answered = AnswerCommandLine(
      "d88info", kUsage,
      "Describes each disk image of every D88 file named: its tracks and sectors,\n"
      "whether it has the layout d88extract reads, and its catalogue; --map adds a map\n"
      "of each disk's sectors, and --json gives one JSON document per file. --brief\n"
      "gives one line per image instead (with --json, one JSON object per line).\n"
      "See d88info(1).\n",
      argv0, usable, help, version, stdout, stderr);
  if (answered >= 0) return answered;
  if (!anyImage) {
    std::fprintf(stderr, "d88info: IMAGE is missing\n");
    std::fprintf(stderr, kUsage, argv0 != nullptr ? argv0 : "d88info");
    return 1;
  }
  int status = 0;
  // The options were read above; this reading takes the images in their order.
  OptionReader images(argc, argv, kOptions, kOptionCount);
  for (OptionReader::Item item = images.Next(); item != OptionReader::kEnd; item = images.Next()) {
    if (item == OptionReader::kOperand &&
        !DescribeFile(image, images.Value(), memory, room, kind)) {
      status = 1;
    }
  }
  // Each report was flushed after it; nothing else goes to standard output.
  if (outputError != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "d88info: cannot write to standard output");
    if (outputError != 0) std::fprintf(stderr, ": %s", std::strerror(outputError));
    std::fputc('\n', stderr);
    return 1;
  }
  return status;
}

}  // namespace d88
