// The text report: a line for the file, for each image and each track, then the image's health,
// layout and catalogue, as d88extract lists it.

#include <cstring>

#include "common/entry_text.h"
#include "common/json_text.h"
#include "common/messages.h"
#include "info/report.h"
#include "info/words.h"

namespace d88 {

namespace {

// Text from a disk (a disk name or a letter) in double quotes, each byte outside printable
// ASCII as \xNN.
void PrintQuoted(std::FILE* out, const char* text) {
  char escaped[4 * kDiskNameSize + 1];
  EscapeText(text, std::strlen(text), escaped, sizeof escaped);
  std::fprintf(out, "\"%s\"", escaped);
}

// A path byte for byte as the user typed it, so that it can be found again, but for the
// control bytes, which would act on the terminal: those as \xNN.
void PrintPath(std::FILE* out, const char* path) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(path); *p != 0; ++p) {
    if (*p < 0x20 || *p == 0x7f) {
      std::fprintf(out, "\\x%02x", *p);
    } else {
      std::fputc(*p, out);
    }
  }
}

// What d88extract says of an entry whose sectors were imaged with errors.
void PrintSuspect(std::FILE* out, const EntryFacts& told) {
  const EntryHealth& health = told.health;
  char status[24];
  std::fprintf(out, "      imaged with errors: sector %d of %d (trk:%02x sec:%02x), %s",
               static_cast<int>(health.first + 1), static_cast<int>(told.entry.length),
               static_cast<unsigned>(health.firstPlace.track),
               static_cast<unsigned>(health.firstPlace.r),
               DescribeStatus(health.firstStatus, status));
  if (health.suspect > 1) std::fprintf(out, ", and %d more", static_cast<int>(health.suspect - 1));
  std::fprintf(out, "; its bytes may be wrong\n");
}

}  // namespace

void TextReport::BeginFile(const FileFacts& file) {
  PrintPath(out_, file.path);
  std::fprintf(out_, ": %d image%s\n", static_cast<int>(file.imageCount),
               file.imageCount == 1 ? "" : "s");
  fileHasVerdict_ = file.IsNoD88Image();
  if (fileHasVerdict_) {
    char verdict[128];
    DescribeFileVerdict(file, verdict);
    std::fprintf(out_, "verdict: %s\n", verdict);
  }
}

void TextReport::BeginImage(const ImageFacts& image) {
  const int index = static_cast<int>(image.index), offset = static_cast<int>(image.offset);
  if (!image.readable) {
    std::fprintf(out_, "image %d: offset %d, header cannot be read\n", index, offset);
    return;
  }
  std::fprintf(out_, "image %d: offset %d, name ", index, offset);
  PrintQuoted(out_, image.name);
  std::fprintf(out_, ", media type 0x%02x (%s), disk size %d, %d available track%s\n",
               static_cast<unsigned>(image.mediaType), MediaName(image.mediaType),
               static_cast<int>(image.diskSize), static_cast<int>(image.availableTracks),
               image.availableTracks == 1 ? "" : "s");
  if (image.HasVerdict() && !fileHasVerdict_) {
    char verdict[192];
    DescribeImageVerdict(image, verdict);
    std::fprintf(out_, "verdict: image %d: %s\n", index, verdict);
  }
  if (image.shortTrackTable) {
    std::fprintf(out_,
                 "  track table: 160 entries, as the first track starts at offset 672; "
                 "entries 160 to 163 are its first record's bytes, not tracks\n");
  }
}

// The IDs as " C/H/R/N" with their marks, a record that repeats in a row given once with its
// count: " C/H/R/N*COUNT".
void TextReport::Track(const TrackFacts& track) {
  std::fprintf(out_, "  track %3d:", static_cast<int>(track.track));
  if (track.sameAs >= 0) {
    std::fprintf(out_, " as track %d (the same start)\n", static_cast<int>(track.sameAs));
    return;
  }
  PrintFoldedIds(out_, track, {" ", " ", '/', true, '*', ""});
  std::fputc('\n', out_);
}

