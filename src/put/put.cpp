#include "put/put.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "catalogue/catalogue.h"
#include "common/messages.h"
#include "common/options.h"
#include "common/output_file.h"
#include "common/version.h"
#include "platform/platform.h"

namespace d88 {

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int32_t kMaxRequests = kMaxEntryNumber + 1;  // a whole disk in one call
constexpr int32_t kMaxSectors = kMaxFileSize / kSectorSize;

// One NAME=FILE of the command line, and what the catalogue walk found for it.
struct Request {
  const char* name;
  const char* path;
  int32_t matches;       // entries of that name (on the disk asked for)
  int32_t image;         // of the first match
  int32_t otherImage;    // of a second match
  CatalogueEntry entry;  // the first match
  int32_t sectors;       // of its run that are there
  SectorPlace missing;   // the first sector of its run that is not, when sectors < length
  uint64_t offsets[kMaxSectors];
  uint64_t fileSize;
  bool refused;
};

// A sector that a request writes, for finding the entries that read it too.
struct Range {
  uint64_t start, end;
  int32_t request;
  int32_t sector;  // within the request's run
};

Request requests[kMaxRequests];
Range ranges[kMaxRequests * kMaxSectors];
SectorPlace places[kMaxSectors + 1];
uint8_t catalogue[kSectorSize];
// The bytes of each FILE, read once, with room for the one byte past the largest entry that
// tells a FILE too long. Only the pages used count in memory.
uint8_t fileBytes[kMaxRequests][kMaxFileSize + 1];
uint8_t copyBuffer[64 * 1024];
bool requestedEntries[kMaxImages][kMaxEntryNumber + 1];

// A sector that an entry of a disk reads, or the bytes of its catalogue sector, kept from the
// walk of the disk for the check against the sectors to be written.
struct Read {
  uint64_t start, end;
  int16_t image;
  int16_t entry;  // its number, or -1 for the catalogue sector
};
constexpr int32_t kMaxReadsKept = 64 * 1024;
Read readsKept[kMaxReadsKept];
// Where the data of every sector located for a request starts, sorted.
uint64_t located[kMaxRequests * kMaxSectors];
// For the disks walked while the requests were found: their letter, and the reads kept.
int32_t letterOf[kMaxImages];
bool kept[kMaxImages];
int32_t keptFrom[kMaxImages];
int32_t keptTo[kMaxImages];

const OptionSpec kOptions[] = {{"output", 'o', "OUTPUT"},
                               {"disk", '\0', "N"},
                               {"help", '\0', nullptr},
                               {"version", '\0', nullptr}};
enum { kOutputOption, kDiskOption, kHelpOption, kVersionOption };

class Put {
 public:
  Put(D88File& image, std::FILE* out, std::FILE* err) : image_(image), out_(out), err_(err) {}

  int Run(int argc, char** argv) {
    const char* program = argc > 0 && argv[0] != nullptr ? argv[0] : "d88put";
    if (!ParseArguments(argc, argv)) {
      std::fprintf(err_, "Usage: %s -o OUTPUT IMAGE NAME=FILE [NAME=FILE ...] [--disk N]\n",
                   program);
      return kExitFailure;
    }
    if (help_) {
      std::fprintf(out_, "Usage: %s -o OUTPUT IMAGE NAME=FILE [NAME=FILE ...] [--disk N]\n",
                   program);
      std::fprintf(out_,
                   "Writes a copy of IMAGE as OUTPUT in which each FILE replaces the bytes of the "
                   "entry NAME in its own sectors. See d88put(1).\n");
      return kExitSuccess;
    }
    if (version_) {
      std::fprintf(out_, "d88put %s\n", kVersion);
      return kExitSuccess;
    }
    if (!image_.Open(imagePath_)) {
      PrintOpenError(err_, "d88put", imagePath_, image_.GetOpenError());
      return kExitFailure;
    }
    CheckOutputIsNoInput();
    LearnDisks();
    for (int32_t i = 0; i < requestCount_; ++i) CheckRequest(i);
    CheckThatNoOtherEntryReadsTheSectors();
    if (image_.GetReadError() != 0) {
      Problem("%s: read error: %s", imagePath_, std::strerror(image_.GetReadError()));
    }
    if (problems_ > 0) return kExitFailure;
    return WriteOutput() ? kExitSuccess : kExitFailure;
  }

