// d88conv raw and d88conv d88: a disk to a raw sector image and back, over the library's
// RawPlan and raw geometries; the words are here.

#include <d88/raw_image.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/image_input.h"
#include "common/json_text.h"
#include "common/messages.h"
#include "common/options.h"
#include "common/output_file.h"
#include "conv/commands.h"
#include "platform/platform.h"

namespace d88 {

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr const char kProgram[] = "d88conv";

// The disk reader and the plan stand at file scope, one of each for the program. RawCommand opens
// the image, selects a disk in it and makes the plan from it, so the plan is of use only while
// that disk stays selected.
D88File image;
RawPlan plan;
// The bytes on their way to the output: whole sectors, or record headers and sectors.
uint8_t chunk[size_t{64} * 1024];

// Collects what goes to `output` in `chunk` and writes it a chunk at a time.
class ChunkWriter {
 public:
  // Both arguments are borrowed and must outlive the writer. `error` is where a failed write
  // leaves its code, so the caller finds the reason there after Add or Flush returns false.
  ChunkWriter(ReplacingFile& output, int* error) : output_(output), error_(error) {}
  // Takes a piece whole or flushes first; a piece is not split, so `length` must be at most the
  // size of `chunk`. With 65000 bytes waiting, a piece of 1024 would make 66024, more than 65536:
  // the 65000 go out and the piece lands at the start. A piece that fills the chunk exactly waits
  // for the next call.
  bool Add(const uint8_t* data, size_t length) {
    if (used_ + length > sizeof chunk && !Flush()) return false;
    std::memcpy(chunk + used_, data, length);
    used_ += length;
    return true;
  }
  // Must be called once after the last Add: there is no destructor that writes what is still
  // waiting. With nothing waiting it succeeds without a write. The count returns to 0 even where
  // the write fails, so the caller has to give up on false.
  bool Flush() {
    const bool written = used_ == 0 || output_.Write(chunk, used_, error_);
    used_ = 0;
    return written;
  }

