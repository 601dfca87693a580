/*
 * Turns the numbers of a refusal or a problem into an English text in a buffer the caller
 * supplies. DescribeRefusal picks the wording by the refusal's kind and leaves two parts to
 * helpers: NameReader names what else reads a sector, and DescribeUnknownName tells what the disks
 * looked in could have offered, with NameDisks listing those without a catalogue. They append to
 * one TextBuilder, so the order of the calls is the order of the words. Nothing is kept between
 * calls, and a text too long for its buffer is cut at the end.
 */
#include "put/put_messages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace d88 {

namespace {

// Writes at `used` of `text` and moves `used` past what was written, so that a text cut at
// its end stays whole up to there.
class TextBuilder {
 public:
  // Ending the buffer at once makes it an empty string, which is what remains when no text is
  // added. `size` must be at least 1.
  TextBuilder(char* text, size_t size) : text_(text), size_(size) { text_[0] = '\0'; }

  template <typename... Args>
  void Add(const char* format, Args... args) {
    Wrote(std::snprintf(text_ + used_, size_ - used_, format, args...));
  }
  // A lone argument picks this overload over the template, so a percent sign in plain text is
  // printed as it stands and not read as a format.
  void Add(const char* plain) { Wrote(std::snprintf(text_ + used_, size_ - used_, "%s", plain)); }
  size_t Used() const { return used_; }

 private:
  void Wrote(int wrote) {
    // snprintf returns the length the uncut text would have had, hence the clamp: with size_ 160,
    // used_ 150 and 40 characters wanted, used_ becomes 159, not 190. Without it size_ - used_
    // would wrap round to a huge size in the next call. A negative return, an error, leaves used_
    // where it was.
    if (wrote > 0) used_ = std::min(size_ - 1, used_ + static_cast<size_t>(wrote));
  }

