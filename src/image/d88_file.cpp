#include <d88/d88_file.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "image/coding.h"
#include "image/record_runs.h"
#include "platform/platform.h"

namespace d88 {

namespace {

constexpr int64_t kMaxOffset = 0x7fffffff;

bool IsByte(int32_t value) { return value >= 0 && value <= 0xff; }

// A chunk of a run: 128 << n bytes, or what is left of the run. From N = 24 on a chunk exceeds
// any length a caller can ask for, so it is always the remainder.
int32_t ChunkOf(int32_t n, int32_t left) {
  const int64_t fullChunk = n < 24 ? int64_t{128} << n : int64_t{1} << 31;
  return left < fullChunk ? left : static_cast<int32_t>(fullChunk);
}

// The bytes a request takes of a sector's data: all of it, or `limit` (above 0) if less.
uint32_t Taken(uint32_t dataLength, int32_t limit) {
  return dataLength < static_cast<uint32_t>(limit) ? dataLength : static_cast<uint32_t>(limit);
}

}  // namespace

size_t FileBytes::ReadAt(uint64_t position, uint8_t* buffer, size_t length, int* error) {
  return ReadFileAt(file, position, buffer, length, error);
}

uint64_t FileBytes::Size() {
  uint64_t size = 0;
  return FileSizeOf(file, &size) ? size : 0;
}

size_t MemoryBytes::ReadAt(uint64_t position, uint8_t* buffer, size_t length, int* /*error*/) {
  if (position >= size) return 0;
  const size_t there = size - static_cast<size_t>(position);
  const size_t taken = length < there ? length : there;
  std::memcpy(buffer, data + position, taken);
  return taken;
}

D88File::D88File()
    : openError(0),
      readError(0),
      moreImages(false),
      imageCount(0),
      firstSector(1),
      lastSector(16),
      imageOffsets(),
      diskSize(0),
      selectedOffset(0),
      trackOffsets(),
      mediaType(-1),
      diskName(),
      readPosition(0),
      recordsRead(0),
      bytesRead(0),
      fileSize(0),
      windowStart(0),
      windowLength(0),
      readWindow() {
  // The sector tables are only read for a track once its scan has filled them.
  ForgetTracks();
}

D88File::~D88File() { Close(); }

void D88File::Close() {
  if (fileBytes.file != nullptr) std::fclose(fileBytes.file);
  fileBytes.file = nullptr;
  source = nullptr;  // nothing reads the buffer without it; OpenMemory sets the buffer anew
}

bool D88File::Open(const char* path) {
  if (path == nullptr) {
    Close();
    imageCount = 0;
    moreImages = false;
    trailingCount = 0;
    mediaType = -1;
    writeProtect = -1;
    return true;
  }
  openError = 0;
  std::FILE* opened = std::fopen(path, "rb");
  if (opened == nullptr) {
    openError = errno;
    return false;
  }
  Close();
  fileBytes.file = opened;
  // The window does the buffering; the stream's own buffer would only copy twice.
  std::setvbuf(opened, nullptr, _IONBF, 0);
  // A stream that cannot seek, such as a pipe, cannot be indexed; it is no image file rather
  // than an empty one.
  if (!SeekFile(opened, 0)) {
    openError = errno != 0 ? errno : ESPIPE;
    Close();
    return false;
  }
  source = &fileBytes;
  return IndexImages();
}

bool D88File::OpenMemory(const uint8_t* data, size_t size) {
  openError = 0;
  if (data == nullptr && size != 0) {
    openError = EINVAL;
    return false;
  }
  Close();
  memoryBytes.data = data;
  memoryBytes.size = size;
  source = &memoryBytes;
  return IndexImages();
}

// Indexes the images of the bytes just opened. False when they cannot be read at all.
bool D88File::IndexImages() {
  windowLength = 0;
  recordsRead = 0;
  bytesRead = 0;
  readError = 0;
  fileSize = source->Size();
  ForgetTracks();
  listedOffset = -1;

  // Each header's disk size leads to the next image. A position outside 0 to 2^31 - 1 reads
  // nothing, like a short header read, and so ends the index.
  int64_t position = 0;
  imageCount = 0;
  moreImages = false;
  trailingCount = 0;
  trailingOffset = 0;
  while (position >= 0 && position <= kMaxOffset) {
    SeekTo(static_cast<uint64_t>(position));
    const uint8_t* header = TakeBytes(kImageHeaderSize);
    if (header == nullptr) {
      NoteTrailingBytes(static_cast<uint64_t>(position));
      break;
    }
    if (imageCount == kMaxImages) {
      moreImages = true;
      break;
    }
    imageOffsets[imageCount] = static_cast<int32_t>(position);
    position += ToSigned32(DecodeFixed32(header + kDiskSizeOffset));
    ++imageCount;
  }
  // A path that opens but cannot be read at all, such as a directory, is no image file.
  if (imageCount == 0 && readError != 0) {
    openError = readError;
    Close();
    return false;
  }
  return true;
}

// Called where the index finds no whole header at `position`, right after the window was
// filled from there: it holds what the file has left, fewer bytes than a header. Zeros there
// are padding; anything else is told.
void D88File::NoteTrailingBytes(uint64_t position) {
  const uint8_t* rest = windowBytes;  // never null: readWindow, or bytes in memory
  if (imageCount == 0 || readError != 0 || windowStart != position || rest == nullptr) return;
  for (size_t i = 0; i < windowLength; ++i) {
    if (rest[i] != 0) {
      trailingCount = static_cast<int32_t>(windowLength);
      trailingOffset = position;
      return;
    }
  }
}

bool D88File::SelectImage(int32_t index) {
  if (source == nullptr) return false;
  selectedOffset = -1;
  mediaType = -1;
  writeProtect = -1;
  diskSize = 0;
  tablesCurrent = false;
  std::memset(diskName, 0, sizeof diskName);
  if (index < 0 || index >= imageCount) return false;

  // Read the header afresh: the file may have changed since it was indexed.
  windowLength = 0;
  SeekTo(static_cast<uint64_t>(imageOffsets[index]));
  const uint8_t* header = TakeBytes(kImageHeaderSize);
  if (header == nullptr) return false;
  selectedOffset = imageOffsets[index];
  for (int32_t t = 0; t < kMaxTracks; ++t) {
    trackOffsets[t] =
        ToSigned32(DecodeFixed32(header + kTrackTableOffset + size_t{4} * static_cast<size_t>(t)));
  }
  mediaType = header[kMediaTypeOffset];
  writeProtect = header[kWriteProtectOffset];
  diskSize = ToSigned32(DecodeFixed32(header + kDiskSizeOffset));
  for (int32_t i = 0; i < kDiskNameSize && header[i] != 0; ++i) {
    diskName[i] = static_cast<char>(header[i]);
  }
  // What the searches learnt of an image holds for one of the same offset, disk size and track
  // table: images that a disk size of 0 or one leading back makes the index meet again, in
  // turn with others, are learnt once.
  tablesCurrent = tablesOffset == selectedOffset && tablesDiskSize == diskSize &&
                  std::memcmp(tablesTrackOffsets, trackOffsets, sizeof trackOffsets) == 0;
  return true;
}

// Called before the tables are used for the selected image: they are made its own, empty,
// unless they already are. (Tables just emptied, as on opening a file, hold for any image.)
void D88File::OwnTables() {
  if (tablesCurrent) return;
  ForgetTracks();
  tablesOffset = selectedOffset;
  tablesDiskSize = diskSize;
  std::memcpy(tablesTrackOffsets, trackOffsets, sizeof trackOffsets);
  tablesCurrent = true;
}

int32_t D88File::GetImageOffset(int32_t index) const {
  return index >= 0 && index < imageCount ? imageOffsets[index] : -1;
}

uint64_t D88File::GetBytesFromImage() const {
  if (selectedOffset < 0 || mediaType < 0) return 0;
  const uint64_t offset = static_cast<uint64_t>(selectedOffset);
  return offset < fileSize ? fileSize - offset : 0;
}

bool D88File::IsCutShort() const {
  return diskSize > 0 && static_cast<uint64_t>(diskSize) > GetBytesFromImage();
}

// A negative offset, read as the format's unsigned field, starts beyond any file.
bool D88File::TrackStartsInFile(int32_t track) const {
  if (track < 0 || track >= kMaxTracks) return false;
  const int32_t offset = trackOffsets[track];
  return offset >= 0 && static_cast<uint64_t>(offset) < GetBytesFromImage();
}

void D88File::SetSectorRange(int32_t first, int32_t last) {
  firstSector = first;
  lastSector = last;
}

// A negative offset is not available: read as the format's unsigned field it exceeds any disk
// size. With no image selected diskSize is 0, so no track is available.
bool D88File::IsTrackAvailable(int32_t track) const {
  if (track < 0 || track >= kMaxTracks) return false;
  int32_t offset = trackOffsets[track];
  return offset > 0 && offset <= diskSize;
}

uint64_t D88File::TrackStart(int32_t track) const {
  return static_cast<uint64_t>(selectedOffset) +
         static_cast<uint64_t>(static_cast<uint32_t>(trackOffsets[track]));
}

// Every read of the image file: counted, and its error kept if it is the first.
size_t D88File::ReadFileBytes(uint64_t position, uint8_t* buffer, size_t length) {
  return source == nullptr ? 0 : ReadAt(position, buffer, length);
}

size_t D88File::ReadAt(uint64_t position, uint8_t* buffer, size_t length) {
  int error = 0;
  const size_t got = source->ReadAt(position, buffer, length, &error);
  bytesRead += got;
  if (error != 0 && readError == 0) readError = error;
  return got;
}

// Loads the window from readPosition on. False when nothing is there to read.
bool D88File::FillWindow() {
  FillWindowWith(readPosition, readPosition + sizeof readWindow);
  return windowLength > 0;
}

// Points at `length` bytes (at most the window's size) at readPosition and moves past them;
// null when the file ends first. Scans read their headers this way, without a copy.
const uint8_t* D88File::TakeBytes(size_t length) {
  if (!InWindow(readPosition, length) && (!FillWindow() || windowLength < length)) return nullptr;
  const uint8_t* bytes = windowBytes + (readPosition - windowStart);
  readPosition += length;
  return bytes;
}

const uint8_t* D88File::TakeSectorHeader() {
  const uint8_t* header = TakeBytes(kSectorHeaderSize);
  if (header != nullptr) ++recordsRead;
  return header;
}

bool D88File::InWindow(uint64_t position, size_t length) const {
  return position >= windowStart && position - windowStart <= windowLength &&
         windowLength - (position - windowStart) >= length;
}

// A sector's data comes from the window where the window holds it, else straight from the file
// into the caller's buffer, so that it costs no more than its own bytes.
size_t D88File::CopySectorData(uint64_t position, size_t length, uint8_t* buffer) {
  if (InWindow(position, length)) {
    std::memcpy(buffer, windowBytes + (position - windowStart), length);
    return length;
  }
  return ReadAt(position, buffer, length);
}

// Loads the window with [start, end), as far as the file holds it.
void D88File::FillWindowWith(uint64_t start, uint64_t end) {
  windowStart = start;
  if (source != &memoryBytes) {
    windowBytes = readWindow;
    windowLength = ReadAt(start, readWindow, static_cast<size_t>(end - start));
    return;
  }
  // The same window, onto the bytes where they lie, counted as read as a copy would be.
  const uint8_t* data = memoryBytes.data;
  const uint64_t size = data != nullptr ? memoryBytes.size : 0;  // no bytes at null
  const uint64_t there = start < size ? std::min(end - start, size - start) : 0;
  windowLength = static_cast<size_t>(there);
  windowBytes = data != nullptr && there > 0 ? data + static_cast<size_t>(start) : readWindow;
  bytesRead += there;
}

// Called by a run whose next chunk, `wanted` bytes at `position`, is not in the window. Looks
// ahead along the run (the very requests the run makes next) for the chunks whose data lie
// close around this one, in either direction, and puts them all in the window with one read,
// as long as that read takes no more than their bytes and a sector header for each. Where no
// other chunk qualifies, the window stays as it is and the chunk is read on its own.
void D88File::LoadRunAhead(RunStep step, int32_t n, int32_t left, uint64_t position,
                           uint32_t wanted) {
  uint64_t low = position, high = position + wanted;
  uint64_t allowed = uint64_t{wanted} + kSectorHeaderSize;
  int32_t chunk = ChunkOf(n, left);
  bool gathered = false;
  // Only a whole chunk lets the run go on; one that the file cuts short ends it.
  auto whole = [this](uint64_t at, uint32_t length, int32_t full) {
    return static_cast<int32_t>(length) == full && at + length <= fileSize;
  };
  while (whole(position, wanted, chunk) && left > chunk &&
         StepRun(&step.track, &step.c, &step.h, &step.r)) {
    left -= chunk;
    chunk = ChunkOf(n, left);
    uint32_t dataLength = 0;
    if (!FindSector(step.track, step.c, step.h, step.r, n, &position, &dataLength)) break;
    wanted = Taken(dataLength, chunk);
    const uint64_t newLow = position < low ? position : low;
    const uint64_t newHigh = position + wanted > high ? position + wanted : high;
    allowed += uint64_t{wanted} + kSectorHeaderSize;
    if (newHigh - newLow > kWindowSize || newHigh - newLow > allowed) break;
    low = newLow;
    high = newHigh;
    gathered = true;
  }
  if (gathered) FillWindowWith(low, high < fileSize ? high : fileSize);
}

void D88File::ForgetTracks() {
  for (TrackScan& scan : scans) scan.key = kNotScanned;
  surveyed = false;
  uncleanNoted = false;
}

void D88File::StartScan(int32_t track, uint32_t key) {
  TrackScan& scan = scans[track];
  scan.key = key;
  scan.index = 0;
  scan.position = TrackStart(track);
  scan.ended = false;
  std::memset(sectorPosition[track], 0, sizeof sectorPosition[track]);
}

// Goes on with the scan of the track until it meets the first record of sector number r or
// ends: at a record whose count is 0, past record i when i is that record's count - 1, or at
// the end of the file (every read is checked, so counts that never end a scan cannot make it
// run on). Notes the first record of every sector number with the scan's C, H, N on the way.
void D88File::ScanOnFor(int32_t track, uint8_t r) {
  TrackScan& scan = scans[track];
  SeekTo(scan.position);
  while (!scan.ended && sectorPosition[track][r] == 0) {
    const uint8_t* header = TakeSectorHeader();
    uint32_t recordCount = header == nullptr ? 0 : DecodeFixed16(header + kRecordCountOffset);
    if (recordCount == 0) {
      scan.ended = true;
      break;
    }
    uint32_t dataLength = DecodeFixed16(header + kDataLengthOffset);
    if (PackIds(header[0], header[1], header[3]) == scan.key) {
      NoteFirstRecord(track, header, dataLength);
    }
    SkipForward(dataLength);
    scan.ended = scan.index == recordCount - 1;
    ++scan.index;
  }
  scan.position = readPosition;
}

// Called with readPosition at the data of a record whose ID the track's scan looks for.
void D88File::NoteFirstRecord(int32_t track, const uint8_t* header, uint32_t dataLength) {
  const uint8_t r = header[2];
  if (sectorPosition[track][r] != 0) return;
  sectorPosition[track][r] = readPosition;
  sectorLength[track][r] = static_cast<uint16_t>(dataLength);
  sectorHealth[track][r] = HealthOf(header);
  if (!sectorHealth[track][r].Clean()) uncleanNoted = true;
}

// Where the data of the sector lies and how long it is, for ReadSector and LocateSector.
bool D88File::FindSector(int32_t track, int32_t c, int32_t h, int32_t r, int32_t n,
                         uint64_t* position, uint32_t* dataLength) {
  if (source == nullptr || !IsTrackAvailable(track)) return false;
  // An ID byte never equals a value outside 0 to 255, so no record matches such an address.
  if (!IsByte(c) || !IsByte(h) || !IsByte(r) || !IsByte(n)) return false;
  OwnTables();
  const uint32_t key =
      PackIds(static_cast<uint32_t>(c), static_cast<uint32_t>(h), static_cast<uint32_t>(n));
  if (scans[track].key != key && !surveyed && c == track >> 1 && h == (track & 1)) {
    SurveyTracks(static_cast<uint32_t>(n));
  }
  if (scans[track].key != key) StartScan(track, key);
  if (sectorPosition[track][r] == 0) ScanOnFor(track, static_cast<uint8_t>(r));
  *position = sectorPosition[track][r];
  *dataLength = sectorLength[track][r];
  return *position != 0;
}

int32_t D88File::ReadSector(int32_t track, int32_t c, int32_t h, int32_t r, int32_t n,
                            uint8_t* buffer, int32_t maxLength) {
  uint64_t position = 0;
  uint32_t dataLength = 0;
  if (maxLength <= 0 || !FindSector(track, c, h, r, n, &position, &dataLength)) return 0;
  const uint32_t wanted = Taken(dataLength, maxLength);
  return static_cast<int32_t>(CopySectorData(position, wanted, buffer));
}

bool D88File::GetSectorHealth(int32_t track, int32_t c, int32_t h, int32_t r, int32_t n,
                              SectorHealth* health) {
  uint64_t position = 0;
  uint32_t dataLength = 0;
  if (!FindSector(track, c, h, r, n, &position, &dataLength)) return false;
  *health = sectorHealth[track][r];
  return true;
}

bool D88File::LocateSector(int32_t track, int32_t c, int32_t h, int32_t r, int32_t n,
                           uint64_t* offset, int32_t* length) {
  uint64_t position = 0;
  uint32_t dataLength = 0;
  if (!FindSector(track, c, h, r, n, &position, &dataLength)) return false;
  // As far as the file holds the data.
  const uint64_t there = position < fileSize ? fileSize - position : 0;
  *offset = position;
  *length = static_cast<int32_t>(dataLength < there ? dataLength : there);
  return true;
}

bool D88File::StepRun(int32_t* track, int32_t* c, int32_t* h, int32_t* r) const {
  // Sector addresses never come near the limits of int32_t in a run of at most 2^31 bytes,
  // but the steps are guarded so that a caller's odd start cannot overflow them.
  if (*r != lastSector) {
    if (*r == INT32_MAX) return false;
    ++*r;
    return true;
  }
  if (*track == INT32_MAX || *c == INT32_MAX) return false;
  ++*track;
  if (*h == 0) {
    *h = 1;
  } else {
    *h = 0;
    ++*c;
  }
  *r = firstSector;
  return true;
}

int32_t D88File::ReadData(int32_t track, int32_t c, int32_t h, int32_t r, int32_t n,
                          uint8_t* buffer, int32_t length) {
  // A negative size code matches no ID byte, so such a run finds nothing.
  if (n < 0) return 0;
  int32_t total = 0;
  while (total < length) {
    int32_t chunk = ChunkOf(n, length - total);
    uint64_t position = 0;
    uint32_t dataLength = 0;
    if (!FindSector(track, c, h, r, n, &position, &dataLength)) return total;
    const uint32_t wanted = Taken(dataLength, chunk);
    if (!InWindow(position, wanted)) {
      LoadRunAhead({track, c, h, r}, n, length - total, position, wanted);
    }
    // A short sector's bytes are copied too, as ReadSector would, but not counted.
    if (CopySectorData(position, wanted, buffer + total) < static_cast<size_t>(chunk)) {
      return total;
    }
    total += chunk;
    if (!StepRun(&track, &c, &h, &r)) return total;
  }
  return total;
}

int32_t D88File::LocateRun(int32_t track, int32_t c, int32_t h, int32_t r, int32_t n,
                           int32_t length, SectorPlace* places, int32_t maxPlaces) {
  if (n < 0) return 0;
  int32_t total = 0, count = 0;
  while (total < length && count < maxPlaces) {
    int32_t chunk = ChunkOf(n, length - total);
    SectorPlace& place = places[count];
    place = {track, c, h, r, 0, 0};
    int32_t there = 0;
    if (!LocateSector(track, c, h, r, n, &place.offset, &there) || there < chunk) return count;
    place.length = chunk;
    ++count;
    total += chunk;
    if (!StepRun(&track, &c, &h, &r)) return count;
  }
  return count;
}

int32_t D88File::GetSectorIds(int32_t track, uint8_t* buffer, int32_t length) {
  int32_t stored = 0;
  if (length < 4) return 0;
  ListRecords(track, [&](const uint8_t* header, uint64_t, uint32_t recordCount) {
    // A record that counts no records is no sector, as for ReadSector.
    if (recordCount == 0) return false;
    std::memcpy(buffer + stored, header, 4);
    stored += 4;
    return length - stored >= 4;
  });
  return stored;
}

int32_t D88File::GetSectorRecords(int32_t track, SectorRecord* records, int32_t maxRecords) {
  int32_t stored = 0;
  if (maxRecords <= 0) return 0;
  ListRecords(track, [&](const uint8_t* header, uint64_t offset, uint32_t recordCount) {
    records[stored++] = {offset,
                         header[0],
                         header[1],
                         header[2],
                         header[3],
                         recordCount,
                         DecodeFixed16(header + kDataLengthOffset),
                         HealthOf(header)};
    return recordCount != 0 && stored < maxRecords;
  });
  return stored;
}

// Reads the track's records on its own, as GetSectorRecords does.
int32_t D88File::ReadTrackRuns(int32_t track, RecordRun* runs, int32_t maxRuns,
                               TrackListing* listing) {
  int32_t given = 0;
  bool room = true;
  ListRecords(track, [&](const uint8_t* header, uint64_t offset, uint32_t recordCount) {
    if (recordCount == 0) return false;
    const SectorHealth health = HealthOf(header);
    if (listing->records == 0) listing->start = offset;
    ++listing->records;
    listing->singleDensity += health.density == 0x40 ? 1 : 0;
    ++listing->statusCounts[health.status];
    listing->end = offset + kSectorHeaderSize + DecodeFixed16(header + kDataLengthOffset);
    room = room && AddRecords(runs, maxRuns, &given,
                              {header[0], header[1], header[2], header[3], health, 1});
    return listing->records < kMaxListedRecords;
  });
  return given;
}

// Reads the records of a track from its first, calling visit(header, offset, recordCount) for
// each header read until it returns false, the record i whose count is i + 1 has been
// visited, or the file ends.
template <typename Visit>
void D88File::ListRecords(int32_t track, Visit visit) {
  if (source == nullptr || !IsTrackAvailable(track)) return;
  SeekTo(TrackStart(track));
  for (uint32_t i = 0;; ++i) {
    const uint64_t offset = readPosition;
    const uint8_t* header = TakeSectorHeader();
    if (header == nullptr) return;
    const uint32_t recordCount = DecodeFixed16(header + kRecordCountOffset);
    if (!visit(header, offset, recordCount)) return;
    SkipForward(DecodeFixed16(header + kDataLengthOffset));
    if (i == recordCount - 1) return;
  }
}

}  // namespace d88
