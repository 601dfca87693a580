#ifndef D88_PUT_PLAN_H_
#define D88_PUT_PLAN_H_

#include <d88/blank_disk.h>
#include <d88/sector_map.h>

#include <cstdint>

namespace d88 {

// One file to put into a disk: into the entry `name` (an output name as d88extract writes it),
// or as a new entry when `name` is the next name of a disk.
struct PutRequest {
  const char* name;
  const uint8_t* data;  // the file's bytes
  int32_t size;         // at most kMaxFileSize
};

// What a plan does with a request.
enum class PutAction {
  kRefused,
  kInPlace,       // the entry keeps its sectors and its length
  kGrownInPlace,  // it takes the free sectors after its own
  kFitted,        // --fit: it keeps its first sectors and gives up the rest
  kMoved,         // it goes to a run of free sectors and gives up its own
  kAdded,         // a new entry, in a run of free sectors
};

// Who else reads a sector that a request would write.
struct PutReader {
  enum Kind : int8_t {
    kCatalogue,  // the catalogue sector of `disk`
    kEntry,      // entry `number` of `disk`, whose letter number is `letter`
    kOwnSector,  // sector `number` (from 1) of the request's own run
    kRequest,    // the request `number`, which writes it too
  } kind;
  int32_t disk, number, letter;
};

// What a plan learnt of a disk it looked in for a name that it neither has nor could add.
struct PutDiskSeen {
  enum State : int8_t { kNotLookedIn, kNoCatalogue, kCatalogued } state;
  uint8_t letter;  // its letter number
  int16_t next;    // the number of its next new entry; past kMaxEntryNumber where it has none
};

// Why a request is refused: a kind, and the numbers named with it (the others are 0).
struct PutRefusal {
  enum Kind : int8_t {
    kNone,                     // not refused
    kNoFile,                   // the request's size is negative: the caller could not read it
    kNoSuchDisk,               // Options::disk is past the disks of the file
    kAskedTwice,               // an earlier request has the same name
    kBothHave,                 // disks `disk` and `other` both have an entry of the name
    kHasAndCouldAdd,           // disk `disk` has it, and `other` could add it
    kBothCouldAdd,             // disks `disk` and `other` could both add it
    kUnknownName,              // no disk looked in has it or could add it: see `disks`, and
                               // `disk`, the only disk looked in (Options::disk) or -1
    kListAtByteZero,           // disk `disk`'s list starts at byte 0
    kDiskFull,                 // disk `disk` already has entry kMaxEntryNumber
    kNewEntryAtLetter,         // a new entry on disk `disk` would reach kLetterNumberOffset
    kCatalogueShortForNew,     // disk `disk`'s catalogue sector holds only `count` bytes
    kSectorMissing,            // sector `sector` of the `count` of its entry, at `track`, `r`
    kSectorShared,             // its sector `sector` (0: its catalogue entry) is read by `reader`
    kSectorHoldsImageHeader,   // its sector `sector` holds the header of image `image`
    kSectorHoldsRecordHeader,  // its sector `sector` holds the record header at `offset`
    kMarksShared,              // its sector `sector`'s imaging marks are other data's bytes
    kMovedEntryAtLetter,       // its entry's last byte is kLetterNumberOffset: it cannot move
    kNoRun,          // it needs `count` sectors; disk `disk`'s longest free run is `longest`
    kCatalogueRead,  // its entry would change, and `reader` reads disk `disk`'s catalogue
    kCatalogueHoldsImageHeader,   // disk `disk`'s catalogue sector holds image `image`'s header
    kCatalogueHoldsRecordHeader,  // disk `disk`'s catalogue sector holds the record header at
                                  // `offset`
    kEntryPastCatalogue,  // its entry lies past the `count` bytes of disk `disk`'s catalogue
  } kind;
  int32_t disk, other, sector, count, track, r, longest, image;
  uint64_t offset;
  PutReader reader;
  PutDiskSeen disks[kMaxImages];  // kUnknownName: each disk of the file
};

struct PutOutcome {
  PutAction action;
  int32_t disk;           // the image index of the disk
  CatalogueEntry before;  // the entry as it was (for kAdded, its number only)
  CatalogueEntry after;   // the entry as the plan leaves it
  // Of the records whose data the plan writes for it, whose imaging marks it clears: those
  // whose status was not clean, and those of a clean status with a deleted mark.
  int32_t errorMarks, deletedMarks;
  PutRefusal refusal;  // for kRefused, why
};

// A problem that concerns no request.
struct PutProblem {
  enum Kind : int8_t {
    kNone,
    kReadError,       // a read of the image failed with errno `error`
    kTooManyRecords,  // its tracks hold more than `records` sector records to check
  } kind;
  int error;
  uint64_t records;
};

// Where an entry's catalogue sector, sectors or given-up sectors are written, or the imaging
// marks of a record whose data is written are cleared (kMarks: bytes 7 and 8 of its header).
struct PlannedWrite {
  uint64_t offset;  // in the image file
  int32_t request;  // whose write it is
  enum Kind { kData, kGivenUp, kCatalogue, kMarks } kind;
  // kData: the sector of the request's run; kCatalogue: the disk; kMarks: the sector of the
  // entry's run as it was
  int32_t sector;
};

// Plans how files go into the disks of a D88 file, without writing anything: an entry keeps
// its sectors when its file fits them, grows into the free sectors after them, moves to the
// first run of free sectors long enough, or is added there. Which sectors are free, and who
// reads each, is the judgement of a SectorMap (<d88/sector_map.h>). No write covers an
// image header or a record's header, but for the imaging marks (bytes 7 and 8: the deleted mark
// and the status) of each record whose data it writes, which become 0x00, so that a file put
// into a sector imaged with an error is not read as damaged. It is all or nothing: Make is true
// only when no request is refused. The tables are held inside the object (about 18 MB, its sector
// map among them), so it is best given static lifetime.
class PutPlan {
 public:
  static constexpr int32_t kMaxRequests = kMaxEntryNumber + 1;
  static constexpr int32_t kMaxRunSectors = kMaxFileSize / kSectorSize;

