#ifndef D88_D88_FILE_H_
#define D88_D88_FILE_H_

#include <cstdint>
#include <cstdio>

namespace d88 {

// Layout of a D88 file: images back to back, each a header with a track table, then tracks of
// sector records (a 16-byte ID header followed by the sector's data).
constexpr int32_t kImageHeaderSize = 688;
constexpr int32_t kDiskNameSize = 16;
constexpr int32_t kWriteProtectOffset = 26;
constexpr int32_t kMediaTypeOffset = 27;
constexpr int32_t kDiskSizeOffset = 28;
constexpr int32_t kTrackTableOffset = 32;
constexpr int32_t kMaxTracks = 164;
constexpr int32_t kMaxImages = 64;
constexpr int32_t kSectorHeaderSize = 16;
constexpr int32_t kRecordCountOffset = 4;
constexpr int32_t kDataLengthOffset = 14;
// Sector numbers are one byte: R 0 to 255.
constexpr int32_t kSectorNumbers = 256;

// Where the data of one sector of a run lies in the image file.
struct SectorPlace {
  int32_t track, c, h, r;  // its address
  uint64_t offset;         // file offset of its data
  int32_t length;          // bytes of it that the run takes
};

// What a sector record's header says of how the sector was imaged: bytes 6 to 8.
struct SectorHealth {
  uint8_t density;  // 0x00 double density, 0x40 single
  uint8_t deleted;  // 0x10: a deleted-data mark
  uint8_t status;   // what the controller said: 0x00 or 0x10 when the read was clean
  bool Clean() const { return status == 0x00 || status == 0x10; }
};

// A sector record as a track's listing reads it: where its 16-byte header lies, its ID, and the
// record count and data length that the header gives.
struct SectorRecord {
  uint64_t offset;  // file offset of the header
  uint8_t c, h, r, n;
  uint32_t recordCount;
  uint32_t dataLength;
  SectorHealth health;
};

// Records in a row of a track that its listing gives once, with their number: their IDs are
// equal, and so is what their headers say of their imaging as far as whether the read was
// clean (else its status), whether they carry the deleted-data mark (0x10) and whether they
// are single density (0x40).
struct RecordRun {
  uint8_t c, h, r, n;
  SectorHealth health;  // the first record's
  uint32_t count;
};

// What the records that a track's listing gives hold in all.
struct TrackListing {
  uint32_t records;            // how many
  uint32_t singleDensity;      // of them, how many are single density (0x40)
  uint32_t statusCounts[256];  // of them, how many carry each status byte
  // File offset of the first record's header, and where the data of the last record ends;
  // both 0 when there is no record.
  uint64_t start, end;
};

// Where a D88File takes its bytes from: reads at an offset, and the size. A file and a caller's
// buffer are the two kinds; the reader's logic is the same over either.
class ByteSource {
 public:
  // Copies up to `length` bytes from `position` on into `buffer` and returns how many; fewer
  // where the bytes end first. A read that fails sets *error to its errno value.
  virtual size_t ReadAt(uint64_t position, uint8_t* buffer, size_t length, int* error) = 0;
  // The size in bytes, or 0 where it cannot be told.
  virtual uint64_t Size() = 0;

 protected:
  ~ByteSource() = default;
};

// The bytes of a file open for reading.
class FileBytes final : public ByteSource {
 public:
  std::FILE* file = nullptr;
  size_t ReadAt(uint64_t position, uint8_t* buffer, size_t length, int* error) override;
  uint64_t Size() override;
};

// The bytes of a buffer that the caller keeps.
class MemoryBytes final : public ByteSource {
 public:
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t ReadAt(uint64_t position, uint8_t* buffer, size_t length, int* error) override;
  uint64_t Size() override { return size; }
};

// Read-only access to the images of a D88 file and the sectors of the selected image.
// Operations report by a boolean or a byte count (0: nothing found or read); they print
// nothing, throw nothing and allocate nothing. The object holds its tables and a read window
// inside itself (about 2.6 MB), so it is best given static or heap lifetime.
class D88File {
 public:
  D88File();
  ~D88File();
  D88File(const D88File&) = delete;
  D88File& operator=(const D88File&) = delete;

