/*
 * Answers sector reads on disk images held in one block of memory by walking the chain of sector
 * records from a track's start. Construction finds the images, SelectImage loads one header's
 * track table, and both read paths pass IsTrackAvailable before ScanOf uses a track offset. ScanOf
 * keeps its lists by absolute file position, so they stay valid when another image is selected,
 * provided the bytes do not change.
 */
#include "reference/reference_reader.h"

#include <cstring>

namespace d88::reference {

namespace {

uint32_t Field16(const uint8_t* p) { return p[0] | static_cast<uint32_t>(p[1]) << 8; }

int32_t Field32(const uint8_t* p) {
  uint32_t value = p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
                   static_cast<uint32_t>(p[3]) << 24;
  // Avoids converting an out-of-range unsigned value: 0xffffffff has complement 0 and gives -1,
  // 0x80000000 gives -2147483647 - 1.
  return value <= 0x7fffffffu ? static_cast<int32_t>(value) : -static_cast<int32_t>(~value) - 1;
}

}  // namespace

ReferenceReader::ReferenceReader(const uint8_t* data, size_t size) : data_(data), size_(size) {
  int64_t position = 0;
  while (imageCount_ < 64) {
    if (position < 0 || position > 0x7fffffff) break;
    // 688 is 32 bytes plus 164 track offsets of 4 bytes, so SelectImage can read the whole header
    // of an indexed image without checking size_.
    if (static_cast<uint64_t>(position) + 688 > size_) break;
    imageOffsets_[imageCount_] = static_cast<int32_t>(position);
    position += Field32(data_ + position + 28);
    ++imageCount_;
  }
}

bool ReferenceReader::SelectImage(int32_t index) {
  // Cleared before the index is checked: after a failed call diskSize_ is 0, so IsTrackAvailable
  // refuses every track although trackOffsets_ keeps its old values.
  selectedOffset_ = -1;
  mediaType_ = -1;
  diskSize_ = 0;
  std::memset(diskName_, 0, sizeof diskName_);
  if (index < 0 || index >= imageCount_) return false;
  const uint8_t* header = data_ + imageOffsets_[index];
  selectedOffset_ = imageOffsets_[index];
  for (int t = 0; t < 164; ++t) trackOffsets_[t] = Field32(header + 32 + 4 * t);
  mediaType_ = header[27];
  diskSize_ = Field32(header + 28);
  // A name of 16 bytes still ends in the zero that memset left in the 17th.
  for (int i = 0; i < 16 && header[i] != 0; ++i) diskName_[i] = static_cast<char>(header[i]);
  return true;
}

void ReferenceReader::SetSectorRange(int32_t first, int32_t last) {
  firstSector_ = first;
  lastSector_ = last;
}

bool ReferenceReader::IsTrackAvailable(int32_t track) const {
  return track >= 0 && track < 164 && trackOffsets_[track] > 0 && trackOffsets_[track] <= diskSize_;
}

uint64_t ReferenceReader::TrackStart(int32_t track) const {
  return static_cast<uint64_t>(selectedOffset_) + static_cast<uint32_t>(trackOffsets_[track]);
}

const uint8_t* ReferenceReader::HeaderAt(uint64_t position) {
  if (position > size_ || size_ - position < 16) return nullptr;
  ++recordsRead_;
  return data_ + position;
}

// A scan reads the record at its position; a record that counts no records ends it unread, the
// end of the file ends it, and so does record i when i is its count - 1, after it is taken.
const ReferenceReader::Scan& ReferenceReader::ScanOf(int32_t track) {
  const uint64_t start = TrackStart(track);
  auto found = scans_.find(start);
  if (found != scans_.end()) return found->second;
  Scan& scan = scans_[start];
  uint64_t position = start;
  for (uint32_t i = 0;; ++i) {
    const uint8_t* header = HeaderAt(position);
    if (header == nullptr) break;
    uint32_t recordCount = Field16(header + 4);
    if (recordCount == 0) break;
    Record record = {
        position + 16, Field16(header + 14), {header[0], header[1], header[2], header[3]}};
    const uint32_t id = static_cast<uint32_t>(header[0] | header[1] << 8 | header[2] << 16) |
                        static_cast<uint32_t>(header[3]) << 24;
    // emplace does not overwrite, so a repeated ID keeps the index of its first record.
    scan.firstOfId.emplace(id, scan.records.size());
    scan.records.push_back(record);
    position += 16 + record.dataLength;
    // Each record is held to its own count: if record 5 says 3, the scan goes on, since 5 is not
    // 2.
    if (i == recordCount - 1) break;
  }
  return scan;
}

int32_t ReferenceReader::ReadSector(int32_t track, int32_t c, int32_t h, int32_t r, int32_t n,
                                    uint8_t* buffer, int32_t maxLength) {
  if (!IsTrackAvailable(track)) return 0;
  // Each value must fit its byte of the packed ID; otherwise C 256, H 0 would equal C 0, H 1.
  if (c < 0 || c > 255 || h < 0 || h > 255 || r < 0 || r > 255 || n < 0 || n > 255) return 0;
  const Scan& scan = ScanOf(track);
  const uint32_t id = static_cast<uint32_t>(c) | static_cast<uint32_t>(h) << 8 |
                      static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(n) << 24;
  auto first = scan.firstOfId.find(id);
  if (first == scan.firstOfId.end() || maxLength <= 0) return 0;
  const Record& record = scan.records[first->second];
  uint64_t wanted = record.dataLength < static_cast<uint32_t>(maxLength)
                        ? record.dataLength
                        : static_cast<uint32_t>(maxLength);
  // The file may end inside the data: with dataLength 256 and 100 bytes left, at most 100 are
  // copied.
  const uint64_t there = record.data < size_ ? size_ - record.data : 0;
  if (wanted > there) wanted = there;
  std::memcpy(buffer, data_ + record.data, static_cast<size_t>(wanted));
  return static_cast<int32_t>(wanted);
}

int32_t ReferenceReader::ReadData(int32_t track, int32_t c, int32_t h, int32_t r, int32_t n,
                                  uint8_t* buffer, int32_t length) {
  if (n < 0) return 0;
  // From n 24 on a sector would be larger than any int32_t length, so one value serves them all
  // and the shift stays small.
  const int64_t fullChunk = n < 24 ? int64_t{128} << n : int64_t{1} << 31;
  int32_t total = 0;
  while (total < length) {
    int32_t chunk = length - total < fullChunk ? length - total : static_cast<int32_t>(fullChunk);
    // A short sector ends the read and is left out of total, though its bytes are already in
    // buffer. With n 1 and length 600 the chunks are 256, 256 and 88.
    if (ReadSector(track, c, h, r, n, buffer + total, chunk) < chunk) return total;
    total += chunk;
    // Only equality with lastSector_ changes track, so a start above it keeps counting up. Track
    // 0, C 0, H 0 leads to track 1, C 0, H 1, then to track 2, C 1, H 0.
    if (r == lastSector_) {
      if (track == INT32_MAX || c == INT32_MAX) return total;
      ++track;
      if (h == 0) {
        h = 1;
      } else {
        h = 0;
        ++c;
      }
      r = firstSector_;
    } else {
      if (r == INT32_MAX) return total;
      ++r;
    }
  }
  return total;
}

int32_t ReferenceReader::GetSectorIds(int32_t track, uint8_t* buffer, int32_t length) {
  if (!IsTrackAvailable(track)) return 0;
  int32_t stored = 0;
  for (const Record& record : ScanOf(track).records) {
    // Only whole IDs are stored: a length of 10 takes two and returns 8.
    if (length - stored < 4) break;
    std::memcpy(buffer + stored, record.id, 4);
    stored += 4;
  }
  return stored;
}

}  // namespace d88::reference
