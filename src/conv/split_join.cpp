// d88conv split and join: the disks of a file as files of their own, and disks of several files
// as one. Each output is written whole or not at all; split renames its outputs into place only
// once all of them are complete.

#include <d88/disk_set.h>

#include <cerrno>
#include <cstring>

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
constexpr size_t kMaxPath = 1024;

const OptionSpec kOptions[] = {{"output", 'o', "OUTPUT"}, {"force", '\0', nullptr}};
enum { kOutputOption, kForceOption };

D88File image;
DiskFacts judged[kMaxImages];
uint8_t copyBuffer[size_t{64} * 1024];

// A disk that an output takes: which IMAGE it comes from and what it is.
struct TakenDisk {
  int32_t input;
  DiskFacts facts;
};
TakenDisk taken[kMaxImages];

// `disk 1 "SIDE B" 2D, 348848 bytes`, the name escaped as d88info's text report escapes it.
void PrintDisk(std::FILE* out, int32_t number, const DiskFacts& disk) {
  char escaped[4 * kDiskNameSize + 1];
  EscapeText(disk.name, std::strlen(disk.name), escaped, sizeof escaped);
  char media[16];
  std::fprintf(out, "disk %d \"%s\" %s, %d bytes", static_cast<int>(number), escaped,
               DescribeMedia(disk.mediaType, media), static_cast<int>(disk.diskSize));
}

// The command line of split or join: the operands, -o and --force.
struct CommandLine {
  const char* output = nullptr;
  bool force = false;
  char** operands = nullptr;
  int operandCount = 0;
};

bool ReadArguments(int argc, char** argv, const char* outputName, std::FILE* err,
                   CommandLine* line) {
  // The operands are gathered at the front of argv, which the reader no longer looks at
  // behind it.
  line->operands = argv;
  return ReadCommandLine(argc, argv, kOptions, sizeof kOptions / sizeof kOptions[0], err, kProgram,
                         [&](int option, const char* value) {
                           if (option < 0) {
                             line->operands[line->operandCount++] = const_cast<char*>(value);
                           } else if (option == kForceOption) {
                             line->force = true;
                           } else if (line->output != nullptr) {
                             std::fprintf(err, "d88conv: -o %s is given twice: %s and %s\n",
                                          outputName, line->output, value);
                             return false;
                           } else {
                             line->output = value;
                           }
                           return true;
                         });
}

int RefuseCommandLine(std::FILE* err) {
  std::fprintf(err, kConvUsage, kProgram, kProgram, kProgram, kProgram);
  return kExitFailure;
}

// The judging of one IMAGE, its refusals told on `err` as `problems`.
class InputJudge {
 public:
  InputJudge(std::FILE* err, Problems* problems, const char* verb)
      : err_(err), problems_(problems), verb_(verb) {}

  // Opens `path` into `image` and judges its disks into `judged`; returns how many are whole,
  // or 0 where the IMAGE is refused (an IMAGE that is not holds a disk).
  int32_t Judge(const char* path) {
    if (!image.Open(path)) {
      const int error = image.GetOpenError();
      problems_->Tell("cannot open %s: %s; not %s", path,
                      error == ESPIPE ? "cannot seek in it" : std::strerror(error), verb_);
      return 0;
    }
    const FileVerdict verdict = JudgeFile(image);
    if (verdict.NoD88Image()) {
      char text[192];
      if (verdict.kind == FileVerdict::kShorterThanHeader) {
        std::snprintf(text, sizeof text, "shorter than one 688-byte header: no D88 image");
      } else {
        DescribeNoD88Image(verdict, text, sizeof text);
      }
      problems_->Tell("%s: %s; not %s", path, text, verb_);
      return 0;
    }
    const int32_t count = JudgeDisks(image, judged);
    const DiskFacts& last = judged[count - 1];
    if (!last.Whole()) {
      TellRefused(path, last);
      return 0;
    }
    if (image.HasMoreImages()) {
      problems_->Tell("%s: holds more than 64 images; the rest would be left out: not %s", path,
                      verb_);
      return 0;
    }
    if (image.GetReadError() != 0) {
      problems_->Tell("%s: read error: %s; not %s", path, std::strerror(image.GetReadError()),
                      verb_);
      return 0;
    }
    return count;
  }

