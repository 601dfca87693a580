/*
 * Converts between plain sector dumps and D88 images, in both directions. ParseRawGeometry turns a
 * preset name or four numbers into a geometry, from which BuildDiskFromRaw lays out the disk
 * header and then a record and data for each sector. The other way, RawPlan::Make picks the tracks
 * of an image, settles one shape for them, refuses what doesn't fit and notes what a dump would
 * lose; WriteInto then copies the data out. Make has to succeed first, because writing relies on
 * the tracks, shape and sector IDs it stored.
 */
#include <d88/raw_image.h>

#include <cstring>

#include "image/coding.h"

namespace d88 {

const RawPreset kRawPresets[kRawPresetCount] = {
    {"2D", {40, 2, 16, 256}, 0x00},         {"2DD", {80, 2, 16, 256}, 0x10},
    {"2HD", {77, 2, 8, 1024}, 0x20},        {"2DD-8x512", {80, 2, 8, 512}, 0x10},
    {"2DD-9x512", {80, 2, 9, 512}, 0x10},   {"2HD-26x256", {77, 2, 26, 256}, 0x20},
    {"2HD-18x512", {80, 2, 18, 512}, 0x20}, {"5x1024", {40, 2, 5, 1024}, 0x00},
};

namespace {

char FoldCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The loop stops at the shorter string's end, and the last comparison holds only if both ended
// there, so "2D" doesn't match "2DD".
bool SameName(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (FoldCase(*a) != FoldCase(*b)) return false;
  }
  return *a == *b;
}

// A decimal field up to `end`: at most six digits, so that no value overflows.
bool ReadField(const char** text, char end, int32_t* value) {
  const char* p = *text;
  int32_t number = 0;
  int digits = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    if (++digits > 6) return false;
    number = number * 10 + (*p - '0');
  }
  // The caller's pointer and value change only on success. A terminating '\0' is not stepped over,
  // so the pointer never leaves the string.
  if (digits == 0 || *p != end) return false;
  *value = number;
  *text = end == '\0' ? p : p + 1;
  return true;
}

bool IsSectorSize(int32_t size) {
  for (int32_t n = 0; n <= kRawLargestSizeCode; ++n) {
    if (size == 128 << n) return true;
  }
  return false;
}

// Gives the lowest code whose size is at least the given one: 512 gives 2, as 128 << 2 is 512. A
// size between two codes would round up, which ParseRawGeometry rules out for typed geometries.
int32_t SizeCodeOf(int32_t size) {
  int32_t n = 0;
  while ((128 << n) < size) ++n;
  return n;
}

}  // namespace

// Presets are tried before numbers such as "80,2,9,512". The outputs are written only on success,
// and preset is -1 when the geometry came from numbers.
GeometryParse ParseRawGeometry(const char* text, RawGeometry* geometry, int32_t* preset) {
  for (int32_t i = 0; i < kRawPresetCount; ++i) {
    if (SameName(text, kRawPresets[i].name)) {
      *geometry = kRawPresets[i].geometry;
      *preset = i;
      return GeometryParse::kPreset;
    }
  }
  RawGeometry read{};
  const char* p = text;
  if (!ReadField(&p, ',', &read.cylinders) || !ReadField(&p, ',', &read.heads) ||
      !ReadField(&p, ',', &read.sectors) || !ReadField(&p, '\0', &read.sectorSize)) {
    return GeometryParse::kUnknown;
  }
  if (read.cylinders < 1 || read.cylinders > kRawMostCylinders) {
    return GeometryParse::kBadCylinders;
  }
  if (read.heads != 1 && read.heads != 2) return GeometryParse::kBadHeads;
  // Sectors are numbered from 1 and the number is stored in one byte of the record, hence 255.
  if (read.sectors < 1 || read.sectors > 255) return GeometryParse::kBadSectors;
  if (!IsSectorSize(read.sectorSize)) return GeometryParse::kBadSectorSize;
  *geometry = read;
  *preset = -1;
  return GeometryParse::kNumbers;
}

