#ifndef D88EXTRACT_INFO_REPORT_H_
#define D88EXTRACT_INFO_REPORT_H_

// What d88info knows of an image file, as plain facts: the file as a whole, then each image,
// told one image at a time and, within it, one track at a time, so that nothing is held for
// longer than its printing needs. The words are the printers' (text_report.cpp and
// json_report.cpp).

#include <d88/catalogue.h>
#include <d88/d88_file.h>
#include <d88/sector_map.h>

#include <cstdint>
#include <cstdio>

namespace d88 {

// The file as a whole.
struct FileFacts {
  const char* path;
  int32_t imageCount;
  FileVerdict verdict;  // kind kImages where the file holds images
  bool IsNoD88Image() const { return verdict.kind != FileVerdict::kImages; }
  // Bytes after the last image, too few for a header, that are not padding (count 0: none).
  int32_t trailingCount;
  uint64_t trailingOffset;
};

// Images `first` to `last` (the last of the file), whose disk size of 0 leads back to the
// header of image first - 1 again and again: told once.
struct RepeatFacts {
  int32_t first, last;
  int32_t offset;
};

// What the header of a record says beyond its ID: its status where the read was not clean, a
// deleted-data mark, and a density unlike most of the track's records.
struct RecordMark {
  enum Density : uint8_t { kUsual, kSingle, kDouble };
  bool unclean;
  uint8_t status;  // where unclean
  bool deleted;
  Density density;
  bool Any() const { return unclean || deleted || density != kUsual; }
};

// A record, or records in a row of the same ID and mark, listed once: `repeats` of them.
struct FoldedId {
  uint8_t c, h, r, n;
  RecordMark mark;
  uint32_t repeats;
};

// A track listed: available, starting inside the file, and a track of the table. One that
// starts where an earlier listed one does (sameAs, else -1) holds the same records, listed once.
struct TrackFacts {
  int32_t track;
  int32_t sameAs;
  const FoldedId* ids;  // the records but the one that ends the track, folded
  int32_t idCount;
  bool anyMark;  // whether a record has a mark
};

// The layout d88extract expects: every available track holds sectors 1 to 5 of 1024 bytes with
// size code 3, whose C and H follow from the track index.
struct LayoutFacts {
  bool expected;
  int32_t track;  // the first track that breaks it, or -1 where no track is available
  int32_t sector;
};

// A track whose records run past the start of the next track's records (in file order), as a
// track reformatted with larger sectors leaves them.
struct OverlapFacts {
  int32_t track, next;
  uint64_t past;  // bytes
};

// An entry of the catalogue, and what d88extract does with it, found by the same reading.
struct EntryFacts {
  char name[kOutputNameSize];
  CatalogueEntry entry;
  EntryOutcome outcome;
  int32_t zeroKiB;     // of a file written, the KiB past those found on the disk
  EntryHealth health;  // of a file written; no sector suspect otherwise
  bool Written() const { return outcome.kind == EntryOutcome::kWritten; }
};

// What each layout sector of every disk holds, as d88put judges it; made once for a file.
struct MapFacts {
  bool mapped;                     // false where the image's structure cannot be checked
  const SectorMap::DiskMap* disk;  // the image's own
  int32_t lastTrack;               // the last track that holds a layout sector, or -1
};

// One image: the facts of its header, and those told after its tracks.
struct ImageFacts {
  // Its header.
  int32_t index;
  int32_t offset;
  bool readable;  // whether its header could be read
  char name[kDiskNameSize + 1];
  int32_t mediaType;
  int32_t diskSize;
  int32_t availableTracks;
  bool shortTrackTable;  // a 160-track table: entries 160 to 163 are the first record's bytes
  // What is wrong with the image as a whole: a negative disk size, else an image cut short (the
  // file holding bytesFromImage of it); and tracks of the table that start beyond the file.
  bool negativeSize;
  bool cutShort;
  uint64_t bytesFromImage;
  int32_t tracksBeyond[kMaxTracks];
  int32_t tracksBeyondCount;
  bool HasVerdict() const {
    return readable && (negativeSize || cutShort || tracksBeyondCount > 0);
  }

