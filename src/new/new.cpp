#include "new/new.h"

#include <d88/blank_disk.h>
#include <d88/put_plan.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/json_text.h"
#include "common/messages.h"
#include "common/options.h"
#include "common/output_file.h"
#include "common/read_stream.h"
#include "common/version.h"
#include "platform/platform.h"

namespace d88 {

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int32_t kMaxFiles = kMaxEntryNumber + 1;
constexpr int32_t kMostFileSectors = BlankDisk{80}.FileSectors();

// The FILEs one after the other, each from the start of a sector, with room for the byte past
// the largest entry that tells a FILE too long. Only the pages used count.
uint8_t fileData[size_t{1} * kMostFileSectors * kSectorSize + kMaxFileSize + 1];
uint8_t header[kImageHeaderSize];
uint8_t track[kTrackSize];
uint8_t catalogue[kSectorSize];
// The first disk, made blank and then given the FILEs where a plan puts them, as a plan of
// d88put would put them into a blank disk.
uint8_t firstDisk[BlankDisk{80}.DiskSize()];
D88File firstImage;
PutPlan plan;  // its tables take about 18 MB
PutRequest planned[kMaxFiles];
char names[kMaxFiles][kOutputNameSize];
uint8_t sectorBuffer[kSectorSize];

struct File {
  const char* path;
  int32_t at;  // where its bytes start in fileData, in sectors
  int32_t sectors;
  size_t size;
};
File files[kMaxFiles];

const OptionSpec kOptions[] = {{"output", 'o', "OUTPUT"},    {"disks", '\0', "N"},
                               {"cylinders", '\0', "40|80"}, {"letter", '\0', "L"},
                               {"name", '\0', "TEXT"},       {"force", '\0', nullptr},
                               {"help", '\0', nullptr},      {"version", '\0', nullptr}};
enum {
  kOutputOption,
  kDisksOption,
  kCylindersOption,
  kLetterOption,
  kNameOption,
  kForceOption,
  kHelpOption,
  kVersionOption
};

constexpr const char kUsage[] =
    "Usage: %s -o OUTPUT [--force] [--disks N] [--cylinders 40|80] [--letter L]\n"
    "              [--name TEXT] [FILE ...]\n";

class New {
 public:
  New(std::FILE* out, std::FILE* err) : out_(out), err_(err) {}

  int Run(int argc, char** argv) {
    const bool usable = ParseArguments(argc, argv);
    const int answered = AnswerCommandLine(
        "d88new", kUsage,
        "Writes OUTPUT: N blank disks of the layout d88extract reads, each with its own\n"
        "letter, and the FILEs as the first disk's entries; an existing OUTPUT is\n"
        "replaced only with --force. See d88new(1).\n",
        argc > 0 ? argv[0] : nullptr, usable, help_, version_, out_, err_);
    if (answered >= 0) return answered;
    // OUTPUT is judged before anything is read, so that a refusal of it comes first and alone.
    if (!ChooseOutput(outputPath_, "d88new", force_, err_, &target_)) return kExitFailure;
    CheckLetters();
    ReadFiles();
    CheckOutputIsNoFile();
    if (problems_.Count() > 0 || !PlaceFiles()) return kExitFailure;
    return WriteOutput() ? kExitSuccess : kExitFailure;
  }

 private:
  bool ParseArguments(int argc, char** argv) {
    const bool usable = ReadCommandLine(
        argc, argv, kOptions, sizeof kOptions / sizeof kOptions[0], err_, "d88new",
        [this](int option, const char* value) {
          if (option >= 0) return TakeOption(option, value);
          if (fileCount_ < kMaxFiles) {
            files[fileCount_++] = {value, 0, 0, 0};
            return true;
          }
          if (fileCount_ == kMaxFiles) {
            std::fprintf(err_, "d88new: at most %d FILEs: a disk has entries 000 to %03d\n",
                         static_cast<int>(kMaxFiles), static_cast<int>(kMaxEntryNumber));
            fileCount_ = kMaxFiles + 1;  // told once
          }
          return false;
        });
    if (!usable) return false;
    if (help_ || version_) return true;
    if (outputPath_ == nullptr) {
      std::fprintf(err_, "d88new: -o OUTPUT is missing\n");
      return false;
    }
    return true;
  }