 private:
  ReplacingFile& output_;
  int* error_;
  size_t used_ = 0;
};

void PrintUsage(std::FILE* err) {
  std::fprintf(err, kConvUsage, kProgram, kProgram, kProgram, kProgram);
}

// "229" or "0xE5": a byte in decimal or in hexadecimal after 0x.
bool ParseByte(const char* text, uint8_t* byte) {
  long number = 0;
  // The digits after 0x are read only if there is at least one. A bare "0x" goes to the decimal
  // reader below with the rest.
  if ((text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) && text[2] != '\0') {
    for (const char* p = text + 2; *p != '\0'; ++p) {
      const char c = *p;
      int digit = -1;
      if (c >= '0' && c <= '9') digit = c - '0';
      if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      if (digit < 0) return false;
      number = number * 16 + digit;
      // Tested after each digit, so the number stays small however long the text is. "0x100" goes
      // 1, 16, 256 and is refused at its last digit, while "0x00E5" passes as 229, since leading
      // zeros add nothing.
      if (number > 255) return false;
    }
  } else if (!ParseNumber(text, 0, 255, &number)) {
    return false;
  }
  *byte = static_cast<uint8_t>(number);
  return true;
}

// OUTPUT must be no input under any name: it would be replaced.
bool OutputIsInput(const char* output, const char* input) {
  // Files are compared by identity, not by path, so a link to the input counts as the input. Where
  // one of the two cannot be identified, as with an output that does not exist yet, the answer is
  // false.
  FileIdentity written, read;
  return IdentifyFile(output, &written) && IdentifyFile(input, &read) && written == read;
}

// ---- raw -------------------------------------------------------------------------------------

const OptionSpec kRawOptions[] = {{"output", 'o', "OUTPUT"},
                                  {"disk", '\0', "N"},
                                  {"fill", '\0', "BYTE"},
                                  {"force", '\0', nullptr}};
// The values are the positions in kRawOptions, and they index `given_` too, so both lists must
// keep one order. The option without a value stands last because `given_` ends at kRawFill.
enum { kRawOutput, kRawDisk, kRawFill, kRawForce };

// "26 sectors of 128 bytes", "16 of 256" after another shape, or "no sector".
void DescribeShape(int32_t sectors, int32_t size, bool brief, char* text, size_t room) {
  // A track with no sector has no size worth telling, so this case comes before `brief` is looked
  // at.
  if (sectors == 0) {
    std::snprintf(text, room, "no sector");
  } else if (brief) {
    std::snprintf(text, room, "%d of %d", static_cast<int>(sectors), static_cast<int>(size));
  } else {
    std::snprintf(text, room, "%d sector%s of %d bytes", static_cast<int>(sectors),
                  sectors == 1 ? "" : "s", static_cast<int>(size));
  }
}

// The refusal in the tool's words: what keeps the disk from one geometry, and where.
void DescribeRefusal(const RawRefusal& refusal, char (&text)[160]) {
  const int track = static_cast<int>(refusal.track);
  const int r = static_cast<int>(refusal.r);
  char first[48], other[48];
  switch (refusal.kind) {
    case RawRefusal::kNone:
      text[0] = '\0';
      break;
    case RawRefusal::kNoTrack:
      std::snprintf(text, sizeof text, "no track is available: no raw image");
      break;
    case RawRefusal::kNoSector:
      std::snprintf(text, sizeof text, "the tracks hold no sector: no raw image");
      break;
    case RawRefusal::kTrackAbsent:
      std::snprintf(text, sizeof text, "track %d is absent, but tracks after it are there", track);
      break;
    // The second shape is short only where the first one has already said "sectors" and "bytes":
    // "track 0 holds 26 sectors of 128 bytes, track 1 holds 16 of 256". After "track 0 holds no
    // sector" the second is written out in full.
    case RawRefusal::kShapesDiffer:
      DescribeShape(refusal.firstSectors, refusal.firstSectorSize, false, first, sizeof first);
      DescribeShape(refusal.sectors, refusal.sectorSize, refusal.firstSectors != 0, other,
                    sizeof other);
      std::snprintf(text, sizeof text, "track %d holds %s, track %d holds %s",
                    static_cast<int>(refusal.firstTrack), first, track, other);
      break;
    case RawRefusal::kMixedSizes:
      std::snprintf(text, sizeof text, "track %d holds sectors of %d and of %d bytes (sector %d)",
                    track, static_cast<int>(refusal.sectorSize),
                    static_cast<int>(refusal.otherSize), r);
      break;
    // Here `otherSize` is the size of the sector named, and `sectorSize` is the one that most
    // sectors share.
    case RawRefusal::kOtherSize:
      std::snprintf(text, sizeof text,
                    "track %d: sector %d holds %d bytes, but most sectors hold %d", track, r,
                    static_cast<int>(refusal.otherSize), static_cast<int>(refusal.sectorSize));
      break;
    // A size code n stands for 128 << n bytes, so 0 is 128 and 6 is 8192. The refusal carries the
    // code itself in `value`.
    case RawRefusal::kLargeSizeCode:
      std::snprintf(text, sizeof text,
                    "track %d: sector %d has size code %d; a raw image takes 0 to 6 (128 to "
                    "8192 bytes)",
                    track, r, static_cast<int>(refusal.value));
      break;
    // For this kind `sectors` is the upper end of the range of sector numbers.
    case RawRefusal::kOutsideRange:
      std::snprintf(text, sizeof text, "track %d: sector number %d lies outside 1 to %d", track, r,
                    static_cast<int>(refusal.sectors));
      break;
    case RawRefusal::kDuplicate:
      std::snprintf(text, sizeof text, "track %d holds sector %d twice", track, r);
      break;
    // `value` is the length that the sector's record states, and `sectorSize` the one that the
    // geometry asks for.
    case RawRefusal::kDataLength:
      std::snprintf(text, sizeof text, "track %d: sector %d has data length %d, not %d", track, r,
                    static_cast<int>(refusal.value), static_cast<int>(refusal.sectorSize));
      break;
    case RawRefusal::kDataCutShort:
      std::snprintf(text, sizeof text, "track %d: the file ends inside the data of sector %d",
                    track, r);
      break;
    case RawRefusal::kReadError:
      // The reader keeps the first error of the image, met wherever its walk of the tracks
      // was: the track asked for is not the place.
      std::snprintf(text, sizeof text, "read error: %s",
                    std::strerror(static_cast<int>(refusal.value)));
      break;
  }
}

// One run of `d88conv raw`. The steps of Run lean on one another: the arguments name the files,
// the open image gives the disks, the chosen disk gives the plan, and the plan drives the
// warnings, the output and the listing. A step that fails has told its reason before it returns.
class RawCommand {
 public:
  RawCommand(std::FILE* out, std::FILE* err) : out_(out), err_(err) {}

