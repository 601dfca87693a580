#ifndef D88_RAW_IMAGE_H_
#define D88_RAW_IMAGE_H_

#include <d88/d88_file.h>

#include <cstddef>
#include <cstdint>

namespace d88 {

// Raw sector images: every sector of a disk in order, as a drive reads a floppy from its first
// track to its last, each track's sectors by number, with nothing between them.

// Sector sizes a raw image takes: 128 << N for N 0 to 6.
constexpr int32_t kRawLargestSizeCode = 6;
constexpr int32_t kRawLargestSector = 128 << kRawLargestSizeCode;
// Cylinders a D88 disk made from a raw image has at most: track entry C x 2 + head must lie
// in the 164 entries of the table, one head or two.
constexpr int32_t kRawMostCylinders = kMaxTracks / 2;

// One geometry: `tracks` tracks, each of sectors 1 to `sectors` of `sectorSize` bytes. A disk
// made from a raw image has cylinders x heads tracks.
struct RawGeometry {
  int32_t cylinders;
  int32_t heads;  // 1 or 2
  int32_t sectors;
  int32_t sectorSize;

  int32_t Tracks() const { return cylinders * heads; }
  uint64_t RawSize() const {
    return uint64_t{static_cast<uint32_t>(Tracks())} * static_cast<uint32_t>(sectors) *
           static_cast<uint32_t>(sectorSize);
  }
  // The D88 disk of it: the header, then a 16-byte record header before each sector.
  uint64_t DiskSize() const {
    return static_cast<uint64_t>(kImageHeaderSize) +
           uint64_t{static_cast<uint32_t>(Tracks())} * static_cast<uint32_t>(sectors) *
               static_cast<uint32_t>(kSectorHeaderSize + sectorSize);
  }
};

// The named geometries of `d88conv d88 --geometry`, and the media byte each gives.
struct RawPreset {
  const char* name;
  RawGeometry geometry;
  uint8_t mediaType;
};
constexpr int32_t kRawPresetCount = 8;
extern const RawPreset kRawPresets[kRawPresetCount];

// What a geometry's text is: a preset's name (matched exactly), or C,H,S,SIZE in decimal with
// C 1 to 82, H 1 or 2, S 1 to 255 and SIZE a power of two from 128 to 8192. A refused text
// gives the part it fails at.
enum class GeometryParse {
  kPreset,
  kNumbers,        // C,H,S,SIZE: media byte 0x00
  kUnknown,        // neither a preset's name nor four numbers apart by commas
  kBadCylinders,   // C outside 1 to 82
  kBadHeads,       // H neither 1 nor 2
  kBadSectors,     // S outside 1 to 255
  kBadSectorSize,  // SIZE not a power of two from 128 to 8192
};
// With kPreset, *preset is its index; with kNumbers, -1. *geometry is set for both.
GeometryParse ParseRawGeometry(const char* text, RawGeometry* geometry, int32_t* preset);

// The header of a D88 disk of `geometry`: the name (its first 16 bytes), the media byte, the
// disk size and a table whose entry C x 2 + head leads to that track, the others 0.
void MakeRawDiskHeader(const RawGeometry& geometry, const char* name, uint8_t mediaType,
                       uint8_t (&header)[kImageHeaderSize]);
// The record header of sector r of cylinder c, head h: that C, H, R, the N of the size, the
// sector count, MFM density, no deleted mark, a clean status and the data length.
void MakeRawRecordHeader(const RawGeometry& geometry, int32_t c, int32_t h, int32_t r,
                         uint8_t (&record)[kSectorHeaderSize]);
// The whole D88 disk of the raw bytes into `out`. Returns its size, or 0 when `rawSize` is not
// the geometry's raw size or the disk does not fit in `capacity`.
uint64_t BuildDiskFromRaw(const RawGeometry& geometry, const char* name, uint8_t mediaType,
                          const uint8_t* raw, uint64_t rawSize, uint8_t* out, uint64_t capacity);

// Why a disk has no raw image: the first thing met, in track order, that keeps it from one
// geometry.
struct RawRefusal {
  enum Kind {
    kNone,
    kNoTrack,        // no track is available
    kNoSector,       // the tracks hold no sector (without --fill, the first track holds none)
    kTrackAbsent,    // `track` is absent between available ones
    kShapesDiffer,   // `track` holds `sectors` of `sectorSize`; `firstTrack` the first's
    kMixedSizes,     // `track` holds sectors of `sectorSize` and of `otherSize`
    kOtherSize,      // with fill: sector `r` of `track` has `otherSize`, the disk `sectorSize`
    kLargeSizeCode,  // sector `r` of `track` has size code `value`, past 6
    kOutsideRange,   // sector number `r` of `track` lies outside 1 to `sectors`
    kDuplicate,      // `track` holds sector `r` twice
    kDataLength,     // sector `r` of `track` has data length `value`, not `sectorSize`
    kDataCutShort,   // the file ends inside the data of sector `r` of `track`
    kReadError,      // reading the image failed with errno `value`
  };
  Kind kind = kNone;
  int32_t track = -1;
  int32_t r = -1;
  int32_t sectors = 0;     // of `track`, or the disk's
  int32_t sectorSize = 0;  // of `track`, or the disk's
  int32_t otherSize = 0;
  int32_t value = 0;
  int32_t firstTrack = -1;  // for kShapesDiffer: the first track and what it holds
  int32_t firstSectors = 0;
  int32_t firstSectorSize = 0;
};

// What a raw image keeps nothing of: how many sectors have it, and the first of them.
struct RawLoss {
  uint32_t count = 0;
  int32_t track = -1, r = -1;
  uint8_t c = 0, h = 0;  // the first one's ID, for C/H unlike its track's
  uint8_t status = 0;    // the first one's status, for an error
};
struct RawLosses {
  RawLoss unclean;        // imaged with an error (a status other than 0x00 and 0x10)
  RawLoss deleted;        // a deleted-data mark
  RawLoss singleDensity;  // single density (0x40)
  RawLoss foreignId;      // C or H other than the track entry's, t / 2 and t % 2
};

// The raw image of one disk: which track entries it takes, its geometry, what it loses and
// which sectors it fills. A track entry is available as the reader says (IsTrackAvailable),
// except that the table ends where the first track begins: entries the first track's bytes
// overlay (a table of 160 entries, its tracks from byte 672) are no tracks. Where no odd entry
// is available, the disk is single-sided and the image takes the even entries 0, 2, ... to
// the last available; otherwise every entry 0 to the last available, and an entry among them
// that is not available is a track that differs.
class RawPlan {
 public:
  struct Options {
    bool fill = false;
    uint8_t fillByte = 0xe5;
  };

