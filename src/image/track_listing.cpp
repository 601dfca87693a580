// The listing of a track's records as runs (D88File::GetTrackRuns), which the walk of all
// tracks of the selected image keeps (track_survey.cpp): in order of position, in groups of the
// tracks whose records have met. Every track keeps the ends of its own listing: a record whose
// count is 0 (not listed), its record i whose count is i + 1, its 65,536th record, or the end
// of the file; the walk only shares the reading and the runs.

#include <d88/d88_file.h>

#include <algorithm>
#include <cstring>

#include "image/coding.h"
#include "image/record_runs.h"

namespace d88 {

int32_t D88File::GetTrackRuns(int32_t track, RecordRun* runs, int32_t maxRuns,
                              TrackListing* listing) {
  std::memset(listing, 0, sizeof *listing);
  if (source == nullptr || !IsTrackAvailable(track)) return 0;
  if (!ListedIsSelected()) WalkTracks(false);
  return trackRuns[track].stored ? GiveStoredRuns(track, runs, maxRuns, listing)
                                 : ReadTrackRuns(track, runs, maxRuns, listing);
}

uint32_t* D88File::TrackStatus(int32_t track) {
  if (!trackStatusCleared[track]) {
    std::memset(trackStatus[track], 0, sizeof trackStatus[track]);
    trackStatusCleared[track] = true;
  }
  return trackStatus[track];
}

bool D88File::ListedIsSelected() const {
  return listedOffset == selectedOffset && listedDiskSize == diskSize &&
         std::memcmp(listedTrackOffsets, trackOffsets, sizeof trackOffsets) == 0;
}

// Follows the track's chain of runs from its first to the one it ends in.
int32_t D88File::GiveStoredRuns(int32_t track, RecordRun* runs, int32_t maxRuns,
                                TrackListing* listing) {
  const TrackRuns& own = trackRuns[track];
  listing->records = own.records;
  listing->singleDensity = own.singleDensity;
  std::memcpy(listing->statusCounts, TrackStatus(track), sizeof listing->statusCounts);
  if (own.records > 0) {
    listing->start = TrackStart(track);
    listing->end = own.end;
  }
  int32_t given = 0;
  for (int32_t at = own.firstRun; at >= 0; at = storedRuns[at].next) {
    RecordRun run = storedRuns[at].run;
    if (at == own.endRun) run.count = own.endCount;
    if (!AddRecords(runs, maxRuns, &given, run) || at == own.endRun) break;
  }
  return given;
}

// Empties the listing, to be filled by a walk of the selected image.
void D88File::StartListing() {
  listedOffset = selectedOffset;
  listedDiskSize = diskSize;
  std::memcpy(listedTrackOffsets, trackOffsets, sizeof trackOffsets);
  storedRunCount = 0;
  pendingCount = 0;
  // Most images use few of the tracks' rows of 256 counts: each is cleared as it is first used.
  std::memset(trackStatusCleared, 0, sizeof trackStatusCleared);
  for (TrackRuns& own : trackRuns) own = {-1, -1, 0, 0, 0, 0, true, false, -1, false};
}

// Takes what the survey learns from the chains of runs of a listing of the selected image, as
// the walk would note it: for each track, the first record of each sector number with the
// track's C and H and the survey's N. False, with nothing noted, where there is no such
// listing or the runs of a track's whole scan are not all in the table.
bool D88File::SurveyFromListing() {
  if (!ListedIsSelected()) return false;
  for (int32_t track = 0; track < kMaxTracks; ++track) {
    if (IsTrackAvailable(track) && !trackRuns[track].scanStored) return false;
  }
  for (int32_t track = 0; track < kMaxTracks; ++track) {
    if (!IsTrackAvailable(track)) continue;
    const uint32_t c = static_cast<uint32_t>(track >> 1), h = static_cast<uint32_t>(track & 1);
    StartScan(track, PackIds(c, h, surveySizeCode));
    const TrackRuns& own = trackRuns[track];
    for (int32_t at = own.firstRun; at >= 0; at = storedRuns[at].next) {
      const StoredRun& stored = storedRuns[at];
      const RecordRun& run = stored.run;
      if (run.c == c && run.h == h && run.n == surveySizeCode &&
          sectorPosition[track][run.r] == 0) {
        sectorPosition[track][run.r] = stored.place & kPlaceOffsetMask;
        sectorLength[track][run.r] = static_cast<uint16_t>(stored.place >> kPlaceLengthShift);
        sectorHealth[track][run.r] = run.health;
        if (!run.health.Clean()) uncleanNoted = true;
      }
      if (at == own.scanEndRun) break;
    }
    scans[track].ended = true;
  }
  return true;
}

// Keeps the record in the group's runs: its last one where it belongs to it, else a new one
// that the runs before it lead to.
void D88File::StoreRecord(int32_t g, const uint8_t* header, uint64_t dataOffset) {
  if (!groupStored[g]) return;
  const SectorHealth health = HealthOf(header);
  const int32_t last = groupLastRun[g];
  if (last >= 0) {
    RecordRun& run = storedRuns[last].run;
    // Mostly the record repeats the run's first one byte for byte, which needs no folding.
    const bool repeats = run.c == header[0] && run.h == header[1] && run.r == header[2] &&
                         run.n == header[3] && run.health.density == health.density &&
                         run.health.deleted == health.deleted && run.health.status == health.status;
    if (repeats || SameRun(run, header, health)) {
      ++run.count;
      return;
    }
  }
  if (storedRunCount == kStoredRuns || dataOffset > kPlaceOffsetMask) {
    groupStored[g] = false;
    return;
  }
  const int32_t added = storedRunCount++;
  const uint64_t length = DecodeFixed16(header + kDataLengthOffset);
  storedRuns[added] = {{header[0], header[1], header[2], header[3], health, 1},
                       -1,
                       dataOffset | length << kPlaceLengthShift};
  if (last >= 0) storedRuns[last].next = added;
  for (int32_t i = 0; i < pendingCount; ++i) storedRuns[pendingRuns[i]].next = added;
  if (last < 0) {
    // The group has just formed: its tracks that have no run yet start with this one.
    const SurveyGroup& group = groups[g];
    for (int32_t i = 0; i < group.size; ++i) {
      TrackRuns& own = trackRuns[group.members[i]];
      if (own.firstRun < 0) own.firstRun = added;
    }
  }
  groupLastRun[g] = added;
}

// Makes the track's counts its own, with its number of records and where its last one ends.
void D88File::EndListing(int16_t track, int32_t g, uint32_t records, uint64_t end) {
  TrackRuns& own = trackRuns[track];
  uint32_t* counts = TrackStatus(track);
  for (int32_t status = 0; status < 256; ++status) counts[status] += groupStatus[g][status];
  own.singleDensity += groupSingle[g];
  own.records = records;
  own.end = end;
  own.stored = groupStored[g];
  own.listing = false;
  if (groupLastRun[g] >= 0) {
    own.endRun = groupLastRun[g];
    own.endCount = storedRuns[own.endRun].run.count;
  }
}

// Prepares the tracks of group `from` for going on in group `into`: each keeps the run it
// would end in now, and its counts are adjusted to the counts of `into`.
void D88File::HandOver(int32_t from, int32_t into) {
  const SurveyGroup& group = groups[from];
  const int32_t last = groupLastRun[from];
  for (int32_t i = 0; i < group.size; ++i) {
    const int16_t track = group.members[i];
    TrackRuns& own = trackRuns[track];
    if (last >= 0) own.scanEndRun = last;
    if (!own.listing) continue;  // its counts are its own
    if (last >= 0) {
      own.endRun = last;
      own.endCount = storedRuns[last].run.count;
    }
    if (from == into) continue;
    uint32_t* counts = TrackStatus(track);
    for (int32_t status = 0; status < 256; ++status) {
      counts[status] += groupStatus[from][status] - groupStatus[into][status];
    }
    own.singleDensity += groupSingle[from] - groupSingle[into];
  }
  if (last >= 0 && groupStored[from]) pendingRuns[pendingCount++] = last;
  groupLastRun[from] = -1;
}

}  // namespace d88