  int Run(int argc, char** argv) {
    if (!ParseArguments(argc, argv)) {
      PrintUsage(err_);
      return kExitFailure;
    }
    // The output is judged before the image is opened, so a refusal of it comes without any
    // reading.
    if (!ChooseOutput(outputPath_, kProgram, force_, err_, &target_)) return kExitFailure;
    if (!OpenImage(image, imagePath_, nullptr)) {
      PrintCannotOpen(err_, kProgram, imagePath_, image.GetOpenError());
      return kExitFailure;
    }
    if (OutputIsInput(outputPath_, imagePath_)) {
      problems_.Tell("%s is the image file itself; the image is never changed", outputPath_);
      return kExitFailure;
    }
    // ChooseDisk goes first: it selects the disk that the plan is made from and fills `label_`,
    // which the refusal and the loss messages print.
    if (!ChooseDisk() || !PlanImage()) return kExitFailure;
    // Filled sectors and losses are warnings: they go to `err_` before the output is written and
    // leave the exit status as it is.
    TellFilled();
    TellLosses();
    // The first function makes the bytes of the output, the second prints the listing; success
    // needs WriteWhole to return true.
    return WriteWhole(
               target_, outputPath_, kProgram, err_,
               [this](ReplacingFile& output, int* error) { return WriteImage(output, error); },
               [this] { return PrintListing(); })
               ? kExitSuccess
               : kExitFailure;
  }

 private:
  bool ParseArguments(int argc, char** argv) {
    const bool usable = ReadCommandLine(
        argc, argv, kRawOptions, sizeof kRawOptions / sizeof kRawOptions[0], err_, kProgram,
        [this](int option, const char* value) {
          // A negative option number marks an operand, here the IMAGE; the others are positions in
          // kRawOptions.
          if (option >= 0) return TakeOption(option, value);
          if (imagePath_ != nullptr) {
            std::fprintf(err_, "d88conv: raw takes one IMAGE: %s and %s\n", imagePath_, value);
            return false;
          }
          imagePath_ = value;
          return true;
        });
    if (!usable) return false;
    // Both checks run before the return, so a command line that lacks IMAGE and OUTPUT is told of
    // both at once.
    if (imagePath_ == nullptr) std::fprintf(err_, "d88conv: IMAGE is missing\n");
    if (outputPath_ == nullptr) std::fprintf(err_, "d88conv: -o OUTPUT is missing\n");
    return imagePath_ != nullptr && outputPath_ != nullptr;
  }

  bool TakeOption(int option, const char* value) {
    // --force may be repeated, as a second one changes nothing. It is handled before `given_` is
    // touched, which has no place for it.
    if (option == kRawForce) {
      force_ = true;
      return true;
    }
    // A second value is refused, not taken over the first, even where the two are alike.
    if (given_[option] != nullptr) {
      std::fprintf(err_, "d88conv: %s is given twice: %s and %s\n",
                   option == kRawOutput ? "-o OUTPUT"
                   : option == kRawDisk ? "--disk"
                                        : "--fill",
                   given_[option], value);
      return false;
    }
    given_[option] = value;
    long number = 0;
    switch (option) {
      case kRawOutput:
        outputPath_ = value;
        return true;
      case kRawDisk:
        if (!ParseNumber(value, 0, kMaxImages - 1, &number)) {
          std::fprintf(err_, "d88conv: --disk takes a disk number 0 to %d: %s\n",
                       static_cast<int>(kMaxImages - 1), value);
          return false;
        }
        disk_ = static_cast<int32_t>(number);
        return true;
      case kRawFill:
        if (!ParseByte(value, &options_.fillByte)) {
          std::fprintf(err_, "d88conv: --fill takes a byte 0 to 255, as 229 or 0xE5: %s\n", value);
          return false;
        }
        options_.fill = true;
        return true;
      // Not reached with the options of kRawOptions: three have a case here and --force has
      // returned above.
      default:
        return false;
    }
  }

