// Takes arbitrary bytes as a D88 file and does what a run does with it: opens it, selects
// every image, walks each catalogue and writes the files (into a scratch directory that is
// emptied after every input). Then it checks every operation of the reader, on every track
// index, valid or not, against the plain search of the reference reader, and puts a file into
// every catalogued entry of every disk with d88put, checking the round trip.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "extract/extractor.h"
#include "extract/file_output.h"
#include "fuzz/put_round_trip.h"
#include "fuzz/reader_comparison.h"
#include "image/d88_file.h"

namespace {

// Writes real files, but of their contents only the first bytes up to a budget per input, so
// that one input cannot write gigabytes. Names, reads and the walk still run in full.
class CappedWriter : public d88::FileWriter {
 public:
  bool WriteFile(const char* name, const uint8_t* data, size_t size, int* error) override {
    size_t kept = size < budget_ ? size : budget_;
    budget_ -= kept;
    return writer_.WriteFile(name, data, kept, error);
  }
  const char* Describe(int error) override { return writer_.Describe(error); }

 private:
  static constexpr size_t kOutputBudget = size_t{4} << 20;
  size_t budget_ = kOutputBudget;
  d88::DiskFileWriter writer_;
};

unsigned long comparedInputs = 0;
unsigned long stoppedInputs = 0;

void PrintComparisonStatistics() {
  std::fprintf(stderr,
               "reader comparison: %lu inputs compared in full, %lu stopped at the record "
               "budget\n",
               comparedInputs, stoppedInputs);
  std::fprintf(stderr, "d88put round trips: %lu disks put, %lu refused\n", d88::fuzz::DisksPut(),
               d88::fuzz::DisksRefused());
}

std::filesystem::path scratch;
std::filesystem::path imagePath;
std::FILE* sink;

void Prepare() {
  char pattern[] = "/tmp/d88fuzz-XXXXXX";
  if (mkdtemp(pattern) == nullptr) std::abort();
  scratch = pattern;
  imagePath = scratch / "input.d88";
  std::filesystem::create_directory(scratch / "out");
  if (chdir((scratch / "out").c_str()) != 0) std::abort();
  sink = std::fopen("/dev/null", "w");
  std::atexit(PrintComparisonStatistics);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
  });
}

// Nothing may be written outside the output directory, and nothing but plain files in it.
void CheckAndEmptyOutputDirectory() {
  int outside = 0;
  for (const auto& entry : std::filesystem::directory_iterator(scratch)) {
    outside += entry.path().filename() != "out" && entry.path().filename() != "input.d88";
  }
  if (outside != 0) std::abort();
  for (const auto& entry : std::filesystem::directory_iterator(scratch / "out")) {
    if (!entry.is_regular_file() || entry.is_symlink()) std::abort();
    std::filesystem::remove(entry.path());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool prepared = false;
  if (!prepared) {
    Prepare();
    prepared = true;
  }
  std::FILE* file = std::fopen(imagePath.c_str(), "wb");
  if (file == nullptr || (size > 0 && std::fwrite(data, 1, size, file) != size) ||
      std::fclose(file) != 0) {
    std::abort();
  }

  static d88::D88File image;
  if (!image.Open(imagePath.c_str())) std::abort();
  CappedWriter writer;
  d88::Extractor extractor(image, writer, sink, sink);
  for (int32_t index = 0; index < image.GetImageCount(); ++index) {
    image.SelectImage(index);
    extractor.ExtractImage();
  }
  ++(d88::fuzz::CompareWithReference(image, data, size) ? comparedInputs : stoppedInputs);
  image.Open(nullptr);
  d88::fuzz::CheckPutRoundTrip(data, size, imagePath.string(), scratch.string(), sink);
  CheckAndEmptyOutputDirectory();
  return 0;
}
