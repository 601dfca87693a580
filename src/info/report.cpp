#include "info/report.h"

#include <algorithm>
#include <cstring>

namespace d88 {

namespace {

// Room for the records of the longest track: at most 65535, and the one that ends it.
constexpr int32_t kMaxTrackRecords = 65536;

// What the gathering holds, for one file, one image and one track at a time. Static: a track
// may hold 65,536 records, and a disk map is 164 tracks of 5 sectors for each of 64 disks.
struct Gathered {
  RecordRun runs[kMaxTrackRecords];
  FoldedId ids[kMaxTrackRecords];
  ImageFacts image;
  SectorMap sectors;
  bool mapsMade;  // the maps of all disks, made once for the file
  bool mapped;
  uint8_t catalogue[kSectorSize];
  uint8_t file[kMaxFileSize];
  // Where the records of each listed track start and end, to find tracks that run into others.
  struct TrackEnd {
    int32_t track;
    uint64_t start, end;
  } trackEnds[kMaxTracks];
  int32_t trackEndCount;
  int32_t byOffset[kMaxTracks];   // the available tracks, by offset
  int32_t sameStart[kMaxTracks];  // of each, the first of its offset before it, or -1
};
Gathered gathered;

class Gatherer {
 public:
  Gatherer(D88File& image, bool map, ReportPrinter& printer)
      : image_(image), map_(map), printer_(printer), facts_(gathered.image) {}

  void File(const char* path) {
    FileFacts file{path, image_.GetImageCount(), JudgeFile(image_), image_.GetTrailingCount(),
                   image_.GetTrailingOffset()};
    gathered.mapsMade = false;
    printer_.BeginFile(file);
    for (int32_t index = 0; index < file.imageCount; ++index) {
      // A disk size of 0 leads back to the same header, and so on to the last image: the
      // repeats are told once.
      if (index > 0 && image_.GetImageOffset(index) == image_.GetImageOffset(index - 1)) {
        printer_.Repeats({index, file.imageCount - 1, image_.GetImageOffset(index)});
        break;
      }
      Image(index);
    }
    printer_.EndFile(file);
  }

 private:
  // The disk whose facts are gathered: the image selected, and whether its header was read.
  // Every fact of an image is read from it while it is selected.
  void SelectDisk(int32_t index) {
    facts_.index = index;
    facts_.readable = image_.SelectImage(index);
  }

  void Image(int32_t index) {
    SelectDisk(index);
    Header();
    printer_.BeginImage(facts_);
    Tracks();
    Overlaps();
    facts_.writeProtect = image_.GetWriteProtect();
    Catalogue();
    facts_.mapAsked = map_;
    if (map_) Map();
    printer_.EndImage(facts_);
  }

  void Header() {
    facts_.shortTrackTable = facts_.readable && HasShortTrackTable(image_);
    Layout();
    facts_.offset = image_.GetImageOffset(facts_.index);
    std::memcpy(facts_.name, image_.GetDiskName(), sizeof facts_.name);
    facts_.mediaType = image_.GetMediaType();
    facts_.diskSize = image_.GetDiskSize();
    facts_.negativeSize = facts_.diskSize < 0;
    facts_.cutShort = image_.IsCutShort();
    facts_.bytesFromImage = image_.GetBytesFromImage();
    // Tracks listed by the table that start beyond the file hold nothing; they are counted
    // rather than listed.
    facts_.tracksBeyondCount = 0;
    for (int32_t t = 0; t < kMaxTracks; ++t) {
      if (image_.IsTrackAvailable(t) && !image_.TrackStartsInFile(t)) {
        facts_.tracksBeyond[facts_.tracksBeyondCount++] = t;
      }
    }
  }

  // The tracks listed: those available that start inside the file, but for the entries of a
  // 160-track table's image that are the first record's bytes.
  bool Listed(int32_t t) const {
    return image_.IsTrackAvailable(t) && image_.TrackStartsInFile(t) &&
           !(facts_.shortTrackTable && t >= kShortTrackTableTracks);
  }

