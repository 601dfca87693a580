#include "put/put.h"

#include <d88/put_plan.h>

#include <cerrno>
#include <cstring>

#include "common/messages.h"
#include "common/options.h"
#include "common/output_file.h"
#include "common/read_stream.h"
#include "common/version.h"
#include "platform/platform.h"
#include "put/put_messages.h"

namespace d88 {

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int32_t kMaxRequests = PutPlan::kMaxRequests;  // a whole disk in one call

// One NAME=FILE of the command line.
struct Request {
  const char* name;
  const char* path;
};

Request requests[kMaxRequests];
PutRequest plannedRequests[kMaxRequests];
PutPlan plan;
// The bytes of each FILE, read once, with room for the one byte past the largest entry that
// tells a FILE too long. Only the pages used count in memory.
uint8_t fileBytes[kMaxRequests][kMaxFileSize + 1];
uint8_t copyBuffer[64 * 1024];
uint8_t sectorBuffer[kSectorSize];
char refusalText[kRefusalTextSize];

const OptionSpec kOptions[] = {{"output", 'o', "OUTPUT"}, {"disk", '\0', "N"},
                               {"fit", '\0', nullptr},    {"dry-run", '\0', nullptr},
                               {"help", '\0', nullptr},   {"version", '\0', nullptr}};
enum { kOutputOption, kDiskOption, kFitOption, kDryRunOption, kHelpOption, kVersionOption };

constexpr const char kUsage[] =
    "Usage: %s -o OUTPUT IMAGE NAME=FILE [NAME=FILE ...] [--disk N] [--fit]\n"
    "       %s --dry-run IMAGE NAME=FILE [NAME=FILE ...] [--disk N] [--fit]\n";

class Put {
 public:
  Put(D88File& image, std::FILE* out, std::FILE* err, const ImageInMemory* memory)
      : image_(image), out_(out), err_(err), memory_(memory) {}

  int Run(int argc, char** argv) {
    const bool usable = ParseArguments(argc, argv);
    const int answered = AnswerCommandLine(
        "d88put", kUsage,
        "Writes a copy of IMAGE as OUTPUT in which each FILE replaces the entry NAME, in\n"
        "its own sectors or in free ones, or is added as the disk's next entry.\n"
        "See d88put(1).\n",
        argc > 0 ? argv[0] : nullptr, usable, help_, version_, out_, err_);
    if (answered >= 0) return answered;
    // OUTPUT is judged before anything is read, so that a refusal of it comes first and alone.
    if (outputPath_ != nullptr && !ChooseOutput(outputPath_, "d88put", true, err_, &target_)) {
      return kExitFailure;
    }
    if (!OpenImage(image_, imagePath_, memory_)) {
      PrintOpenError(err_, "d88put", imagePath_, image_.GetOpenError());
      return kExitFailure;
    }
    if (outputPath_ != nullptr) CheckOutputIsNoInput();
    if (disk_ >= image_.GetImageCount()) {
      // The plan refuses every name then, and leaves the telling to this.
      char text[64];
      DescribeDiskBeyondFile(disk_, image_.GetImageCount(), text);
      problems_.Tell("%s", text);
    }
    ReadFiles();
    PutPlan::Options options;
    options.disk = disk_;
    options.fit = fit_;
    const bool planned = plan.Make(image_, plannedRequests, requestCount_, options);
    TellRefusals();
    if (!planned || problems_.Count() > 0) return kExitFailure;
    if (dryRun_) return PrintListing() ? kExitSuccess : kExitFailure;
    return WriteOutput() ? kExitSuccess : kExitFailure;
  }