void MakeRawDiskHeader(const RawGeometry& geometry, const char* name, uint8_t mediaType,
                       uint8_t (&header)[kImageHeaderSize]) {
  // The zeros also serve as padding after a short name and as the table entries of tracks that
  // don't exist.
  std::memset(header, 0, sizeof header);
  for (int32_t i = 0; i < kDiskNameSize && name[i] != '\0'; ++i) {
    header[i] = static_cast<uint8_t>(name[i]);
  }
  header[kMediaTypeOffset] = mediaType;
  EncodeFixed32(header + kDiskSizeOffset, static_cast<uint32_t>(geometry.DiskSize()));
  const uint32_t trackSize = static_cast<uint32_t>(geometry.sectors) *
                             static_cast<uint32_t>(kSectorHeaderSize + geometry.sectorSize);
  for (int32_t c = 0; c < geometry.cylinders; ++c) {
    for (int32_t h = 0; h < geometry.heads; ++h) {
      // Position in the file and slot in the table differ for one head: tracks lie back to back,
      // but each cylinder keeps two slots. Cylinder 3, head 0 is then the fourth track in the file
      // (order 3) and sits in slot 6, with the odd slots left 0.
      const uint32_t order = static_cast<uint32_t>(c * geometry.heads + h);
      EncodeFixed32(header + kTrackTableOffset + size_t{4} * static_cast<size_t>(c * 2 + h),
                    static_cast<uint32_t>(kImageHeaderSize) + order * trackSize);
    }
  }
}

void MakeRawRecordHeader(const RawGeometry& geometry, int32_t c, int32_t h, int32_t r,
                         uint8_t (&record)[kSectorHeaderSize]) {
  std::memset(record, 0, sizeof record);
  record[0] = static_cast<uint8_t>(c);
  record[1] = static_cast<uint8_t>(h);
  record[2] = static_cast<uint8_t>(r);
  record[3] = static_cast<uint8_t>(SizeCodeOf(geometry.sectorSize));
  EncodeFixed16(record + kRecordCountOffset, static_cast<uint32_t>(geometry.sectors));
  // Bytes 6 to 13: MFM (double) density, no deleted mark, a clean status, nothing reserved.
  EncodeFixed16(record + kDataLengthOffset, static_cast<uint32_t>(geometry.sectorSize));
}

// Returns the bytes written, or 0 with the output untouched if the dump isn't exactly the
// geometry's size or the buffer is too small. The copies below have no bounds checks of their own,
// so they depend on this test.
uint64_t BuildDiskFromRaw(const RawGeometry& geometry, const char* name, uint8_t mediaType,
                          const uint8_t* raw, uint64_t rawSize, uint8_t* out, uint64_t capacity) {
  if (rawSize != geometry.RawSize() || capacity < geometry.DiskSize()) return 0;
  uint8_t header[kImageHeaderSize];
  MakeRawDiskHeader(geometry, name, mediaType, header);
  uint8_t* at = out;
  std::memcpy(at, header, sizeof header);
  at += sizeof header;
  const size_t size = static_cast<size_t>(geometry.sectorSize);
  // This nesting has to match the order in which MakeRawDiskHeader computed the track offsets, or
  // the table would point at the wrong tracks.
  for (int32_t c = 0; c < geometry.cylinders; ++c) {
    for (int32_t h = 0; h < geometry.heads; ++h) {
      for (int32_t r = 1; r <= geometry.sectors; ++r) {
        uint8_t record[kSectorHeaderSize];
        MakeRawRecordHeader(geometry, c, h, r, record);
        std::memcpy(at, record, sizeof record);
        std::memcpy(at + sizeof record, raw, size);
        at += sizeof record + size;
        raw += size;
      }
    }
  }
  return geometry.DiskSize();
}

// Always returns false, so that a check can refuse and return in one statement. It leaves the
// other refusal fields alone, so callers can fill those in beforehand.
bool RawPlan::Refuse(RawRefusal::Kind kind, int32_t track, int32_t r) {
  refusal_.kind = kind;
  refusal_.track = track;
  refusal_.r = r;
  return false;
}

// Resets all results first, so one plan can be used for several images. records_ holds one track
// at a time, so all checks on a track must run before the next ListTrack.
bool RawPlan::Make(D88File& image, const Options& options) {
  options_ = options;
  refusal_ = RawRefusal();
  losses_ = RawLosses();
  trackCount_ = 0;
  sectors_ = 0;
  sectorSize_ = 0;
  filledCount_ = 0;
  std::memset(present_, 0, sizeof present_);
  if (!ChooseTracks(image)) return false;
  if (options_.fill) {
    ChooseFillShape(image);
    // ChooseFillShape returns nothing; a read error in it shows only in refusal_.
    if (refusal_.kind != RawRefusal::kNone) return false;
  }
  for (int32_t i = 0; i < trackCount_; ++i) {
    const int32_t count = ListTrack(image, tracks_[i]);
    if (count < 0 || !CheckSizes(i, count)) return false;
    if (!options_.fill && !CheckShape(i, count)) return false;
    if (!CheckTrack(image, i, count)) return false;
    NoteLosses(tracks_[i], count);
  }
  // Tracks that are all empty pass the checks above with a shape of 0 sectors, so this is caught
  // only here.
  if (sectors_ == 0) return Refuse(RawRefusal::kNoSector, -1, -1);
  for (int32_t i = 0; options_.fill && i < trackCount_; ++i) {
    for (int32_t r = 1; r <= sectors_; ++r) filledCount_ += present_[i][r] ? 0 : 1;
  }
  return true;
}

