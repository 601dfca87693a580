#include <d88/sector_map.h>

#include <algorithm>
#include <cstring>

namespace d88 {

namespace {

// Whether bytes [offset, offset + length) meet [start, end).
bool Meets(uint64_t offset, int32_t length, uint64_t start, uint64_t end) {
  return offset < end && offset + static_cast<uint64_t>(length) > start;
}

// Whether the imaging marks of the record whose data starts at `data` meet [start, end).
bool MarksMeet(uint64_t data, uint64_t start, uint64_t end) {
  return data >= kMarksBeforeData && Meets(data - kMarksBeforeData, kMarksLength, start, end);
}

}  // namespace

bool SectorMap::Build(D88File& image) {
  Begin(image);
  // The structure and the reads are learnt once for all disks.
  for (int32_t d = 0; d < image.GetImageCount(); ++d) AddDisk(d, 0);
  if (!Judge()) return false;
  MapEveryDisk();
  return image.GetReadError() == 0;
}

void SectorMap::MapEveryDisk() {
  for (int32_t d = 0; d < image_->GetImageCount(); ++d) {
    if (!Select(d)) continue;
    for (int32_t t = 0; t < kMaxTracks; ++t) {
      for (int32_t r = kFirstSector; r <= kLastSector; ++r) {
        const int32_t s = candidate_[d][t][r - kFirstSector];
        if (s < 0) continue;
        SectorUse& use = uses_[d][t][r - kFirstSector];
        use = UseOf(spots_[canonical_[s]]);
        // An entry of the disk itself is named before one of another disk that reads the
        // sector too, also where more than the two readers kept read it.
        if (use.kind == SectorUse::kEntry && spots_[s].diskEntry != kNoReader) {
          use.disk = static_cast<int16_t>(d);
          use.entry = spots_[s].diskEntry;
        }
        image_->GetSectorHealth(t, t >> 1, t & 1, r, kSizeCode, &use.health);
      }
    }
  }
}

SectorUse SectorMap::Use(int32_t disk, int32_t track, int32_t r) const {
  if (disk < 0 || disk >= kMaxImages || track < 0 || track >= kMaxTracks || r < kFirstSector ||
      r > kLastSector) {
    return {SectorUse::kAbsent, -1, -1, {}};
  }
  return uses_[disk][track][r - kFirstSector];
}

bool SectorMap::IsFree(int32_t disk, int32_t track, int32_t r) const {
  return Use(disk, track, r).kind == SectorUse::kFree;
}

void SectorMap::Begin(D88File& image) {
  image_ = &image;
  selected_ = -1;
  spotCount_ = 0;
  uniqueCount_ = 0;
  std::memset(candidate_, 0xff, sizeof candidate_);
  for (DiskMap& map : uses_) {
    for (auto& track : map) {
      for (SectorUse& use : track) use = {SectorUse::kAbsent, -1, -1, {}};
    }
  }
  LearnCatalogues();
}

void SectorMap::LearnCatalogues() {
  for (int32_t d = 0; d < kMaxImages; ++d) {
    DiskCatalogue& disk = catalogues_[d];
    disk.there = false;
    disk.bytes = 0;
    disk.offset = 0;
    std::memset(disk.sector, 0, sizeof disk.sector);
    if (d >= image_->GetImageCount() || !Select(d)) continue;
    disk.bytes = ReadCatalogue(*image_, disk.sector);
    int32_t there = 0;
    disk.there =
        disk.bytes != 0 && image_->LocateSector(kCatalogueTrack, kCatalogueCylinder, kCatalogueHead,
                                                kCatalogueSector, kSizeCode, &disk.offset, &there);
  }
}

bool SectorMap::Select(int32_t disk) {
  if (disk == selected_) return true;
  selected_ = image_->SelectImage(disk) ? disk : -1;
  return selected_ == disk;
}

int32_t SectorMap::AddSpot(uint64_t offset, int32_t disk, int32_t track, int32_t r) {
  if (spotCount_ == kMaxPlaces) return -1;
  Spot& spot = spots_[spotCount_];
  spot = Spot();
  spot.offset = offset;
  spot.disk = static_cast<int16_t>(disk);
  spot.track = static_cast<int16_t>(track);
  spot.r = static_cast<int16_t>(r);
  spot.length = kSectorSize;
  spot.headerAt = -1;
  for (int k = 0; k < 2; ++k) spot.readerDisk[k] = spot.readerEntry[k] = kNoReader;
  spot.diskEntry = spot.walkedDisk = kNoReader;
  spot.nextSame = -1;
  return spotCount_++;
}

int32_t SectorMap::AddPlace(uint64_t offset, int32_t length) {
  const int32_t s = AddSpot(offset, -1, -1, 0);
  if (s >= 0) spots_[s].length = length;
  return s;
}

// In a 160-track table's image, entries 160 to 163 are the first record's bytes: no tracks.
void SectorMap::AddDisk(int32_t d, int32_t firstTrack) {
  if (!Select(d)) return;
  const int32_t tracks = HasShortTrackTable(*image_) ? kShortTrackTableTracks : kMaxTracks;
  for (int32_t t = firstTrack; t < tracks; ++t) {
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

bool SectorMap::Judge() {
  SortSpots();
  if (!MarkStructure()) return false;
  MarkReads();
  MarkUniform();
  return true;
}

// Spots of the same bytes (a sector asked for that is also a layout sector, or read by many
// entries) are one: the first of them in offset order holds what is known and taken of all,
// and only those are searched.
void SectorMap::SortSpots() {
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
void SectorMap::ForSpotsMeeting(uint64_t start, uint64_t end, Mark mark) {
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
bool SectorMap::MarkStructure() {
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
    if (read > kMaxRecordsChecked) return false;
    for (int32_t j = 0; j < count; ++j) MarkRecord(records_[j]);
  }
  return true;
}

// Also learns the imaging marks of the spot whose data the record holds, and marks the spots
// whose own record's marks lie in this record.
void SectorMap::MarkRecord(const SectorRecord& record) {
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

// Marks the spots read by a catalogue sector or an entry of any disk, with who reads them.
void SectorMap::MarkReads() {
  for (int32_t d = 0; d < image_->GetImageCount(); ++d) {
    const DiskCatalogue& disk = catalogues_[d];
    if (!disk.there || !Select(d)) continue;
    MarkRead(disk.offset, disk.offset + static_cast<uint64_t>(disk.bytes), d, -1);
    CatalogueWalk walk(disk.sector);
    CatalogueEntry entry;
    while (walk.Next(&entry)) {
      const int32_t found = LocateEntry(*image_, entry, places_);
      for (int32_t k = 0; k < found; ++k) {
        MarkRead(places_[k].offset, places_[k].offset + kSectorSize, d, entry.number);
      }
    }
  }
}

void SectorMap::MarkRead(uint64_t start, uint64_t end, int32_t disk, int32_t entry) {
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
void SectorMap::MarkUniform() {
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

// A free sector is a layout sector from track 2 on that nothing reads, that meets no structure
// and no other record, whose record has no imaging mark, and whose 1024 bytes are all one
// value, as a format leaves them.
bool SectorMap::IsFree(const Spot& spot) {
  return spot.track >= kFirstFileTrack && !spot.coversHeader && !spot.overlapsRecord &&
         !spot.catalogue && spot.uniform && spot.readerDisk[0] == kNoReader && !spot.Marked();
}

// The first entry that reads it; MapEveryDisk names the disk's own entry instead, where one
// reads the sector. Readers are kept in the order met, and a catalogue that reads it makes it
// the catalogue's: the readers left are entries.
SectorUse SectorMap::UseOf(const Spot& spot) {
  if (spot.catalogue) return {SectorUse::kCatalogue, -1, -1, {}};
  if (spot.readerDisk[0] != kNoReader) {
    return {SectorUse::kEntry, spot.readerDisk[0], spot.readerEntry[0], {}};
  }
  return {IsFree(spot) ? SectorUse::kFree : SectorUse::kUnlisted, -1, -1, {}};
}

int32_t SectorMap::PlaceOf(int32_t disk, int32_t track, int32_t r) const {
  if (disk < 0 || disk >= kMaxImages || track < 0 || track >= kMaxTracks || r < kFirstSector ||
      r > kLastSector) {
    return -1;
  }
  return candidate_[disk][track][r - kFirstSector];
}

}  // namespace d88