  char* text_;
  size_t size_;
  // Length without the terminator, at most size_ - 1.
  size_t used_ = 0;
};

const char* Plural(int32_t count, const char* one, const char* many) {
  return count == 1 ? one : many;
}

// "disk 0", "disks 0 and 2", "disks 0 to 63", "disks 0, 2 to 4 and 7": the disks marked in
// `marked`, a run of three or more as a range.
void NameDisks(const bool (&marked)[kMaxImages], TextBuilder& text) {
  // Both ends belong to the item, and a single disk has from == to. An item covers at least one
  // marked disk, so kMaxImages of them are enough.
  struct Item {
    int32_t from, to;
  } items[kMaxImages];
  // Items and disks are counted apart: disks 0 to 63 are one item, yet need the plural word.
  int32_t count = 0, disks = 0;
  for (int32_t d = 0; d < kMaxImages; ++d) {
    if (!marked[d]) continue;
    int32_t last = d;
    while (last + 1 < kMaxImages && marked[last + 1]) ++last;
    if (last - d >= 2) {
      items[count++] = {d, last};
    } else {
      // A run of two becomes two items: with 2, 3, 5, 6 and 7 marked the items are 2, 3 and 5 to
      // 7.
      for (int32_t k = d; k <= last; ++k) items[count++] = {k, k};
    }
    disks += last - d + 1;
    // The loop's own step then goes on to the disk after the run.
    d = last;
  }
  text.Add("%s", disks == 1 ? "disk" : "disks");
  for (int32_t k = 0; k < count; ++k) {
    // The test for the first item comes first, so that a lone item, which is also the last, gets a
    // space and not " and ".
    const char* gap = k == 0 ? " " : k + 1 == count ? " and " : ", ";
    const int from = static_cast<int>(items[k].from), to = static_cast<int>(items[k].to);
    if (from == to) {
      text.Add("%s%d", gap, from);
    } else {
      text.Add("%s%d to %d", gap, from, to);
    }
  }
}

// "the catalogue sector of disk 1", "A003 of disk 0", "its own sector 2", "A001".
void NameReader(const PutRequest* requests, const PutReader& reader, TextBuilder& text) {
  char name[kOutputNameSize];
  // `number` depends on the kind: an entry's number, a sector of the entry itself, or an index
  // into `requests`, which must therefore be the array the plan was given.
  switch (reader.kind) {
    case PutReader::kCatalogue:
      text.Add("the catalogue sector of disk %d", static_cast<int>(reader.disk));
      break;
    case PutReader::kEntry:
      MakeOutputName(reader.letter, reader.number, name);
      text.Add("%s of disk %d", name, static_cast<int>(reader.disk));
      break;
    case PutReader::kOwnSector:
      text.Add("its own sector %d", static_cast<int>(reader.number));
      break;
    case PutReader::kRequest:
      text.Add("%s", requests[reader.number].name);
      break;
  }
}

// Why a name that no disk looked in has is not added either: it is not the next name of a disk
// of its letter, or no disk has its letter; and which disks have no catalogue to look in.
void DescribeUnknownName(const char* name, const PutRefusal& refusal, TextBuilder& text) {
  int32_t letter = 0, number = 0;
  // False for a name not shaped as a letter and a number, such as "A0001" or "x"; its first
  // character is then compared with no disk's letter.
  const bool form = ParseOutputName(name, &letter, &number);
  bool uncatalogued[kMaxImages] = {};
  int32_t catalogued = 0, lastCatalogued = -1, lettered = 0;
  for (int32_t d = 0; d < kMaxImages; ++d) {
    const PutDiskSeen& disk = refusal.disks[d];
    if (disk.state == PutDiskSeen::kNoCatalogue) uncatalogued[d] = true;
    // A disk in any other state adds nothing to the text.
    if (disk.state != PutDiskSeen::kCatalogued) continue;
    ++catalogued;
    lastCatalogued = d;
    if (!form || OutputLetter(disk.letter) != name[0]) continue;
    // The count before this disk picks the separator, so the first clause has none.
    const char* gap = lettered++ > 0 ? "; " : "";
    // On a full disk `next` is one past the last number, 257 where the last is 256, and there is
    // no name to offer.
    if (disk.next > kMaxEntryNumber) {
      text.Add("%sdisk %d already has entry %03d, the last a disk can have", gap,
               static_cast<int>(d), static_cast<int>(kMaxEntryNumber));
    } else {
      char nextName[kOutputNameSize];
      MakeOutputName(disk.letter, disk.next, nextName);
      text.Add("%sthe next new entry of disk %d is %s", gap, static_cast<int>(d), nextName);
    }
  }
  // Exactly one reason is given for the disks that have a catalogue, the most telling first. When
  // one disk was asked for and it has no catalogue, no branch applies and the clause below stands
  // alone.
  if (lettered > 0) {
    // Said above.
  } else if (form && catalogued == 1) {
    text.Add("disk %d's letter is %c", static_cast<int>(lastCatalogued),
             OutputLetter(refusal.disks[lastCatalogued].letter));
  } else if (form && catalogued > 1) {
    text.Add("no disk has the letter %c", name[0]);
  } else if (refusal.disk >= 0 && catalogued > 0) {
    text.Add("disk %d has no entry of that name", static_cast<int>(refusal.disk));
  } else if (refusal.disk < 0) {
    text.Add("no disk has an entry of that name or could add it");
  }
  if (std::any_of(uncatalogued, uncatalogued + kMaxImages, [](bool b) { return b; })) {
    const bool one = std::count(uncatalogued, uncatalogued + kMaxImages, true) == 1;
    // The separator is needed only after a reason; otherwise the text would open with "; ".
    if (text.Used() > 0) text.Add("; ");
    NameDisks(uncatalogued, text);
    text.Add(" %s no catalogue sector (track 1, sector 1): d88info shows what %s %s",
             one ? "has" : "have", one ? "it" : "they", one ? "holds" : "hold");
  }
}

}  // namespace