  // Settles which disk is taken and selects it in `image`. A file of one disk needs no --disk;
  // with several, the user has to say which, so that no disk is picked silently.
  bool ChooseDisk() {
    const FileVerdict verdict = JudgeFile(image);
    if (verdict.kind == FileVerdict::kShorterThanHeader) {
      problems_.Tell("%s: shorter than one 688-byte header: no D88 image", imagePath_);
      return false;
    }
    if (verdict.NoD88Image()) {
      char text[128];
      DescribeNoD88Image(verdict, text, sizeof text);
      problems_.Tell("%s: %s", imagePath_, text);
      return false;
    }
    const int32_t count = image.GetImageCount();
    if (disk_ < 0 && count > 1) {
      problems_.Tell("%s holds %d disks: say which with --disk N", imagePath_,
                     static_cast<int>(count));
      return false;
    }
    if (disk_ < 0) disk_ = 0;
    // SelectImage is called only for a number below the count. In a file of two disks, --disk 2 is
    // refused by the comparison, as the numbers begin at 0.
    if (disk_ >= count || !image.SelectImage(disk_)) {
      char text[64];
      DescribeDiskBeyondFile(disk_, count, text);
      problems_.Tell("%s: %s", imagePath_, text);
      return false;
    }
    // The disk number is named only where the file holds several: "a.d88 disk 1", but plain
    // "a.d88" for a file of one. The short format leaves the last argument unused, which printf
    // formats allow. A path too long for `label_` is cut, in messages only.
    std::snprintf(label_, sizeof label_, count > 1 ? "%s disk %d" : "%s", imagePath_,
                  static_cast<int>(disk_));
    return true;
  }

  bool PlanImage() {
    if (plan.Make(image, options_)) return true;
    char text[160];
    DescribeRefusal(plan.Refusal(), text);
    problems_.Tell("%s: %s", label_, text);
    return false;
  }

  void TellFilled() {
    // `i` counts the tracks of the plan, and Track(i) gives the number that the user knows the
    // track by. The test of FilledCount ends the loop at once where nothing was filled, so a whole
    // disk is not searched.
    for (int32_t i = 0; i < plan.TrackCount() && plan.FilledCount() > 0; ++i) {
      for (int32_t r = 1; r <= plan.Sectors(); ++r) {
        if (plan.IsPresent(i, r)) continue;
        std::fprintf(err_, "d88conv: track %d: sector %d missing, filled with 0x%02X\n",
                     static_cast<int>(plan.Track(i)), static_cast<int>(r),
                     static_cast<unsigned>(options_.fillByte));
      }
    }
  }

  // What the raw image keeps nothing of, one line a kind, with the first sector of it.
  void TellLosses() {
    const RawLosses& losses = plan.Losses();
    // This kind and the foreign IDs below have messages of their own because they show more of the
    // first sector, its status or its C and H. The two plain kinds go through TellLoss.
    const RawLoss& unclean = losses.unclean;
    if (unclean.count > 0) {
      std::fprintf(err_,
                   "d88conv: %s: %u sector%s imaged with errors (first: track %d, sector %d, "
                   "status 0x%02X); their data is kept as read, the errors are lost\n",
                   label_, unclean.count, unclean.count == 1 ? "" : "s",
                   static_cast<int>(unclean.track), static_cast<int>(unclean.r),
                   static_cast<unsigned>(unclean.status));
    }
    TellLoss(losses.deleted, "with a deleted-data mark", "the marks are lost");
    TellLoss(losses.singleDensity, "of single density", "the density is lost");
    const RawLoss& foreign = losses.foreignId;
    if (foreign.count > 0) {
      std::fprintf(err_,
                   "d88conv: %s: %u sector%s with C/H unlike the track's (first: track %d, "
                   "sector %d, C %u H %u); the IDs are lost\n",
                   label_, foreign.count, foreign.count == 1 ? "" : "s",
                   static_cast<int>(foreign.track), static_cast<int>(foreign.r),
                   static_cast<unsigned>(foreign.c), static_cast<unsigned>(foreign.h));
    }
  }

  // Prints nothing for a kind that did not occur. With a count of 3 and the first at track 2,
  // sector 5, the line reads "3 sectors with a deleted-data mark (first: track 2, sector 5); the
  // marks are lost".
  void TellLoss(const RawLoss& loss, const char* what, const char* lost) {
    if (loss.count == 0) return;
    std::fprintf(err_, "d88conv: %s: %u sector%s %s (first: track %d, sector %d); %s\n", label_,
                 loss.count, loss.count == 1 ? "" : "s", what, static_cast<int>(loss.track),
                 static_cast<int>(loss.r), lost);
  }