 private:
  // Reads the command line; false, with each problem told, when it cannot be used.
  bool ParseArguments(int argc, char** argv) {
    OptionReader options(argc, argv, kOptions, sizeof kOptions / sizeof kOptions[0]);
    bool usable = true;
    for (OptionReader::Item item = options.Next(); item != OptionReader::kEnd;
         item = options.Next()) {
      if (item == OptionReader::kError) {
        options.PrintError(err_, "d88put");
        usable = false;
      } else if (item == OptionReader::kOperand) {
        if (imagePath_ == nullptr) {
          imagePath_ = options.Value();
        } else if (!AddRequest(const_cast<char*>(options.Value()))) {  // an argv string
          usable = false;
        }
      } else if (!TakeOption(options.Option(), options.Value())) {
        usable = false;
      }
    }
    if (!usable) return false;
    if (help_ || version_) return true;
    if (outputPath_ == nullptr) std::fprintf(err_, "d88put: -o OUTPUT is missing\n");
    if (imagePath_ == nullptr) std::fprintf(err_, "d88put: IMAGE is missing\n");
    if (imagePath_ != nullptr && requestCount_ == 0) {
      std::fprintf(err_, "d88put: NAME=FILE is missing\n");
    }
    return outputPath_ != nullptr && imagePath_ != nullptr && requestCount_ > 0;
  }

  bool TakeOption(int option, const char* value) {
    long disk = 0;
    switch (option) {
      case kHelpOption:
        help_ = true;
        return true;
      case kVersionOption:
        version_ = true;
        return true;
      case kOutputOption:
        if (outputPath_ != nullptr) {
          std::fprintf(err_, "d88put: -o OUTPUT is given twice: %s and %s\n", outputPath_, value);
          return false;
        }
        outputPath_ = value;
        return true;
      case kDiskOption:
        if (!ParseNumber(value, 0, kMaxImages - 1, &disk)) {
          std::fprintf(err_, "d88put: --disk takes a disk number 0 to %d: %s\n",
                       static_cast<int>(kMaxImages - 1), value);
          return false;
        }
        if (disk_ >= 0 && disk_ != disk) {
          std::fprintf(err_, "d88put: --disk is given twice: %d and %ld\n", static_cast<int>(disk_),
                       disk);
          return false;
        }
        disk_ = static_cast<int32_t>(disk);
        return true;
      default:
        return false;
    }
  }

  bool AddRequest(char* argument) {
    char* equals = std::strchr(argument, '=');
    if (equals == nullptr || equals == argument || equals[1] == '\0') {
      std::fprintf(err_, "d88put: not NAME=FILE: %s\n", argument);
      return false;
    }
    if (requestCount_ == kMaxRequests) {
      std::fprintf(err_, "d88put: at most %d NAME=FILE in one call\n", kMaxRequests);
      return false;
    }
    *equals = '\0';
    Request& request = requests[requestCount_++];
    request = Request();
    request.name = argument;
    request.path = equals + 1;
    return true;
  }

  template <typename... Args>
  void Problem(const char* format, Args... args) {
    std::fprintf(err_, "d88put: ");
    std::fprintf(err_, format, args...);
    std::fputc('\n', err_);
    ++problems_;
  }

  // OUTPUT replaces whatever file it names, so it must be neither the image nor a FILE, under
  // any name (a link, a path of another form).
  void CheckOutputIsNoInput() {
    FileIdentity image, output, file;
    if (!IdentifyFile(outputPath_, &output)) return;
    if (IdentifyFile(imagePath_, &image) && image == output) {
      Problem("%s is the image file itself; the image is never changed", outputPath_);
    }
    for (int32_t i = 0; i < requestCount_; ++i) {
      if (IdentifyFile(requests[i].path, &file) && file == output) {
        Problem("%s is the file to put into %s; it is never replaced", outputPath_,
                requests[i].name);
      }
    }
  }

  // One walk over the catalogue of every disk where a name is looked for (all, or the one of
  // --disk), each disk selected once: it finds the entry of each name and where its sectors
  // lie, and keeps the sectors of the disk's entries that may meet a sector to be written, for
  // the check once every request is known. The check walks the other disks itself.
  void LearnDisks() {
    std::memset(kept, 0, sizeof kept);
    for (int32_t index = 0; index < image_.GetImageCount(); ++index) {
      if (disk_ >= 0 && index != disk_) continue;
      if (!Select(index)) continue;
      const int32_t catalogueBytes = ReadCatalogue(image_, catalogue);
      if (catalogueBytes == 0) continue;
      FindEntries(index);
      KeepReadsThatMayMeetWrites(index, catalogueBytes);
    }
  }

