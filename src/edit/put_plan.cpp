#include <d88/put_plan.h>

#include <algorithm>
#include <cstring>

namespace d88 {

namespace {

// Past this many record headers read to learn the image's structure, the plan gives up: only
// hostile images, whose tracks all run through one long chain of records, come near it.
constexpr uint64_t kMaxRecordsChecked = uint64_t{16} * 1024 * 1024;
constexpr int16_t kNoReader = -2;
// A record's imaging marks, bytes 7 (deleted mark) and 8 (status) of its header, lie this far
// before its data.
constexpr uint64_t kMarksBeforeData = kSectorHeaderSize - 7;
constexpr int32_t kMarksLength = 2;

int32_t SectorsFor(int32_t size) { return size <= 0 ? 1 : (size + kSectorSize - 1) / kSectorSize; }

// The sector after (track, r) in the order a run takes them: sectors 1 to 5, then the next
// track.
void StepOn(int32_t* track, int32_t* r) {
  if (*r < kLastSector) {
    ++*r;
  } else {
    ++*track;
    *r = kFirstSector;
  }
}

// Whether bytes [offset, offset + length) meet [start, end).
bool Meets(uint64_t offset, int32_t length, uint64_t start, uint64_t end) {
  return offset < end && offset + static_cast<uint64_t>(length) > start;
}

// Whether the imaging marks of the record whose data starts at `data` meet [start, end).
bool MarksMeet(uint64_t data, uint64_t start, uint64_t end) {
  return data >= kMarksBeforeData && Meets(data - kMarksBeforeData, kMarksLength, start, end);
}

}  // namespace

bool PutPlan::Make(D88File& image, const PutRequest* requests, int32_t count, Options options) {
  image_ = &image;
  firstCandidateTrack_ = kFirstFileTrack;
  Reset(requests, count, options);
  LearnDisks();
  for (int32_t i = 0; i < count_; ++i) Resolve(i);
  LocateOwnRuns();
  for (int32_t i = 0; i < count_; ++i) SetLength(i);
  // Every sector an entry has is written, so entries asked for that share one cannot all be;
  // where none is left, nothing more needs learning.
  CollectOwnSectors();
  CheckWritesApart();
  if (count_ > 0 && std::all_of(outcomes_, outcomes_ + count_, [](const PutOutcome& o) {
        return o.action == PutAction::kRefused;
      })) {
    return false;
  }
  MakeSpots();
  if (!MarkStructure()) return false;
  MarkReads();
  MarkUniform();
  // An entry asked for reads only its own sectors once written; one refused reads them as it
  // did, so that the sectors of the others must not change under it. What refuses a request
  // without placing it is checked first, so that no sectors stay taken by a refused request.
  std::memset(requested_, 0, sizeof requested_);
  for (int32_t i = 0; i < count_; ++i) {
    const PutOutcome& outcome = outcomes_[i];
    if (outcome.action != PutAction::kRefused && outcome.action != PutAction::kAdded) {
      requested_[outcome.disk][outcome.before.number] = true;
    }
  }
  for (int32_t i = 0; i < count_; ++i) CheckOwnSectors(i);
  for (int32_t i = 0; i < count_; ++i) CheckStructure(i);
  for (int32_t i = 0; i < count_; ++i) CheckCatalogue(i);
  for (int32_t i = 0; i < count_; ++i) Place(i);
  ChangeCatalogues();
  CollectWrites();
  CheckWritesApart();
  if (image_->GetReadError() != 0) {
    general_ = {PutProblem::kReadError, image_->GetReadError(), 0};
    return false;
  }
  for (int32_t i = 0; i < count_; ++i) {
    if (outcomes_[i].action == PutAction::kRefused) return false;
  }
  return true;
}

bool PutPlan::MapDisks(D88File& image, DiskMap (&maps)[kMaxImages]) {
  image_ = &image;
  firstCandidateTrack_ = 0;
  Reset(nullptr, 0, Options());
  for (DiskMap& map : maps) {
    for (auto& track : map) {
      for (SectorUse& use : track) use = {SectorUse::kAbsent, -1, -1, {}};
    }
  }
  // The structure and the reads are learnt once for all disks, as for a plan.
  LearnDisks();
  for (int32_t d = 0; d < image.GetImageCount(); ++d) disks_[d].target = true;
  MakeSpots();
  if (!MarkStructure()) return false;
  MarkReads();
  MarkUniform();
  for (int32_t d = 0; d < image.GetImageCount(); ++d) {
    if (!Select(d)) continue;
    for (int32_t t = 0; t < kMaxTracks; ++t) {
      for (int32_t r = kFirstSector; r <= kLastSector; ++r) {
        const int32_t s = candidate_[d][t][r - kFirstSector];
        if (s < 0) continue;
        SectorUse& use = maps[d][t][r - kFirstSector];
        use = UseOf(Canon(s), d);
        // The disk's own entry, also where more than the two readers kept read the sector.
        if (use.kind == SectorUse::kEntry && spots_[s].diskEntry != kNoReader) {
          use.disk = static_cast<int16_t>(d);
          use.entry = spots_[s].diskEntry;
        }
        image.GetSectorHealth(t, t >> 1, t & 1, r, kSizeCode, &use.health);
      }
    }
  }
  return image.GetReadError() == 0;
}

// An entry of the disk itself is named before one of another disk that reads the sector too.
SectorUse PutPlan::UseOf(const Spot& spot, int32_t disk) {
  if (spot.catalogue) return {SectorUse::kCatalogue, -1, -1, {}};
  for (int pass = 0; pass < 2; ++pass) {
    for (int k = 0; k < 2; ++k) {
      if (spot.readerDisk[k] == kNoReader || spot.readerEntry[k] < 0) continue;
      if (pass == 0 && spot.readerDisk[k] != disk) continue;
      return {SectorUse::kEntry, spot.readerDisk[k], spot.readerEntry[k], {}};
    }
  }
  return {IsFree(spot) ? SectorUse::kFree : SectorUse::kUnlisted, -1, -1, {}};
}

void PutPlan::Reset(const PutRequest* requests, int32_t count, Options options) {
  requests_ = requests;
  count_ = std::min(count, kMaxRequests);
  options_ = options;
  selected_ = -1;
  general_ = {};
  spotCount_ = 0;
  writeCount_ = 0;
  for (int32_t i = 0; i < count_; ++i) {
    outcomes_[i] = PutOutcome();
    outcomes_[i].action = PutAction::kInPlace;
    outcomes_[i].disk = -1;
    Request& state = state_[i];
    state.matches = 0;
    state.firstMatch = state.otherMatch = -1;
    state.ownSectors = 0;
    state.length = 0;
    state.givenUpCount = 0;
  }
  std::memset(candidate_, 0xff, sizeof candidate_);
}

bool PutPlan::Select(int32_t disk) {
  if (disk == selected_) return true;
  selected_ = image_->SelectImage(disk) ? disk : -1;
  return selected_ == disk;
}

int32_t PutPlan::LocateEntry(const CatalogueEntry& entry) {
  image_->SetSectorRange(kFirstSector, kLastSector);
  return image_->LocateRun(entry.track, entry.track >> 1, entry.track & 1, entry.sector, kSizeCode,
                           entry.length * kSectorSize, places_, kMaxRunSectors + 1);
}

// Reads the catalogue of every disk, and finds the entries of the names asked for.
void PutPlan::LearnDisks() {
  for (int32_t d = 0; d < image_->GetImageCount(); ++d) {
    Disk& disk = disks_[d];
    disk = Disk();
    disk.hasCatalogue = false;
    if (!Select(d)) continue;
    disk.catalogueBytes = ReadCatalogue(*image_, disk.catalogue);
    int32_t there = 0;
    if (disk.catalogueBytes == 0 ||
        !image_->LocateSector(kCatalogueTrack, kCatalogueCylinder, kCatalogueHead, kCatalogueSector,
                              kSizeCode, &disk.catalogueOffset, &there)) {
      continue;
    }
    disk.hasCatalogue = true;
    CatalogueWalk walk(disk.catalogue);
    disk.letter = walk.LetterNumber();
    CatalogueEntry entry;
    while (walk.Next(&entry)) ++disk.entries;
    if (options_.disk < 0 || options_.disk == d) MatchNames(d);
  }
}

void PutPlan::MatchNames(int32_t d) {
  CatalogueWalk walk(disks_[d].catalogue);
  CatalogueEntry entry;
  char name[kOutputNameSize];
  while (walk.Next(&entry)) {
    MakeOutputName(walk.LetterNumber(), entry.number, name);
    for (int32_t i = 0; i < count_; ++i) {
      Request& state = state_[i];
      if (std::strcmp(requests_[i].name, name) != 0) continue;
      if (state.matches++ == 0) {
        state.firstMatch = d;
        state.entry = entry;
      } else if (state.matches == 2) {
        state.otherMatch = d;
      }
    }
  }
}

PutRefusal& PutPlan::Refuse(int32_t i, PutRefusal::Kind kind) {
  PutOutcome& outcome = outcomes_[i];
  PutRefusal& refusal = outcome.action == PutAction::kRefused ? spare_ : outcome.refusal;
  outcome.action = PutAction::kRefused;
  refusal = PutRefusal();
  refusal.kind = kind;
  return refusal;
}

void PutPlan::Resolve(int32_t i) {
  Request& state = state_[i];
  PutOutcome& outcome = outcomes_[i];
  for (int32_t j = 0; j < i; ++j) {
    if (std::strcmp(requests_[j].name, requests_[i].name) == 0) {
      Refuse(i, PutRefusal::kAskedTwice);
      return;
    }
  }
  if (state.matches == 0) {
    ResolveAdd(i);
  } else if (state.matches > 1) {
    PutRefusal& why = Refuse(i, PutRefusal::kBothHave);
    why.disk = state.firstMatch;
    why.other = state.otherMatch;
  } else {
    outcome.disk = state.firstMatch;
    outcome.before = state.entry;
    // A name one disk has and another could add is not taken for either without --disk.
    for (int32_t d = 0; d < image_->GetImageCount() && options_.disk < 0; ++d) {
      char next[kOutputNameSize];
      if (d == outcome.disk || !disks_[d].hasCatalogue) continue;
      MakeOutputName(disks_[d].letter, disks_[d].entries + disks_[d].adds, next);
      if (std::strcmp(next, requests_[i].name) == 0) {
        PutRefusal& why = Refuse(i, PutRefusal::kHasAndCouldAdd);
        why.disk = outcome.disk;
        why.other = d;
        return;
      }
    }
  }
}

// Calls visit(disk) for every disk, the one selected first: a disk searched after another has
// to learn its tracks again, so work that searches is done disk by disk.
template <typename Visit>
void PutPlan::ForDisksSelectedFirst(Visit visit) {
  const int32_t first = selected_;
  if (first >= 0) visit(first);
  for (int32_t d = 0; d < image_->GetImageCount(); ++d) {
    if (d != first) visit(d);
  }
}

// The runs of the entries asked for, disk by disk: taking the requests in their own order,
// back and forth between disks, would cost a survey of a disk for each.
void PutPlan::LocateOwnRuns() {
  ForDisksSelectedFirst([this](int32_t disk) {
    for (int32_t i = 0; i < count_; ++i) {
      if (outcomes_[i].action == PutAction::kInPlace && outcomes_[i].disk == disk) {
        LocateOwnRun(i);
      }
    }
  });
}

// The length in sectors that a request not refused gets.
void PutPlan::SetLength(int32_t i) {
  Request& state = state_[i];
  PutOutcome& outcome = outcomes_[i];
  if (outcome.action == PutAction::kRefused) return;
  if (requests_[i].size < 0) {
    Refuse(i, PutRefusal::kNoFile);  // the caller tells why
    return;
  }
  const int32_t needed = SectorsFor(requests_[i].size);
  if (outcome.action == PutAction::kAdded) {
    state.length = needed;
  } else {
    const int32_t own = state.entry.length;
    state.length = needed > own || options_.fit ? needed : own;
  }
}

// A name that no disk has is a new entry where it is a disk's next name: its letter and the
// number after its last entry, counting those added before it in the same call.
void PutPlan::ResolveAdd(int32_t i) {
  PutOutcome& outcome = outcomes_[i];
  int32_t found = -1;
  for (int32_t d = 0; d < image_->GetImageCount(); ++d) {
    if (!disks_[d].hasCatalogue || (options_.disk >= 0 && options_.disk != d)) continue;
    char next[kOutputNameSize];
    MakeOutputName(disks_[d].letter, disks_[d].entries + disks_[d].adds, next);
    if (std::strcmp(next, requests_[i].name) != 0) continue;
    if (found >= 0) {
      PutRefusal& why = Refuse(i, PutRefusal::kBothCouldAdd);
      why.disk = found;
      why.other = d;
      return;
    }
    found = d;
  }
  if (found < 0) {
    RefuseUnknownName(i);
    return;
  }
  Disk& disk = disks_[found];
  const int32_t number = disk.entries + disk.adds;
  const int32_t at = disk.catalogue[0] + number * kCatalogueEntrySize;
  outcome.disk = found;
  if (disk.catalogue[0] == 0) {
    // The entry's length byte would become the list's start.
    Refuse(i, PutRefusal::kListAtByteZero).disk = found;
  } else if (number > kMaxEntryNumber) {
    Refuse(i, PutRefusal::kDiskFull).disk = found;
  } else if (at + kCatalogueEntrySize > kLetterNumberOffset) {
    Refuse(i, PutRefusal::kNewEntryAtLetter).disk = found;
  } else if (at + kCatalogueEntrySize > disk.catalogueBytes) {
    PutRefusal& why = Refuse(i, PutRefusal::kCatalogueShortForNew);
    why.disk = found;
    why.count = disk.catalogueBytes;
  } else {
    ++disk.adds;
    outcome.action = PutAction::kAdded;
    outcome.before = {number, 0, 0, 0};
  }
}

// A name that no disk looked in has, nor could add: what each disk looked in would take.
void PutPlan::RefuseUnknownName(int32_t i) {
  if (options_.disk >= image_->GetImageCount()) {
    Refuse(i, PutRefusal::kNoSuchDisk).disk = options_.disk;
    return;
  }
  PutRefusal& why = Refuse(i, PutRefusal::kUnknownName);
  why.disk = options_.disk;
  for (int32_t d = 0; d < image_->GetImageCount(); ++d) {
    if (options_.disk >= 0 && options_.disk != d) continue;
    const Disk& disk = disks_[d];
    PutDiskSeen& seen = why.disks[d];
    seen.state = disk.hasCatalogue ? PutDiskSeen::kCatalogued : PutDiskSeen::kNoCatalogue;
    seen.letter = static_cast<uint8_t>(disk.letter);
    seen.next = static_cast<int16_t>(disk.entries + disk.adds);
  }
}

void PutPlan::LocateOwnRun(int32_t i) {
  Request& state = state_[i];
  if (!Select(outcomes_[i].disk)) return;
  state.ownSectors = LocateEntry(state.entry);
  for (int32_t k = 0; k < state.ownSectors; ++k) state.own[k] = places_[k].offset;
  if (state.ownSectors < state.entry.length) {
    const SectorPlace& missing = places_[state.ownSectors];
    PutRefusal& why = Refuse(i, PutRefusal::kSectorMissing);
    why.sector = state.ownSectors + 1;
    why.count = state.entry.length;
    why.track = missing.track;
    why.r = missing.r;
    state.ownSectors = 0;
    return;
  }
  // Where the run would go on.
  state.nextTrack = places_[state.ownSectors - 1].track;
  state.nextSector = places_[state.ownSectors - 1].r;
  StepOn(&state.nextTrack, &state.nextSector);
}

int32_t PutPlan::AddSpot(uint64_t offset, int32_t disk, int32_t track, int32_t r) {
  Spot& spot = spots_[spotCount_];
  spot = Spot();
  spot.offset = offset;
  spot.disk = static_cast<int16_t>(disk);
  spot.track = static_cast<int16_t>(track);
  spot.r = static_cast<int16_t>(r);
  spot.length = kSectorSize;
  spot.headerAt = -1;
  spot.headerOffset = 0;
  for (int k = 0; k < 2; ++k) spot.readerDisk[k] = spot.readerEntry[k] = kNoReader;
  spot.diskEntry = spot.walkedDisk = kNoReader;
  spot.nextSame = -1;
  return spotCount_++;
}

// The places the plan may write: the sectors of the entries asked for, every layout sector
// from track 2 on of a disk where an entry may need new sectors, and the catalogue sectors.
void PutPlan::MakeSpots() {
  for (int32_t i = 0; i < count_; ++i) {
    if (outcomes_[i].action == PutAction::kRefused) continue;
    Request& state = state_[i];
    for (int32_t k = 0; k < state.ownSectors; ++k)
      state.ownSpot[k] = AddSpot(state.own[k], -1, -1, 0);
    const bool grows =
        outcomes_[i].action == PutAction::kAdded || state.length > state.entry.length;
    if (grows) disks_[outcomes_[i].disk].target = true;
    if (outcomes_[i].action == PutAction::kAdded || state.length != state.entry.length) {
      disks_[outcomes_[i].disk].changed = true;
    }
  }
  for (int32_t d = 0; d < image_->GetImageCount(); ++d) {
    if (disks_[d].changed) {
      disks_[d].catalogueSpot = AddSpot(disks_[d].catalogueOffset, -1, -1, 0);
      spots_[disks_[d].catalogueSpot].length = disks_[d].catalogueBytes;
    }
    if (!disks_[d].target || !Select(d)) continue;
    // In a 160-track table's image, entries 160 to 163 are the first record's bytes.
    const int32_t tracks = HasShortTrackTable(*image_) ? kShortTrackTableTracks : kMaxTracks;
    for (int32_t t = firstCandidateTrack_; t < tracks; ++t) {
      if (!image_->IsTrackAvailable(t)) continue;
      for (int32_t r = kFirstSector; r <= kLastSector; ++r) {
        uint64_t offset = 0;
        int32_t there = 0;
        if (image_->LocateSector(t, t >> 1, t & 1, r, kSizeCode, &offset, &there) &&
            there >= kSectorSize) {
          candidate_[d][t][r - kFirstSector] = AddSpot(offset, d, t, r);
        }
      }
    }
  }
  SortSpots();
}

// Spots of the same bytes (a sector asked for that is also a layout sector, or read by many
// entries) are one: the first of them in offset order holds what is known and taken of all,
// and only those are searched.
void PutPlan::SortSpots() {
  for (int32_t s = 0; s < spotCount_; ++s) order_[s] = s;
  std::sort(order_, order_ + spotCount_, [this](int32_t a, int32_t b) {
    const Spot &x = spots_[a], &y = spots_[b];
    return x.offset != y.offset ? x.offset < y.offset : x.length < y.length;
  });
  uniqueCount_ = 0;
  for (int32_t k = 0; k < spotCount_; ++k) {
    const Spot& spot = spots_[order_[k]];
    const bool same = k > 0 && spots_[order_[k - 1]].offset == spot.offset &&
                      spots_[order_[k - 1]].length == spot.length;
    if (!same) order_[uniqueCount_++] = order_[k];
    const int32_t first = order_[uniqueCount_ - 1];
    canonical_[order_[k]] = first;
    if (same) {
      spots_[order_[k]].nextSame = spots_[first].nextSame;
      spots_[first].nextSame = order_[k];
    }
    if (spot.track >= 0 && spots_[first].track < 0) {
      spots_[first].disk = spot.disk;
      spots_[first].track = spot.track;
      spots_[first].r = spot.r;
    }
  }
}

// Calls mark(spot) for each spot whose bytes meet [start, end). Spots are at most a sector
// long, so only those that start less than a sector before `start` can.
template <typename Mark>
void PutPlan::ForSpotsMeeting(uint64_t start, uint64_t end, Mark mark) {
  const uint64_t from = start >= kSectorSize ? start - kSectorSize + 1 : 0;
  int32_t* first =
      std::lower_bound(order_, order_ + uniqueCount_, from,
                       [this](int32_t s, uint64_t value) { return spots_[s].offset < value; });
  for (int32_t* s = first; s != order_ + uniqueCount_ && spots_[*s].offset < end; ++s) {
    Spot& spot = spots_[*s];
    if (spot.offset + static_cast<uint64_t>(spot.length) > start) mark(spot);
  }
}

// Marks the spots that would cover an image header or a record's header, or overlap another
// record. Every track of every disk is listed once for each place a track starts.
bool PutPlan::MarkStructure() {
  for (int32_t d = 0; d < image_->GetImageCount(); ++d) {
    const uint64_t start = static_cast<uint64_t>(image_->GetImageOffset(d));
    const uint64_t end = start + kImageHeaderSize;
    ForSpotsMeeting(start, end + kMarksBeforeData, [d, start, end](Spot& spot) {
      if (MarksMeet(spot.offset, start, end)) spot.marksShared = true;
      if (spot.coversHeader || !Meets(spot.offset, spot.length, start, end)) return;
      spot.coversHeader = true;
      spot.headerAt = d;
    });
  }
  int32_t starts = 0;
  for (int32_t d = 0; d < image_->GetImageCount(); ++d) {
    if (!Select(d)) continue;
    // A 160-track table's entries 160 to 163 are the first record's bytes, and list no records.
    const int32_t tracks = HasShortTrackTable(*image_) ? kShortTrackTableTracks : kMaxTracks;
    for (int32_t t = 0; t < tracks; ++t) {
      if (!image_->IsTrackAvailable(t)) continue;
      trackStarts_[starts++] = {static_cast<uint64_t>(image_->GetImageOffset(d)) +
                                    static_cast<uint64_t>(image_->GetTrackOffset(t)),
                                static_cast<int16_t>(d), static_cast<int16_t>(t)};
    }
  }
  std::sort(trackStarts_, trackStarts_ + starts,
            [](const TrackStart& a, const TrackStart& b) { return a.offset < b.offset; });
  uint64_t read = 0;
  for (int32_t k = 0; k < starts; ++k) {
    if (k > 0 && trackStarts_[k].offset == trackStarts_[k - 1].offset) continue;
    if (!Select(trackStarts_[k].disk)) continue;
    const int32_t count = image_->GetSectorRecords(trackStarts_[k].track, records_, 65536);
    read += static_cast<uint64_t>(count);
    if (read > kMaxRecordsChecked) {
      general_ = {PutProblem::kTooManyRecords, 0, kMaxRecordsChecked};
      return false;
    }
    for (int32_t j = 0; j < count; ++j) MarkRecord(records_[j]);
  }
  return true;
}

// Also learns the imaging marks of the spot whose data the record holds, and marks the spots
// whose own record's marks lie in this record.
void PutPlan::MarkRecord(const SectorRecord& record) {
  const uint64_t data = record.offset + kSectorHeaderSize;
  // A record of count 0 ends the track and holds no sector.
  const uint64_t end = record.recordCount == 0 ? data : data + record.dataLength;
  ForSpotsMeeting(record.offset, end + kMarksBeforeData, [&record, data, end](Spot& spot) {
    const bool own = spot.offset == data && record.recordCount != 0;  // its own record is no other
    if (own) {
      spot.recordListed = true;
      spot.health = record.health;
    } else if (MarksMeet(spot.offset, record.offset, end)) {
      spot.marksShared = true;
    }
    if (!spot.coversHeader && Meets(spot.offset, spot.length, record.offset, data)) {
      spot.coversHeader = true;
      spot.headerOffset = record.offset;
    }
    if (!own && Meets(spot.offset, spot.length, data, end)) spot.overlapsRecord = true;
  });
}

// Whether its record's header has a deleted mark or a status other than 0x00.
bool PutPlan::Marked(const Spot& spot) {
  return spot.recordListed && (spot.health.deleted != 0 || spot.health.status != 0);
}

// Marks the spots read by a catalogue sector or an entry of any disk, with who reads them.
void PutPlan::MarkReads() {
  for (int32_t d = 0; d < image_->GetImageCount(); ++d) {
    const Disk& disk = disks_[d];
    if (!disk.hasCatalogue || !Select(d)) continue;
    MarkRead(disk.catalogueOffset,
             disk.catalogueOffset + static_cast<uint64_t>(disk.catalogueBytes), d, -1);
    CatalogueWalk walk(disk.catalogue);
    CatalogueEntry entry;
    while (walk.Next(&entry)) {
      const int32_t found = LocateEntry(entry);
      for (int32_t k = 0; k < found; ++k) {
        MarkRead(places_[k].offset, places_[k].offset + kSectorSize, d, entry.number);
      }
    }
  }
}

void PutPlan::MarkRead(uint64_t start, uint64_t end, int32_t disk, int32_t entry) {
  ForSpotsMeeting(start, end + kMarksBeforeData, [this, start, end, disk, entry](Spot& spot) {
    if (MarksMeet(spot.offset, start, end)) spot.marksShared = true;
    if (!Meets(spot.offset, spot.length, start, end)) return;
    if (entry < 0) spot.catalogue = true;
    // The disks are read in turn, so the first entry of a disk to read the spot is the first
    // since another disk's.
    if (entry >= 0 && spot.walkedDisk != disk) {
      spot.walkedDisk = static_cast<int16_t>(disk);
      for (int32_t s = static_cast<int32_t>(&spot - spots_); s >= 0; s = spots_[s].nextSame) {
        if (spots_[s].disk == disk) spots_[s].diskEntry = static_cast<int16_t>(entry);
      }
    }
    for (int k = 0; k < 2; ++k) {
      if (spot.readerDisk[k] == disk && spot.readerEntry[k] == entry) return;
      if (spot.readerDisk[k] == kNoReader) {
        spot.readerDisk[k] = static_cast<int16_t>(disk);
        spot.readerEntry[k] = static_cast<int16_t>(entry);
        return;
      }
    }
  });
}

// A layout sector that nothing reads and that meets no structure is free if its 1024 bytes
// are all one value, as a format leaves them.
// The sectors are read disk by disk, as sectors of disks whose tracks lie in turn would, in the
// order of their offsets, make each disk learn its tracks again and again.
void PutPlan::MarkUniform() {
  ForDisksSelectedFirst([this](int32_t disk) {
    for (int32_t k = 0; k < uniqueCount_; ++k) {
      Spot& spot = spots_[order_[k]];
      if (spot.disk != disk || spot.track < 0 || spot.coversHeader || spot.overlapsRecord ||
          spot.catalogue || spot.readerDisk[0] != kNoReader || !Select(spot.disk)) {
        continue;
      }
      if (image_->ReadSector(spot.track, spot.track >> 1, spot.track & 1, spot.r, kSizeCode,
                             scratch_, kSectorSize) != kSectorSize) {
        continue;
      }
      spot.uniform = std::all_of(scratch_, scratch_ + kSectorSize,
                                 [this](uint8_t byte) { return byte == scratch_[0]; });
    }
  });
}

PutReader PutPlan::ReaderOf(int32_t disk, int32_t entry) const {
  if (entry < 0) return {PutReader::kCatalogue, disk, 0, 0};
  return {PutReader::kEntry, disk, entry, disks_[disk].letter};
}

// Every sector an entry has is written, with its file's bytes or as given up: none may be read
// by another entry or a catalogue, or cover the structure of the image.
void PutPlan::CheckOwnSectors(int32_t i) {
  if (outcomes_[i].action == PutAction::kRefused || outcomes_[i].action == PutAction::kAdded) {
    return;
  }
  const Request& state = state_[i];
  for (int32_t k = 0; k < state.ownSectors; ++k) {
    const Spot& spot = Canon(state.ownSpot[k]);
    for (int r = 0; r < 2; ++r) {
      const int32_t disk = spot.readerDisk[r], entry = spot.readerEntry[r];
      if (disk == kNoReader || (entry >= 0 && requested_[disk][entry])) continue;
      PutRefusal& why = Refuse(i, PutRefusal::kSectorShared);
      why.sector = k + 1;
      why.reader = ReaderOf(disk, entry);
      return;
    }
  }
}

// No sector an entry has may cover an image header or a record's header; free sectors never do.
void PutPlan::CheckStructure(int32_t i) {
  if (outcomes_[i].action == PutAction::kRefused || outcomes_[i].action == PutAction::kAdded) {
    return;
  }
  const Request& state = state_[i];
  for (int32_t k = 0; k < state.ownSectors; ++k) {
    const Spot& spot = Canon(state.ownSpot[k]);
    if (!spot.coversHeader) continue;
    if (spot.headerAt >= 0) {
      PutRefusal& why = Refuse(i, PutRefusal::kSectorHoldsImageHeader);
      why.sector = k + 1;
      why.image = spot.headerAt;
    } else {
      PutRefusal& why = Refuse(i, PutRefusal::kSectorHoldsRecordHeader);
      why.sector = k + 1;
      why.offset = spot.headerOffset;
    }
    return;
  }
  // Its marks are cleared: bytes of the header that nothing else may have.
  for (int32_t k = 0; k < state.ownSectors; ++k) {
    const Spot& spot = Canon(state.ownSpot[k]);
    if (!Marked(spot) || !spot.marksShared) continue;
    Refuse(i, PutRefusal::kMarksShared).sector = k + 1;
    return;
  }
}

bool PutPlan::IsOwn(int32_t i, int32_t s) const {
  const Request& state = state_[i];
  if (outcomes_[i].action == PutAction::kAdded) return false;
  for (int32_t k = 0; k < state.ownSectors; ++k) {
    if (state.own[k] == spots_[s].offset) return true;
  }
  return false;
}

bool PutPlan::FreeFor(int32_t i, int32_t s) const {
  const Spot& spot = Canon(s);
  if (spot.taken) return false;
  if (IsOwn(i, s)) return true;  // checked as its own
  return IsFree(spot);
}

bool PutPlan::IsFree(const Spot& spot) {
  return spot.track >= kFirstFileTrack && !spot.coversHeader && !spot.overlapsRecord &&
         !spot.catalogue && spot.uniform && spot.readerDisk[0] == kNoReader && !Marked(spot);
}

int32_t PutPlan::CandidateSpot(int32_t disk, int32_t track, int32_t r) const {
  if (track < 0 || track >= kMaxTracks || r < kFirstSector || r > kLastSector) {
    return -1;
  }
  return candidate_[disk][track][r - kFirstSector];
}

// The first run of `length` sectors free for request i, in the order a run takes them from
// track 2, sector 1; and the longest run there is.
bool PutPlan::FindRun(int32_t i, int32_t length, int32_t* track, int32_t* r,
                      int32_t* longest) const {
  const int32_t disk = outcomes_[i].disk;
  int32_t runTrack = 0, runR = 0, run = 0, free = 0;
  *longest = 0;
  for (int32_t t = kFirstFileTrack, sr = kFirstSector; t < kMaxTracks; StepOn(&t, &sr)) {
    const int32_t s = CandidateSpot(disk, t, sr);
    if (s < 0 || !FreeFor(i, s)) {
      run = free = 0;
      continue;
    }
    if (run++ == 0) {
      runTrack = t;
      runR = sr;
    }
    // The longest run told is of sectors free for any entry, not of its own.
    free = IsOwn(i, s) ? 0 : free + 1;
    *longest = std::max(*longest, free);
    if (run == length) {
      *track = runTrack;
      *r = runR;
      return true;
    }
  }
  return false;
}

void PutPlan::Place(int32_t i) {
  PutOutcome& outcome = outcomes_[i];
  if (outcome.action == PutAction::kRefused) return;
  Request& state = state_[i];
  const bool added = outcome.action == PutAction::kAdded;
  const int32_t own = added ? 0 : state.entry.length;
  outcome.after = added ? CatalogueEntry{outcome.before.number, state.length, 0, 0} : state.entry;
  outcome.after.length = state.length;
  if (!added && state.length <= own) {
    // It keeps its first sectors; with --fit, those past its file are given up.
    for (int32_t k = 0; k < state.length; ++k) state.placed[k] = state.ownSpot[k];
    state.newTrack = state.entry.track;
    state.newSector = state.entry.sector;
    if (state.length < own) outcome.action = PutAction::kFitted;
  } else {
    // It grows in place where the sectors after its own are free; else it moves.
    bool grown = !added;
    int32_t track = state.nextTrack, r = state.nextSector;
    for (int32_t k = own; grown && k < state.length; ++k, StepOn(&track, &r)) {
      state.placed[k] = CandidateSpot(outcome.disk, track, r);
      grown = state.placed[k] >= 0 && FreeFor(i, state.placed[k]);
    }
    if (grown) {
      for (int32_t k = 0; k < own; ++k) state.placed[k] = state.ownSpot[k];
      state.newTrack = state.entry.track;
      state.newSector = state.entry.sector;
      outcome.action = PutAction::kGrownInPlace;
    } else {
      const int32_t at =
          disks_[outcome.disk].catalogue[0] + outcome.before.number * kCatalogueEntrySize;
      if (!added && at + kCatalogueEntrySize > kLetterNumberOffset) {
        Refuse(i, PutRefusal::kMovedEntryAtLetter);
        return;
      }
      int32_t longest = 0;
      if (!FindRun(i, state.length, &track, &r, &longest)) {
        PutRefusal& why = Refuse(i, PutRefusal::kNoRun);
        why.count = state.length;
        why.disk = outcome.disk;
        why.longest = longest;
        return;
      }
      state.newTrack = track;
      state.newSector = r;
      for (int32_t k = 0; k < state.length; ++k, StepOn(&track, &r)) {
        state.placed[k] = CandidateSpot(outcome.disk, track, r);
      }
      if (!added) outcome.action = PutAction::kMoved;
    }
  }
  outcome.after.track = state.newTrack;
  outcome.after.sector = state.newSector;
  for (int32_t k = 0; k < state.length; ++k) Canon(state.placed[k]).taken = true;
  // The sectors of its own that the new run leaves are given up, and not used again.
  for (int32_t k = 0; k < state.ownSectors; ++k) {
    Spot& spot = Canon(state.ownSpot[k]);
    if (spot.taken) continue;
    spot.taken = true;
    state.givenUp[state.givenUpCount++] = state.ownSpot[k];
  }
}

// The catalogue of a disk changes where an entry gets another length or place, or is added;
// its bytes must be read by no entry or other disk's catalogue and cover no structure.
void PutPlan::CheckCatalogue(int32_t i) {
  const PutOutcome& outcome = outcomes_[i];
  if (outcome.action == PutAction::kRefused) return;
  const Request& state = state_[i];
  if (outcome.action != PutAction::kAdded && state.length == state.entry.length) return;
  const Disk& disk = disks_[outcome.disk];
  const Spot& spot = Canon(disk.catalogueSpot);
  // Of the two readers kept, one at most is the disk's own catalogue: where others read it,
  // the other is one of them.
  for (int r = 0; r < 2; ++r) {
    if (spot.readerDisk[r] == kNoReader ||
        (spot.readerEntry[r] < 0 && spot.readerDisk[r] == outcome.disk)) {
      continue;
    }
    PutRefusal& why = Refuse(i, PutRefusal::kCatalogueRead);
    why.reader = ReaderOf(spot.readerDisk[r], spot.readerEntry[r]);
    why.disk = outcome.disk;
    break;
  }
  if (spot.coversHeader) {
    PutRefusal& why = Refuse(i, spot.headerAt >= 0 ? PutRefusal::kCatalogueHoldsImageHeader
                                                   : PutRefusal::kCatalogueHoldsRecordHeader);
    why.disk = outcome.disk;
    why.image = spot.headerAt;
    why.offset = spot.headerOffset;
  }
  const int32_t at = disk.catalogue[0] + outcome.before.number * kCatalogueEntrySize;
  if (outcome.action != PutAction::kAdded && at + kCatalogueEntrySize > disk.catalogueBytes) {
    PutRefusal& why = Refuse(i, PutRefusal::kEntryPastCatalogue);
    why.count = disk.catalogueBytes;
    why.disk = outcome.disk;
  }
}

void PutPlan::ChangeCatalogues() {
  for (int32_t i = 0; i < count_; ++i) {
    const PutOutcome& outcome = outcomes_[i];
    if (outcome.action == PutAction::kRefused || outcome.action == PutAction::kInPlace) continue;
    Disk& disk = disks_[outcome.disk];
    const int32_t at = disk.catalogue[0] + outcome.after.number * kCatalogueEntrySize;
    if (outcome.action == PutAction::kAdded) {
      AppendCatalogueEntry(outcome.after, disk.catalogue);
      // Only the bytes the sector holds are written: a zero that ends the list past them is
      // what a reader of the short sector sees anyway.
    } else {
      disk.catalogue[at] = static_cast<uint8_t>(outcome.after.length);
      disk.catalogue[at + 1] = static_cast<uint8_t>(outcome.after.track);
      disk.catalogue[at + 2] = static_cast<uint8_t>(outcome.after.sector);
    }
  }
}

// Before the entries are placed: the sectors each of them has, all of which are written.
void PutPlan::CollectOwnSectors() {
  writeCount_ = 0;
  for (int32_t i = 0; i < count_; ++i) {
    if (outcomes_[i].action == PutAction::kRefused) continue;
    for (int32_t k = 0; k < state_[i].ownSectors; ++k) {
      writes_[writeCount_++] = {state_[i].own[k], i, PlannedWrite::kData, k};
    }
  }
  SortWrites();
}

// The writes of the plan: the run of each entry, its sectors given up and the catalogues
// changed.
void PutPlan::CollectWrites() {
  writeCount_ = 0;
  for (int32_t i = 0; i < count_; ++i) {
    if (outcomes_[i].action == PutAction::kRefused) continue;
    const Request& state = state_[i];
    for (int32_t k = 0; k < state.length; ++k) {
      writes_[writeCount_++] = {spots_[state.placed[k]].offset, i, PlannedWrite::kData, k};
    }
    for (int32_t k = 0; k < state.givenUpCount; ++k) {
      writes_[writeCount_++] = {spots_[state.givenUp[k]].offset, i, PlannedWrite::kGivenUp, k};
    }
    // Every sector it had is written, and free sectors have no marks: only those it had may.
    // Marks that other data covers are not written; CheckStructure refuses the request.
    for (int32_t k = 0; k < state.ownSectors; ++k) {
      const Spot& spot = Canon(state.ownSpot[k]);
      if (!Marked(spot) || spot.marksShared) continue;
      writes_[writeCount_++] = {state.own[k] - kMarksBeforeData, i, PlannedWrite::kMarks, k};
      ++(spot.health.Clean() ? outcomes_[i].deletedMarks : outcomes_[i].errorMarks);
    }
  }
  for (int32_t d = 0; d < image_->GetImageCount(); ++d) {
    if (!disks_[d].changed) continue;
    int32_t by = -1;
    for (int32_t i = 0; i < count_ && by < 0; ++i) {
      if (outcomes_[i].disk == d && outcomes_[i].action != PutAction::kRefused &&
          outcomes_[i].action != PutAction::kInPlace) {
        by = i;
      }
    }
    if (by >= 0)
      writes_[writeCount_++] = {disks_[d].catalogueOffset, by, PlannedWrite::kCatalogue, d};
  }
  SortWrites();
}

void PutPlan::SortWrites() {
  std::sort(writes_, writes_ + writeCount_,
            [](const PlannedWrite& a, const PlannedWrite& b) { return a.offset < b.offset; });
}

int32_t PutPlan::WriteLength(int32_t w) const {
  const PlannedWrite& write = writes_[w];
  if (write.kind == PlannedWrite::kMarks) return kMarksLength;
  return write.kind == PlannedWrite::kCatalogue ? disks_[write.sector].catalogueBytes : kSectorSize;
}

// Writes never overlap: where two would, the later request is refused, naming the other.
void PutPlan::CheckWritesApart() {
  for (int32_t w = 1; w < writeCount_; ++w) {
    const PlannedWrite& before = writes_[w - 1];
    const PlannedWrite& write = writes_[w];
    if (write.offset >= before.offset + static_cast<uint64_t>(WriteLength(w - 1))) continue;
    PutRefusal& why = Refuse(write.request, PutRefusal::kSectorShared);
    why.sector = write.kind == PlannedWrite::kCatalogue ? 0 : write.sector + 1;
    if (before.kind == PlannedWrite::kCatalogue) {
      why.reader = {PutReader::kCatalogue, before.sector, 0, 0};
    } else if (before.request == write.request) {
      why.reader = {PutReader::kOwnSector, 0, before.sector + 1, 0};
    } else {
      why.reader = {PutReader::kRequest, 0, before.request, 0};
    }
  }
}

const uint8_t* PutPlan::WriteBytes(int32_t w, uint8_t (&scratch)[kSectorSize]) const {
  const PlannedWrite& write = writes_[w];
  if (write.kind == PlannedWrite::kCatalogue) return disks_[write.sector].catalogue;
  if (write.kind == PlannedWrite::kGivenUp) {
    std::memset(scratch, kFormatFill, sizeof scratch);
    return scratch;
  }
  if (write.kind == PlannedWrite::kMarks) {
    std::memset(scratch, 0, kMarksLength);
    return scratch;
  }
  const PutRequest& request = requests_[write.request];
  const int32_t from = write.sector * kSectorSize;
  const int32_t bytes = std::max(0, std::min(kSectorSize, request.size - from));
  std::memset(scratch, 0, sizeof scratch);
  if (bytes > 0) std::memcpy(scratch, request.data + from, static_cast<size_t>(bytes));
  return scratch;
}

}  // namespace d88