  // What the IMAGE holds that its disks' own files will not: records past a disk's size, and
  // bytes after its last disk.
  void TellNotes(const char* path, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
      const DiskFacts& disk = judged[i];
      if (disk.trackPastSize < 0) continue;
      std::fprintf(err_,
                   "d88conv: %s: disk %d: the records of track %d reach %llu byte%s past its "
                   "disk size %d; copied up to the disk size\n",
                   path, static_cast<int>(i), static_cast<int>(disk.trackPastSize),
                   static_cast<unsigned long long>(disk.bytesPastSize),
                   disk.bytesPastSize == 1 ? "" : "s", static_cast<int>(disk.diskSize));
    }
    const int32_t trailing = image.GetTrailingCount();
    if (trailing > 0) {
      std::fprintf(err_,
                   "d88conv: %s: %d byte%s after the last disk (from offset %llu) %s too few "
                   "for a disk; not taken\n",
                   path, static_cast<int>(trailing), trailing == 1 ? "" : "s",
                   static_cast<unsigned long long>(image.GetTrailingOffset()),
                   trailing == 1 ? "is" : "are");
    }
  }

 private:
  void TellRefused(const char* path, const DiskFacts& disk) {
    char text[160];
    switch (disk.kind) {
      case DiskFacts::kSizeNotPositive:
        if (disk.diskSize == 0) {
          std::snprintf(text, sizeof text, "disk size is 0");
        } else {
          std::snprintf(text, sizeof text, "disk size %d is negative",
                        static_cast<int>(disk.diskSize));
        }
        break;
      case DiskFacts::kSmallerThanHeader:
        std::snprintf(text, sizeof text, "disk size %d is smaller than one 688-byte header",
                      static_cast<int>(disk.diskSize));
        break;
      case DiskFacts::kCutShort:
        DescribeCutShort(disk.diskSize, disk.bytesInFile, text, sizeof text);
        break;
      default:
        std::snprintf(text, sizeof text, "its header cannot be read: %s",
                      std::strerror(image.GetReadError()));
        break;
    }
    problems_->Tell("%s: disk %d: %s; not %s", path, static_cast<int>(disk.index), text, verb_);
  }

  std::FILE* err_;
  Problems* problems_;
  const char* verb_;
};

// Copies a whole disk of the open image into `output`, in chunks.
bool CopyDisk(const DiskFacts& disk, ReplacingFile& output, int* error) {
  for (uint64_t from = 0; from < static_cast<uint64_t>(disk.diskSize);) {
    const size_t got = ReadDiskBytes(image, disk, from, copyBuffer, sizeof copyBuffer);
    if (got == 0 || image.GetReadError() != 0) {
      *error = image.GetReadError() != 0 ? image.GetReadError() : EIO;
      return false;
    }
    if (!output.Write(copyBuffer, got, error)) return false;
    from += got;
  }
  return true;
}

// Whether an output is one of the IMAGEs, under any name.
bool IsAnInput(const char* output, char** inputs, int count, const char** input) {
  FileIdentity written, read;
  if (!IdentifyFile(output, &written)) return false;
  for (int i = 0; i < count; ++i) {
    if (IdentifyFile(inputs[i], &read) && read == written) {
      *input = inputs[i];
      return true;
    }
  }
  return false;
}

// d88conv split IMAGE [-o PREFIX] [--force]
class Split {
 public:
  Split(std::FILE* out, std::FILE* err) : out_(out), err_(err) {}

  int Run(int argc, char** argv) {
    if (!ReadArguments(argc, argv, "PREFIX", err_, &line_)) return RefuseCommandLine(err_);
    if (line_.operandCount != 1) {
      if (line_.operandCount == 0) {
        std::fprintf(err_, "d88conv: split: IMAGE is missing\n");
      } else {
        std::fprintf(err_, "d88conv: split takes one IMAGE: %s and %s given\n", line_.operands[0],
                     line_.operands[1]);
      }
      return RefuseCommandLine(err_);
    }
    path_ = line_.operands[0];
    if (!MakePrefix()) return kExitFailure;
    InputJudge judge(err_, &problems_, "split");
    count_ = judge.Judge(path_);
    if (count_ == 0) return kExitFailure;
    for (int32_t k = 0; k < count_; ++k) ChooseOne(k);
    if (outputsRefused_) return kExitFailure;
    CheckOutputsAreNoInputs();
    if (problems_.Count() > 0) return kExitFailure;
    judge.TellNotes(path_, count_);
    RemoveUnfinishedFileOnInterrupt();
    return WriteAll() ? kExitSuccess : kExitFailure;
  }

