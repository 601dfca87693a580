#include "fuzz/put_round_trip.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "catalogue/catalogue.h"
#include "image/d88_file.h"
#include "put/put.h"

namespace d88::fuzz {

namespace {

constexpr size_t kFileSize = 1000;
// Each call of d88put walks every entry of every disk to find the sectors others read, so the
// disks put per input are bounded, to keep an input of 64 hostile disks within the fuzzer's
// time.
constexpr int kMaxDisksPut = 2;
constexpr int32_t kMaxSectors = kMaxFileSize / kSectorSize;

D88File input;
D88File output;
uint8_t catalogue[kSectorSize];
uint8_t readBack[kMaxFileSize];
SectorPlace places[kMaxSectors + 1];
unsigned long disksPut = 0;
unsigned long disksRefused = 0;

void Check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "d88put round trip: %s\n", what);
  std::abort();
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool NothingLeftBehind(const std::string& directory) {
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    if (entry.path().filename().string().rfind(".d88put-", 0) == 0) return false;
  }
  return true;
}

struct Put {
  CatalogueEntry entry;
  int32_t sectors;
};

// True when a put was tried (the disk has entries).
bool PutIntoDisk(int32_t index, const uint8_t* data, size_t size, const std::string& inputPath,
                 const std::string& directory, std::FILE* sink) {
  if (!input.SelectImage(index) || ReadCatalogue(input, catalogue) == 0) return false;
  const std::string outputPath = directory + "/put.d88";
  const std::string filePath = directory + "/put.bin";
  std::vector<std::string> arguments = {"d88put", "-o", outputPath, inputPath};
  std::vector<Put> puts;
  std::vector<uint64_t> sectorsPut;  // where the data of the entries' sectors starts
  CatalogueWalk walk(catalogue);
  CatalogueEntry entry;
  char name[kOutputNameSize];
  while (walk.Next(&entry)) {
    MakeOutputName(walk.LetterNumber(), entry.number, name);
    if (name[0] == '\0') continue;
    arguments.push_back(std::string(name) + "=" + filePath);
    input.SetSectorRange(kFirstSector, kLastSector);
    int32_t sectors =
        input.LocateRun(entry.track, entry.track >> 1, entry.track & 1, entry.sector, kSizeCode,
                        entry.length * kSectorSize, places, kMaxSectors + 1);
    for (int32_t k = 0; k < sectors; ++k) sectorsPut.push_back(places[k].offset);
    puts.push_back({entry, sectors});
  }
  if (puts.empty()) return false;
  arguments.push_back("--disk");
  arguments.push_back(std::to_string(index));
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(&argument[0]);

  const int status = RunPut(output, static_cast<int>(argv.size()), argv.data(), sink, sink);
  Check(NothingLeftBehind(directory), "a temporary file was left");
  if (status != 0) {
    ++disksRefused;
    Check(!std::filesystem::exists(outputPath), "a refusal left an output");
    return true;
  }
  const std::vector<uint8_t> written = ReadAll(outputPath);
  Check(written.size() == size, "the output has another size");
  std::sort(sectorsPut.begin(), sectorsPut.end());
  for (size_t b = 0; b < size; ++b) {
    if (written[b] == data[b]) continue;
    auto after = std::upper_bound(sectorsPut.begin(), sectorsPut.end(), uint64_t{b});
    Check(after != sectorsPut.begin() && b < *(after - 1) + kSectorSize,
          "a byte outside the entries' sectors changed");
  }
  // Each entry reads back as the file, padded with zeros.
  Check(output.Open(outputPath.c_str()) && output.SelectImage(index), "the output opens");
  output.SetSectorRange(kFirstSector, kLastSector);
  for (const Put& put : puts) {
    const int32_t length = put.entry.length * kSectorSize;
    Check(put.sectors == put.entry.length, "an entry with missing sectors was put");
    Check(output.ReadData(put.entry.track, put.entry.track >> 1, put.entry.track & 1,
                          put.entry.sector, kSizeCode, readBack, length) == length,
          "an entry put is no longer whole");
    for (int32_t b = 0; b < length; ++b) {
      const uint8_t expected =
          b < static_cast<int32_t>(kFileSize) ? static_cast<uint8_t>(b * 7 + 1) : 0;
      Check(readBack[b] == expected, "an entry put does not read back as its file");
    }
  }
  output.Open(nullptr);
  std::filesystem::remove(outputPath);
  ++disksPut;
  return true;
}

}  // namespace

unsigned long DisksPut() { return disksPut; }
unsigned long DisksRefused() { return disksRefused; }

void CheckPutRoundTrip(const uint8_t* data, size_t size, const std::string& inputPath,
                       const std::string& directory, std::FILE* sink) {
  {
    std::ofstream file(directory + "/put.bin", std::ios::binary);
    for (size_t b = 0; b < kFileSize; ++b) file.put(static_cast<char>(b * 7 + 1));
  }
  if (input.Open(inputPath.c_str())) {
    int tried = 0;
    for (int32_t index = 0; index < input.GetImageCount() && tried < kMaxDisksPut; ++index) {
      tried += PutIntoDisk(index, data, size, inputPath, directory, sink);
    }
    input.Open(nullptr);
  }
  std::filesystem::remove(directory + "/put.bin");
}

}  // namespace d88::fuzz
