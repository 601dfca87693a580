// The survey of all tracks of an image at once (see D88File::SurveyGroup). Every track keeps
// the rules of its own scan: it ends at a record whose count is 0, past its record i when i
// is that record's count - 1, or at the end of the file, and notes the first record of each
// sector number with its C, H, N. Only the reading is shared.

#include <d88/d88_file.h>

#include <algorithm>
#include <cstring>

#include "image/coding.h"

namespace d88 {

void D88File::SurveyTracks(uint32_t sizeCode) {
  surveyed = true;
  surveySizeCode = sizeCode;
  heapSize = 0;
  for (int32_t track = 0; track < kMaxTracks; ++track) {
    if (!IsTrackAvailable(track)) continue;
    StartScan(track, PackIds(static_cast<uint32_t>(track >> 1), static_cast<uint32_t>(track & 1),
                             sizeCode));
    SurveyGroup& group = groups[track];
    group.position = scans[track].position;
    group.steps = 0;
    group.size = 1;
    group.members[0] = static_cast<int16_t>(track);
    groupOf[track] = static_cast<int16_t>(track);
    baseIndex[track] = 0;
    HeapPush(track);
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
      if (SurveyStep(heap[0])) {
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
    if (SurveyStep(group)) HeapPush(group);
  }
}

// Reads the record at the group's position for all its tracks. False when none goes on.
bool D88File::SurveyStep(int32_t g) {
  SurveyGroup& group = groups[g];
  SeekTo(group.position);
  const uint8_t* header = TakeSectorHeader();
  uint32_t recordCount = header == nullptr ? 0 : DecodeFixed16(header + kRecordCountOffset);
  if (recordCount == 0) {
    for (int32_t i = 0; i < group.size; ++i) scans[group.members[i]].ended = true;
    group.size = 0;
    return false;
  }
  const uint32_t dataLength = DecodeFixed16(header + kDataLengthOffset);
  // The one track that scans for this record's C and H, if it is in this group.
  const uint32_t track = uint32_t{header[0]} * 2 + header[1];
  if (header[1] <= 1 && header[3] == surveySizeCode && track < kMaxTracks && groupOf[track] == g &&
      !scans[track].ended && sectorPosition[track][header[2]] == 0) {
    NoteFirstRecord(static_cast<int32_t>(track), header, dataLength);
  }
  // The tracks for which this is record count - 1 end here.
  const uint32_t endingBase = recordCount - 1 - group.steps;
  if (endingBase < baseIndex[group.members[0]] ||
      endingBase > baseIndex[group.members[group.size - 1]]) {
    ++group.steps;
    group.position = readPosition + dataLength;
    return true;  // no track of the group ends here, the common case
  }
  auto byBase = [this](int16_t member, uint32_t base) { return baseIndex[member] < base; };
  int16_t* first = std::lower_bound(group.members, group.members + group.size, endingBase, byBase);
  int16_t* last = first;
  while (last != group.members + group.size && baseIndex[*last] == endingBase) {
    scans[*last].ended = true;
    ++last;
  }
  std::memmove(first, last, static_cast<size_t>(group.members + group.size - last) * 2);
  group.size -= static_cast<int32_t>(last - first);
  ++group.steps;
  group.position = readPosition + dataLength;
  return group.size > 0;
}

// Moves the tracks of the smaller group into the larger one; returns the one that remains.
int32_t D88File::MergeGroups(int32_t first, int32_t second) {
  int32_t into = groups[first].size >= groups[second].size ? first : second;
  int32_t from = into == first ? second : first;
  SurveyGroup& target = groups[into];
  SurveyGroup& merged = groups[from];
  for (int32_t i = 0; i < merged.size; ++i) {
    int16_t track = merged.members[i];
    baseIndex[track] += merged.steps - target.steps;
    groupOf[track] = static_cast<int16_t>(into);
    target.members[target.size++] = track;
  }
  merged.size = 0;
  SortMembers(into);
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
