#ifndef D88EXTRACT_EXTRACT_EXTRACTOR_H_
#define D88EXTRACT_EXTRACT_EXTRACTOR_H_

#include <d88/catalogue.h>
#include <d88/d88_file.h>

#include <cstdint>
#include <cstdio>

#include "extract/file_output.h"
#include "extract/selection.h"

namespace d88 {

// The data buffer holds one file at a time: 400 sectors of 1024 bytes, more than the largest
// file a catalogue entry can name (255 sectors).
constexpr int32_t kDataBufferSize = 400 * 1024;

// Walks the catalogue of the selected image and writes every file it lists. The buffers are
// static, shared by all extractors, so only one may work at a time.
class Extractor {
 public:
  // Listing lines go to `out`; to `err` one line for each file that could not be written, for
  // each file that replaces one an earlier disk of the run wrote, and for each damage met: a
  // missing or short catalogue, a name refused, a file whose first sector is missing or whose
  // sectors ran out. Lines about an entry begin with its image and name. Given `selection`,
  // only the entries it takes are written and told about; every entry is listed.
  Extractor(D88File& image, FileWriter& writer, std::FILE* out, std::FILE* err,
            EntrySelection* selection = nullptr);

  // Lists every file of the catalogue of the image selected last, and writes those taken.
  void ExtractImage();
  // Reads the file of `entry` of the image selected last and writes it as `name`, telling what
  // was met on the way: a name refused, a first sector missing, sectors that ran out or were
  // imaged with errors, a run into a table that is data, a failed write, a file of an earlier
  // disk replaced. True when the file was written.
  bool ExtractFile(const char* name, const CatalogueEntry& entry);

  // Number of files that could be read but not written.
  int32_t WriteFailures() const { return writeFailures_; }

 private:
  void TellSuspectSectors(const char* name, const CatalogueEntry& entry);
  void TellTrackThatIsData(const char* name, const CatalogueEntry& entry);
  // Writes a file, reporting a failure.
  bool WriteOut(const char* name, const uint8_t* data, size_t size);

  D88File& image_;
  FileWriter& writer_;
  std::FILE* out_;
  std::FILE* err_;
  EntrySelection* selection_;
  int32_t writeFailures_;
  int32_t imageNumber_;  // of the image being extracted (between images, the next), for messages
};

}  // namespace d88

#endif  // D88EXTRACT_EXTRACT_EXTRACTOR_H_
