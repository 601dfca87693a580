// The walk of all tracks of an image at once (see D88File::SurveyGroup), which surveys them for
// the searches and lists them (GetTrackRuns) in one reading of their records. Every track keeps
// the rules of its own scan: it ends at a record whose count is 0, past its record i when i is
// that record's count - 1, or at the end of the file, and the survey notes the first record of
// each sector number with its C, H, N. Only the reading is shared.

#include <d88/d88_file.h>

#include <algorithm>
#include <cstring>

#include "image/coding.h"

namespace d88 {

// A listing of the image that walked without surveying holds what the survey would learn:
// it is taken from there, and the tracks are walked only where it cannot be.
void D88File::SurveyTracks(uint32_t sizeCode) {
  surveyed = true;
  surveySizeCode = sizeCode;
  if (!SurveyFromListing()) WalkTracks(true);
}

// Lists every available track of the selected image, and surveys them too when `survey`.
void D88File::WalkTracks(bool survey) {
  surveying = survey;
  StartListing();
  heapSize = 0;
  for (int32_t track = 0; track < kMaxTracks; ++track) {
    groupOf[track] = -1;
    if (IsTrackAvailable(track)) StartGroup(track);
  }
  // Positions only grow, and the least is always read next, so groups that reach the same
  // record meet at the top of the heap; from there on they read the same records.
  // The least group reads on in place, sinking to where its new position belongs, unless
  // another group is at its record too: the least of the others is one of its two children.
  while (heapSize > 0) {
    const uint64_t least = groups[heap[0]].position;
    const bool tied = (heapSize > 1 && groups[heap[1]].position == least) ||
                      (heapSize > 2 && groups[heap[2]].position == least);
    if (!tied) {
      if (WalkStep(heap[0])) {
        SiftDown(heap[0]);
      } else {
        HeapPop();
      }
      continue;
    }
    int32_t group = HeapPop();
    while (heapSize > 0 && groups[heap[0]].position == groups[group].position) {
      group = MergeGroups(group, HeapPop());
    }
    if (WalkStep(group)) HeapPush(group);
  }
}

// Group `track` starts as the track alone, at its first record.
void D88File::StartGroup(int32_t track) {
  if (surveying) {
    StartScan(track, PackIds(static_cast<uint32_t>(track >> 1), static_cast<uint32_t>(track & 1),
                             surveySizeCode));
  }
  SurveyGroup& group = groups[track];
  group.position = TrackStart(track);
  group.steps = 0;
  group.size = 1;
  group.members[0] = static_cast<int16_t>(track);
  groupOf[track] = static_cast<int16_t>(track);
  baseIndex[track] = 0;
  std::memset(groupStatus[track], 0, sizeof groupStatus[track]);
  groupSingle[track] = 0;
  groupLastRun[track] = -1;
  groupStored[track] = true;
  trackRuns[track].listing = true;
  HeapPush(track);
}

// Reads the record at the group's position for all its tracks. False when none goes on.
bool D88File::WalkStep(int32_t g) {
  SurveyGroup& group = groups[g];
  SeekTo(group.position);
  const uint8_t* header = TakeSectorHeader();
  const uint32_t recordCount = header == nullptr ? 0 : DecodeFixed16(header + kRecordCountOffset);
  if (recordCount == 0) {
    // Not listed: every track of the group ends before it.
    pendingCount = 0;
    while (group.size > 0) {
      const int16_t track = group.members[--group.size];
      EndTrack(track, g, baseIndex[track] + group.steps, group.position);
    }
    return false;
  }
  const uint64_t dataOffset = readPosition;
  const uint32_t dataLength = DecodeFixed16(header + kDataLengthOffset);
  if (surveying) NoteSurveyed(g, header, dataLength);
  StoreRecord(g, header, dataOffset);
  pendingCount = 0;
  ++groupStatus[g][header[8]];
  groupSingle[g] += header[6] == 0x40 ? 1 : 0;
  const uint64_t next = dataOffset + dataLength;
  // The tracks for which it is record count - 1 end with it; the listings of those for which it
  // is record 65,535 end with it too, but they walk on. Mostly neither lies among the base
  // indices of the group.
  const uint32_t low = baseIndex[group.members[0]];
  const uint32_t span = baseIndex[group.members[group.size - 1]] - low;
  const uint32_t counted = recordCount - 1 - group.steps,
                 last = kMaxListedRecords - 1 - group.steps;
  if (last - low <= span) EndListingsAtLimit(g, last, next);
  if (counted - low <= span) EndTracks(g, counted, next);
  ++group.steps;
  group.position = next;
  return group.size > 0;
}

// Called with readPosition at the data of the record: notes it for the one track that scans
// for its C and H, if that track is in the group.
void D88File::NoteSurveyed(int32_t g, const uint8_t* header, uint32_t dataLength) {
  const uint32_t track = uint32_t{header[0]} * 2 + header[1];
  if (header[1] <= 1 && header[3] == surveySizeCode && track < kMaxTracks && groupOf[track] == g &&
      !scans[track].ended && sectorPosition[track][header[2]] == 0) {
    NoteFirstRecord(static_cast<int32_t>(track), header, dataLength);
  }
}

// Ends the tracks of the group whose base index is `endingBase` with the record just read.
void D88File::EndTracks(int32_t g, uint32_t endingBase, uint64_t end) {
  SurveyGroup& group = groups[g];
  auto byBase = [this](int16_t member, uint32_t base) { return baseIndex[member] < base; };
  int16_t* first = std::lower_bound(group.members, group.members + group.size, endingBase, byBase);
  int16_t* last = first;
  for (; last != group.members + group.size && baseIndex[*last] == endingBase; ++last) {
    EndTrack(*last, g, endingBase + group.steps + 1, end);
  }
  std::memmove(first, last, static_cast<size_t>(group.members + group.size - last) * 2);
  group.size -= static_cast<int32_t>(last - first);
}

// The track's scan ends, and its listing with it if that has not ended before: `records`
// listed, the last of them ending at `end`.
void D88File::EndTrack(int16_t track, int32_t g, uint32_t records, uint64_t end) {
  TrackRuns& own = trackRuns[track];
  if (own.listing) EndListing(track, g, records, end);
  if (groupLastRun[g] >= 0) own.scanEndRun = groupLastRun[g];
  own.scanStored = groupStored[g];
  if (surveying) scans[track].ended = true;
}

// Ends the listings of the tracks of the group whose base index is `endingBase` with the
// record just read, their 65,536th; they stay in the group.
void D88File::EndListingsAtLimit(int32_t g, uint32_t endingBase, uint64_t end) {
  const SurveyGroup& group = groups[g];
  auto byBase = [this](int16_t member, uint32_t base) { return baseIndex[member] < base; };
  const int16_t* at =
      std::lower_bound(group.members, group.members + group.size, endingBase, byBase);
  for (; at != group.members + group.size && baseIndex[*at] == endingBase; ++at) {
    if (trackRuns[*at].listing) EndListing(*at, g, endingBase + group.steps + 1, end);
  }
}

// Moves the tracks of the smaller group into the larger one; returns the one that remains.
// Their runs so far end where they are, and lead to the next run the merged group keeps.
int32_t D88File::MergeGroups(int32_t first, int32_t second) {
  const int32_t into = groups[first].size >= groups[second].size ? first : second;
  const int32_t from = into == first ? second : first;
  HandOver(into, into);
  HandOver(from, into);
  SurveyGroup& target = groups[into];
  SurveyGroup& merged = groups[from];
  for (int32_t i = 0; i < merged.size; ++i) {
    const int16_t track = merged.members[i];
    baseIndex[track] += merged.steps - target.steps;
    groupOf[track] = static_cast<int16_t>(into);
    target.members[target.size++] = track;
  }
  merged.size = 0;
  SortMembers(into);
  groupStored[into] = groupStored[into] && groupStored[from];
  return into;
}

void D88File::SortMembers(int32_t g) {
  SurveyGroup& group = groups[g];
  std::sort(group.members, group.members + group.size,
            [this](int16_t a, int16_t b) { return baseIndex[a] < baseIndex[b]; });
}

void D88File::HeapPush(int32_t g) {
  int32_t at = heapSize++;
  while (at > 0) {
    int32_t parent = (at - 1) / 2;
    if (groups[heap[parent]].position <= groups[g].position) break;
    heap[at] = heap[parent];
    at = parent;
  }
  heap[at] = static_cast<int16_t>(g);
}

int32_t D88File::HeapPop() {
  const int32_t top = heap[0];
  const int16_t moved = heap[--heapSize];
  if (heapSize > 0) SiftDown(moved);
  return top;
}

// Puts group `moved` at the top of the heap (over whatever is there) and lets it sink.
void D88File::SiftDown(int16_t moved) {
  int32_t at = 0;
  while (true) {
    int32_t child = 2 * at + 1;
    if (child >= heapSize) break;
    if (child + 1 < heapSize && groups[heap[child + 1]].position < groups[heap[child]].position) {
      ++child;
    }
    if (groups[moved].position <= groups[heap[child]].position) break;
    heap[at] = heap[child];
    at = child;
  }
  heap[at] = moved;
}

}  // namespace d88