  // Opens `path` and indexes its images; a file or buffer already open is closed first. With a
  // null path, closes it. False when the file cannot be opened, cannot seek (a pipe) or
  // cannot be read at all (a directory); GetOpenError then tells why.
  bool Open(const char* path);
  // Opens the `size` bytes at `data` as an image file, as Open opens a file: the results are
  // the same as for a file holding those bytes. The caller keeps the bytes alive and unchanged
  // until the object is closed or opened again. A null `data` opens no bytes when `size` is 0,
  // and is refused (false, GetOpenError EINVAL) when it is not.
  bool OpenMemory(const uint8_t* data, size_t size);
  // The errno value for the last Open that returned false (ESPIPE: the file cannot seek).
  int GetOpenError() const { return openError; }
  // Number of images found by Open, 0 to 64; 0 while no file is open.
  int32_t GetImageCount() const { return imageCount; }
  // The errno value of the first read of the image file that failed since it was opened (a
  // failing disk or network file system), or 0. Data that could not be read counts as absent
  // in every result, so a caller that sees this must not take the results as the disk's.
  int GetReadError() const { return readError; }
  // Size of the image file in bytes when Open indexed it.
  uint64_t GetFileSize() const { return fileSize; }
  // True when the file holds a header beyond the 64th image, which is not indexed.
  bool HasMoreImages() const { return moreImages; }
  // Bytes after the last image that are too few for a header and not all zero (a header cut
  // short, or junk appended): how many, 0 when there are none, and the offset they start at.
  int32_t GetTrailingCount() const { return trailingCount; }
  uint64_t GetTrailingOffset() const { return trailingOffset; }
  // Makes image `index` (0-based) the selected one. Refused (false) when no file is open, the
  // index lies outside 0 to GetImageCount() - 1 or its header can no longer be read; then no
  // image is selected and every sector operation finds nothing.
  bool SelectImage(int32_t index);
  // Name of the selected image: its first 16 header bytes up to a zero byte; empty when no
  // image is selected. Valid while the object lives.
  const char* GetDiskName() const { return diskName; }
  // Media-type byte of the selected image (0x00 2D, 0x10 2DD, 0x20 2HD, ...), -1 when none.
  int32_t GetMediaType() const { return mediaType; }
  // Write-protect byte of the selected image (0x10: protected), -1 when none is selected.
  int32_t GetWriteProtect() const { return writeProtect; }
  // File offset of image `index`, or -1 for an index outside the images found.
  int32_t GetImageOffset(int32_t index) const;
  // Disk size of the selected image; 0 when none is selected.
  int32_t GetDiskSize() const { return diskSize; }
  // Bytes the file held from the selected image's offset on when it was opened; 0 when none
  // is selected.
  uint64_t GetBytesFromImage() const;
  // True when the selected image's disk size reaches past the end of the file: the image is
  // cut short, and any image after it is lost.
  bool IsCutShort() const;
  // Whether the records of a track of the selected image begin before the end of the file;
  // false for an index outside 0 to 163.
  bool TrackStartsInFile(int32_t track) const;
  // A track of the selected image is available when its index lies in 0 to 163 and its
  // offset is above 0 and not beyond the disk size.
  bool IsTrackAvailable(int32_t track) const;
  // The offset of a track from the start of the selected image, as the track table holds it;
  // 0 for an index outside 0 to 163. Tracks of one offset hold the same records.
  int32_t GetTrackOffset(int32_t track) const {
    return track >= 0 && track < kMaxTracks ? trackOffsets[track] : 0;
  }
  // Copies up to `length` bytes of the file from `position` on into `buffer`, as they are.
  // Returns how many: fewer where the file ends first or a read fails (GetReadError tells).
  size_t ReadFileBytes(uint64_t position, uint8_t* buffer, size_t length);

