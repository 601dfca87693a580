/*
 * Judges the disks of an image file one after another and copies a whole one out as a file of its
 * own. JudgeDisk selects a disk and records its facts; the read functions then work from those
 * facts and file offsets, not from the selection. DiskFileSize gates the copying, as a disk that
 * is not whole has size 0 there.
 */
#include <d88/disk_set.h>

#include <cstring>

namespace d88 {

namespace {

// The first available track whose records reach past the disk's end, as the listing of its
// records gives where the data of the last one ends.
void FindTrackPastSize(D88File& file, DiskFacts* facts) {
  const uint64_t diskEnd = facts->offset + static_cast<uint64_t>(facts->diskSize);
  for (int32_t track = 0; track < kMaxTracks; ++track) {
    if (!file.IsTrackAvailable(track)) continue;
    TrackListing listing;
    // Without a buffer for runs, only the summary in the listing is wanted.
    file.GetTrackRuns(track, nullptr, 0, &listing);
    if (listing.records > 0 && listing.end > diskEnd) {
      facts->trackPastSize = track;
      facts->bytesPastSize = listing.end - diskEnd;
      return;
    }
  }
}

DiskFacts::Kind KindOf(const D88File& file) {
  const int32_t size = file.GetDiskSize();
  // Tested first, since a negative size is also smaller than the header.
  if (size <= 0) return DiskFacts::kSizeNotPositive;
  if (size < kImageHeaderSize) return DiskFacts::kSmallerThanHeader;
  if (file.IsCutShort()) return DiskFacts::kCutShort;
  return DiskFacts::kWhole;
}

}  // namespace

bool JudgeDisk(D88File& file, int32_t index, DiskFacts* facts) {
  if (index < 0 || index >= file.GetImageCount()) return false;
  *facts = DiskFacts{};
  facts->index = index;
  facts->offset = static_cast<uint64_t>(file.GetImageOffset(index));
  facts->trackPastSize = -1;
  facts->mediaType = -1;
  if (!file.SelectImage(index)) {
    // Still true: the disk exists and its facts say what is wrong. False means only an index out
    // of range, with facts untouched.
    facts->kind = DiskFacts::kHeaderUnreadable;
    return true;
  }
  facts->diskSize = file.GetDiskSize();
  facts->bytesInFile = file.GetBytesFromImage();
  facts->mediaType = file.GetMediaType();
  std::memcpy(facts->name, file.GetDiskName(), sizeof facts->name);
  facts->kind = KindOf(file);
  if (facts->Whole()) FindTrackPastSize(file, facts);
  return true;
}

int32_t JudgeDisks(D88File& file, DiskFacts* facts) {
  int32_t judged = 0;
  while (judged < file.GetImageCount()) {
    JudgeDisk(file, judged, &facts[judged]);
    // The disk that ends the loop is counted too, so its facts are the last ones filled in.
    if (!facts[judged++].Whole()) break;
  }
  return judged;
}

size_t ReadDiskBytes(D88File& file, const DiskFacts& disk, uint64_t from, uint8_t* buffer,
                     size_t length) {
  const uint64_t size = DiskFileSize(disk);
  if (from >= size) return 0;
  const uint64_t left = size - from;
  // With 5 bytes left and room for 16, this asks for 5.
  const size_t wanted = left < length ? static_cast<size_t>(left) : length;
  return file.ReadFileBytes(disk.offset + from, buffer, wanted);
}

size_t WriteDiskFile(D88File& file, const DiskFacts& disk, uint8_t* buffer, size_t capacity) {
  const size_t size = DiskFileSize(disk);
  if (size == 0 || size > capacity) return 0;
  return ReadDiskBytes(file, disk, 0, buffer, size) == size ? size : 0;
}

}  // namespace d88