bool DescribeRefusal(const PutRequest* requests, int32_t i, const PutRefusal& refusal,
                     char (&text)[kRefusalTextSize]) {
  TextBuilder said(text, sizeof text);
  // Read before the kind is known, so a value means something only in the cases that use it.
  // `count` varies most: bytes a catalogue sector holds, sectors of an entry, or the length of the
  // run needed.
  const int disk = static_cast<int>(refusal.disk), other = static_cast<int>(refusal.other);
  const int sector = static_cast<int>(refusal.sector), count = static_cast<int>(refusal.count);
  switch (refusal.kind) {
    // The text is left empty here, and false tells the caller to print no line for it.
    case PutRefusal::kNone:
    case PutRefusal::kNoFile:
    case PutRefusal::kNoSuchDisk:
      return false;
    case PutRefusal::kAskedTwice:
      said.Add("asked for twice");
      break;
    case PutRefusal::kBothHave:
      said.Add("disks %d and %d both have it; say which with --disk N", disk, other);
      break;
    case PutRefusal::kHasAndCouldAdd:
      said.Add("disk %d has it and disk %d could add it; say which with --disk N", disk, other);
      break;
    case PutRefusal::kBothCouldAdd:
      said.Add("disks %d and %d could both add it; say which with --disk N", disk, other);
      break;
    case PutRefusal::kUnknownName:
      DescribeUnknownName(requests[i].name, refusal, said);
      break;
    case PutRefusal::kListAtByteZero:
      said.Add("disk %d's list starts at byte 0; a new entry there would move it", disk);
      break;
    case PutRefusal::kDiskFull:
      said.Add("disk %d already has entry %03d, the last a disk can have", disk,
               static_cast<int>(kMaxEntryNumber));
      break;
    case PutRefusal::kNewEntryAtLetter:
      said.Add("the entry would reach byte %d of the catalogue of disk %d, which holds its letter",
               static_cast<int>(kLetterNumberOffset), disk);
      break;
    case PutRefusal::kCatalogueShortForNew:
      said.Add("the catalogue sector of disk %d holds only %d %s, too few for the entry", disk,
               count, Plural(count, "byte", "bytes"));
      break;
    case PutRefusal::kSectorMissing:
      said.Add(
          "sector %d of its %d (trk:%02x sec:%02x) is not there; d88put only writes into the "
          "sectors an entry has",
          sector, count, static_cast<unsigned>(refusal.track), static_cast<unsigned>(refusal.r));
      break;
    // The reader's name goes into the middle of the sentence, so these three steps must keep their
    // order.
    case PutRefusal::kSectorShared:
      said.Add("its sector %d is also read by ", sector);
      NameReader(requests, refusal.reader, said);
      said.Add("; writing it would change that too");
      break;
    case PutRefusal::kSectorHoldsImageHeader:
      said.Add("its sector %d holds the header of image %d; writing it would break the image",
               sector, static_cast<int>(refusal.image));
      break;
    case PutRefusal::kSectorHoldsRecordHeader:
      said.Add(
          "its sector %d holds the header of a sector record (at offset %llu); writing it "
          "would break the track",
          sector, static_cast<unsigned long long>(refusal.offset));
      break;
    case PutRefusal::kMarksShared:
      said.Add(
          "its sector %d is imaged with a mark (bytes 7 and 8 of its record's header) that other "
          "data of the image covers; clearing it would change that too",
          sector);
      break;
    case PutRefusal::kMovedEntryAtLetter:
      said.Add(
          "its entry's last byte is the disk's letter (byte %d); moving it would rename every "
          "file",
          static_cast<int>(kLetterNumberOffset));
      break;
    case PutRefusal::kNoRun:
      said.Add("it needs a run of %d %s, and the longest run of free sectors on disk %d is %d",
               count, Plural(count, "sector", "sectors"), disk, static_cast<int>(refusal.longest));
      break;
    // `disk` is the one whose catalogue would be written; the reader named before it may belong to
    // another disk.
    case PutRefusal::kCatalogueRead:
      said.Add("its catalogue entry would change, and ");
      NameReader(requests, refusal.reader, said);
      said.Add(" reads the catalogue sector of disk %d", disk);
      break;
    case PutRefusal::kCatalogueHoldsImageHeader:
    case PutRefusal::kCatalogueHoldsRecordHeader:
      said.Add(
          "the catalogue sector of disk %d holds the header of %s; writing it would break the "
          "image",
          disk,
          refusal.kind == PutRefusal::kCatalogueHoldsImageHeader ? "an image" : "a sector record");
      break;
    case PutRefusal::kEntryPastCatalogue:
      said.Add("its catalogue entry lies past the %d %s the catalogue sector of disk %d holds",
               count, Plural(count, "byte", "bytes"), disk);
      break;
  }
  return true;
}

// A problem of any other kind leaves `text` an empty string.
void DescribeProblem(const PutProblem& problem, char (&text)[160]) {
  TextBuilder said(text, sizeof text);
  if (problem.kind == PutProblem::kReadError) {
    said.Add("read error: %s", std::strerror(problem.error));
  } else if (problem.kind == PutProblem::kTooManyRecords) {
    said.Add(
        "its tracks hold more than %llu sector records for d88put to check what a write would "
        "cover",
        static_cast<unsigned long long>(problem.records));
  }
}

}  // namespace d88