  // The plan hands its bytes to the writer piece by piece, and the last part chunk goes out with
  // the Flush at the end. `*error` must be 0 on entry, since its value afterwards tells a failed
  // write from a failed read.
  bool WriteImage(ReplacingFile& output, int* error) {
    ChunkWriter writer(output, error);
    if (plan.Write(image, [&writer](const uint8_t* data, size_t length) {
          return writer.Add(data, length);
        })) {
      return writer.Flush();
    }
    // Where the output took every byte, the image failed to give a sector whole.
    if (*error == 0) {
      // EIO stands in where the plan gave up but the reader kept no error, so the message has a
      // reason to print. `*error` stays 0, as the problem is told here and not by the output's
      // side.
      const int reason = image.GetReadError() != 0 ? image.GetReadError() : EIO;
      problems_.Tell("cannot read %s: %s", imagePath_, std::strerror(reason));
    }
    return false;
  }

  bool PrintListing() {
    // Room for four characters for each byte of the name, should all of them need escaping, and
    // the closing zero.
    char name[kDiskNameSize * 4 + 1];
    EscapeText(image.GetDiskName(), std::strlen(image.GetDiskName()), name, sizeof name);
    const int tracks = static_cast<int>(plan.TrackCount());
    const int sectors = static_cast<int>(plan.Sectors());
    std::fprintf(
        out_, "%s  disk %d \"%s\", %d track%s (%s) of %d sector%s of %d bytes, %llu bytes\n",
        outputPath_, static_cast<int>(disk_), name, tracks, tracks == 1 ? "" : "s",
        plan.SingleSided() ? "one side" : "two sides", sectors, sectors == 1 ? "" : "s",
        static_cast<int>(plan.SectorSize()), static_cast<unsigned long long>(plan.RawSize()));
    // The result of the listing is passed on, so output that cannot be printed fails the run too.
    return FinishListing(out_, err_, kProgram, outputPath_);
  }

  std::FILE* out_;
  std::FILE* err_;
  // The paths point at the text of the command line; nothing here copies or frees them.
  const char* imagePath_ = nullptr;
  const char* outputPath_ = nullptr;
  // The text each option with a value was given, by its number in the enum; null means not given
  // yet.
  const char* given_[kRawFill + 1] = {};
  bool force_ = false;
  // -1 until --disk is given or ChooseDisk settles on disk 0.
  int32_t disk_ = -1;
  RawPlan::Options options_;
  OutputTarget target_;
  char label_[1100] = {};
  // Built from `err_`, so it has to stay declared after it: members are initialised in the order
  // of their declaration.
  Problems problems_{err_, kProgram};
};

// ---- d88 -------------------------------------------------------------------------------------

const OptionSpec kD88Options[] = {{"output", 'o', "OUTPUT"},
                                  {"geometry", '\0', "G"},
                                  {"name", '\0', "NAME"},
                                  {"media", '\0', "2D|2DD|2HD"},
                                  {"force", '\0', nullptr}};
// The same order as kD88Options, and again the option without a value comes last, outside
// `given_`.
enum { kD88Output, kD88Geometry, kD88Name, kD88Media, kD88Force };

// Names and media bytes are paired by position. The upper four bits of a byte are also its
// position, 0x20 >> 4 being 2 for "2HD", which PrintListing relies on.
constexpr const char* kMediaNames[] = {"2D", "2DD", "2HD"};
constexpr uint8_t kMediaBytes[] = {0x00, 0x10, 0x20};

// The sizes the presets take, each once with the presets of it, the smallest first:
// "327680 (2D), 409600 (5x1024), ...".
void DescribePresetSizes(char (&text)[320]) {
  // Each round finds the smallest size above `below`, then names the presets that have it. From 0
  // it finds 327680, then 409600, and so on until nothing larger is left. `used` adds the length
  // that snprintf asked for, so the array must have room for the whole list; count again when a
  // preset is added.
  size_t used = 0;
  uint64_t below = 0;  // every size up to this one is said
  for (;;) {
    uint64_t next = 0;
    for (const RawPreset& preset : kRawPresets) {
      const uint64_t size = preset.geometry.RawSize();
      // 0 means that no size has been found in this round, which works because sizes are above 0.
      if (size > below && (next == 0 || size < next)) next = size;
    }
    if (next == 0) break;
    used += static_cast<size_t>(std::snprintf(text + used, sizeof text - used, "%s%llu (",
                                              used == 0 ? "" : ", ",
                                              static_cast<unsigned long long>(next)));
    bool firstName = true;
    for (const RawPreset& preset : kRawPresets) {
      if (preset.geometry.RawSize() != next) continue;
      used += static_cast<size_t>(std::snprintf(text + used, sizeof text - used, "%s%s",
                                                firstName ? "" : ", ", preset.name));
      firstName = false;
    }
    used += static_cast<size_t>(std::snprintf(text + used, sizeof text - used, ")"));
    below = next;
  }
}

// One run of `d88conv d88`. RAW is read once from front to back and the disk is written in the
// same order, so a pipe can serve as RAW. The sizes and headers come from the geometry, not from
// the data.
class D88Command {
 public:
  D88Command(std::FILE* out, std::FILE* err) : out_(out), err_(err) {}

