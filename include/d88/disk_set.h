#ifndef D88_DISK_SET_H_
#define D88_DISK_SET_H_

#include <d88/d88_file.h>

#include <cstddef>
#include <cstdint>

namespace d88 {

// The disks of a D88 file as files of their own. A disk's header gives its size, and its track
// offsets count from its own start, so the bytes from its header to its disk size are a D88
// file of that disk alone, and disks laid back to back are a D88 file of all of them.

// What one disk of a file is, as a file of its own would take it.
struct DiskFacts {
  enum Kind {
    kWhole,              // its header and disk size lie in the file: its bytes can be copied
    kSizeNotPositive,    // its disk size is 0 or negative
    kSmallerThanHeader,  // its disk size is 1 to 687: less than its own header
    kCutShort,           // the file ends inside it: it holds `bytesInFile` of `diskSize`
    kHeaderUnreadable,   // its header could not be read (a read error)
  };
  Kind kind;
  int32_t index;                 // its number in the file, from 0
  uint64_t offset;               // the file offset of its header
  int32_t diskSize;              // as its header gives it
  uint64_t bytesInFile;          // bytes the file holds from its offset on
  int32_t mediaType;             // its media-type byte
  char name[kDiskNameSize + 1];  // its first 16 header bytes up to a zero byte
  // The first available track whose records, as their headers give their data lengths, reach
  // past the disk size, and by how many bytes; -1 and 0 when none does. Such a disk is still
  // copied as its disk size gives it.
  int32_t trackPastSize;
  uint64_t bytesPastSize;
  bool Whole() const { return kind == kWhole; }
};

// Judges disk `index` of `file` (0 to GetImageCount() - 1) into *facts; it selects that disk.
// False for an index outside the disks found.
bool JudgeDisk(D88File& file, int32_t index, DiskFacts* facts);

// Judges the disks of `file` in order into facts[0], facts[1], ..., up to and including the
// first that is not whole: where a disk is not, the headers after it are not where a disk
// would be. `facts` holds kMaxImages places. Returns how many were judged; those before the
// last are whole, and the last is too where the file holds no disk that is not.
int32_t JudgeDisks(D88File& file, DiskFacts* facts);

// Reads up to `length` bytes of a whole disk from byte `from` of it on into `buffer`: the
// bytes of the disk as its own D88 file, in chunks. Returns how many were read: fewer only at
// the disk's end or where a read failed (file.GetReadError() then tells why).
size_t ReadDiskBytes(D88File& file, const DiskFacts& disk, uint64_t from, uint8_t* buffer,
                     size_t length);

// Writes a whole disk as its own D88 file into `buffer`, which holds `capacity` bytes.
// Returns its size, or 0 where the buffer is too small (see DiskFileSize) or a read failed.
size_t WriteDiskFile(D88File& file, const DiskFacts& disk, uint8_t* buffer, size_t capacity);

// The bytes WriteDiskFile needs for a disk: its disk size, 0 for a disk that is not whole.
inline size_t DiskFileSize(const DiskFacts& disk) {
  return disk.Whole() ? static_cast<size_t>(disk.diskSize) : 0;
}

}  // namespace d88

#endif  // D88_DISK_SET_H_