  void FindEntries(int32_t index) {
    CatalogueWalk walk(catalogue);
    CatalogueEntry entry;
    char name[kOutputNameSize];
    while (walk.Next(&entry)) {
      MakeOutputName(walk.LetterNumber(), entry.number, name);
      for (int32_t i = 0; i < requestCount_; ++i) {
        Request& request = requests[i];
        if (std::strcmp(request.name, name) != 0) continue;
        if (request.matches++ == 0) {
          request.image = index;
          request.entry = entry;
          LocateRequest(request);
        } else if (request.matches == 2) {
          request.otherImage = index;
        }
      }
    }
    std::sort(located, located + locatedCount_);
  }

  void LocateRequest(Request& request) {
    request.sectors = LocateEntry(request.entry);
    if (request.sectors < request.entry.length) request.missing = places[request.sectors];
    for (int32_t k = 0; k < request.sectors; ++k) {
      request.offsets[k] = places[k].offset;
      located[locatedCount_++] = places[k].offset;
    }
  }

  // A sector of a later disk lies after that disk's start, so a sector of this disk that ends
  // before every later disk starts meets no sector to be written but those located by now.
  // Where the sectors kept would not fit, every disk is walked again for the check instead.
  void KeepReadsThatMayMeetWrites(int32_t index, int32_t catalogueBytes) {
    if (walkAgain_) return;
    keptFrom[index] = readsKeptCount_;
    uint64_t later = UINT64_MAX;
    for (int32_t other = index + 1; other < image_.GetImageCount(); ++other) {
      const uint64_t start = static_cast<uint64_t>(image_.GetImageOffset(other));
      if (start < later) later = start;
    }
    const bool fits =
        ForEachRead(index, catalogueBytes, [&](uint64_t start, uint64_t end, int32_t entry) {
          if (end <= later && !MeetsALocatedSector(start, end)) return true;
          if (readsKeptCount_ == kMaxReadsKept) return false;
          readsKept[readsKeptCount_++] = {start, end, static_cast<int16_t>(index),
                                          static_cast<int16_t>(entry)};
          return true;
        });
    if (!fits) {
      std::memset(kept, 0, sizeof kept);
      readsKeptCount_ = 0;
      walkAgain_ = true;
      return;
    }
    kept[index] = true;
    keptTo[index] = readsKeptCount_;
  }

  // Calls `visit(start, end, entry)` for the bytes of the catalogue sector of the selected disk
  // `index` (entry -1), then for each sector that each of its entries reads, in order, until it
  // returns false. False when it was stopped so.
  template <typename Visit>
  bool ForEachRead(int32_t index, int32_t catalogueBytes, Visit visit) {
    letterOf[index] = CatalogueWalk(catalogue).LetterNumber();
    uint64_t offset = 0;
    int32_t there = 0;
    if (image_.LocateSector(kCatalogueTrack, kCatalogueCylinder, kCatalogueHead, kCatalogueSector,
                            kSizeCode, &offset, &there) &&
        !visit(offset, offset + static_cast<uint64_t>(catalogueBytes), -1)) {
      return false;
    }
    CatalogueWalk walk(catalogue);
    CatalogueEntry entry;
    while (walk.Next(&entry)) {
      const int32_t found = LocateEntry(entry);
      for (int32_t k = 0; k < found; ++k) {
        if (!visit(places[k].offset, places[k].offset + kSectorSize, entry.number)) return false;
      }
    }
    return true;
  }

  // Sectors to be written are all one sector long.
  bool MeetsALocatedSector(uint64_t start, uint64_t end) const {
    const uint64_t from = start >= kSectorSize ? start - kSectorSize + 1 : 0;
    const uint64_t* first = std::lower_bound(located, located + locatedCount_, from);
    return first != located + locatedCount_ && *first < end;
  }

  void CheckRequest(int32_t i) {
    Request& request = requests[i];
    request.refused = true;
    if (request.matches == 0) {
      if (disk_ >= 0) {
        Problem("%s: disk %d has no entry of that name", request.name, static_cast<int>(disk_));
      } else {
        Problem("%s: no disk has an entry of that name", request.name);
      }
      return;
    }
    if (request.matches > 1) {
      Problem("%s: disks %d and %d both have it; say which with --disk N", request.name,
              static_cast<int>(request.image), static_cast<int>(request.otherImage));
      return;
    }
    for (int32_t j = 0; j < i; ++j) {
      if (requests[j].matches == 1 && requests[j].image == request.image &&
          requests[j].entry.number == request.entry.number) {
        Problem("%s: asked for twice", request.name);
        return;
      }
    }
    const int32_t length = request.entry.length;
    if (request.sectors < length) {
      const SectorPlace& missing = request.missing;
      Problem(
          "%s: sector %d of its %d (trk:%02x sec:%02x) is not there; d88put only writes into "
          "the sectors an entry has",
          request.name, static_cast<int>(request.sectors + 1), static_cast<int>(length),
          static_cast<unsigned>(missing.track), static_cast<unsigned>(missing.r));
      return;
    }
    if (!ReadFile(i, static_cast<size_t>(length) * kSectorSize)) return;
    request.refused = false;
  }