  // For each available track, the first available track before it that starts where it does,
  // or -1. Such tracks hold the same records, which are listed once. (Of the same offset, it is
  // listed as the later one is.) The tracks sorted by offset, then index, give them at once.
  void FindSameStarts() {
    int32_t* order = gathered.byOffset;
    int32_t count = 0;
    for (int32_t t = 0; t < kMaxTracks; ++t) {
      if (image_.IsTrackAvailable(t)) order[count++] = t;
    }
    const D88File& image = image_;
    std::sort(order, order + count, [&image](int32_t a, int32_t b) {
      const int32_t first = image.GetTrackOffset(a), second = image.GetTrackOffset(b);
      return first != second ? first < second : a < b;
    });
    for (int32_t k = 0, first = -1; k < count; ++k) {
      const bool same =
          k > 0 && image_.GetTrackOffset(order[k]) == image_.GetTrackOffset(order[k - 1]);
      if (!same) first = order[k];
      gathered.sameStart[order[k]] = same ? first : -1;
    }
  }

  void Tracks() {
    std::memset(facts_.sectorsByStatus, 0, sizeof facts_.sectorsByStatus);
    gathered.trackEndCount = 0;
    FindSameStarts();
    for (int32_t t = 0; t < kMaxTracks; ++t) {
      if (!Listed(t)) continue;
      TrackFacts track{t, gathered.sameStart[t], gathered.ids, 0, false};
      if (track.sameAs < 0) GatherTrack(&track);
      printer_.Track(track);
    }
  }

  // The records of a track, but the one that only ends it: counted by status, their start and
  // end noted, and folded into their IDs with marks, a record that repeats in a row (mark and
  // all) given once with its count. The reader folds them, sharing the reads of tracks whose
  // records meet.
  void GatherTrack(TrackFacts* track) {
    TrackListing listing;
    const int32_t count =
        image_.GetTrackRuns(track->track, gathered.runs, kMaxTrackRecords, &listing);
    const bool mostlySingle = uint64_t{listing.singleDensity} * 2 > listing.records;
    // Each record carries one status, nearly all of them 0x00: the counts are taken until
    // they hold all the track's records, not over every status.
    uint32_t left = listing.records;
    for (int32_t status = 0; status < 256 && left > 0; ++status) {
      const uint32_t carried = listing.statusCounts[status];
      facts_.sectorsByStatus[status] += carried;
      left -= std::min(left, carried);
    }
    if (listing.records > 0) {
      gathered.trackEnds[gathered.trackEndCount++] = {track->track, listing.start, listing.end};
    }
    FoldedId* ids = gathered.ids;
    const int32_t told = printer_.TellsDetails() ? count : 0;
    for (int32_t at = 0; at < told; ++at) {
      const RecordRun& run = gathered.runs[at];
      ids[at] = {run.c, run.h, run.r, run.n, MarkOf(run.health, mostlySingle), run.count};
      track->anyMark = track->anyMark || ids[at].mark.Any();
    }
    track->idCount = told;
  }

  static RecordMark MarkOf(const SectorHealth& health, bool mostlySingle) {
    const bool single = health.density == 0x40;
    RecordMark mark{!health.Clean(), health.status, health.deleted == 0x10, RecordMark::kUsual};
    if (single != mostlySingle) mark.density = single ? RecordMark::kSingle : RecordMark::kDouble;
    return mark;
  }

  void Overlaps() {
    Gathered::TrackEnd* ends = gathered.trackEnds;
    std::sort(
        ends, ends + gathered.trackEndCount,
        [](const Gathered::TrackEnd& a, const Gathered::TrackEnd& b) { return a.start < b.start; });
    facts_.overlapCount = 0;
    for (int32_t k = 0; k + 1 < gathered.trackEndCount; ++k) {
      const Gathered::TrackEnd &track = ends[k], &next = ends[k + 1];
      if (track.end <= next.start) continue;
      facts_.overlaps[facts_.overlapCount++] = {track.track, next.track, track.end - next.start};
    }
  }

