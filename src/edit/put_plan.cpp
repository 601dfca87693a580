#include <d88/put_plan.h>

#include <algorithm>
#include <cstring>

namespace d88 {

namespace {

constexpr int16_t kNoReader = SectorMap::kNoReader;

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

}  // namespace

bool PutPlan::Make(D88File& image, const PutRequest* requests, int32_t count, Options options) {
  image_ = &image;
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
  ChoosePlaces();
  if (!map_.Judge()) {
    general_ = {PutProblem::kTooManyRecords, 0, SectorMap::kMaxRecordsChecked};
    return false;
  }
  std::fill(taken_, taken_ + map_.PlaceCount(), false);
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
  const bool mapped = map_.Build(image);
  for (int32_t d = 0; d < kMaxImages; ++d) std::memcpy(maps[d], map_.Disk(d), sizeof maps[d]);
  return mapped;
}

void PutPlan::Reset(const PutRequest* requests, int32_t count, Options options) {
  requests_ = requests;
  count_ = std::min(count, kMaxRequests);
  options_ = options;
  general_ = {};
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
}

// Reads the catalogue of every disk, and finds the entries of the names asked for.
void PutPlan::LearnDisks() {
  map_.Begin(*image_);
  for (int32_t d = 0; d < image_->GetImageCount(); ++d) {
    Disk& disk = disks_[d];
    disk = Disk();
    disk.hasCatalogue = map_.HasCatalogue(d);
    if (!disk.hasCatalogue) continue;
    disk.catalogueBytes = map_.CatalogueBytes(d);
    disk.catalogueOffset = map_.CatalogueOffset(d);
    std::memcpy(disk.catalogue, map_.Catalogue(d), sizeof disk.catalogue);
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

// The runs of the entries asked for, disk by disk: taking the requests in their own order,
// back and forth between disks, would cost a survey of a disk for each.
void PutPlan::LocateOwnRuns() {
  map_.ForDisksSelectedFirst([this](int32_t disk) {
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
  if (!map_.Select(outcomes_[i].disk)) return;
  state.ownSectors = LocateEntry(*image_, state.entry, places_);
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

// The places the plan may write, which the sector map judges: the sectors of the entries asked
// for, every layout sector from track 2 on of a disk where an entry may need new sectors, and
// the catalogue sectors.
void PutPlan::ChoosePlaces() {
  for (int32_t i = 0; i < count_; ++i) {
    if (outcomes_[i].action == PutAction::kRefused) continue;
    Request& state = state_[i];
    for (int32_t k = 0; k < state.ownSectors; ++k)
      state.ownSpot[k] = map_.AddPlace(state.own[k], kSectorSize);
    const bool grows =
        outcomes_[i].action == PutAction::kAdded || state.length > state.entry.length;
    if (grows) disks_[outcomes_[i].disk].target = true;
    if (outcomes_[i].action == PutAction::kAdded || state.length != state.entry.length) {
      disks_[outcomes_[i].disk].changed = true;
    }
  }
  for (int32_t d = 0; d < image_->GetImageCount(); ++d) {
    if (disks_[d].changed) {
      disks_[d].catalogueSpot = map_.AddPlace(disks_[d].catalogueOffset, disks_[d].catalogueBytes);
    }
    if (disks_[d].target) map_.AddDisk(d, kFirstFileTrack);
  }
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
    if (!spot.Marked() || !spot.marksShared) continue;
    Refuse(i, PutRefusal::kMarksShared).sector = k + 1;
    return;
  }
}

bool PutPlan::IsOwn(int32_t i, int32_t s) const {
  const Request& state = state_[i];
  if (outcomes_[i].action == PutAction::kAdded) return false;
  for (int32_t k = 0; k < state.ownSectors; ++k) {
    if (state.own[k] == map_.Offset(s)) return true;
  }
  return false;
}

bool PutPlan::FreeFor(int32_t i, int32_t s) const {
  if (taken_[map_.Canonical(s)]) return false;
  if (IsOwn(i, s)) return true;  // checked as its own
  return map_.IsFree(s);
}

// The first run of `length` sectors free for request i, in the order a run takes them from
// track 2, sector 1; and the longest run there is.
bool PutPlan::FindRun(int32_t i, int32_t length, int32_t* track, int32_t* r,
                      int32_t* longest) const {
  const int32_t disk = outcomes_[i].disk;
  int32_t runTrack = 0, runR = 0, run = 0, free = 0;
  *longest = 0;
  for (int32_t t = kFirstFileTrack, sr = kFirstSector; t < kMaxTracks; StepOn(&t, &sr)) {
    const int32_t s = map_.PlaceOf(disk, t, sr);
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
      state.placed[k] = map_.PlaceOf(outcome.disk, track, r);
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
        state.placed[k] = map_.PlaceOf(outcome.disk, track, r);
      }
      if (!added) outcome.action = PutAction::kMoved;
    }
  }
  outcome.after.track = state.newTrack;
  outcome.after.sector = state.newSector;
  for (int32_t k = 0; k < state.length; ++k) taken_[map_.Canonical(state.placed[k])] = true;
  // The sectors of its own that the new run leaves are given up, and not used again.
  for (int32_t k = 0; k < state.ownSectors; ++k) {
    bool& taken = taken_[map_.Canonical(state.ownSpot[k])];
    if (taken) continue;
    taken = true;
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
      StoreCatalogueEntry(outcome.after, at, disk.catalogue);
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
      writes_[writeCount_++] = {map_.Offset(state.placed[k]), i, PlannedWrite::kData, k};
    }
    for (int32_t k = 0; k < state.givenUpCount; ++k) {
      writes_[writeCount_++] = {map_.Offset(state.givenUp[k]), i, PlannedWrite::kGivenUp, k};
    }
    // Every sector it had is written, and free sectors have no marks: only those it had may.
    // Marks that other data covers are not written; CheckStructure refuses the request.
    for (int32_t k = 0; k < state.ownSectors; ++k) {
      const Spot& spot = Canon(state.ownSpot[k]);
      if (!spot.Marked() || spot.marksShared) continue;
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