  // Plans the image of the disk `image` has selected. False, with Refusal() telling why, when
  // it has none. With options.fill, the disk's sector count is the highest R met and its size
  // the one most sectors have (the smaller where two tie), and sectors missing from 1 to S are
  // filled.
  bool Make(D88File& image, const Options& options);
  const RawRefusal& Refusal() const { return refusal_; }
  const RawLosses& Losses() const { return losses_; }

  int32_t TrackCount() const { return trackCount_; }
  int32_t Track(int32_t i) const { return tracks_[i]; }  // the track entry of the i-th track
  bool SingleSided() const { return singleSided_; }
  int32_t Sectors() const { return sectors_; }
  int32_t SectorSize() const { return sectorSize_; }
  uint64_t RawSize() const {
    return uint64_t{static_cast<uint32_t>(trackCount_)} * static_cast<uint32_t>(sectors_) *
           static_cast<uint32_t>(sectorSize_);
  }
  // Whether sector r of the i-th track is on the disk; where it is not, the image holds the
  // fill byte in its place.
  bool IsPresent(int32_t i, int32_t r) const { return present_[i][r]; }
  int32_t FilledCount() const { return filledCount_; }

  // Hands the image to `sink(data, length)` (true: taken) one sector at a time, in order.
  // False where the sink refuses or a sector can no longer be read whole.
  template <typename Sink>
  bool Write(D88File& image, Sink sink) {
    for (int32_t i = 0; i < trackCount_; ++i) {
      for (int32_t r = 1; r <= sectors_; ++r) {
        if (!ReadSectorOf(image, i, r) || !sink(sector_, static_cast<size_t>(sectorSize_))) {
          return false;
        }
      }
    }
    return true;
  }
  // The image into `buffer`: its size, or 0 where it does not fit in `capacity` or cannot be
  // read whole.
  uint64_t WriteInto(D88File& image, uint8_t* buffer, uint64_t capacity);

 private:
  bool Refuse(RawRefusal::Kind kind, int32_t track, int32_t r);
  bool ChooseTracks(D88File& image);
  int32_t ListTrack(D88File& image, int32_t track);
  bool CheckSizes(int32_t i, int32_t count);
  bool CheckTrack(D88File& image, int32_t i, int32_t count);
  bool CheckShape(int32_t i, int32_t count);
  void ChooseFillShape(D88File& image);
  void NoteLosses(int32_t track, int32_t count);
  bool ReadSectorOf(D88File& image, int32_t i, int32_t r);

  Options options_;
  RawRefusal refusal_;
  RawLosses losses_;
  int32_t tracks_[kMaxTracks] = {};
  int32_t trackCount_ = 0;
  bool singleSided_ = false;
  int32_t sectors_ = 0;
  int32_t sectorSize_ = 0;
  int32_t filledCount_ = 0;
  bool present_[kMaxTracks][kSectorNumbers] = {};
  // The ID of each sector present, as its record has it, to read it by.
  uint8_t idC_[kMaxTracks][kSectorNumbers] = {};
  uint8_t idH_[kMaxTracks][kSectorNumbers] = {};
  uint8_t idN_[kMaxTracks][kSectorNumbers] = {};
  SectorRecord records_[65536];
  uint8_t sector_[kRawLargestSector] = {};
};

// Whether the disk `index` of `image` has a raw image without filling: what the web page asks
// before it offers one. `plan` is the caller's (it holds about 3 MB). Selects that disk.
bool HasRawImage(D88File& image, int32_t index, RawPlan& plan);

}  // namespace d88

#endif  // D88_RAW_IMAGE_H_