  // Sector numbers that begin and end every track when a run of ReadData steps on.
  void SetSectorRange(int32_t first, int32_t last);
  // Copies the data of the sector whose ID bytes equal c, h, r, n on track index `track`,
  // at most `maxLength` bytes. Returns the number of bytes placed in `buffer`. Where a track
  // holds several such records, the first one counts.
  int32_t ReadSector(int32_t track, int32_t c, int32_t h, int32_t r, int32_t n, uint8_t* buffer,
                     int32_t maxLength);
  // Reads `length` bytes of the run of sectors that starts at the given address, taking
  // 128 << n bytes from each. Returns the number of bytes of whole chunks obtained.
  int32_t ReadData(int32_t track, int32_t c, int32_t h, int32_t r, int32_t n, uint8_t* buffer,
                   int32_t length);
  // Where ReadSector would take the data of that sector from: its file offset, and the bytes
  // there (its data length, as far as the file holds them). False when it finds no sector.
  bool LocateSector(int32_t track, int32_t c, int32_t h, int32_t r, int32_t n, uint64_t* offset,
                    int32_t* length);
  // What the header of the record that ReadSector would take the sector from says of its
  // imaging. False when it finds no sector. The search is ReadSector's, and reads nothing more.
  bool GetSectorHealth(int32_t track, int32_t c, int32_t h, int32_t r, int32_t n,
                       SectorHealth* health);
  // True when a search of the selected image has met a sector imaged with an error: where it
  // has not, the sectors found so far were all imaged cleanly, and asking each is needless.
  bool MetUncleanSector() const { return tablesCurrent && uncleanNoted; }
  // Where ReadData would take the bytes of the run from: for each whole chunk it would count,
  // in order, its place. Returns the number of places stored, at most `maxPlaces`. When the
  // run ends early and there is room, places[count] holds the address of the sector that
  // ended it (offset 0).
  int32_t LocateRun(int32_t track, int32_t c, int32_t h, int32_t r, int32_t n, int32_t length,
                    SectorPlace* places, int32_t maxPlaces);
  // Stores the C, H, R, N bytes of each sector record of the track, four bytes a record, as
  // long as a whole group fits in `length`. Returns the number of bytes stored.
  int32_t GetSectorIds(int32_t track, uint8_t* buffer, int32_t length);
  // Stores each header that the listing of GetSectorIds reads, up to `maxRecords`: the records
  // it lists and, where one ends the track, the record whose count is 0. Returns the number
  // stored. Tracks hold at most 65,535 records, so 65,536 places are always enough.
  int32_t GetSectorRecords(int32_t track, SectorRecord* records, int32_t maxRecords);
  // The records that GetSectorRecords stores for the track in 65,536 places, but for a record
  // of count 0 that ends it, as runs (see RecordRun): stores up to `maxRuns` of them and
  // returns how many, and fills *listing. A track may hold as many runs as records, so 65,536
  // places are always enough. The tracks of the selected image are listed by the same walk of
  // all of them that surveys them for the searches, whichever comes first: in order of
  // position, reading the records where tracks coincide from a record on once for all of them,
  // however differently they end, so that the listing and the searches of the survey read each
  // position of the file at most once between them. The walk keeps the runs in a table of
  // 65,536 (those of the longest track); a track whose runs it cannot hold is read again on its
  // own.
  int32_t GetTrackRuns(int32_t track, RecordRun* runs, int32_t maxRuns, TrackListing* listing);
  // Sector headers read by all operations since the file was opened: what the searches cost.
  uint64_t GetRecordsRead() const { return recordsRead; }
  // Bytes read from the image file since it was opened, headers and data alike.
  uint64_t GetBytesRead() const { return bytesRead; }

 private:
  // The next sector header of a scan, or null where the file ends first.
  const uint8_t* TakeSectorHeader();
  template <typename Visit>
  void ListRecords(int32_t track, Visit visit);
  void Close();
  bool IndexImages();
  void NoteTrailingBytes(uint64_t position);
  void SeekTo(uint64_t position) { readPosition = position; }
  uint64_t TrackStart(int32_t track) const;
  void SkipForward(uint32_t length) { readPosition += length; }
  size_t ReadAt(uint64_t position, uint8_t* buffer, size_t length);
  bool InWindow(uint64_t position, size_t length) const;
  size_t CopySectorData(uint64_t position, size_t length, uint8_t* buffer);
  void FillWindowWith(uint64_t start, uint64_t end);
  struct RunStep {
    int32_t track, c, h, r;
  };
  void LoadRunAhead(RunStep step, int32_t n, int32_t left, uint64_t position, uint32_t wanted);
  const uint8_t* TakeBytes(size_t length);
  bool FillWindow();
  // C, H and N of a sector address in one number, for telling what a track was scanned for.
  static uint32_t PackIds(uint32_t c, uint32_t h, uint32_t n) { return c << 16 | h << 8 | n; }
  bool FindSector(int32_t track, int32_t c, int32_t h, int32_t r, int32_t n, uint64_t* position,
                  uint32_t* dataLength);
  bool StepRun(int32_t* track, int32_t* c, int32_t* h, int32_t* r) const;
  void ForgetTracks();
  void OwnTables();
  void StartScan(int32_t track, uint32_t key);
  void ScanOnFor(int32_t track, uint8_t r);
  void NoteFirstRecord(int32_t track, const uint8_t* header, uint32_t dataLength);
  void SurveyTracks(uint32_t sizeCode);
  bool SurveyFromListing();
  void WalkTracks(bool survey);
  void StartGroup(int32_t track);
  bool WalkStep(int32_t group);
  void NoteSurveyed(int32_t group, const uint8_t* header, uint32_t dataLength);
  void EndTracks(int32_t group, uint32_t endingBase, uint64_t end);
  void EndTrack(int16_t track, int32_t group, uint32_t records, uint64_t end);
  void EndListingsAtLimit(int32_t group, uint32_t endingBase, uint64_t end);
  int32_t MergeGroups(int32_t first, int32_t second);
  void SortMembers(int32_t group);
  void HeapPush(int32_t group);
  int32_t HeapPop();
  void SiftDown(int16_t moved);
  struct StoredRun;
  bool ListedIsSelected() const;
  // The status counts of `track` in the listing, cleared where they were not used yet.
  uint32_t* TrackStatus(int32_t track);
  void StartListing();
  void StoreRecord(int32_t group, const uint8_t* header, uint64_t dataOffset);
  void EndListing(int16_t track, int32_t group, uint32_t records, uint64_t end);
  void HandOver(int32_t from, int32_t into);
  int32_t ReadTrackRuns(int32_t track, RecordRun* runs, int32_t maxRuns, TrackListing* listing);
  int32_t GiveStoredRuns(int32_t track, RecordRun* runs, int32_t maxRuns, TrackListing* listing);