  bool TakeOption(int option, const char* value) {
    if (option == kHelpOption || option == kVersionOption) {
      (option == kHelpOption ? help_ : version_) = true;
      return true;
    }
    if (option == kForceOption) {
      force_ = true;
      return true;
    }
    if (given_[option]) {
      if (option == kOutputOption) {
        std::fprintf(err_, "d88new: -o OUTPUT is given twice: %s and %s\n", outputPath_, value);
      } else {
        std::fprintf(err_, "d88new: --%s is given twice: %s and %s\n", kOptions[option].longName,
                     given_[option], value);
      }
      return false;
    }
    given_[option] = value;
    long number = 0;
    switch (option) {
      case kOutputOption:
        outputPath_ = value;
        return true;
      case kDisksOption:
        if (!ParseNumber(value, 1, kMaxImages, &number)) {
          return Refuse("--disks takes a number of disks 1 to 64", value);
        }
        disks_ = static_cast<int32_t>(number);
        return true;
      case kCylindersOption:
        if (!ParseNumber(value, 40, 80, &number) || (number != 40 && number != 80)) {
          return Refuse("--cylinders takes 40 or 80", value);
        }
        disk_.cylinders = static_cast<int32_t>(number);
        return true;
      case kLetterOption:
        // A character stands for itself, a digit for the start of a letter number.
        if (value[0] >= ' ' && value[0] <= '~' && (value[0] < '0' || value[0] > '9') &&
            value[1] == '\0') {
          letter_ = (value[0] - 'A') & 0xff;
        } else if (ParseNumber(value, 0, 255, &number)) {
          letter_ = static_cast<int32_t>(number);
        } else {
          return Refuse(
              "--letter takes a printable ASCII character other than a digit, or a letter "
              "number 0 to 255",
              value);
        }
        return true;
      case kNameOption:
        if (std::strlen(value) > static_cast<size_t>(kDiskNameSize)) {
          return Refuse("--name takes at most 16 bytes", value);
        }
        name_ = value;
        return true;
      default:
        return false;
    }
  }

  bool Refuse(const char* what, const char* value) {
    std::fprintf(err_, "d88new: %s: %s\n", what, value);
    return false;
  }

  // Disk 0 gets letter number L and each next disk the next one whose names d88extract writes
  // on every system, so that no two disks of the file share names and the file is the same
  // wherever it is made.
  void CheckLetters() {
    if (IsLetterRefusedEverywhere(letter_)) {
      char letter[8];
      ShowLetter(letter_, letter);
      problems_.Tell("disk 0 would get letter number %d (%s), whose names d88extract refuses",
                     static_cast<int>(letter_), letter);
      return;
    }
    letters_[0] = letter_;
    for (int32_t k = 1; k < disks_; ++k) letters_[k] = NextDiskLetter(letters_[k - 1]);
    const int32_t last = letters_[disks_ - 1];
    if (last > 255) {
      problems_.Tell("%d disks from letter number %d would need letter number %d; the last is 255",
                     static_cast<int>(disks_), static_cast<int>(letter_), static_cast<int>(last));
    }
  }

  // Each FILE is read once, as a stream, to the start of the sector after the one before.
  void ReadFiles() {
    int32_t sectors = 0;
    for (int32_t i = 0; i < fileCount_; ++i) {
      File& file = files[i];
      const int32_t at = sectors < kMostFileSectors ? sectors : kMostFileSectors;
      StreamRead read;
      int error = 0;
      if (!ReadStream(file.path, fileData + static_cast<size_t>(at) * kSectorSize, kMaxFileSize,
                      &read, &error)) {
        problems_.Tell("cannot read %s: %s", file.path, std::strerror(error));
        continue;
      }
      if (read.more) {
        if (read.sized && read.size > static_cast<uint64_t>(kMaxFileSize)) {
          problems_.Tell("%s holds %llu bytes, more than the %d (255 KiB) of an entry", file.path,
                         static_cast<unsigned long long>(read.size),
                         static_cast<int>(kMaxFileSize));
        } else {
          problems_.Tell("%s holds more than the %d bytes (255 KiB) of an entry", file.path,
                         static_cast<int>(kMaxFileSize));
        }
        continue;
      }
      file.size = read.got;
      file.at = sectors;
      file.sectors =
          read.got == 0 ? 1 : static_cast<int32_t>((read.got + kSectorSize - 1) / kSectorSize);
      sectors += file.sectors;
    }
    if (sectors > disk_.FileSectors()) {
      problems_.Tell(
          "the FILEs take %d sectors of 1024 bytes, but a disk of %d cylinders has %d from "
          "track 2 on",
          static_cast<int>(sectors), static_cast<int>(disk_.cylinders),
          static_cast<int>(disk_.FileSectors()));
    }
  }

  // OUTPUT replaces whatever file it names, so it must be none of the FILEs, under any name.
  void CheckOutputIsNoFile() {
    FileIdentity output, file;
    if (!IdentifyFile(outputPath_, &output)) return;
    for (int32_t i = 0; i < fileCount_; ++i) {
      if (IdentifyFile(files[i].path, &file) && file == output) {
        problems_.Tell("%s is a FILE to put on the disk; it is never replaced", outputPath_);
        return;
      }
    }
  }

