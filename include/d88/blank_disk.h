#ifndef D88_BLANK_DISK_H_
#define D88_BLANK_DISK_H_

#include <d88/catalogue.h>

#include <cstdint>

namespace d88 {

// Blank disks of the layout d88extract reads: 2 heads, 40 cylinders (media type 0x00, 2D) or
// 80 (0x10, 2DD), and on every track sectors 1 to 5 of 1024 bytes as a fresh format leaves
// them (data 0xE5, a clean status), with an empty catalogue in track 1, sector 1. Tracks 0
// and 1 hold the disk's system area and catalogue; files go from track 2 on.
constexpr int32_t kRecordSize = kSectorHeaderSize + kSectorSize;
constexpr int32_t kSectorsPerTrack = kLastSector - kFirstSector + 1;
constexpr int32_t kTrackSize = kSectorsPerTrack * kRecordSize;
constexpr uint8_t kFormatFill = 0xe5;
constexpr int32_t kFirstFileTrack = 2;

struct BlankDisk {
  int32_t cylinders;  // 40 or 80

  constexpr int32_t Tracks() const { return 2 * cylinders; }
  constexpr uint8_t MediaType() const { return cylinders > 40 ? 0x10 : 0x00; }
  constexpr int32_t DiskSize() const { return kImageHeaderSize + Tracks() * kTrackSize; }
  // Sectors from track 2, sector 1 to the end of the disk.
  constexpr int32_t FileSectors() const { return (Tracks() - kFirstFileTrack) * kSectorsPerTrack; }
};

// The image header: the name (its first 16 bytes), the media type, the exact disk size and a
// track table that lists the tracks in order.
void MakeBlankHeader(const BlankDisk& disk, const char* name, uint8_t (&header)[kImageHeaderSize]);

// The records of a track, each with 1024 bytes of 0xE5.
void MakeBlankTrack(int32_t track, uint8_t (&bytes)[kTrackSize]);

// Where the data of sector r (1 to 5) lies in the bytes of a track.
constexpr int32_t SectorDataOffset(int32_t r) {
  return (r - kFirstSector) * kRecordSize + kSectorHeaderSize;
}

// Letter numbers whose names d88extract refuses on every system: 27 (a backslash), 191 (the
// character 0, an empty name) and 238 (a slash).
constexpr bool IsLetterRefusedEverywhere(int32_t letterNumber) {
  return letterNumber == 27 || letterNumber == 191 || letterNumber == 238;
}

// The letter number of the disk after one of `letterNumber` in a set of disks: the next one
// that is not refused everywhere, so that the set's names are the same on every system. Past
// 255 there is no letter: the value then only tells how far a set would reach.
constexpr int32_t NextDiskLetter(int32_t letterNumber) {
  int32_t next = letterNumber + 1;
  while (IsLetterRefusedEverywhere(next)) ++next;
  return next;
}

// A catalogue sector with an empty list from byte 1 on and the letter number in byte 1023.
void MakeEmptyCatalogue(int32_t letterNumber, uint8_t (&sector)[kSectorSize]);

// Adds `entry` after the last entry of the catalogue sector, so that the list ends right after
// it. False, with the sector unchanged, when it would reach the letter's byte or be entry 257.
bool AppendCatalogueEntry(const CatalogueEntry& entry, uint8_t (&sector)[kSectorSize]);

}  // namespace d88

#endif  // D88_BLANK_DISK_H_