  FileBytes fileBytes;
  MemoryBytes memoryBytes;
  ByteSource* source = nullptr;  // the bytes open, or null
  int openError;
  int readError;
  bool moreImages;
  int32_t trailingCount = 0;
  uint64_t trailingOffset = 0;
  int32_t imageCount;
  int32_t firstSector;
  int32_t lastSector;
  int32_t imageOffsets[kMaxImages];
  int32_t diskSize;
  int32_t selectedOffset;
  int32_t trackOffsets[kMaxTracks];
  int32_t mediaType;
  int32_t writeProtect = -1;
  char diskName[kDiskNameSize + 1];
  // The reads go through a window onto the file, so that scanning a track costs no
  // system call per record: a seek only moves readPosition.
  static constexpr size_t kWindowSize = size_t{64} * 1024;
  uint64_t readPosition;
  uint64_t recordsRead;
  uint64_t bytesRead;
  uint64_t fileSize;  // when it was opened
  uint64_t windowStart;
  size_t windowLength;
  uint8_t readWindow[kWindowSize];
  // Where the window's bytes are: readWindow, or for bytes in memory the bytes themselves,
  // which are looked at where they lie rather than copied.
  const uint8_t* windowBytes = readWindow;
  // Each track is scanned at most once for the C, H, N of the requests it gets, and only as
  // far as they need: a request for a sector number the scan has not met yet resumes it where
  // it stopped. So a request reads no more records of its own track than a scan from the first
  // record would; but the first request of an image whose C and H follow from the track index
  // surveys every track at once (below), reading each record position at most once.
  struct TrackScan {
    uint32_t key;       // C, H, N scanned for, packed; kNotScanned before the first request
    uint32_t index;     // number of the next record, counted from the track's first
    uint64_t position;  // where the next record starts
    bool ended;         // the scan met its end: every sector number it will find is noted
  };
  static constexpr uint32_t kNotScanned = 0xffffffffu;
  TrackScan scans[kMaxTracks];
  // Where the data of the first record of each sector number lies (0: not met, as data never
  // starts at 0), and its length, for the key of the track's scan.
  uint64_t sectorPosition[kMaxTracks][kSectorNumbers];
  uint16_t sectorLength[kMaxTracks][kSectorNumbers];
  SectorHealth sectorHealth[kMaxTracks][kSectorNumbers];
  bool uncleanNoted = false;
  // The image whose searches the tables hold (offset -1: none), and whether it is the one
  // selected; selecting another image leaves them until a search of it needs them.
  int32_t tablesOffset = -1;
  int32_t tablesDiskSize = 0;
  int32_t tablesTrackOffsets[kMaxTracks] = {};
  bool tablesCurrent = false;