  // Selecting an image again would make the reader learn its tracks again, so it is done only
  // when the image changes.
  bool Select(int32_t index) {
    if (index == selected_) return true;
    selected_ = image_.SelectImage(index) ? index : -1;
    return selected_ == index;
  }

  // The run of the entry as d88extract reads it, into `places`; returns the sectors found.
  int32_t LocateEntry(const CatalogueEntry& entry) {
    image_.SetSectorRange(kFirstSector, kLastSector);
    return image_.LocateRun(entry.track, entry.track >> 1, entry.track & 1, entry.sector, kSizeCode,
                            entry.length * kSectorSize, places, kMaxSectors + 1);
  }

  // Reads FILE once, as a stream, to its end or one byte past what the entry takes, so that a
  // pipe (A000=/dev/stdin) works as well as a file. Its bytes are kept for the writing.
  bool ReadFile(int32_t i, size_t room) {
    Request& request = requests[i];
    StreamRead read;
    int error = 0;
    if (!ReadStream(request.path, fileBytes[i], room, &read, &error)) {
      Problem("cannot read %s: %s", request.path, std::strerror(error));
      return false;
    }
    request.fileSize = read.got;
    if (!read.more) return true;
    if (read.sized && read.size > room) {
      Problem("%s: %s holds %llu bytes, more than the %d of the entry", request.name, request.path,
              static_cast<unsigned long long>(read.size), static_cast<int>(room));
    } else {
      Problem("%s: %s holds more than the %d bytes of the entry", request.name, request.path,
              static_cast<int>(room));
    }
    return false;
  }

  // An entry is refused when another entry of any disk reads one of its sectors, or it is a
  // disk's catalogue sector: writing it would change another file.
  void CheckThatNoOtherEntryReadsTheSectors() {
    rangeCount_ = 0;
    for (int32_t i = 0; i < requestCount_; ++i) {
      if (requests[i].refused) continue;
      for (int32_t k = 0; k < requests[i].sectors; ++k) {
        ranges[rangeCount_++] = {requests[i].offsets[k], requests[i].offsets[k] + kSectorSize, i,
                                 k};
      }
    }
    if (rangeCount_ == 0) return;  // nothing left to write
    std::sort(ranges, ranges + rangeCount_,
              [](const Range& a, const Range& b) { return a.start < b.start; });
    // Ranges are all one sector long, so a range that overlaps any later one overlaps the next.
    for (int32_t r = 1; r < rangeCount_; ++r) {
      if (ranges[r].start >= ranges[r - 1].end) continue;
      char what[64];
      if (ranges[r].request == ranges[r - 1].request) {
        std::snprintf(what, sizeof what, "its own sector %d",
                      static_cast<int>(ranges[r - 1].sector + 1));
      } else {
        std::snprintf(what, sizeof what, "%s", requests[ranges[r - 1].request].name);
      }
      Conflict(ranges[r], what);
    }
    // What is left does not overlap: each sector that an entry reads meets two ranges at most.
    KeepRangesOfRequestsNotRefused();
    if (rangeCount_ == 0) return;
    for (int32_t index = 0; index < image_.GetImageCount(); ++index) {
      if (kept[index]) {
        CheckKeptReadsOf(index);
        continue;
      }
      if (!Select(index)) continue;
      const int32_t catalogueBytes = ReadCatalogue(image_, catalogue);
      if (catalogueBytes == 0) continue;
      ForEachRead(index, catalogueBytes, [&](uint64_t start, uint64_t end, int32_t entry) {
        CheckRead(index, start, end, entry);
        return true;
      });
    }
  }

  void CheckKeptReadsOf(int32_t index) {
    for (int32_t r = keptFrom[index]; r < keptTo[index]; ++r) {
      CheckRead(index, readsKept[r].start, readsKept[r].end, readsKept[r].entry);
    }
  }

