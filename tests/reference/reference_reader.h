#ifndef D88EXTRACT_TESTS_REFERENCE_REFERENCE_READER_H_
#define D88EXTRACT_TESTS_REFERENCE_REFERENCE_READER_H_

// The sector search of the reader written as plainly as it can be: every call takes the records
// that a scan of its track from the first record meets, in order, and the first that matches.
// A scan depends on nothing but where the track starts and the bytes of the file, so the
// records met from each start are listed once and kept. It works on the bytes of an image file
// in memory and is what the real reader is checked against, result for result.

#include <cstddef>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

namespace d88::reference {

class ReferenceReader {
 public:
  // Indexes the images of the file held in data[0, size), as opening it would.
  ReferenceReader(const uint8_t* data, size_t size);

  int32_t GetImageCount() const { return imageCount_; }
  bool SelectImage(int32_t index);
  const char* GetDiskName() const { return diskName_; }
  int32_t GetMediaType() const { return mediaType_; }
  void SetSectorRange(int32_t first, int32_t last);
  int32_t ReadSector(int32_t track, int32_t c, int32_t h, int32_t r, int32_t n, uint8_t* buffer,
                     int32_t maxLength);
  int32_t ReadData(int32_t track, int32_t c, int32_t h, int32_t r, int32_t n, uint8_t* buffer,
                   int32_t length);
  int32_t GetSectorIds(int32_t track, uint8_t* buffer, int32_t length);

  // Sector headers read so far, each once for every start it was met from: the cost of the
  // plain search.
  uint64_t RecordsRead() const { return recordsRead_; }

 private:
  struct Record {
    uint64_t data;  // file offset of its data
    uint32_t dataLength;
    uint8_t id[4];  // C, H, R, N
  };
  // The records a scan from one start meets, up to the one that ends it, and the first record
  // of each ID among them.
  struct Scan {
    std::vector<Record> records;
    std::unordered_map<uint32_t, size_t> firstOfId;
  };

  bool IsTrackAvailable(int32_t track) const;
  uint64_t TrackStart(int32_t track) const;
  // The 16-byte sector header at `position`, or null where the file ends first.
  const uint8_t* HeaderAt(uint64_t position);
  const Scan& ScanOf(int32_t track);

  const uint8_t* data_;
  size_t size_;
  int32_t imageCount_ = 0;
  int32_t imageOffsets_[64] = {};
  int32_t firstSector_ = 1;
  int32_t lastSector_ = 16;
  int32_t selectedOffset_ = 0;
  int32_t diskSize_ = 0;
  int32_t trackOffsets_[164] = {};
  int32_t mediaType_ = -1;
  char diskName_[17] = {};
  uint64_t recordsRead_ = 0;
  std::map<uint64_t, Scan> scans_;
};

}  // namespace d88::reference

#endif  // D88EXTRACT_TESTS_REFERENCE_REFERENCE_READER_H_