  struct Options {
    // The only disk whose names are looked for; -1: every disk. Where the file holds no such
    // disk, each request (but one asked for twice) is refused as PutRefusal::kNoSuchDisk.
    int32_t disk = -1;
    bool fit = false;  // an entry takes its file's length, also when that is shorter
  };

  // Plans the requests (at most kMaxRequests) for the image file opened in `image`. False
  // when a request is refused or a general problem stops the plan.
  bool Make(D88File& image, const PutRequest* requests, int32_t count, Options options);

  // Judges every layout sector (tracks 0 to 163, sectors 1 to 5) of every disk of the image
  // file opened in `image`, into maps[disk] (absent for a disk that is not there), as
  // SectorMap::Build does. False where a read failed or the image is one whose structure a plan
  // cannot check.
  using DiskMap = SectorUse[kMaxTracks][kSectorsPerTrack];
  bool MapDisks(D88File& image, DiskMap (&maps)[kMaxImages]);

  const PutOutcome& Outcome(int32_t request) const { return outcomes_[request]; }
  // A problem that concerns no request (a read of the image failed), or kind kNone.
  const PutProblem& GeneralProblem() const { return general_; }

  // The sector writes of the plan, in file order, each 1024 bytes long, and the catalogue
  // sectors changed (CatalogueBytes long). Valid after Make returned true.
  int32_t WriteCount() const { return writeCount_; }
  const PlannedWrite& Write(int32_t w) const { return writes_[w]; }
  // The bytes of a write: the file's bytes of that sector with zeros after its end, 0xE5 for a
  // sector given up, the disk's new catalogue, or two zeros for imaging marks.
  const uint8_t* WriteBytes(int32_t w, uint8_t (&scratch)[kSectorSize]) const;
  int32_t WriteLength(int32_t w) const;

 private:
  void Reset(const PutRequest* requests, int32_t count, Options options);
  void LearnDisks();
  void MatchNames(int32_t disk);
  void Resolve(int32_t i);
  void LocateOwnRuns();
  void SetLength(int32_t i);
  void ResolveAdd(int32_t i);
  void RefuseUnknownName(int32_t i);
  void LocateOwnRun(int32_t i);
  void ChoosePlaces();
  void CheckOwnSectors(int32_t i);
  void CheckStructure(int32_t i);
  bool IsOwn(int32_t i, int32_t spot) const;
  void Place(int32_t i);
  bool FreeFor(int32_t i, int32_t spot) const;
  bool FindRun(int32_t i, int32_t length, int32_t* track, int32_t* r, int32_t* longest) const;
  void CheckCatalogue(int32_t i);
  void ChangeCatalogues();
  void CollectOwnSectors();
  void CollectWrites();
  void SortWrites();
  void CheckWritesApart();
  // Refuses request i and returns its refusal, for the numbers; where it is refused already
  // (one reason is enough), a spare one that is dropped.
  PutRefusal& Refuse(int32_t i, PutRefusal::Kind kind);
  PutReader ReaderOf(int32_t disk, int32_t entry) const;
  // What the sector map knows of the bytes of a place.
  using Spot = SectorMap::Facts;
  const Spot& Canon(int32_t s) const { return map_.Of(s); }

  D88File* image_ = nullptr;
  const PutRequest* requests_ = nullptr;
  int32_t count_ = 0;
  Options options_;
  PutProblem general_ = {};
  PutRefusal spare_ = {};
  PutOutcome outcomes_[kMaxRequests];

  struct Disk {
    bool hasCatalogue;
    int32_t catalogueBytes;
    uint64_t catalogueOffset;
    int32_t catalogueSpot;
    int32_t letter;
    int32_t entries;  // in its catalogue
    int32_t adds;     // entries the plan adds
    bool changed;     // its catalogue is written
    bool target;      // an entry may get new sectors on it
    uint8_t catalogue[kSectorSize];
  };
  Disk disks_[kMaxImages];
  // Entries asked for (and not refused when the reads are checked), by disk and number.
  bool requested_[kMaxImages][kMaxEntryNumber + 1];

  struct Request {
    int32_t matches, firstMatch, otherMatch;
    CatalogueEntry entry;
    int32_t ownSectors;  // of its run that are there
    uint64_t own[kMaxRunSectors];
    int32_t ownSpot[kMaxRunSectors];
    int32_t nextTrack, nextSector;  // the sector after its run
    int32_t length;                 // in sectors, as planned
    int32_t newTrack, newSector;
    int32_t placed[kMaxRunSectors];  // the spots of its run as planned
    int32_t givenUp[kMaxRunSectors];
    int32_t givenUpCount;
  };
  Request state_[kMaxRequests];

  // What each sector the plan may write holds, and which of them it has taken.
  SectorMap map_;
  bool taken_[SectorMap::kMaxPlaces];

  // Of each request: its run, its sectors given up and the marks of those it had.
  static constexpr int32_t kMaxWrites = kMaxRequests * 3 * kMaxRunSectors + kMaxImages;
  PlannedWrite writes_[kMaxWrites];
  int32_t writeCount_ = 0;

  SectorPlace places_[kMaxEntryPlaces];
};

}  // namespace d88

#endif  // D88_PUT_PLAN_H_
