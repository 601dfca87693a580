// The listing of a track's records as runs (D88File::GetTrackRuns). Every available track of
// the selected image is walked at once, as the survey walks them: in order of position, in
// groups of the tracks whose records have met. Every track keeps the ends of its own listing:
// a record whose count is 0 (not listed), its record i whose count is i + 1, its 65,536th
// record, or the end of the file; the walk only shares the reading and the runs.

#include <d88/d88_file.h>

#include <algorithm>
#include <cstring>

#include "image/coding.h"
#include "image/record_runs.h"

namespace d88 {

namespace {

// The last record index a listing reaches: it stores at most 65,536 records.
constexpr uint32_t kLastListedIndex = 65535;

}  // namespace

int32_t D88File::GetTrackRuns(int32_t track, RecordRun* runs, int32_t maxRuns,
                              TrackListing* listing) {
  std::memset(listing, 0, sizeof *listing);
  if (source == nullptr || !IsTrackAvailable(track)) return 0;
  const bool listed = listedOffset == selectedOffset && listedDiskSize == diskSize &&
                      std::memcmp(listedTrackOffsets, trackOffsets, sizeof trackOffsets) == 0;
  if (!listed) ListTracks();
  return trackRuns[track].stored ? GiveStoredRuns(track, runs, maxRuns, listing)
                                 : ReadTrackRuns(track, runs, maxRuns, listing);
}

// Follows the track's chain of runs from its first to the one it ends in.
int32_t D88File::GiveStoredRuns(int32_t track, RecordRun* runs, int32_t maxRuns,
                                TrackListing* listing) {
  const TrackRuns& own = trackRuns[track];
  listing->records = own.records;
  listing->singleDensity = own.singleDensity;
  std::memcpy(listing->statusCounts, trackStatus[track], sizeof listing->statusCounts);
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

void D88File::ListTracks() {
  listedOffset = selectedOffset;
  listedDiskSize = diskSize;
  std::memcpy(listedTrackOffsets, trackOffsets, sizeof trackOffsets);
  storedRunCount = 0;
  pendingCount = 0;
  heapSize = 0;
  std::memset(trackStatus, 0, sizeof trackStatus);
  for (int32_t track = 0; track < kMaxTracks; ++track) {
    trackRuns[track] = {-1, -1, 0, 0, 0, 0, true};
    if (!IsTrackAvailable(track)) continue;
    SurveyGroup& group = groups[track];
    group.position = TrackStart(track);
    group.steps = 0;
    group.size = 1;
    group.members[0] = static_cast<int16_t>(track);
    baseIndex[track] = 0;
    std::memset(groupStatus[track], 0, sizeof groupStatus[track]);
    groupSingle[track] = 0;
    groupLastRun[track] = -1;
    groupStored[track] = true;
    HeapPush(track);
  }
  // As in the survey: the least group reads on in place unless another is at its record too,
  // and groups at the same record merge.
  while (heapSize > 0) {
    const uint64_t least = groups[heap[0]].position;
    const bool tied = (heapSize > 1 && groups[heap[1]].position == least) ||
                      (heapSize > 2 && groups[heap[2]].position == least);
    if (!tied) {
      if (ListingStep(heap[0])) {
        SiftDown(heap[0]);
      } else {
        HeapPop();
      }
      continue;
    }
    int32_t group = HeapPop();
    while (heapSize > 0 && groups[heap[0]].position == groups[group].position) {
      group = MergeListings(group, HeapPop());
    }
    if (ListingStep(group)) HeapPush(group);
  }
}

// Reads the record at the group's position for all its tracks. False when none goes on.
bool D88File::ListingStep(int32_t g) {
  SurveyGroup& group = groups[g];
  SeekTo(group.position);
  const uint8_t* header = TakeSectorHeader();
  const uint32_t recordCount = header == nullptr ? 0 : DecodeFixed16(header + kRecordCountOffset);
  if (recordCount == 0) {
    // Not listed: every track of the group ends before it.
    pendingCount = 0;
    while (group.size > 0) {
      const int16_t track = group.members[--group.size];
      EndListing(track, g, baseIndex[track] + group.steps, group.position);
    }
    return false;
  }
  StoreRecord(g, header);
  pendingCount = 0;
  ++groupStatus[g][header[8]];
  groupSingle[g] += header[6] == 0x40 ? 1 : 0;
  const uint64_t next = readPosition + DecodeFixed16(header + kDataLengthOffset);
  // Listed by all: the tracks for which it is record count - 1, or record 65,535, end with it.
  // Mostly neither lies among the base indices of the group.
  const uint32_t low = baseIndex[group.members[0]];
  const uint32_t span = baseIndex[group.members[group.size - 1]] - low;
  const uint32_t counted = recordCount - 1 - group.steps, last = kLastListedIndex - group.steps;
  if (counted - low <= span) EndListings(g, counted, next);
  if (last - low <= span) EndListings(g, last, next);
  ++group.steps;
  group.position = next;
  return group.size > 0;
}

// Keeps the record in the group's runs: its last one where it belongs to it, else a new one
// that the runs before it lead to.
void D88File::StoreRecord(int32_t g, const uint8_t* header) {
  if (!groupStored[g]) return;
  const SectorHealth health = HealthOf(header);
  const int32_t last = groupLastRun[g];
  if (last >= 0 && SameRun(storedRuns[last].run, header, health)) {
    ++storedRuns[last].run.count;
    return;
  }
  if (storedRunCount == kStoredRuns) {
    groupStored[g] = false;
    return;
  }
  const int32_t added = storedRunCount++;
  storedRuns[added] = {{header[0], header[1], header[2], header[3], health, 1}, -1};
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

// Ends the tracks of the group whose base index is `endingBase` with the record just read.
void D88File::EndListings(int32_t g, uint32_t endingBase, uint64_t end) {
  SurveyGroup& group = groups[g];
  auto byBase = [this](int16_t member, uint32_t base) { return baseIndex[member] < base; };
  int16_t* first = std::lower_bound(group.members, group.members + group.size, endingBase, byBase);
  int16_t* last = first;
  for (; last != group.members + group.size && baseIndex[*last] == endingBase; ++last) {
    EndListing(*last, g, endingBase + group.steps + 1, end);
  }
  std::memmove(first, last, static_cast<size_t>(group.members + group.size - last) * 2);
  group.size -= static_cast<int32_t>(last - first);
}

// Makes the track's counts its own, with its number of records and where its last one ends.
void D88File::EndListing(int16_t track, int32_t g, uint32_t records, uint64_t end) {
  TrackRuns& own = trackRuns[track];
  for (int32_t status = 0; status < 256; ++status) {
    trackStatus[track][status] += groupStatus[g][status];
  }
  own.singleDensity += groupSingle[g];
  own.records = records;
  own.end = end;
  own.stored = groupStored[g];
  if (groupLastRun[g] >= 0) {
    own.endRun = groupLastRun[g];
    own.endCount = storedRuns[own.endRun].run.count;
  }
}

// Moves the tracks of the smaller group into the larger one; returns the one that remains.
// Their runs so far end where they are, and lead to the next run the merged group keeps.
int32_t D88File::MergeListings(int32_t first, int32_t second) {
  const int32_t into = groups[first].size >= groups[second].size ? first : second;
  const int32_t from = into == first ? second : first;
  HandOver(into, into);
  HandOver(from, into);
  SurveyGroup& target = groups[into];
  SurveyGroup& merged = groups[from];
  for (int32_t i = 0; i < merged.size; ++i) {
    const int16_t track = merged.members[i];
    baseIndex[track] += merged.steps - target.steps;
    target.members[target.size++] = track;
  }
  merged.size = 0;
  SortMembers(into);
  groupStored[into] = groupStored[into] && groupStored[from];
  return into;
}

// Prepares the tracks of group `from` for going on in group `into`: each keeps the run it
// would end in now, and its counts are adjusted to the counts of `into`.
void D88File::HandOver(int32_t from, int32_t into) {
  const SurveyGroup& group = groups[from];
  const int32_t last = groupLastRun[from];
  for (int32_t i = 0; i < group.size; ++i) {
    const int16_t track = group.members[i];
    TrackRuns& own = trackRuns[track];
    if (last >= 0) {
      own.endRun = last;
      own.endCount = storedRuns[last].run.count;
    }
    if (from == into) continue;
    for (int32_t status = 0; status < 256; ++status) {
      trackStatus[track][status] += groupStatus[from][status] - groupStatus[into][status];
    }
    own.singleDensity += groupSingle[from] - groupSingle[into];
  }
  if (last >= 0 && groupStored[from]) pendingRuns[pendingCount++] = last;
  groupLastRun[from] = -1;
}

}  // namespace d88
