// Takes arbitrary bytes as a D88 file and does what a run does with it: opens it, selects
// every image, walks each catalogue and writes the files (into a scratch directory that is
// emptied after every input), then reads every track index, valid or not, with the other
// operations of the reader.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "extract/extractor.h"
#include "extract/file_output.h"
#include "image/d88_file.h"

namespace {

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

void ReadEveryTrack(d88::D88File& image) {
  static uint8_t buffer[8 * 1024];
  for (int32_t track = -2; track <= d88::kMaxTracks + 1; ++track) {
    image.GetSectorIds(track, buffer, sizeof buffer);
    image.GetSectorIds(track, buffer, 6);
    image.ReadData(track, track >> 1, track & 1, 1, 3, buffer, sizeof buffer);
    image.ReadData(track, 0, 0, 0, 0, buffer, 700);
    image.ReadSector(track, track >> 1, track & 1, 1, 1, buffer, 256);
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
  d88::DiskFileWriter writer;
  d88::Extractor extractor(image, writer, sink, sink);
  for (int32_t index = 0; index < image.GetImageCount(); ++index) {
    image.SelectImage(index);
    extractor.ExtractImage();
    image.SetSectorRange(1, 16);
    ReadEveryTrack(image);
  }
  image.SelectImage(image.GetImageCount());  // refused: every read must now find nothing
  ReadEveryTrack(image);
  image.Open(nullptr);
  CheckAndEmptyOutputDirectory();
  return 0;
}