  int Run(int argc, char** argv) {
    if (!ParseArguments(argc, argv)) {
      PrintUsage(err_);
      return kExitFailure;
    }
    if (!ChooseOutput(outputPath_, kProgram, force_, err_, &target_)) return kExitFailure;
    // Binary mode keeps the bytes as they are where the system would translate line ends.
    raw_ = std::fopen(rawPath_, "rb");
    if (raw_ == nullptr) {
      PrintCannotOpen(err_, kProgram, rawPath_, errno);
      return kExitFailure;
    }
    // Everything that needs the open file is in Convert, so each of its returns leads to the one
    // fclose below.
    const int status = Convert();
    std::fclose(raw_);
    return status;
  }

 private:
  int Convert() {
    if (OutputIsInput(outputPath_, rawPath_)) {
      problems_.Tell("%s is the raw image itself; it is never replaced", outputPath_);
      return kExitFailure;
    }
    // A folder opens as a file on some systems; its first read tells.
    const int first = std::fgetc(raw_);
    if (first == EOF && std::ferror(raw_)) {
      PrintCannotOpen(err_, kProgram, rawPath_, errno);
      return kExitFailure;
    }
    // The byte read as a test goes back, or the first sector would begin one byte late.
    if (first != EOF) std::ungetc(first, raw_);
    FileBytes bytes;
    bytes.file = raw_;
    const uint64_t size = bytes.Size();
    // Where the system tells the size, a wrong one is refused before anything is written;
    // else (a pipe) the bytes are counted as they come.
    if (size > 0 && size != geometry_.RawSize()) {
      TellWrongSize(size);
      return kExitFailure;
    }
    return WriteWhole(
               target_, outputPath_, kProgram, err_,
               [this](ReplacingFile& output, int* error) { return WriteDisk(output, error); },
               [this] { return PrintListing(); })
               ? kExitSuccess
               : kExitFailure;
  }

  bool ParseArguments(int argc, char** argv) {
    const bool usable = ReadCommandLine(
        argc, argv, kD88Options, sizeof kD88Options / sizeof kD88Options[0], err_, kProgram,
        [this](int option, const char* value) {
          if (option >= 0) return TakeOption(option, value);
          if (rawPath_ != nullptr) {
            std::fprintf(err_, "d88conv: d88 takes one RAW: %s and %s\n", rawPath_, value);
            return false;
          }
          rawPath_ = value;
          return true;
        });
    if (!usable) return false;
    if (rawPath_ == nullptr) std::fprintf(err_, "d88conv: RAW is missing\n");
    if (outputPath_ == nullptr) std::fprintf(err_, "d88conv: -o OUTPUT is missing\n");
    // `given_` tells whether a geometry was named, as `geometry_` itself has no mark for unset.
    if (given_[kD88Geometry] == nullptr) {
      std::fprintf(err_,
                   "d88conv: --geometry G is missing: presets share sizes, so none is guessed\n");
    }
    return rawPath_ != nullptr && outputPath_ != nullptr && given_[kD88Geometry] != nullptr;
  }