void TextReport::EndImage(const ImageFacts& image) {
  if (!image.readable) return;
  for (int32_t k = 0; k < image.overlapCount; ++k) {
    const OverlapFacts& overlap = image.overlaps[k];
    std::fprintf(out_,
                 "  note: the records of track %d run %llu byte%s past the start of track %d's\n",
                 static_cast<int>(overlap.track), static_cast<unsigned long long>(overlap.past),
                 overlap.past == 1 ? "" : "s", static_cast<int>(overlap.next));
  }
  std::fprintf(out_, "  health: %s, sectors by status:",
               image.writeProtect == 0x10 ? "write-protected"
               : image.writeProtect == 0  ? "not write-protected"
                                          : "write-protect byte odd");
  bool first = true;
  for (int32_t status = 0; status < 256; ++status) {
    if (image.sectorsByStatus[status] == 0) continue;
    std::fprintf(out_, "%s %02X %llu", first ? "" : ",", static_cast<unsigned>(status),
                 static_cast<unsigned long long>(image.sectorsByStatus[status]));
    first = false;
  }
  std::fprintf(out_, "%s\n", first ? " none" : "");
  if (image.layout.expected) {
    std::fprintf(out_, "  layout: as d88extract expects\n");
  } else {
    std::fprintf(out_, "  layout: not as d88extract expects (");
    PrintLayoutProblem(out_, image.layout);
    std::fprintf(out_, ")\n");
  }
  if (image.catalogueBytes == 0) {
    std::fprintf(out_,
                 "  catalogue: none (track 1 has no sector 1 of 1024 bytes with C 0, H 1, N 3)\n");
  } else {
    if (image.catalogueBytes < kSectorSize) {
      std::fprintf(out_, "  catalogue: only %d of its 1024 bytes; d88extract walks them\n",
                   static_cast<int>(image.catalogueBytes));
    }
    const char letter[2] = {OutputLetter(image.letterNumber), '\0'};
    std::fprintf(out_, "  catalogue: letter ");
    PrintQuoted(out_, letter);
    std::fprintf(out_, " (letter number %d)\n", static_cast<int>(image.letterNumber));
    for (int32_t k = 0; k < image.entryCount; ++k) Entry(image.entries[k]);
  }
  if (image.mapAsked) Map(image.map);
}

// The listing line of an entry, as d88extract writes it but with the name escaped so that the
// report stays plain ASCII (letter number 168 gives the byte 0xE9, shown as \xe9), and what
// d88extract does with it.
void TextReport::Entry(const EntryFacts& told) {
  char escaped[4 * kOutputNameSize + 1];
  EscapeText(told.name, std::strlen(told.name), escaped, sizeof escaped);
  PrintListingLine(out_, escaped, told.entry);
  if (EntryReason(told) != nullptr) {
    std::fprintf(out_, "      not written: %s\n", EntryReason(told));
  } else if (told.zeroKiB > 0) {
    std::fprintf(out_, "      the last %d KiB %s zeros: its sectors ran out\n",
                 static_cast<int>(told.zeroKiB), told.zeroKiB == 1 ? "is" : "are");
  }
  if (told.health.suspect > 0) PrintSuspect(out_, told);
}

// One line a track, one character a sector.
void TextReport::Map(const MapFacts& map) {
  if (!map.mapped) {
    std::fprintf(out_, "  map: none; the image's structure cannot be checked\n");
    return;
  }
  std::fprintf(out_,
               "  map (0-9 a-z entry number modulo 36, C catalogue, . free, # data no entry "
               "lists, ! imaged with an error, blank no sector):\n");
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  for (int32_t t = 0; t <= map.lastTrack; ++t) {
    char line[kSectorsPerTrack + 1] = {};
    for (int32_t r = 0; r < kSectorsPerTrack; ++r) {
      const SectorUse& use = (*map.disk)[t][r];
      line[r] = use.kind == SectorUse::kAbsent      ? ' '
                : !use.health.Clean()               ? '!'
                : use.kind == SectorUse::kEntry     ? kDigits[use.entry % 36]
                : use.kind == SectorUse::kCatalogue ? 'C'
                : use.kind == SectorUse::kFree      ? '.'
                                                    : '#';
    }
    std::fprintf(out_, "    track %3d: %s\n", static_cast<int>(t), line);
  }
}

