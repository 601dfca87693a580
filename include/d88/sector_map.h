#ifndef D88_SECTOR_MAP_H_
#define D88_SECTOR_MAP_H_

#include <d88/blank_disk.h>

#include <cstdint>

namespace d88 {

// A record's imaging marks, bytes 7 (deleted mark) and 8 (status) of its header, lie this far
// before its data.
constexpr uint64_t kMarksBeforeData = kSectorHeaderSize - 7;
constexpr int32_t kMarksLength = 2;

// What a layout sector of a disk holds, judged as a plan judges it.
struct SectorUse {
  enum Kind : int8_t {
    kAbsent,     // no sector of the layout's ID there, or fewer than 1024 bytes of it
    kCatalogue,  // a disk's catalogue sector reads it
    kEntry,      // an entry reads it: the first of this disk, else of another disk
    kFree,       // free, as PutPlan takes new sectors
    kUnlisted,   // data that no entry lists, or a place that meets the image's structure
  } kind;
  int16_t disk, entry;  // for kEntry: whose
  SectorHealth health;  // what its record says of its imaging, where it is there
};

// What each layout sector (tracks 0 to 163, sectors 1 to 5) of every disk of a D88 file holds:
// the image's structure it meets, the catalogue sector or entries of any disk that read it,
// whether its bytes are all one value, and what its record says of its imaging. A free sector
// has the layout's ID on track 2 or later; its 1024 bytes are all one value; its data overlaps
// no image header, no catalogue sector, no sector that an entry of any disk reads and no other
// sector record; and its record has neither a deleted mark nor a status other than 0x00.
//
// Build maps every disk. A plan judges only what it may write, in steps: Begin, then the
// places (AddPlace) and disks (AddDisk) it asks about, then Judge, and asks of each place.
// Places of the same bytes are judged as one. The tables are held inside the object (about
// 11 MB), so it is best given static lifetime.
class SectorMap {
 public:
  using DiskMap = SectorUse[kMaxTracks][kSectorsPerTrack];
  // No one reads the place: the disk and entry of a reader not there.
  static constexpr int16_t kNoReader = -2;
  // Past this many record headers read to learn the image's structure, the map gives up: only
  // hostile images, whose tracks all run through one long chain of records, come near it.
  static constexpr uint64_t kMaxRecordsChecked = uint64_t{16} * 1024 * 1024;
  // Places besides the layout sectors: an entry's run for each of 257 requests, and the
  // catalogue sector of each disk.
  static constexpr int32_t kMaxExtraPlaces =
      (kMaxEntryNumber + 1) * (kMaxFileSize / kSectorSize) + kMaxImages;
  static constexpr int32_t kMaxPlaces =
      kMaxExtraPlaces + kMaxImages * kMaxTracks * kSectorsPerTrack;

  // Maps every layout sector of every disk of the image file opened in `image` (absent for a
  // disk that is not there). False where a read failed, or where the image is one whose
  // structure cannot be checked (then every sector is absent).
  bool Build(D88File& image);
  // What a sector of a disk (0 to 63) holds, in the map Build made.
  const DiskMap& Disk(int32_t disk) const { return uses_[disk]; }
  SectorUse Use(int32_t disk, int32_t track, int32_t r) const;
  bool IsFree(int32_t disk, int32_t track, int32_t r) const;

  // What is known of the bytes of a place.
  struct Facts {
    uint64_t headerOffset;
    int32_t headerAt;
    int16_t readerDisk[2], readerEntry[2];  // the first two that read it (entry -1: a catalogue)
    // It covers an image header (that of image headerAt) or, where headerAt is -1, the
    // header of the record at headerOffset.
    bool coversHeader;
    bool overlapsRecord;  // it meets the data of a record other than its own
    bool catalogue;       // a disk's catalogue sector reads it
    bool uniform;         // its 1024 bytes are all one value (judged where nothing reads it)
    // What the header of its own record says of its imaging, where a track lists that record;
    // and whether bytes 7 and 8 of that header meet anything else of the image.
    bool recordListed, marksShared;
    SectorHealth health;
    // Whether its record's header has a deleted mark or a status other than 0x00.
    bool Marked() const { return recordListed && (health.deleted != 0 || health.status != 0); }
  };