  // Told after the tracks.
  OverlapFacts overlaps[kMaxTracks];
  int32_t overlapCount;
  int32_t writeProtect;
  uint64_t sectorsByStatus[256];  // of the records listed
  LayoutFacts layout;
  int32_t catalogueBytes;  // 0: no catalogue sector
  int32_t letterNumber;
  EntryFacts entries[kMaxEntryNumber + 1];
  int32_t entryCount;
  bool mapAsked;
  MapFacts map;
};

// What the brief report counts of an image: the entries of its catalogue, by what d88extract
// does with them (written, of those written the ones with a zero tail, not written), and the
// sectors listed whose status is not a clean one. No entry is counted without a catalogue.
struct ImageCounts {
  int32_t entries;
  int32_t written;
  int32_t zeroTail;
  int32_t notWritten;
  uint64_t errorSectors;
};
ImageCounts CountImage(const ImageFacts& image);

// Puts the facts into words, in the order they come.
class ReportPrinter {
 public:
  virtual void BeginFile(const FileFacts& file) = 0;
  virtual void BeginImage(const ImageFacts& image) = 0;
  virtual void Track(const TrackFacts& track) = 0;
  virtual void EndImage(const ImageFacts& image) = 0;
  virtual void Repeats(const RepeatFacts& repeats) = 0;
  virtual void EndFile(const FileFacts& file) = 0;
  // Whether the report tells the tracks' IDs and the entries' health; the facts are gathered
  // only for a report that does.
  virtual bool TellsDetails() const { return true; }

 protected:
  ~ReportPrinter() = default;
};

// Gathers the facts of the image file open in `image`, named `path`, and hands them to
// `printer`: the file, then each image (its header, each listed track, the rest) or the repeats
// that end the file, then the file's end. The map of each disk's sectors is made only where
// `map` asks for it.
void GatherReport(D88File& image, const char* path, bool map, ReportPrinter& printer);

// The printers, writing on `out`.
class TextReport final : public ReportPrinter {
 public:
  explicit TextReport(std::FILE* out) : out_(out) {}
  void BeginFile(const FileFacts& file) override;
  void BeginImage(const ImageFacts& image) override;
  void Track(const TrackFacts& track) override;
  void EndImage(const ImageFacts& image) override;
  void Repeats(const RepeatFacts& repeats) override;
  void EndFile(const FileFacts& file) override;

 private:
  void Map(const MapFacts& map);
  void Entry(const EntryFacts& told);
  std::FILE* out_;
  bool fileHasVerdict_ = false;  // then an image's own verdict, which says less, is left out
};

// The brief report: one line a file's image (images told once as repeats on one line too), or
// one line for a file that holds no D88 image; as text, or as JSON Lines. It tells no tracks.
class BriefReport : public ReportPrinter {
 public:
  bool TellsDetails() const override { return false; }
  void BeginImage(const ImageFacts&) override {}
  void Track(const TrackFacts&) override {}
  void EndFile(const FileFacts&) override {}

 protected:
  explicit BriefReport(std::FILE* out) : out_(out) {}
  ~BriefReport() = default;
  // Notes the file's path, and whether its one line says all; true where it does.
  bool TakeFile(const FileFacts& file) {
    path_ = file.path;
    fileHasVerdict_ = file.IsNoD88Image();
    return fileHasVerdict_;
  }

  std::FILE* out_;
  const char* path_ = nullptr;
  bool fileHasVerdict_ = false;  // then the file's one line says all
};

class BriefTextReport final : public BriefReport {
 public:
  explicit BriefTextReport(std::FILE* out) : BriefReport(out) {}
  void BeginFile(const FileFacts& file) override;
  void EndImage(const ImageFacts& image) override;
  void Repeats(const RepeatFacts& repeats) override;
};

class BriefJsonReport final : public BriefReport {
 public:
  explicit BriefJsonReport(std::FILE* out) : BriefReport(out) {}
  void BeginFile(const FileFacts& file) override;
  void EndImage(const ImageFacts& image) override;
  void Repeats(const RepeatFacts& repeats) override;

 private:
  void BeginObject();
};

class JsonReport final : public ReportPrinter {
 public:
  explicit JsonReport(std::FILE* out) : out_(out) {}
  void BeginFile(const FileFacts& file) override;
  void BeginImage(const ImageFacts& image) override;
  void Track(const TrackFacts& track) override;
  void EndImage(const ImageFacts& image) override;
  void Repeats(const RepeatFacts& repeats) override;
  void EndFile(const FileFacts& file) override;

 private:
  void Catalogue(const ImageFacts& image);
  void Map(const MapFacts& map);
  std::FILE* out_;
  int32_t imagesTold_ = 0;
  int32_t tracksTold_ = 0;
};

}  // namespace d88

#endif  // D88EXTRACT_INFO_REPORT_H_
