#include "extract/command.h"

#include <d88/d88_file.h>

#include <cstring>

#include "common/options.h"

namespace d88 {

namespace {

enum Option { kIntoDirectoryItself, kDirectory, kList, kDisk };
constexpr OptionSpec kOptions[] = {
    {nullptr, 'd', nullptr},
    {nullptr, 'C', "DIR"},
    {"list", 't', nullptr},
    {"disk", '\0', "N"},
};

// A value given once, or twice alike; two different ones are a problem.
bool TakeOnce(const char*& kept, const char* value, const char* option, std::FILE* err) {
  if (kept != nullptr && std::strcmp(kept, value) != 0) {
    std::fprintf(err, "d88extract: %s is given twice: %s and %s\n", option, kept, value);
    return false;
  }
  kept = value;
  return true;
}

bool TakeDisk(const char* value, const char*& kept, EntrySelection* selection, std::FILE* err) {
  long disk = 0;
  if (!ParseNumber(value, 0, kMaxImages - 1, &disk)) {
    std::fprintf(err, "d88extract: --disk takes a disk number 0 to %d: %s\n",
                 static_cast<int>(kMaxImages - 1), value);
    return false;
  }
  if (selection->Disk() != EntrySelection::kEveryDisk && selection->Disk() != disk) {
    std::fprintf(err, "d88extract: --disk is given twice: %s and %s\n", kept, value);
    return false;
  }
  kept = value;
  selection->TakeDisk(static_cast<int32_t>(disk));
  return true;
}

void Ignore(const char* argument, const char* why, ExtractCommand* command, std::FILE* err) {
  std::fprintf(err, "d88extract: %s: ignored (%s: %s)\n", argument, why, kExtractUsage);
  command->argumentsIgnored = true;
}

}  // namespace

bool ReadExtractCommand(int argc, char** argv, ExtractCommand* command, EntrySelection* selection,
                        std::FILE* err) {
  command->image = argv[1];
  // The reader takes its first argument for the program's name: here, the image.
  OptionReader options(argc - 1, argv + 1, kOptions, sizeof kOptions / sizeof kOptions[0]);
  const char* disk = nullptr;
  bool usable = true;
  for (OptionReader::Item item = options.Next(); item != OptionReader::kEnd;
       item = options.Next()) {
    if (item == OptionReader::kOperand) {
      if (!selection->AskFor(options.Value())) {
        Ignore(options.Value(), "one image a run", command, err);
      }
    } else if (item == OptionReader::kError) {
      // A -d that is not quite -d leaves the files in FILES, as any argument not used does;
      // another option misused would make a run other than the one asked for.
      if (options.Option() < 0 || options.Option() == kIntoDirectoryItself) {
        Ignore(options.ErrorArgument(), "no such option", command, err);
      } else {
        options.PrintError(err, "d88extract");
        usable = false;
      }
    } else if (options.Option() == kIntoDirectoryItself) {
      command->intoDirectoryItself = true;
    } else if (options.Option() == kList) {
      command->listOnly = true;
    } else if (options.Option() == kDirectory) {
      usable = TakeOnce(command->directory, options.Value(), "-C DIR", err) && usable;
    } else {
      usable = TakeDisk(options.Value(), disk, selection, err) && usable;
    }
  }
  if (!usable) std::fprintf(err, "d88extract: nothing extracted (%s)\n", kExtractUsage);
  return usable;
}

}  // namespace d88
