/*
 * Turns one disk of an image at a time into files. ExtractImage walks the catalogue sector, lists
 * each entry and passes those the selection takes to ExtractFile, which reads the data into a
 * shared buffer, prints what is doubtful about it and then writes it. The listing goes to out_ and
 * problems to err_, and a problem with one entry does not stop the walk. Nothing here chooses the
 * disk, so image_ must already stand on it, and ExtractImage must be called once per disk, in
 * order, for the printed numbers to be right.
 */
#include "extract/extractor.h"

#include <d88/catalogue.h>

#include "common/entry_text.h"
#include "common/written_names.h"

namespace d88 {

namespace {

uint8_t catalogueBuffer[kSectorSize];
// Shared by every Extractor and overwritten by each entry. WriteOut is given entry.length times
// kSectorSize bytes of it, so it must hold the longest entry.
uint8_t dataBuffer[kDataBufferSize];

}  // namespace

Extractor::Extractor(D88File& image, FileWriter& writer, std::FILE* out, std::FILE* err,
                     EntrySelection* selection)
    : image_(image),
      writer_(writer),
      out_(out),
      err_(err),
      selection_(selection),
      writeFailures_(0),
      imageNumber_(0) {
  // The written names live outside the object; without this, a name from an earlier Extractor
  // would be reported as replaced.
  WrittenNames::Forget();
}

void Extractor::ExtractImage() {
  // A missing catalogue sector leaves the buffer zero: no entries, letter A.
  const int32_t catalogueBytes = ReadCatalogue(image_, catalogueBuffer);
  // No return here: the walk must find nothing by itself, so that imageNumber_ still advances.
  if (catalogueBytes == 0) {
    std::fprintf(err_,
                 "d88extract: image %d: no catalogue sector (track 1, sector 1), so no files; "
                 "d88info shows what the disk holds\n",
                 static_cast<int>(imageNumber_));
  } else if (catalogueBytes < kSectorSize) {
    std::fprintf(err_,
                 "d88extract: image %d: the catalogue sector holds only %d of its 1024 bytes; "
                 "the walk used them\n",
                 static_cast<int>(imageNumber_), static_cast<int>(catalogueBytes));
  }

  CatalogueWalk walk(catalogueBuffer);
  CatalogueEntry entry;
  char name[kOutputNameSize];
  while (walk.Next(&entry)) {
    MakeOutputName(walk.LetterNumber(), entry.number, name);
    PrintListingLine(out_, name, entry);
    // The line is already listed, so entries not selected show up too. A null selection takes
    // everything.
    if (selection_ == nullptr || selection_->Take(imageNumber_, name)) ExtractFile(name, entry);
  }
  ++imageNumber_;
}

// True only once the file is written. Of the failures, only one in WriteOut adds to
// writeFailures_.
bool Extractor::ExtractFile(const char* name, const CatalogueEntry& entry) {
  const EntryOutcome outcome = ReadEntry(image_, name, entry, dataBuffer);
  if (outcome.kind == EntryOutcome::kNameRefused) {
    std::fprintf(err_, "d88extract: image %d, entry %03d: the name \"%s\" is %s; not written\n",
                 static_cast<int>(imageNumber_), static_cast<int>(entry.number), name,
                 name[0] == '\0' ? "empty" : "no plain file name here");
    return false;
  }
  if (outcome.kind == EntryOutcome::kFirstSectorMissing) {
    std::fprintf(err_,
                 "d88extract: image %d, %s: its first sector (trk:%02x sec:%02x) is not there; "
                 "no file\n",
                 static_cast<int>(imageNumber_), name, static_cast<unsigned>(entry.track),
                 static_cast<unsigned>(entry.sector));
    return false;
  }
  // The file keeps its full size: with 3 of 5 KiB found, 5120 bytes are still written.
  if (outcome.foundKiB < entry.length) {
    std::fprintf(err_,
                 "d88extract: image %d, %s: only %d of its %d KiB %s found; the rest is "
                 "zeros\n",
                 static_cast<int>(imageNumber_), name, static_cast<int>(outcome.foundKiB),
                 static_cast<int>(entry.length), outcome.foundKiB == 1 ? "was" : "were");
  }
  TellSuspectSectors(name, entry);
  TellTrackThatIsData(name, entry);
  if (!WriteOut(name, dataBuffer, static_cast<size_t>(entry.length) * kSectorSize)) return false;
  // The image whose file the name held, so that a later disk of the same letter says which
  // file it replaces.
  const int32_t earlier = WrittenNames::DiskOf(name);
  // Looked up after a successful write but before Record stores the current disk under this name,
  // so a failed write claims no replacement.
  if (earlier != WrittenNames::kNoDisk) {
    std::fprintf(err_, "d88extract: image %d, %s: replaces the file of image %d\n",
                 static_cast<int>(imageNumber_), name, static_cast<int>(earlier));
  }
  WrittenNames::Record(name, imageNumber_);
  return true;
}

// A file whose sectors were imaged with errors is written as it is, but its bytes may be wrong.
void Extractor::TellSuspectSectors(const char* name, const CatalogueEntry& entry) {
  const EntryHealth health = CheckEntryHealth(image_, entry);
  if (health.suspect == 0) return;
  char status[24];
  std::fprintf(
      err_, "d88extract: image %d, %s: sector %d of %d (trk:%02x sec:%02x) was imaged with %s",
      static_cast<int>(imageNumber_), name, static_cast<int>(health.first + 1),
      static_cast<int>(entry.length), static_cast<unsigned>(health.firstPlace.track),
      static_cast<unsigned>(health.firstPlace.r), DescribeStatus(health.firstStatus, status));
  // The count includes the sector just named: 3 suspect sectors print "and 2 more".
  if (health.suspect > 1) {
    std::fprintf(err_, ", and %d more of its sectors with errors",
                 static_cast<int>(health.suspect - 1));
  }
  std::fprintf(err_, "; its bytes may be wrong\n");
}

// In an image whose track table holds 160 tracks, entries 160 to 163 of the 164 read are the
// first record's bytes: a run that reaches them reads whatever those bytes point at.
void Extractor::TellTrackThatIsData(const char* name, const CatalogueEntry& entry) {
  // A run steps on to the next track after sector 5; from a sector above 5 it stays.
  const int32_t last = entry.sector >= kFirstSector && entry.sector <= kLastSector
                           ? entry.track + (entry.sector - kFirstSector + entry.length - 1) /
                                               (kLastSector - kFirstSector + 1)
                           : entry.track;
  // From track 158, sector 4, a length of 8 gives 158 + (3 + 7) / 5 = 160 and goes on to the table
  // check; a length of 7 ends on 159 and returns.
  if (last < kShortTrackTableTracks || !HasShortTrackTable(image_)) return;
  // A run starting at 162 is reported at 162, one starting at 158 at 160.
  const int32_t reached =
      entry.track > kShortTrackTableTracks ? entry.track : kShortTrackTableTracks;
  std::fprintf(err_,
               "d88extract: image %d, %s: its run reaches track %d, which is sector data in this "
               "image's 160-track table, not a track\n",
               static_cast<int>(imageNumber_), name, static_cast<int>(reached));
}

bool Extractor::WriteOut(const char* name, const uint8_t* data, size_t size) {
  int error = 0;
  if (writer_.WriteFile(name, data, size, &error)) return true;
  std::fprintf(err_, "d88extract: image %d, %s: cannot write it: %s\n",
               static_cast<int>(imageNumber_), name, writer_.Describe(error));
  ++writeFailures_;
  return false;
}

}  // namespace d88