  // The first request of an image for a sector whose C and H follow from the track index
  // (C = track / 2, H = track % 2), as on the disks the extractor reads, scans every available
  // track for its own C and H and that N at once: a survey. It reads the records in order of
  // position, and tracks whose scans meet at a record go on as one group from there, so each
  // position of the file is read at most once per image however many tracks run through it.
  struct SurveyGroup {
    uint64_t position;            // the record its tracks read next
    uint32_t steps;               // records read since the group formed
    int32_t size;                 // tracks still scanning in it
    int16_t members[kMaxTracks];  // those tracks, by baseIndex
  };
  bool surveyed;
  uint32_t surveySizeCode;
  bool surveying = false;          // whether the walk under way surveys too, or only lists
  SurveyGroup groups[kMaxTracks];  // group g starts as track g alone
  int16_t groupOf[kMaxTracks];
  // A track's record index in its own scan is baseIndex + the steps of its group (modulo
  // 2^32, as the index of a plain scan).
  uint32_t baseIndex[kMaxTracks];
  int16_t heap[kMaxTracks];  // the groups still scanning, least position first
  int32_t heapSize;

  // The walk of the survey also lists the tracks (GetTrackRuns), and a listing asked for first
  // walks them in the same way, in the same groups, heap and base indices. A track's listing
  // ends at its record 65,535, as the listing stores at most 65,536 records, but the track
  // walks on to the end of its scan. The records the groups read are kept as runs, each group
  // extending its last run or linking a new one to it, so that a track's runs are a chain
  // from its first run to the one its listing ends in, and on to the one its scan ends in.
  // Where groups merge, the merged group starts a run of its own that the last runs of all of
  // them lead to. Each run keeps where its first record's data lies, so that a survey asked
  // for after a listing that walked without it takes the first record of each sector number
  // from the chains, reading nothing.
  struct StoredRun {
    RecordRun run;
    int32_t next;  // the run after it, or -1
    // The file offset of the first record's data (bits 0 to 47) and its data length (48 on).
    uint64_t place;
  };
  static constexpr uint64_t kPlaceOffsetMask = (uint64_t{1} << 48) - 1;
  static constexpr int kPlaceLengthShift = 48;
  static constexpr int32_t kStoredRuns = 65536;
  // The records a listing stores at most: those of the longest track and the one that ends it,
  // as GetSectorRecords stores them in 65,536 places.
  static constexpr uint32_t kMaxListedRecords = 65536;
  StoredRun storedRuns[kStoredRuns];
  int32_t storedRunCount = 0;
  // The last runs of groups merged at the record a group reads next, which lead to its next.
  int32_t pendingRuns[kMaxTracks];
  int32_t pendingCount = 0;
  struct TrackRuns {
    int32_t firstRun, endRun;  // -1: none
    uint32_t endCount;         // records of endRun that the track lists
    uint32_t records, singleDensity;
    uint64_t end;
    bool stored;         // its runs are all in the table
    bool listing;        // its listing has not ended yet
    int32_t scanEndRun;  // the run its scan ends in, or -1
    bool scanStored;     // the runs of its whole scan are all in the table
  };
  TrackRuns trackRuns[kMaxTracks];
  // A group's counts since it formed; a track's own counts are its group's plus these (modulo
  // 2^32, as they are adjusted where groups merge), and once it has ended, its own.
  uint32_t trackStatus[kMaxTracks][256];
  bool trackStatusCleared[kMaxTracks];  // since the listing started; a row is cleared once used
  uint32_t groupStatus[kMaxTracks][256];
  uint32_t groupSingle[kMaxTracks];
  int32_t groupLastRun[kMaxTracks];  // the run the group extends, or -1 after it formed
  bool groupStored[kMaxTracks];      // whether the table has held all its runs
  // The image whose tracks were listed (offset -1: none), as for the tables above.
  int32_t listedOffset = -1;
  int32_t listedDiskSize = 0;
  int32_t listedTrackOffsets[kMaxTracks] = {};
};

// What the index of a file says of it as a whole: whether it holds D88 images at all.
struct FileVerdict {
  enum Kind {
    kImages,             // an image indexed in order has an available track inside the file
    kShorterThanHeader,  // the file is shorter than one header: no image is indexed
    // The disk size of image `image`, `diskSize` (0 or negative), leads to that header again or
    // to one before it, and no image up to it has an available track inside the file.
    kSizeLeadsBack,
    kNoTrackInFile,  // no image has an available track that starts inside the file
  };
  Kind kind;
  int32_t image;     // for kSizeLeadsBack, else -1
  int32_t diskSize;  // for kSizeLeadsBack, else 0
  bool NoD88Image() const { return kind != kImages; }
};

// Judges the file that `file` has open. It selects the images in turn, so a caller selects
// again afterwards. A file of good disks followed by junk headers is a file of images: the
// junk is the images' own damage.
FileVerdict JudgeFile(D88File& file);

}  // namespace d88

#endif  // D88_D88_FILE_H_