  // Refuses every request with a sector that overlaps [start, end), which the entry `entry` of
  // disk `index` reads (-1: its catalogue sector). An entry to be written reads only its own.
  void CheckRead(int32_t index, uint64_t start, uint64_t end, int32_t entry) {
    if (entry >= 0 && IsRequested(index, entry)) return;
    // Ranges are all one sector long, so only those that start before `end` and at most a
    // sector before `start` can overlap.
    const uint64_t from = start >= kSectorSize ? start - kSectorSize + 1 : 0;
    const Range* r = std::lower_bound(ranges, ranges + rangeCount_, from,
                                      [](const Range& a, uint64_t v) { return a.start < v; });
    for (; r != ranges + rangeCount_ && r->start < end; ++r) {
      if (r->end <= start) continue;
      char what[64];
      if (entry < 0) {
        std::snprintf(what, sizeof what, "the catalogue sector of disk %d",
                      static_cast<int>(index));
      } else {
        char name[kOutputNameSize];
        MakeOutputName(letterOf[index], entry, name);
        std::snprintf(what, sizeof what, "%s of disk %d", name, static_cast<int>(index));
      }
      Conflict(*r, what);
    }
  }

  // The entries to be written are read by no one else once written, so only the others are
  // checked against the ranges that are left.
  void KeepRangesOfRequestsNotRefused() {
    const Range* kept = std::remove_if(ranges, ranges + rangeCount_, [](const Range& range) {
      return requests[range.request].refused;
    });
    rangeCount_ = static_cast<int32_t>(kept - ranges);
    std::memset(requestedEntries, 0, sizeof requestedEntries);
    for (int32_t i = 0; i < requestCount_; ++i) {
      if (!requests[i].refused)
        requestedEntries[requests[i].image][requests[i].entry.number] = true;
    }
  }

  static bool IsRequested(int32_t index, int32_t number) { return requestedEntries[index][number]; }

  void Conflict(const Range& range, const char* what) {
    Request& request = requests[range.request];
    if (request.refused) return;  // one line per entry is enough
    request.refused = true;
    Problem("%s: its sector %d is also read by %s; writing it would change that too", request.name,
            static_cast<int>(range.sector + 1), what);
  }

  // All or nothing: the copy is made beside OUTPUT and renamed to it only once complete.
  bool WriteOutput() {
    return WriteWhole(
        outputPath_, "d88put", err_,
        [this](ReplacingFile& output, int* error) {
          return CopyImage(output, error) && WriteFiles(output, error);
        },
        [this] { return PrintListing(); });
  }

  bool PrintListing() {
    for (int32_t i = 0; i < requestCount_; ++i) {
      const Request& request = requests[i];
      std::fprintf(out_, "%s  trk:%02x sec:%02x  %llu bytes from %s\n", request.name,
                   static_cast<unsigned>(request.entry.track),
                   static_cast<unsigned>(request.entry.sector),
                   static_cast<unsigned long long>(request.fileSize), request.path);
    }
    return FinishListing(out_, err_, "d88put", outputPath_);
  }

  bool CopyImage(ReplacingFile& output, int* error) {
    std::FILE* in = std::fopen(imagePath_, "rb");
    if (in == nullptr) {
      *error = errno;
      return false;
    }
    bool copied = true;
    for (size_t got; copied && (got = std::fread(copyBuffer, 1, sizeof copyBuffer, in)) > 0;) {
      copied = output.Write(copyBuffer, got, error);
    }
    if (copied && std::ferror(in)) {
      *error = EIO;
      copied = false;
    }
    std::fclose(in);
    return copied;
  }

  // Each FILE from the start of its entry's first sector; zeros past its end.
  bool WriteFiles(ReplacingFile& output, int* error) {
    for (int32_t i = 0; i < requestCount_; ++i) {
      const Request& request = requests[i];
      const size_t length = static_cast<size_t>(request.entry.length) * kSectorSize;
      uint8_t* data = fileBytes[i];
      std::memset(data + request.fileSize, 0, length - static_cast<size_t>(request.fileSize));
      for (int32_t k = 0; k < request.sectors; ++k) {
        if (!output.WriteAt(request.offsets[k], data + size_t{1} * k * kSectorSize, kSectorSize,
                            error)) {
          return false;
        }
      }
    }
    return true;
  }

  D88File& image_;
  std::FILE* out_;
  std::FILE* err_;
  const char* outputPath_ = nullptr;
  const char* imagePath_ = nullptr;
  int32_t disk_ = -1;
  int32_t selected_ = -1;
  bool help_ = false;
  bool version_ = false;
  int32_t requestCount_ = 0;
  int32_t rangeCount_ = 0;
  int32_t locatedCount_ = 0;
  int32_t readsKeptCount_ = 0;
  bool walkAgain_ = false;
  int problems_ = 0;
};

}  // namespace

int RunPut(D88File& image, int argc, char** argv, std::FILE* out, std::FILE* err) {
  return Put(image, out, err).Run(argc, argv);
}

}  // namespace d88
