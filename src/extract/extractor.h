#ifndef D88EXTRACT_EXTRACT_EXTRACTOR_H_
#define D88EXTRACT_EXTRACT_EXTRACTOR_H_

#include <d88/catalogue.h>
#include <d88/d88_file.h>

#include <cstdint>
#include <cstdio>

#include "extract/file_output.h"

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
  // sectors ran out. Lines about an entry begin with its image and name.
  Extractor(D88File& image, FileWriter& writer, std::FILE* out, std::FILE* err);

  // Lists and writes every file of the catalogue of the image selected last.
  void ExtractImage();
  // Reads skip + length bytes of the run that starts at the sector address and writes the
  // last `length` of them as the file `name`. False when the name is no plain file name,
  // the request does not fit the data buffer, nothing could be read, or the write failed.
  bool ExtractFile(const char* name, int32_t track, int32_t c, int32_t h, int32_t r, int32_t n,
                   int32_t skip, int32_t length);

  // Number of files that could be read but not written.
  int32_t WriteFailures() const { return writeFailures_; }

 private:
  // Writes a file, reporting a failure (as the entry's of image `imageNumber`, where that is
  // not -1).
  void TellSuspectSectors(int32_t imageNumber, const char* name, const CatalogueEntry& entry);
  void TellTrackThatIsData(int32_t imageNumber, const char* name, const CatalogueEntry& entry);
  bool WriteOut(int32_t imageNumber, const char* name, const uint8_t* data, size_t size);

  D88File& image_;
  FileWriter& writer_;
  std::FILE* out_;
  std::FILE* err_;
  int32_t writeFailures_;
  int32_t imageNumber_;  // of the next image, for the messages
};

}  // namespace d88

#endif  // D88EXTRACT_EXTRACT_EXTRACTOR_H_