// The table ends where the first track begins: an entry that the bytes of a track at an offset
// inside the header overlay is none. Entries are taken in order, so a track's own entry stays.
bool RawPlan::ChooseTracks(D88File& image) {
  int32_t limit = kMaxTracks;
  int32_t last = -1;
  bool odd = false;
  for (int32_t t = 0; t < limit; ++t) {
    if (!image.IsTrackAvailable(t)) continue;
    const int32_t offset = image.GetTrackOffset(t);
    if (offset < kImageHeaderSize) {
      // With the table at byte 32, a first track at byte 672 leaves room for (672 - 32) / 4 = 160
      // entries. If the result doesn't reach past the current entry, the scan ends after this one.
      const int32_t end = offset > kTrackTableOffset ? (offset - kTrackTableOffset) / 4 : 0;
      limit = end > t + 1 ? (end < limit ? end : limit) : t + 1;
    }
    last = t;
    odd = odd || t % 2 == 1;
  }
  if (last < 0) return Refuse(RawRefusal::kNoTrack, -1, -1);
  // With no odd track present the disk counts as one-sided and only even tracks are walked;
  // otherwise a missing odd track would be refused as a gap.
  singleSided_ = !odd;
  for (int32_t t = 0; t <= last; t += singleSided_ ? 2 : 1) {
    if (!image.IsTrackAvailable(t)) return Refuse(RawRefusal::kTrackAbsent, t, -1);
    tracks_[trackCount_++] = t;
  }
  return true;
}

// The sector records of the track in records_: their number, or -1 where reading failed.
int32_t RawPlan::ListTrack(D88File& image, int32_t track) {
  int32_t count = image.GetSectorRecords(track, records_, 65536);
  // A last record with a sector count of 0 is not taken as a sector.
  if (count > 0 && records_[count - 1].recordCount == 0) --count;
  if (image.GetReadError() != 0) {
    refusal_.value = image.GetReadError();
    Refuse(RawRefusal::kReadError, track, -1);
    return -1;
  }
  return count;
}

// Every sector of the track of one size, the disk's where fill chose it: so that without fill
// the shape a track has is told before what else is wrong in it.
bool RawPlan::CheckSizes(int32_t i, int32_t count) {
  const int32_t track = tracks_[i];
  for (int32_t k = 0; k < count; ++k) {
    const SectorRecord& record = records_[k];
    // Tested before the shift, which a large code would overflow. Record 0 is checked in the first
    // round, so using its code for the expected size is covered too.
    if (record.n > kRawLargestSizeCode) {
      refusal_.value = record.n;
      return Refuse(RawRefusal::kLargeSizeCode, track, record.r);
    }
    const int32_t size = 128 << record.n;
    const int32_t expected = options_.fill ? sectorSize_ : 128 << records_[0].n;
    if (size != expected) {
      refusal_.sectorSize = expected;
      refusal_.otherSize = size;
      return Refuse(options_.fill ? RawRefusal::kOtherSize : RawRefusal::kMixedSizes, track,
                    record.r);
    }
  }
  return true;
}

// Each sector's data length that of its size, its number in 1 to S and met once, its data
// inside the file.
bool RawPlan::CheckTrack(D88File& image, int32_t i, int32_t count) {
  const int32_t track = tracks_[i];
  // Without fill the limit is the track's own count. As numbers must lie in 1 to that count and
  // not repeat, a track that passes has every sector, with no gaps.
  const int32_t sectors = options_.fill ? sectors_ : count;
  for (int32_t k = 0; k < count; ++k) {
    const SectorRecord& record = records_[k];
    const int32_t size = 128 << record.n;
    if (record.dataLength != static_cast<uint32_t>(size)) {
      refusal_.value = static_cast<int32_t>(record.dataLength);
      refusal_.sectorSize = size;
      return Refuse(RawRefusal::kDataLength, track, record.r);
    }
    if (record.r < 1 || record.r > sectors) {
      refusal_.sectors = sectors;
      return Refuse(RawRefusal::kOutsideRange, track, record.r);
    }
    if (present_[i][record.r]) return Refuse(RawRefusal::kDuplicate, track, record.r);
    if (record.offset + kSectorHeaderSize + static_cast<uint64_t>(size) > image.GetFileSize()) {
      return Refuse(RawRefusal::kDataCutShort, track, record.r);
    }
    // Indexed by position in tracks_, not by track number. The ID bytes are kept because
    // ReadSectorOf looks sectors up by them, and they may differ from the physical place.
    present_[i][record.r] = true;
    idC_[i][record.r] = record.c;
    idH_[i][record.r] = record.h;
    idN_[i][record.r] = record.n;
  }
  return true;
}

