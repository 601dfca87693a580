// Takes arbitrary bytes as a D88 file and does what a run does with it: opens it, selects every
// image, walks each catalogue and writes the files, into memory. Each file must hold the bytes
// that the plain search of the reference reader finds for its entry, with a zero tail where
// the run came up short, and exactly the entries with a plain name and a first sector give one.

#include <d88/catalogue.h>
#include <d88/d88_file.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "extract/extractor.h"
#include "extract/file_output.h"
#include "fuzz/fuzz_input.h"
#include "reference/reference_reader.h"

namespace {

// The files of one image. Past a budget of bytes per input the files are only counted, and the
// walk stops after that image, so that one input cannot fill the memory or take long; the
// reference has a budget of records for the same reason.
class MemoryWriter : public d88::FileWriter {
 public:
  bool WriteFile(const char* name, const uint8_t* data, size_t size, int*) override {
    std::vector<uint8_t>& file = files[name];
    if (stored + size <= kByteBudget) {
      file.assign(data, data + size);
      stored += size;
    } else {
      checkable = false;
    }
    return true;
  }
  static constexpr size_t kByteBudget = size_t{16} << 20;
  static constexpr uint64_t kRecordBudget = 1'000'000;
  std::map<std::string, std::vector<uint8_t>> files;
  size_t stored = 0;
  bool checkable = true;
};

void Check(bool holds, const char* what, const char* name) {
  if (holds) return;
  std::fprintf(stderr, "walk: %s: %s\n", name, what);
  std::abort();
}

uint8_t catalogue[d88::kSectorSize];
uint8_t expected[d88::kMaxFileSize];

// The files written for the image selected last, against the entries of its catalogue.
void CheckImage(d88::reference::ReferenceReader& plain, int32_t index, const MemoryWriter& writer) {
  plain.SelectImage(index);
  plain.SetSectorRange(d88::kFirstSector, d88::kLastSector);
  std::memset(catalogue, 0, sizeof catalogue);
  plain.ReadSector(d88::kCatalogueTrack, d88::kCatalogueCylinder, d88::kCatalogueHead,
                   d88::kCatalogueSector, d88::kSizeCode, catalogue, d88::kSectorSize);
  d88::CatalogueWalk walk(catalogue);
  d88::CatalogueEntry entry;
  char name[d88::kOutputNameSize];
  size_t files = 0;
  while (walk.Next(&entry)) {
    d88::MakeOutputName(walk.LetterNumber(), entry.number, name);
    auto written = writer.files.find(name);
    if (!d88::IsPlainFileName(name)) {
      Check(written == writer.files.end(), "written under a name that is refused", name);
      continue;
    }
    const int32_t length = entry.length * d88::kSectorSize;
    int32_t got = plain.ReadData(entry.track, entry.track >> 1, entry.track & 1, entry.sector,
                                 d88::kSizeCode, expected, length);
    if (got <= 0) {
      Check(written == writer.files.end(), "written though its first sector is missing", name);
      continue;
    }
    std::memset(expected + got, 0, static_cast<size_t>(length - got));
    Check(written != writer.files.end(), "not written", name);
    ++files;
    if (plain.RecordsRead() > MemoryWriter::kRecordBudget) return;
    Check(written->second.size() == static_cast<size_t>(length) &&
              std::memcmp(written->second.data(), expected, static_cast<size_t>(length)) == 0,
          "holds other bytes than its entry's sectors", name);
  }
  Check(files == writer.files.size(), "more files than entries", "");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::FILE* sink = std::fopen("/dev/null", "w");
  d88::fuzz::WriteInput(data, size);
  static d88::D88File image;
  if (!image.Open(d88::fuzz::InputPath().c_str())) std::abort();
  d88::reference::ReferenceReader plain(data, size);
  MemoryWriter writer;
  d88::Extractor extractor(image, writer, sink, sink);
  for (int32_t index = 0; index < image.GetImageCount(); ++index) {
    image.SelectImage(index);
    writer.files.clear();
    extractor.ExtractImage();
    // Past the budgets the images that are left are not walked: an input of 1 MiB can make
    // every image write 64 MiB.
    if (!writer.checkable || plain.RecordsRead() > MemoryWriter::kRecordBudget ||
        image.GetRecordsRead() > MemoryWriter::kRecordBudget) {
      break;
    }
    CheckImage(plain, index, writer);
  }
  image.Open(nullptr);
  return 0;
}