  void Layout() {
    LayoutFacts& layout = facts_.layout;
    layout = {true, -1, 0};
    facts_.availableTracks = 0;
    // In a 160-track table's image, entries 160 to 163 are no tracks.
    const int32_t tracks = facts_.shortTrackTable ? kShortTrackTableTracks : kMaxTracks;
    for (int32_t t = 0; t < tracks; ++t) {
      if (!image_.IsTrackAvailable(t)) continue;
      ++facts_.availableTracks;
      for (int32_t r = kFirstSector; r <= kLastSector && layout.track < 0; ++r) {
        uint64_t offset = 0;
        int32_t there = 0;
        if (!image_.LocateSector(t, t >> 1, t & 1, r, kSizeCode, &offset, &there) ||
            there < kSectorSize) {
          layout = {false, t, r};
        }
      }
    }
    if (facts_.availableTracks == 0) layout.expected = false;
  }

  void Catalogue() {
    facts_.catalogueBytes = ReadCatalogue(image_, gathered.catalogue);
    facts_.entryCount = 0;
    if (facts_.catalogueBytes == 0) return;
    CatalogueWalk walk(gathered.catalogue);
    facts_.letterNumber = walk.LetterNumber();
    CatalogueEntry entry;
    while (walk.Next(&entry)) {
      EntryFacts& told = facts_.entries[facts_.entryCount++];
      told.entry = entry;
      MakeOutputName(walk.LetterNumber(), entry.number, told.name);
      // What d88extract does with the entry, found by the same reading.
      told.outcome = ReadEntry(image_, told.name, entry, gathered.file);
      told.zeroKiB = told.Written() ? entry.length - told.outcome.foundKiB : 0;
      // The health of an entry whose file is not written is not told.
      told.health = told.Written() && printer_.TellsDetails() ? CheckEntryHealth(image_, entry)
                                                              : EntryHealth{};
    }
  }

  // The maps are made for all disks at once, at the first image that asks; the making selects
  // each disk in turn, so the disk of these facts is selected again after it.
  void Map() {
    if (!gathered.mapsMade) {
      gathered.mapped = MakeSectorMaps();
      gathered.mapsMade = true;
      SelectDisk(facts_.index);
    }
    MapFacts& map = facts_.map;
    map = {gathered.mapped, &gathered.sectors.Disk(facts_.index), -1};
    for (int32_t t = 0; t < kMaxTracks && map.mapped; ++t) {
      for (const SectorUse& use : (*map.disk)[t]) {
        if (use.kind != SectorUse::kAbsent) map.lastTrack = t;
      }
    }
  }

  // What each layout sector of every disk holds, into gathered.sectors; false where the
  // image's structure cannot be checked.
  bool MakeSectorMaps() { return gathered.sectors.Build(image_); }

  D88File& image_;
  bool map_;
  ReportPrinter& printer_;
  ImageFacts& facts_;
};

}  // namespace

ImageCounts CountImage(const ImageFacts& image) {
  ImageCounts counts{image.entryCount, 0, 0, 0, 0};
  for (int32_t k = 0; k < image.entryCount; ++k) {
    const EntryFacts& entry = image.entries[k];
    if (entry.Written()) {
      ++counts.written;
      if (entry.zeroKiB > 0) ++counts.zeroTail;
    } else {
      ++counts.notWritten;
    }
  }
  uint8_t status = 0;
  for (const uint64_t sectors : image.sectorsByStatus) {
    if (!SectorHealth{0, 0, status++}.Clean()) counts.errorSectors += sectors;
  }
  return counts;
}

void GatherReport(D88File& image, const char* path, bool map, ReportPrinter& printer) {
  Gatherer(image, map, printer).File(path);
}

}  // namespace d88