  bool TakeOption(int option, const char* value) {
    if (option == kD88Force) {
      force_ = true;
      return true;
    }
    if (given_[option] != nullptr) {
      // The output is shown by its short form with the word the usage has for it; the others are
      // shown by their long names.
      if (option == kD88Output) {
        std::fprintf(err_, "d88conv: -o OUTPUT is given twice: %s and %s\n", given_[option], value);
      } else {
        std::fprintf(err_, "d88conv: --%s is given twice: %s and %s\n",
                     kD88Options[option].longName, given_[option], value);
      }
      return false;
    }
    given_[option] = value;
    switch (option) {
      case kD88Output:
        outputPath_ = value;
        return true;
      case kD88Geometry:
        return TakeGeometry(value);
      case kD88Name:
        // The limit counts bytes, so a character of several bytes uses up several of the 16. A
        // name of exactly 16 is taken.
        if (std::strlen(value) > static_cast<size_t>(kDiskNameSize)) {
          std::fprintf(err_, "d88conv: --name takes at most 16 bytes: %s\n", value);
          return false;
        }
        name_ = value;
        return true;
      case kD88Media:
        // sizeof gives the number of entries because each is one byte. The comparison is exact, so
        // "2d" is refused.
        for (size_t i = 0; i < sizeof kMediaBytes; ++i) {
          if (std::strcmp(value, kMediaNames[i]) == 0) {
            media_ = kMediaBytes[i];
            return true;
          }
        }
        std::fprintf(err_, "d88conv: --media takes 2D, 2DD or 2HD: %s\n", value);
        return false;
      default:
        return false;
    }
  }

  // Fills `geometry_` and the media byte that goes with it. That byte is kept apart from the one
  // of --media, so the two options can come in either order and --media wins.
  bool TakeGeometry(const char* value) {
    int32_t preset = -1;
    const char* problem = nullptr;
    switch (ParseRawGeometry(value, &geometry_, &preset)) {
      case GeometryParse::kPreset:
        presetMedia_ = kRawPresets[preset].mediaType;
        return true;
      // Four numbers name no media, so 2D is taken unless --media says otherwise.
      case GeometryParse::kNumbers:
        presetMedia_ = 0x00;
        return true;
      case GeometryParse::kUnknown:
        problem =
            "takes 2D, 2DD, 2HD, 2DD-8x512, 2DD-9x512, 2HD-26x256, 2HD-18x512, 5x1024 or "
            "C,H,S,SIZE";
        break;
      case GeometryParse::kBadCylinders:
        problem = "C,H,S,SIZE: C (cylinders) takes 1 to 82";
        break;
      case GeometryParse::kBadHeads:
        problem = "C,H,S,SIZE: H (heads) takes 1 or 2";
        break;
      case GeometryParse::kBadSectors:
        problem = "C,H,S,SIZE: S (sectors a track) takes 1 to 255";
        break;
      case GeometryParse::kBadSectorSize:
        problem = "C,H,S,SIZE: SIZE takes 128, 256, 512, 1024, 2048, 4096 or 8192";
        break;
    }
    std::fprintf(err_, "d88conv: --geometry %s: %s\n", problem, value);
    return false;
  }

  // Serves both ways of finding a wrong size: the one the system tells before writing, and the
  // count of bytes that came. For 40,2,16,256 and one byte too many it says 327681 bytes, not the
  // 327680.
  void TellWrongSize(uint64_t size) {
    char sizes[320];
    DescribePresetSizes(sizes);
    problems_.Tell(
        "%s holds %llu bytes, not the %llu of --geometry %s (%d x %d x %d x %d); the presets "
        "take %s",
        rawPath_, static_cast<unsigned long long>(size),
        static_cast<unsigned long long>(geometry_.RawSize()), given_[kD88Geometry],
        static_cast<int>(geometry_.cylinders), static_cast<int>(geometry_.heads),
        static_cast<int>(geometry_.sectors), static_cast<int>(geometry_.sectorSize), sizes);
  }

  // --media 2D stores 0, which is a choice like the others; only -1 falls back on the geometry's
  // media. That is why the test is for >= 0.
  uint8_t MediaType() const { return media_ >= 0 ? static_cast<uint8_t>(media_) : presetMedia_; }