 private:
  // Reads the command line; false, with each problem told, when it cannot be used.
  bool ParseArguments(int argc, char** argv) {
    const bool usable = ReadCommandLine(argc, argv, kOptions, sizeof kOptions / sizeof kOptions[0],
                                        err_, "d88put", [this](int option, const char* value) {
                                          if (option >= 0) return TakeOption(option, value);
                                          if (imagePath_ != nullptr) return AddRequest(value);
                                          imagePath_ = value;
                                          return true;
                                        });
    if (!usable) return false;
    if (help_ || version_) return true;
    // With --dry-run nothing is written, so OUTPUT may be left out.
    if (outputPath_ == nullptr && !dryRun_) std::fprintf(err_, "d88put: -o OUTPUT is missing\n");
    if (imagePath_ == nullptr) std::fprintf(err_, "d88put: IMAGE is missing\n");
    if (imagePath_ != nullptr && requestCount_ == 0) {
      std::fprintf(err_, "d88put: NAME=FILE is missing\n");
    }
    return (outputPath_ != nullptr || dryRun_) && imagePath_ != nullptr && requestCount_ > 0;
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
      case kFitOption:
        fit_ = true;
        return true;
      case kDryRunOption:
        dryRun_ = true;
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

  // NAME=FILE: NAME is everything before the first '=', FILE the rest.
  bool AddRequest(const char* argument) {
    const char* equals = std::strchr(argument, '=');
    if (equals == nullptr || equals == argument || equals[1] == '\0' ||
        equals - argument >= static_cast<long>(sizeof names_[0])) {
      std::fprintf(err_, "d88put: not NAME=FILE: %s\n", argument);
      return false;
    }
    if (requestCount_ == kMaxRequests) {
      std::fprintf(err_, "d88put: at most %d NAME=FILE in one call\n", kMaxRequests);
      return false;
    }
    char* name = names_[requestCount_];
    std::memcpy(name, argument, static_cast<size_t>(equals - argument));
    name[equals - argument] = '\0';
    requests[requestCount_++] = {name, equals + 1};
    return true;
  }

  // OUTPUT replaces whatever file it names, so it must be neither the image nor a FILE, under
  // any name (a link, a path of another form).
  void CheckOutputIsNoInput() {
    FileIdentity image, output, file;
    if (!IdentifyFile(outputPath_, &output)) return;
    // An image handed over in memory is no file that OUTPUT could name.
    if (memory_ == nullptr && IdentifyFile(imagePath_, &image) && image == output) {
      problems_.Tell("%s is the image file itself; the image is never changed", outputPath_);
    }
    for (int32_t i = 0; i < requestCount_; ++i) {
      if (IdentifyFile(requests[i].path, &file) && file == output) {
        problems_.Tell("%s is the file to put into %s; it is never replaced", outputPath_,
                       requests[i].name);
      }
    }
  }

  // Reads each FILE once, as a stream, to its end or one byte past the largest entry, so that
  // a pipe (A000=/dev/stdin) works as well as a file. One that cannot be used is told here
  // and goes to the plan as refused, so that the names after it are still judged.
  void ReadFiles() {
    for (int32_t i = 0; i < requestCount_; ++i) {
      const Request& request = requests[i];
      plannedRequests[i] = {request.name, fileBytes[i], -1};
      StreamRead read;
      int error = 0;
      if (!ReadStream(request.path, fileBytes[i], kMaxFileSize, &read, &error)) {
        problems_.Tell("cannot read %s: %s", request.path, std::strerror(error));
      } else if (read.more && read.sized && read.size > static_cast<uint64_t>(kMaxFileSize)) {
        problems_.Tell("%s: %s holds %llu bytes, more than the %d (255 KiB) an entry can hold",
                       request.name, request.path, static_cast<unsigned long long>(read.size),
                       static_cast<int>(kMaxFileSize));
      } else if (read.more) {
        problems_.Tell("%s: %s holds more than the %d bytes (255 KiB) an entry can hold",
                       request.name, request.path, static_cast<int>(kMaxFileSize));
      } else {
        plannedRequests[i].size = static_cast<int32_t>(read.got);
      }
    }
  }

  void TellRefusals() {
    for (int32_t i = 0; i < requestCount_; ++i) {
      const PutOutcome& outcome = plan.Outcome(i);
      if (outcome.action == PutAction::kRefused &&
          DescribeRefusal(plannedRequests, i, outcome.refusal, refusalText)) {
        problems_.Tell("%s: %s", requests[i].name, refusalText);
      }
    }
    if (plan.GeneralProblem().kind != PutProblem::kNone) {
      char text[160];
      DescribeProblem(plan.GeneralProblem(), text);
      problems_.Tell("%s: %s", imagePath_, text);
    }
  }

  // All or nothing: the copy is made beside OUTPUT and renamed to it only once complete.
  bool WriteOutput() {
    return WriteWhole(
        target_, outputPath_, "d88put", err_,
        [this](ReplacingFile& output, int* error) {
          return CopyImage(output, error) && WritePlan(output, error);
        },
        [this] { return PrintListing(); });
  }

  // One line per NAME: where its file now starts, and what became of the entry.
  bool PrintListing() {
    for (int32_t i = 0; i < requestCount_; ++i) {
      const PutOutcome& outcome = plan.Outcome(i);
      std::fprintf(out_, "%s  trk:%02x sec:%02x  %d byte%s from %s", requests[i].name,
                   static_cast<unsigned>(outcome.after.track),
                   static_cast<unsigned>(outcome.after.sector),
                   static_cast<int>(plannedRequests[i].size),
                   plannedRequests[i].size == 1 ? "" : "s", requests[i].path);
      switch (outcome.action) {
        case PutAction::kGrownInPlace:
          std::fprintf(out_, ", grown in place to %d KiB", static_cast<int>(outcome.after.length));
          break;
        case PutAction::kFitted:
          std::fprintf(out_, ", fitted to %d KiB", static_cast<int>(outcome.after.length));
          break;
        case PutAction::kMoved:
          std::fprintf(out_, ", moved from trk:%02x sec:%02x (%d KiB)",
                       static_cast<unsigned>(outcome.before.track),
                       static_cast<unsigned>(outcome.before.sector),
                       static_cast<int>(outcome.after.length));
          break;
        case PutAction::kAdded:
          std::fprintf(out_, ", added to disk %d (%d KiB)", static_cast<int>(outcome.disk),
                       static_cast<int>(outcome.after.length));
          break;
        default:
          break;
      }
      PrintMarksCleared(outcome);
      std::fputc('\n', out_);
    }
    return FinishListing(out_, err_, "d88put", dryRun_ ? nullptr : outputPath_);
  }

  // ", 2 error marks cleared, 1 deleted mark cleared": the records written whose imaging
  // marks were cleared, those of an error status and those of a clean one with a deleted mark.
  void PrintMarksCleared(const PutOutcome& outcome) {
    if (outcome.errorMarks > 0) {
      std::fprintf(out_, ", %d error %s cleared", static_cast<int>(outcome.errorMarks),
                   outcome.errorMarks == 1 ? "mark" : "marks");
    }
    if (outcome.deletedMarks > 0) {
      std::fprintf(out_, ", %d deleted %s cleared", static_cast<int>(outcome.deletedMarks),
                   outcome.deletedMarks == 1 ? "mark" : "marks");
    }
  }

  bool CopyImage(ReplacingFile& output, int* error) {
    if (memory_ != nullptr) return output.Write(memory_->data, memory_->size, error);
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

  bool WritePlan(ReplacingFile& output, int* error) {
    for (int32_t w = 0; w < plan.WriteCount(); ++w) {
      const uint8_t* bytes = plan.WriteBytes(w, sectorBuffer);
      if (!output.WriteAt(plan.Write(w).offset, bytes, static_cast<size_t>(plan.WriteLength(w)),
                          error)) {
        return false;
      }
    }
    return true;
  }

  D88File& image_;
  std::FILE* out_;
  std::FILE* err_;
  const ImageInMemory* memory_;
  const char* outputPath_ = nullptr;
  OutputTarget target_;
  const char* imagePath_ = nullptr;
  int32_t disk_ = -1;
  bool fit_ = false;
  bool dryRun_ = false;
  bool help_ = false;
  bool version_ = false;
  int32_t requestCount_ = 0;
  Problems problems_{err_, "d88put"};
  char names_[kMaxRequests][64] = {};
};

}  // namespace

int RunPut(D88File& image, int argc, char** argv, std::FILE* out, std::FILE* err,
           const ImageInMemory* memory) {
  return Put(image, out, err, memory).Run(argc, argv);
}

}  // namespace d88
