#include <d88/d88_file.h>

namespace d88 {

namespace {

bool HasTrackInFile(D88File& file, int32_t index) {
  file.SelectImage(index);
  for (int32_t track = 0; track < kMaxTracks; ++track) {
    if (file.IsTrackAvailable(track) && file.TrackStartsInFile(track)) return true;
  }
  return false;
}

}  // namespace

// The images that the file holds in order are those up to the first whose disk size does not
// lead forward; what follows that one is read from bytes already indexed. The file holds D88
// images when one of those has a track inside it.
FileVerdict JudgeFile(D88File& file) {
  const int32_t count = file.GetImageCount();
  if (count == 0) return {FileVerdict::kShorterThanHeader, -1, 0};
  int32_t last = count - 1;
  for (int32_t index = 0; index + 1 < count; ++index) {
    if (file.GetImageOffset(index + 1) <= file.GetImageOffset(index)) {
      last = index;
      break;
    }
  }
  for (int32_t index = 0; index <= last; ++index) {
    if (HasTrackInFile(file, index)) return {FileVerdict::kImages, -1, 0};
  }
  if (last + 1 < count) {
    const int32_t step = file.GetImageOffset(last + 1) - file.GetImageOffset(last);
    return {FileVerdict::kSizeLeadsBack, last, step};
  }
  return {FileVerdict::kNoTrackInFile, -1, 0};
}

}  // namespace d88