 private:
  // PREFIX: as given, else IMAGE's file name without its folder and a last extension .d88 or
  // .d77 in any case, in the current directory.
  bool MakePrefix() {
    if (line_.output != nullptr) {
      const size_t length = std::strlen(line_.output);
      if (length >= sizeof prefix_) {
        TellCannotWrite(err_, kProgram, line_.output, ENAMETOOLONG);
        return false;
      }
      std::memcpy(prefix_, line_.output, length + 1);
      return true;
    }
    const char* separator = LastPathSeparator(path_);
    const char* name = separator == nullptr ? path_ : separator + 1;
    size_t length = std::strlen(name);
    if (length >= sizeof prefix_) length = sizeof prefix_ - 1;  // too long a name anyway
    std::memcpy(prefix_, name, length);
    prefix_[length] = '\0';
    if (length >= 4 && prefix_[length - 4] == '.' && (prefix_[length - 3] | 0x20) == 'd' &&
        ((prefix_[length - 2] == '8' && prefix_[length - 1] == '8') ||
         (prefix_[length - 2] == '7' && prefix_[length - 1] == '7'))) {
      prefix_[length - 4] = '\0';
    }
    return true;
  }

  // PREFIX-k.d88 always fits its place; one too long for a path is refused by ChooseOutput.
  void ChooseOne(int32_t k) {
    std::snprintf(names_[k], sizeof names_[k], "%s-%d.d88", prefix_, static_cast<int>(k));
    if (!ChooseOutput(names_[k], kProgram, line_.force, err_, &targets_[k])) {
      outputsRefused_ = true;
    }
  }

  // No output is the IMAGE, and no two outputs are one file (two links to it, say).
  void CheckOutputsAreNoInputs() {
    for (int32_t k = 0; k < count_; ++k) {
      const char* input = nullptr;
      if (IsAnInput(targets_[k].path, &line_.operands[0], 1, &input)) {
        problems_.Tell("%s is the IMAGE %s; it is never replaced", names_[k], input);
      }
      FileIdentity one, other;
      if (!targets_[k].replaces || !IdentifyFile(targets_[k].path, &one)) continue;
      for (int32_t j = 0; j < k; ++j) {
        if (targets_[j].replaces && IdentifyFile(targets_[j].path, &other) && one == other) {
          problems_.Tell("%s and %s are the same file; not split", names_[j], names_[k]);
        }
      }
    }
  }

  // Every temporary first, then the listing, then the renames.
  bool WriteAll() {
    int error = 0;
    for (int32_t k = 0; k < count_; ++k) {
      if (!WriteTemporary(k, &error)) {
        TellCannotWrite(err_, kProgram, names_[k], error);
        DiscardAll();
        std::fprintf(err_, "d88conv: %s: not split: no output is written\n", path_);
        return false;
      }
    }
    for (int32_t k = 0; k < count_; ++k) {
      std::fprintf(out_, "%s  ", names_[k]);
      PrintDisk(out_, k, judged[k]);
      std::fputc('\n', out_);
    }
    if (!FinishListing(out_, err_, kProgram, nullptr)) {
      DiscardAll();
      std::fprintf(err_, "d88conv: %s: not split: no output is written\n", path_);
      return false;
    }
    return RenameAll();
  }

  bool WriteTemporary(int32_t k, int* error) {
    ReplacingFile& file = files_[k];
    return file.Create(targets_[k].path, kProgram, error) &&
           (!targets_[k].replaces || file.Keep(targets_[k].kept, error)) &&
           CopyDisk(judged[k], file, error);
  }

  bool RenameAll() {
    int error = 0;
    for (int32_t k = 0; k < count_; ++k) {
      if (files_[k].Commit(&error)) continue;
      TellCannotWrite(err_, kProgram, names_[k], error);
      DiscardAll();
      TellRenamed(k);
      return false;
    }
    return true;
  }

  // After the rename of output `failed` failed: which outputs are in place and which are not.
  void TellRenamed(int32_t failed) {
    const int32_t last = count_ - 1;
    if (failed == 0) {
      std::fprintf(err_, "d88conv: %s: split only in part: none of %s to %s is in place\n", path_,
                   names_[0], names_[last]);
    } else {
      std::fprintf(err_, "d88conv: %s: split only in part: %s", path_, names_[0]);
      if (failed > 1) std::fprintf(err_, " to %s", names_[failed - 1]);
      std::fprintf(err_, " %s in place, ", failed > 1 ? "are" : "is");
      std::fprintf(err_, "%s", names_[failed]);
      if (failed < last) std::fprintf(err_, " to %s", names_[last]);
      std::fprintf(err_, " %s not\n", failed < last ? "are" : "is");
    }
  }

  void DiscardAll() {
    for (int32_t k = 0; k < count_; ++k) files_[k].Discard();
  }

  std::FILE* out_;
  std::FILE* err_;
  CommandLine line_;
  const char* path_ = nullptr;
  char prefix_[kMaxPath] = {};
  int32_t count_ = 0;
  bool outputsRefused_ = false;
  Problems problems_{err_, kProgram};
  static char names_[kMaxImages][kMaxPath + 16];
  static OutputTarget targets_[kMaxImages];
  static ReplacingFile files_[kMaxImages];
};

