#ifndef D88_CATALOGUE_H_
#define D88_CATALOGUE_H_

#include <d88/d88_file.h>

#include <cstdint>

namespace d88 {

// The disk layout the extractor expects: sectors 1 to 5 of 1024 bytes (size code 3) on every
// track, and a catalogue in sector 1 of track 1 (cylinder 0, head 1).
constexpr int32_t kFirstSector = 1;
constexpr int32_t kLastSector = 5;
constexpr int32_t kSizeCode = 3;
constexpr int32_t kSectorSize = 1024;
constexpr int32_t kCatalogueTrack = 1;
constexpr int32_t kCatalogueCylinder = 0;
constexpr int32_t kCatalogueHead = 1;
constexpr int32_t kCatalogueSector = 1;
constexpr int32_t kLetterNumberOffset = 1023;
constexpr int32_t kCatalogueEntrySize = 3;
// Entries are numbered 000 to 256: at most 257 of them per disk.
constexpr int32_t kMaxEntryNumber = 256;
// Room for a letter, three digits (the largest number has three) and the terminator.
constexpr int32_t kOutputNameSize = 8;

struct CatalogueEntry {
  int32_t number;  // 0 for the first entry, 1 for the next, ...
  int32_t length;  // in units of 1024 bytes
  int32_t track;   // index into the track table: cylinder << 1 | head
  int32_t sector;  // first sector of the file on that track
};

// Goes through the entries of a catalogue sector in order. The list starts at the offset that
// byte 0 gives and ends at an entry of length 0, after entry 256, or where an entry would
// reach past the end of the sector.
class CatalogueWalk {
 public:
  explicit CatalogueWalk(const uint8_t (&sector)[kSectorSize]);
  bool Next(CatalogueEntry* entry);
  // Output names of this disk begin with the character of code 65 + this value, modulo 256.
  int32_t LetterNumber() const { return sector_[kLetterNumberOffset]; }

 private:
  const uint8_t (&sector_)[kSectorSize];
  int32_t position_;
  int32_t number_;
};

// Stores the three bytes of `entry` (its length, track and sector) at byte `at` of a catalogue
// sector, where CatalogueWalk reads them. False, with the sector unchanged, where they would
// not lie inside the sector.
bool StoreCatalogueEntry(const CatalogueEntry& entry, int32_t at, uint8_t (&sector)[kSectorSize]);

// Reads the catalogue sector of the selected image into `sector`, after setting the sector
// range of the expected layout. Where the sector is missing or short the buffer holds zeros
// past what was read (a missing one gives an empty list with the letter A). Returns the
// number of bytes read: 1024 when the sector is whole.
int32_t ReadCatalogue(D88File& image, uint8_t (&sector)[kSectorSize]);

// The first character of the output names of a disk: code 65 + letterNumber, modulo 256.
char OutputLetter(int32_t letterNumber);

// Makes the name "%c%03d" of an entry. A letter of code 0 leaves the name empty.
void MakeOutputName(int32_t letterNumber, int32_t entryNumber, char (&name)[kOutputNameSize]);

// Reads a name of the form MakeOutputName makes, a letter and three digits: the letter's byte
// (0 to 255) and the number (0 to 999). False for a name of any other form.
bool ParseOutputName(const char* name, int32_t* letter, int32_t* number);

// True when d88extract writes a file under `name`: a non-empty plain file name, with no
// path separator and nothing the system refuses in a file name.
bool IsPlainFileName(const char* name);

// The largest file an entry can name: 255 sectors.
constexpr int32_t kMaxFileSize = 255 * kSectorSize;

// What d88extract does with an entry of the catalogue.
struct EntryOutcome {
  enum Kind {
    kWritten,             // a file is written, unless the write itself fails
    kNameRefused,         // the output name is no plain file name (IsPlainFileName)
    kFirstSectorMissing,  // the run found not even its first sector: no file
  };
  Kind kind;
  int32_t foundKiB;  // for kWritten, the KiB of its length found on the disk; else 0
};

// Reads the file of `entry` of the selected image into `buffer` (at least kMaxFileSize bytes)
// as d88extract does, after setting the sector range of the expected layout, and tells what
// d88extract does with it. The bytes of a run that came up short are followed by zeros up to
// the entry's length.
EntryOutcome ReadEntry(D88File& image, const char* name, const CatalogueEntry& entry,
                       uint8_t* buffer);

// The sectors of an entry's run (as ReadData reads it) whose records say they were imaged with
// an error: how many, and the first of them, by its place in the run (0 for the first sector).
// With none, `first` is -1 and the place and status are zeros.
struct EntryHealth {
  int32_t suspect;
  int32_t first;
  SectorPlace firstPlace;
  uint8_t firstStatus;
};
// Right after the run was read, an image whose searches met no sector imaged with an error is
// answered at once.
EntryHealth CheckEntryHealth(D88File& image, const CatalogueEntry& entry);

// Where the sectors of an entry's run lie in the selected image, as ReadEntry reads them (the
// layout's sector range set first): LocateRun's places, one a sector, and where the run ends
// early, after them the address of the sector that ended it. Returns the number of places.
constexpr int32_t kMaxEntryPlaces = kMaxFileSize / kSectorSize + 1;
int32_t LocateEntry(D88File& image, const CatalogueEntry& entry,
                    SectorPlace (&places)[kMaxEntryPlaces]);

// Some imaging programs write a header of 672 bytes whose track table holds 160 tracks and
// start the first track right after it: of its 160 entries, every track offset that is not 0
// is at least 672, and the smallest is 672. Read as 164 entries, the last four are the first
// record's bytes. True when the selected image has that form.
constexpr int32_t kShortTrackTableTracks = 160;
constexpr int32_t kShortTrackTableEnd = kTrackTableOffset + kShortTrackTableTracks * 4;
bool HasShortTrackTable(const D88File& image);

}  // namespace d88

#endif  // D88_CATALOGUE_H_
