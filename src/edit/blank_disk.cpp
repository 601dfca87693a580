/*
 * Builds an empty disk image in pieces, in buffers the caller owns: the header, each track, and a
 * catalogue sector that can then take entries at its end. MakeBlankTrack fills the data of every
 * sector alike, so the caller has to lay the catalogue over its sector. Each maker clears its
 * whole buffer first, and the bytes it does not set rely on that.
 */
#include <d88/blank_disk.h>

#include <cstring>

#include "image/coding.h"

namespace d88 {

void MakeBlankHeader(const BlankDisk& disk, const char* name, uint8_t (&header)[kImageHeaderSize]) {
  std::memset(header, 0, sizeof header);
  for (int32_t i = 0; i < kDiskNameSize && name[i] != '\0'; ++i) {
    header[i] = static_cast<uint8_t>(name[i]);
  }
  header[kMediaTypeOffset] = disk.MediaType();
  EncodeFixed32(header + kDiskSizeOffset, static_cast<uint32_t>(disk.DiskSize()));
  for (int32_t t = 0; t < disk.Tracks(); ++t) {
    // Tracks lie back to back after the header; table slots past the last track stay 0, which
    // marks them as absent.
    EncodeFixed32(header + kTrackTableOffset + size_t{4} * static_cast<size_t>(t),
                  static_cast<uint32_t>(kImageHeaderSize + t * kTrackSize));
  }
}

void MakeBlankTrack(int32_t track, uint8_t (&bytes)[kTrackSize]) {
  std::memset(bytes, 0, sizeof bytes);
  for (int32_t r = kFirstSector; r <= kLastSector; ++r) {
    uint8_t* record = bytes + static_cast<size_t>(r - kFirstSector) * kRecordSize;
    // Track 5, for example, is cylinder 2, side 1.
    record[0] = static_cast<uint8_t>(track >> 1);
    record[1] = static_cast<uint8_t>(track & 1);
    record[2] = static_cast<uint8_t>(r);
    record[3] = static_cast<uint8_t>(kSizeCode);
    EncodeFixed16(record + kRecordCountOffset, kSectorsPerTrack);
    // Bytes 6 to 13: double density, no deleted mark, a clean status, nothing reserved.
    EncodeFixed16(record + kDataLengthOffset, kSectorSize);
    std::memset(record + kSectorHeaderSize, kFormatFill, kSectorSize);
  }
}

void MakeEmptyCatalogue(int32_t letterNumber, uint8_t (&sector)[kSectorSize]) {
  std::memset(sector, 0, sizeof sector);
  // The list starts at byte 1, where a zero already ends it.
  sector[0] = 1;
  sector[kLetterNumberOffset] = static_cast<uint8_t>(letterNumber);
}

bool AppendCatalogueEntry(const CatalogueEntry& entry, uint8_t (&sector)[kSectorSize]) {
  CatalogueWalk walk(sector);
  CatalogueEntry last;
  int32_t count = 0;
  while (walk.Next(&last)) ++count;
  // Numbers start at 0, so a count equal to kMaxEntryNumber still leaves one number to give.
  if (count > kMaxEntryNumber) return false;
  const int32_t at = sector[0] + count * kCatalogueEntrySize;
  // The entry, and the zero that ends the list after it where there is room for another, stay
  // clear of the letter's byte.
  if (at + kCatalogueEntrySize > kLetterNumberOffset) return false;
  StoreCatalogueEntry(entry, at, sector);
  if (at + 2 * kCatalogueEntrySize <= kSectorSize) sector[at + kCatalogueEntrySize] = 0;
  return true;
}

}  // namespace d88