char Split::names_[kMaxImages][kMaxPath + 16];
OutputTarget Split::targets_[kMaxImages];
ReplacingFile Split::files_[kMaxImages];

// d88conv join -o OUTPUT [--force] IMAGE...
class Join {
 public:
  Join(std::FILE* out, std::FILE* err) : out_(out), err_(err) {}

  int Run(int argc, char** argv) {
    if (!ReadArguments(argc, argv, "OUTPUT", err_, &line_)) return RefuseCommandLine(err_);
    bool usable = true;
    if (line_.output == nullptr) {
      std::fprintf(err_, "d88conv: join: -o OUTPUT is missing\n");
      usable = false;
    }
    if (line_.operandCount == 0) {
      std::fprintf(err_, "d88conv: join: IMAGE is missing\n");
      usable = false;
    }
    if (!usable) return RefuseCommandLine(err_);
    // OUTPUT is judged before anything is read, so that a refusal of it comes first and alone.
    if (!ChooseOutput(line_.output, kProgram, line_.force, err_, &target_)) return kExitFailure;
    for (int i = 0; i < line_.operandCount; ++i) JudgeInput(i);
    if (problems_.Count() > 0) return kExitFailure;
    if (total_ > kMaxImages) {
      problems_.Tell("the IMAGEs hold %d disks; a D88 file holds at most %d: not joined",
                     static_cast<int>(total_), static_cast<int>(kMaxImages));
      return kExitFailure;
    }
    const char* input = nullptr;
    if (IsAnInput(target_.path, line_.operands, line_.operandCount, &input)) {
      problems_.Tell("%s is the IMAGE %s; it is never replaced", line_.output, input);
      return kExitFailure;
    }
    RemoveUnfinishedFileOnInterrupt();
    return WriteWhole(
               target_, line_.output, kProgram, err_,
               [this](ReplacingFile& output, int* error) { return WriteDisks(output, error); },
               [this] { return PrintListing(); })
               ? kExitSuccess
               : kExitFailure;
  }

 private:
  void JudgeInput(int i) {
    const char* path = line_.operands[i];
    InputJudge judge(err_, &problems_, "joined");
    const int32_t count = judge.Judge(path);
    if (count == 0) return;
    judge.TellNotes(path, count);
    for (int32_t k = 0; k < count; ++k) {
      if (total_ < kMaxImages) taken[total_] = {i, judged[k]};
      ++total_;
    }
  }

  // The disks in order, each IMAGE opened again in its turn: one that no longer holds the disk
  // it was judged to hold fails the run.
  bool WriteDisks(ReplacingFile& output, int* error) {
    int32_t open = -1;
    for (int32_t k = 0; k < total_; ++k) {
      const TakenDisk& disk = taken[k];
      const char* path = line_.operands[disk.input];
      if (disk.input != open && !image.Open(path)) {
        *error = image.GetOpenError();
        return false;
      }
      open = disk.input;
      DiskFacts now;
      if (!JudgeDisk(image, disk.facts.index, &now) || !now.Whole() ||
          now.offset != disk.facts.offset || now.diskSize != disk.facts.diskSize) {
        std::fprintf(err_, "d88conv: %s: changed while it was read; not joined\n", path);
        *error = 0;
        return false;
      }
      if (!CopyDisk(now, output, error)) {
        if (image.GetReadError() != 0) {
          std::fprintf(err_, "d88conv: %s: read error: %s; not joined\n", path,
                       std::strerror(image.GetReadError()));
          *error = 0;
        }
        return false;
      }
    }
    return true;
  }

  bool PrintListing() {
    for (int32_t k = 0; k < total_; ++k) {
      std::fprintf(out_, "%s  ", line_.output);
      PrintDisk(out_, k, taken[k].facts);
      std::fprintf(out_, " from %s disk %d\n", line_.operands[taken[k].input],
                   static_cast<int>(taken[k].facts.index));
    }
    return FinishListing(out_, err_, kProgram, line_.output);
  }

  std::FILE* out_;
  std::FILE* err_;
  CommandLine line_;
  OutputTarget target_;
  int32_t total_ = 0;
  Problems problems_{err_, kProgram};
};

}  // namespace

int RunSplit(int argc, char** argv, std::FILE* out, std::FILE* err) {
  return Split(out, err).Run(argc, argv);
}

int RunJoin(int argc, char** argv, std::FILE* out, std::FILE* err) {
  return Join(out, err).Run(argc, argv);
}

}  // namespace d88