  bool WriteOutput() {
    return WriteWhole(
        target_, outputPath_, "d88new", err_,
        [this](ReplacingFile& output, int* error) { return WriteDisks(output, error); },
        [this] { return PrintListing(); });
  }

  // Disk 0 is made in memory, the FILEs its new entries 000, 001, ... in that order, placed
  // by a plan for them; the run fails where the plan refuses any.
  bool PlaceFiles() {
    MakeBlankHeader(disk_, name_, header);
    uint8_t* at = firstDisk;
    at = std::copy(header, header + sizeof header, at);
    MakeEmptyCatalogue(letters_[0], catalogue);
    for (int32_t t = 0; t < disk_.Tracks(); ++t) {
      MakeTrack(t);
      at = std::copy(track, track + sizeof track, at);
    }
    for (int32_t i = 0; i < fileCount_; ++i) {
      MakeOutputName(letter_, i, names[i]);
      planned[i] = {names[i], fileData + static_cast<size_t>(files[i].at) * kSectorSize,
                    static_cast<int32_t>(files[i].size)};
    }
    // The image holds disk 0 alone: the names are its next ones. The FILEs fit, as counted
    // before, so only a fault of this program could make the plan refuse them.
    if (!firstImage.OpenMemory(firstDisk, static_cast<size_t>(disk_.DiskSize())) ||
        !plan.Make(firstImage, planned, fileCount_, PutPlan::Options())) {
      problems_.Tell("%s", "the FILEs cannot be placed on disk 0");
      return false;
    }
    for (int32_t w = 0; w < plan.WriteCount(); ++w) {
      const uint8_t* bytes = plan.WriteBytes(w, sectorBuffer);
      std::copy(bytes, bytes + plan.WriteLength(w), firstDisk + plan.Write(w).offset);
    }
    return true;
  }

  // Track t of a blank disk, holding the catalogue made last where it is track 1.
  void MakeTrack(int32_t t) {
    MakeBlankTrack(t, track);
    if (t == kCatalogueTrack) {
      std::memcpy(track + SectorDataOffset(kCatalogueSector), catalogue, kSectorSize);
    }
  }

  // Disk 0 as placed, then the others blank, of the header PlaceFiles made.
  bool WriteDisks(ReplacingFile& output, int* error) {
    if (!output.Write(firstDisk, static_cast<size_t>(disk_.DiskSize()), error)) return false;
    for (int32_t k = 1; k < disks_; ++k) {
      if (!output.Write(header, sizeof header, error)) return false;
      MakeEmptyCatalogue(letters_[k], catalogue);
      for (int32_t t = 0; t < disk_.Tracks(); ++t) {
        MakeTrack(t);
        if (!output.Write(track, sizeof track, error)) return false;
      }
    }
    return true;
  }

  bool PrintListing() {
    for (int32_t k = 0; k < disks_; ++k) PrintDiskLine(k);
    for (int32_t i = 0; i < fileCount_; ++i) {
      const CatalogueEntry& entry = plan.Outcome(i).after;
      std::fprintf(out_, "%s  trk:%02x sec:%02x  %llu byte%s from %s\n", names[i],
                   static_cast<unsigned>(entry.track), static_cast<unsigned>(entry.sector),
                   static_cast<unsigned long long>(files[i].size), files[i].size == 1 ? "" : "s",
                   files[i].path);
    }
    return FinishListing(out_, err_, "d88new", outputPath_);
  }

  void PrintDiskLine(int32_t k) {
    char letter[8];
    ShowLetter(letters_[k], letter);
    std::fprintf(out_, "disk %d: letter \"%s\" (letter number %d)\n", static_cast<int>(k), letter,
                 static_cast<int>(letters_[k]));
  }

  // A letter as d88info shows it.
  static void ShowLetter(int32_t letterNumber, char (&shown)[8]) {
    const char letter = OutputLetter(letterNumber);
    EscapeText(&letter, 1, shown, sizeof shown);
  }

  std::FILE* out_;
  std::FILE* err_;
  const char* outputPath_ = nullptr;
  OutputTarget target_;
  bool force_ = false;
  const char* name_ = "";
  BlankDisk disk_{40};
  int32_t disks_ = 1;
  int32_t letter_ = 0;
  int32_t letters_[kMaxImages] = {};
  int32_t fileCount_ = 0;
  const char* given_[kVersionOption + 1] = {};  // the value each option was given
  bool help_ = false;
  bool version_ = false;
  Problems problems_{err_, "d88new"};
};

}  // namespace

int RunNew(int argc, char** argv, std::FILE* out, std::FILE* err) {
  return New(out, err).Run(argc, argv);
}

}  // namespace d88