  // The header, then each track's records in order, the data read from RAW as they go.
  bool WriteDisk(ReplacingFile& output, int* error) {
    uint8_t header[kImageHeaderSize];
    // The header is made from the geometry, name and media alone, so it can go out before any of
    // RAW is read.
    MakeRawDiskHeader(geometry_, name_, MediaType(), header);
    ChunkWriter writer(output, error);
    if (!writer.Add(header, sizeof header)) return false;
    // Static, to keep a buffer of the largest sector size off the stack.
    static uint8_t sector[kRawLargestSector];
    const size_t size = static_cast<size_t>(geometry_.sectorSize);
    uint64_t got = 0;
    // Cylinders, then heads, then sectors from 1: this is the order in which the bytes of RAW are
    // taken. With 40,2,16,256, the first sector of cylinder 1, head 0 comes after 32 sectors, at
    // byte 8192 of RAW.
    for (int32_t c = 0; c < geometry_.cylinders; ++c) {
      for (int32_t h = 0; h < geometry_.heads; ++h) {
        for (int32_t r = 1; r <= geometry_.sectors; ++r) {
          const size_t read = std::fread(sector, 1, size, raw_);
          // A short read is counted as well, so the message gives the exact number of bytes that
          // came.
          got += read;
          if (read < size) return EndedEarly(got, error);
          uint8_t record[kSectorHeaderSize];
          MakeRawRecordHeader(geometry_, c, h, r, record);
          // The record header goes right before its data, as a D88 track is a row of such pairs.
          if (!writer.Add(record, sizeof record) || !writer.Add(sector, size)) return false;
        }
      }
    }
    // Bytes past the geometry are looked for before the last chunk is written, so RAW that is too
    // long fails here even where its size could not be told beforehand.
    if (!IsAtEnd(&got, error)) return false;
    return writer.Flush();
  }

  // RAW gave fewer bytes than the geometry takes: a read error, or a short stream.
  bool EndedEarly(uint64_t got, int* error) {
    // fread gives a short count for an error and for the end alike; ferror tells which of the two
    // it was.
    if (std::ferror(raw_)) {
      problems_.Tell("cannot read %s: %s", rawPath_, std::strerror(errno));
    } else {
      TellWrongSize(got);
    }
    *error = 0;  // told here
    return false;
  }

  // RAW must end where the geometry does; bytes after it are counted for the message.
  bool IsAtEnd(uint64_t* got, int* error) {
    for (;;) {
      // This reads into the buffer that still holds the writer's last bytes. At the end of RAW
      // nothing is stored and they stay intact. If any byte does come, the count exceeds the
      // geometry and the caller returns without writing the chunk.
      const size_t read = std::fread(chunk, 1, sizeof chunk, raw_);
      if (read == 0) break;
      *got += read;
    }
    // EndedEarly also serves for too many bytes: without a read error it reports the count,
    // whichever side of the right size it is on.
    if (std::ferror(raw_) || *got != geometry_.RawSize()) return EndedEarly(*got, error);
    return true;
  }

  bool PrintListing() {
    static const char* const kMediaWords[] = {"2D", "2DD", "2HD"};
    const uint8_t media = MediaType();
    char name[kDiskNameSize * 4 + 1];
    EscapeText(name_, std::strlen(name_), name, sizeof name);
    std::fprintf(out_,
                 "%s  disk 0 \"%s\" %s, %d cylinders, %d head%s, %d sectors of %d bytes, "
                 "%llu bytes\n",
                 outputPath_, name, kMediaWords[media >> 4], static_cast<int>(geometry_.cylinders),
                 static_cast<int>(geometry_.heads), geometry_.heads == 1 ? "" : "s",
                 static_cast<int>(geometry_.sectors), static_cast<int>(geometry_.sectorSize),
                 static_cast<unsigned long long>(geometry_.DiskSize()));
    return FinishListing(out_, err_, kProgram, outputPath_);
  }

  std::FILE* out_;
  std::FILE* err_;
  // Opened and closed by Run; the other methods read from it in turn and share its position.
  std::FILE* raw_ = nullptr;
  const char* rawPath_ = nullptr;
  const char* outputPath_ = nullptr;
  // An empty text, not null, because strlen runs over it in the listing even without --name.
  const char* name_ = "";
  const char* given_[kD88Media + 1] = {};
  bool force_ = false;
  int32_t media_ = -1;  // -1: the geometry's
  uint8_t presetMedia_ = 0x00;
  RawGeometry geometry_{};
  OutputTarget target_;
  Problems problems_{err_, kProgram};
};

}  // namespace

// The command object is new for each call, but `image`, `plan` and `chunk` are shared by the whole
// file, so two commands must not run at the same time.
int RunRaw(int argc, char** argv, std::FILE* out, std::FILE* err) {
  return RawCommand(out, err).Run(argc, argv);
}

int RunD88(int argc, char** argv, std::FILE* out, std::FILE* err) {
  return D88Command(out, err).Run(argc, argv);
}

}  // namespace d88