void TextReport::Repeats(const RepeatFacts& repeats) {
  const int first = static_cast<int>(repeats.first), last = static_cast<int>(repeats.last);
  const int offset = static_cast<int>(repeats.offset);
  if (first == last) {
    std::fprintf(out_, "image %d: offset %d again, the same header as image %d\n", first, offset,
                 first - 1);
  } else {
    std::fprintf(out_, "images %d to %d: offset %d again, the same header as image %d\n", first,
                 last, offset, first - 1);
  }
}

// Bytes after the last image, too few for a header, that are not padding.
void TextReport::EndFile(const FileFacts& file) {
  if (file.trailingCount <= 0) return;
  char note[128];
  DescribeTrailingBytes(file.trailingCount, file.trailingOffset, note, sizeof note);
  std::fprintf(out_, "note: %s\n", note);
}

void BriefTextReport::BeginFile(const FileFacts& file) {
  if (!TakeFile(file)) return;
  char verdict[128];
  DescribeFileVerdict(file, verdict);
  PrintPath(out_, path_);
  std::fprintf(out_, ": %s\n", verdict);
}

// PATH: image N "NAME" MEDIA, T tracks, LAYOUT, ENTRIES[; S sectors imaged with errors][; VERDICT]
void BriefTextReport::EndImage(const ImageFacts& image) {
  if (fileHasVerdict_) return;
  const int index = static_cast<int>(image.index);
  PrintPath(out_, path_);
  if (!image.readable) {
    std::fprintf(out_, ": image %d: offset %d, header cannot be read\n", index,
                 static_cast<int>(image.offset));
    return;
  }
  std::fprintf(out_, ": image %d ", index);
  PrintQuoted(out_, image.name);
  char media[16];
  std::fprintf(out_, " %s", DescribeMedia(image.mediaType, media));
  const int tracks = static_cast<int>(image.availableTracks);
  std::fprintf(out_, ", %d track%s, %sas d88extract expects, ", tracks, tracks == 1 ? "" : "s",
               image.layout.expected ? "" : "not ");
  const ImageCounts counts = CountImage(image);
  if (image.catalogueBytes == 0) {
    std::fprintf(out_, "no catalogue");
  } else {
    std::fprintf(out_, "%d entr%s: %d written", static_cast<int>(counts.entries),
                 counts.entries == 1 ? "y" : "ies", static_cast<int>(counts.written));
    if (counts.zeroTail > 0) {
      std::fprintf(out_, ", %d with a zero tail", static_cast<int>(counts.zeroTail));
    }
    if (counts.notWritten > 0) {
      std::fprintf(out_, ", %d not written", static_cast<int>(counts.notWritten));
    }
  }
  if (counts.errorSectors > 0) {
    std::fprintf(out_, "; %llu sector%s imaged with errors",
                 static_cast<unsigned long long>(counts.errorSectors),
                 counts.errorSectors == 1 ? "" : "s");
  }
  if (image.HasVerdict()) {
    char verdict[192];
    DescribeImageVerdict(image, verdict);
    std::fprintf(out_, "; %s", verdict);
  }
  std::fputc('\n', out_);
}

// The repeats in the words of the full report, after the path.
void BriefTextReport::Repeats(const RepeatFacts& repeats) {
  if (fileHasVerdict_) return;
  PrintPath(out_, path_);
  std::fputs(": ", out_);
  TextReport(out_).Repeats(repeats);
}

}  // namespace d88