// Without fill, every track holds what the first holds.
bool RawPlan::CheckShape(int32_t i, int32_t count) {
  // An empty track leaves no valid first record to read, so its size is 0.
  const int32_t size = count > 0 ? 128 << records_[0].n : 0;
  if (i == 0) {
    sectors_ = count;
    sectorSize_ = size;
    return true;
  }
  if (count == sectors_ && size == sectorSize_) return true;
  refusal_.firstTrack = tracks_[0];
  refusal_.firstSectors = sectors_;
  refusal_.firstSectorSize = sectorSize_;
  refusal_.sectors = count;
  refusal_.sectorSize = size;
  return Refuse(RawRefusal::kShapesDiffer, tracks_[i], -1);
}

// With fill: S is the highest R of the disk, the size the one most of its sectors have.
void RawPlan::ChooseFillShape(D88File& image) {
  uint32_t sizeCounts[256] = {};
  int32_t highest = 0;
  for (int32_t i = 0; i < trackCount_; ++i) {
    const int32_t count = ListTrack(image, tracks_[i]);
    if (count < 0) return;
    for (int32_t k = 0; k < count; ++k) {
      ++sizeCounts[records_[k].n];
      if (records_[k].r > highest) highest = records_[k].r;
    }
  }
  // Where the tracks hold no sector, S is 0, which Make refuses once the tracks are checked.
  int32_t most = 0;
  for (int32_t n = 1; n < 256; ++n) {
    // The strict comparison lets the smaller size win a tie: five sectors of 256 bytes and five of
    // 512 give 256.
    if (sizeCounts[n] > sizeCounts[most]) most = n;
  }
  sectors_ = highest;
  // A size of 0 matches no sector, so CheckSizes then refuses the first one it meets.
  sectorSize_ = most <= kRawLargestSizeCode ? 128 << most : 0;
}

// Nothing here refuses the disk. One sector can count under several losses, and each loss keeps
// the details of the first sector that showed it.
void RawPlan::NoteLosses(int32_t track, int32_t count) {
  for (int32_t k = 0; k < count; ++k) {
    const SectorRecord& record = records_[k];
    RawLoss* met[4] = {};
    if (!record.health.Clean()) met[0] = &losses_.unclean;
    if (record.health.deleted != 0) met[1] = &losses_.deleted;
    if (record.health.density == 0x40) met[2] = &losses_.singleDensity;
    // Track 5 is expected to carry C 2 and H 1.
    if (record.c != track / 2 || record.h != track % 2) met[3] = &losses_.foreignId;
    for (RawLoss* loss : met) {
      if (loss == nullptr) continue;
      if (loss->count++ > 0) continue;
      loss->track = track;
      loss->r = record.r;
      loss->c = record.c;
      loss->h = record.h;
      loss->status = record.health.status;
    }
  }
}

// Leaves the data in sector_. A sector absent from the plan becomes fill bytes, which arises only
// with fill, since otherwise CheckTrack has made sure that none is missing.
bool RawPlan::ReadSectorOf(D88File& image, int32_t i, int32_t r) {
  if (!present_[i][r]) {
    std::memset(sector_, options_.fillByte, static_cast<size_t>(sectorSize_));
    return true;
  }
  const int32_t got =
      image.ReadSector(tracks_[i], idC_[i][r], idH_[i][r], r, idN_[i][r], sector_, sectorSize_);
  return got == sectorSize_ && image.GetReadError() == 0;
}

// Returns the dump's size, or 0 on failure, when the buffer may already hold part of the data.
uint64_t RawPlan::WriteInto(D88File& image, uint8_t* buffer, uint64_t capacity) {
  if (capacity < RawSize()) return 0;
  uint8_t* at = buffer;
  // The position is captured by reference so that it advances across calls. No check is needed per
  // piece, as the whole size was compared with the capacity above.
  const bool written = Write(image, [&at](const uint8_t* data, size_t length) {
    std::memcpy(at, data, length);
    at += length;
    return true;
  });
  return written ? RawSize() : 0;
}

// If the image can't be selected, Make doesn't run and the plan keeps its earlier state, refusal
// included.
bool HasRawImage(D88File& image, int32_t index, RawPlan& plan) {
  return image.SelectImage(index) && plan.Make(image, RawPlan::Options());
}

}  // namespace d88