  // Forgets what was mapped and reads the catalogue of every disk of `image`.
  void Begin(D88File& image);
  // A disk's catalogue sector as Begin read it: whether it is there (some of its bytes and a
  // place), how many bytes it holds, where, and its bytes (zeros past those read).
  bool HasCatalogue(int32_t disk) const { return catalogues_[disk].there; }
  int32_t CatalogueBytes(int32_t disk) const { return catalogues_[disk].bytes; }
  uint64_t CatalogueOffset(int32_t disk) const { return catalogues_[disk].offset; }
  const uint8_t (&Catalogue(int32_t disk) const)[kSectorSize] { return catalogues_[disk].sector; }
  // Selects a disk of the image, unless it is the one the map selected last. A caller that
  // searches the image between the steps selects through the map, so that the map knows.
  bool Select(int32_t disk);
  int32_t Selected() const { return selected_; }
  // Asks about `length` bytes (1 to 1024) at `offset` in the image file; returns the place,
  // or -1 where kMaxPlaces are asked about already.
  int32_t AddPlace(uint64_t offset, int32_t length);
  // Asks about the layout sectors of a disk, from `firstTrack` on (once a disk: kMaxPlaces has
  // room for kMaxExtraPlaces and every layout sector of every disk once).
  void AddDisk(int32_t disk, int32_t firstTrack);
  // Learns the structure, the reads and the uniform bytes of what was asked about. False where
  // the tracks hold more than kMaxRecordsChecked records.
  bool Judge();

  int32_t PlaceCount() const { return spotCount_; }
  // The place of a layout sector of a disk asked about, or -1 where it is not there.
  int32_t PlaceOf(int32_t disk, int32_t track, int32_t r) const;
  // The place that stands for all places of the same bytes.
  int32_t Canonical(int32_t place) const { return canonical_[place]; }
  uint64_t Offset(int32_t place) const { return spots_[place].offset; }
  const Facts& Of(int32_t place) const { return spots_[canonical_[place]]; }
  bool IsFree(int32_t place) const { return IsFree(spots_[canonical_[place]]); }

  // Calls visit(disk) for every disk, the one selected first: a disk searched after another
  // has to learn its tracks again, so work that searches is done disk by disk.
  template <typename Visit>
  void ForDisksSelectedFirst(Visit visit) {
    const int32_t first = selected_;
    if (first >= 0) visit(first);
    for (int32_t d = 0; d < image_->GetImageCount(); ++d) {
      if (d != first) visit(d);
    }
  }

 private:
  struct Spot : Facts {
    uint64_t offset;  // of its data
    int32_t length;
    int32_t nextSame;        // the next spot of the same bytes, or -1
    int16_t disk, track, r;  // the layout sector it is, or -1
    // Of a layout sector: the first entry of its disk that reads it, past the first two too.
    int16_t diskEntry, walkedDisk;
  };

  void LearnCatalogues();
  int32_t AddSpot(uint64_t offset, int32_t disk, int32_t track, int32_t r);
  void SortSpots();
  template <typename Mark>
  void ForSpotsMeeting(uint64_t start, uint64_t end, Mark mark);
  bool MarkStructure();
  void MarkRecord(const SectorRecord& record);
  void MarkReads();
  void MarkRead(uint64_t start, uint64_t end, int32_t disk, int32_t entry);
  void MarkUniform();
  static bool IsFree(const Spot& spot);
  static SectorUse UseOf(const Spot& spot);
  void MapEveryDisk();

  D88File* image_ = nullptr;
  int32_t selected_ = -1;

  struct DiskCatalogue {
    bool there;
    int32_t bytes;
    uint64_t offset;
    uint8_t sector[kSectorSize];
  };
  DiskCatalogue catalogues_[kMaxImages];

  Spot spots_[kMaxPlaces];
  int32_t order_[kMaxPlaces];      // the spots of distinct bytes, by offset
  int32_t canonical_[kMaxPlaces];  // the spot that stands for those of the same bytes
  int32_t spotCount_ = 0;
  int32_t uniqueCount_ = 0;
  // The spot of each layout sector asked about.
  int32_t candidate_[kMaxImages][kMaxTracks][kSectorsPerTrack];
  DiskMap uses_[kMaxImages];

  SectorPlace places_[kMaxEntryPlaces];
  struct TrackStart {
    uint64_t offset;
    int16_t disk, track;
  };
  TrackStart trackStarts_[kMaxImages * kMaxTracks];
  SectorRecord records_[65536];
  uint8_t scratch_[kSectorSize];
};

}  // namespace d88

#endif  // D88_SECTOR_MAP_H_
