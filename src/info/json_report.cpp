// The JSON report: one document a file, on one line, holding the same facts as the text.

#include <cstring>

#include "common/json_text.h"
#include "info/report.h"
#include "info/words.h"

namespace d88 {

namespace {

// A string from a disk or a path as a real JSON string, or null.
void PrintString(std::FILE* out, const char* text) {
  if (text == nullptr) {
    std::fprintf(out, "null");
  } else {
    PrintJsonString(out, text, std::strlen(text));
  }
}

// The bytes of a name or path exactly, beside its JSON string: ,"KEY":"HEX".
void PrintHexField(std::FILE* out, const char* key, const char* bytes, size_t length) {
  std::fprintf(out, ",\"%s\":", key);
  PrintJsonHex(out, bytes, length);
}

const char* Boolean(bool value) { return value ? "true" : "false"; }

// "file":PATH, and "fileHex" where the path is not UTF-8, as the full report gives them.
void PrintFileFields(std::FILE* out, const char* path) {
  std::fprintf(out, "\"file\":");
  PrintString(out, path);
  // A path that is not UTF-8 lost bytes to U+FFFD in its string; its hex keeps them.
  const size_t length = std::strlen(path);
  if (!IsUtf8(path, length)) PrintHexField(out, "fileHex", path, length);
}

// A count of the brief report, or null where there is no catalogue to count in.
void PrintCount(std::FILE* out, const char* key, int32_t count, bool counted) {
  if (counted) {
    std::fprintf(out, ",\"%s\":%d", key, static_cast<int>(count));
  } else {
    std::fprintf(out, ",\"%s\":null", key);
  }
}

// A disk name, its bytes before the first zero, and those bytes in hex as "nameHex".
void PrintName(std::FILE* out, const char* name) {
  PrintString(out, name);
  PrintHexField(out, "nameHex", name, std::strlen(name));
}

// An image's own verdict, or null.
void PrintImageVerdict(std::FILE* out, const ImageFacts& image) {
  if (!image.HasVerdict()) {
    PrintString(out, nullptr);
    return;
  }
  char verdict[192];
  DescribeImageVerdict(image, verdict);
  PrintString(out, verdict);
}

}  // namespace

void JsonReport::BeginFile(const FileFacts& file) {
  imagesTold_ = 0;
  std::fputc('{', out_);
  PrintFileFields(out_, file.path);
  std::fprintf(out_, ",\"imageCount\":%d,\"verdict\":", static_cast<int>(file.imageCount));
  if (file.IsNoD88Image()) {
    char verdict[128];
    DescribeFileVerdict(file, verdict);
    PrintString(out_, verdict);
  } else {
    PrintString(out_, nullptr);
  }
  std::fprintf(out_, ",\"images\":[");
}

void JsonReport::BeginImage(const ImageFacts& image) {
  if (imagesTold_++ > 0) std::fputc(',', out_);
  tracksTold_ = 0;
  std::fprintf(
      out_, "{\"index\":%d,\"offset\":%d,\"readable\":%s,\"name\":", static_cast<int>(image.index),
      static_cast<int>(image.offset), Boolean(image.readable));
  PrintName(out_, image.name);
  std::fprintf(out_,
               ",\"mediaType\":%d,\"media\":\"%s\",\"diskSize\":%d,\"availableTracks\":%d,"
               "\"verdict\":",
               static_cast<int>(image.mediaType), MediaName(image.mediaType),
               static_cast<int>(image.diskSize), static_cast<int>(image.availableTracks));
  PrintImageVerdict(out_, image);
  std::fprintf(out_, ",\"shortTrackTable\":%s,\"tracksBeyondFile\":[",
               Boolean(image.shortTrackTable));
  for (int32_t k = 0; k < image.tracksBeyondCount; ++k) {
    std::fprintf(out_, "%s%d", k > 0 ? "," : "", static_cast<int>(image.tracksBeyond[k]));
  }
  std::fprintf(out_, "],\"tracks\":[");
}

// The IDs as arrays of four numbers, a fifth for the count of a record that repeats in a row;
// the marks beside them, one for each element of "sectors" ("" where there is none), and only
// for a track that has any.
void JsonReport::Track(const TrackFacts& track) {
  std::fprintf(out_, "%s{\"track\":%d,", tracksTold_++ > 0 ? "," : "",
               static_cast<int>(track.track));
  if (track.sameAs >= 0) {
    std::fprintf(out_, "\"sameAs\":%d}", static_cast<int>(track.sameAs));
    return;
  }
  std::fprintf(out_, "\"sectors\":[");
  PrintFoldedIds(out_, track, {"[", ",[", ',', false, ',', "]"});
  std::fputc(']', out_);
  if (track.anyMark) {
    std::fprintf(out_, ",\"marks\":[");
    for (int32_t k = 0; k < track.idCount; ++k) {
      char mark[16];
      const size_t length = MarkText(track.ids[k].mark, mark);
      std::fprintf(out_, "%s\"%.*s\"", k > 0 ? "," : "", static_cast<int>(length), mark);
    }
    std::fputc(']', out_);
  }
  std::fputc('}', out_);
}

void JsonReport::EndImage(const ImageFacts& image) {
  std::fprintf(out_, "],\"overlaps\":[");
  for (int32_t k = 0; k < image.overlapCount; ++k) {
    std::fprintf(out_, "%s[%d,%d]", k > 0 ? "," : "", static_cast<int>(image.overlaps[k].track),
                 static_cast<int>(image.overlaps[k].next));
  }
  std::fprintf(out_, "],\"writeProtect\":%d,\"sectorsByStatus\":[",
               static_cast<int>(image.writeProtect));
  bool first = true;
  for (int32_t status = 0; status < 256; ++status) {
    if (image.sectorsByStatus[status] == 0) continue;
    std::fprintf(out_, "%s[%d,%llu]", first ? "" : ",", static_cast<int>(status),
                 static_cast<unsigned long long>(image.sectorsByStatus[status]));
    first = false;
  }
  std::fprintf(out_, "],\"expectedLayout\":%s,\"layoutProblem\":", Boolean(image.layout.expected));
  if (image.layout.expected) {
    std::fprintf(out_, "null");
  } else {
    std::fputc('"', out_);
    PrintLayoutProblem(out_, image.layout);
    std::fputc('"', out_);
  }
  Catalogue(image);
  if (image.mapAsked) Map(image.map);
  std::fputc('}', out_);
}

void JsonReport::Catalogue(const ImageFacts& image) {
  if (image.catalogueBytes == 0) {
    std::fprintf(out_, ",\"catalogue\":null");
    return;
  }
  std::fprintf(out_, ",\"catalogue\":{\"bytes\":%d,\"letterNumber\":%d,\"letter\":",
               static_cast<int>(image.catalogueBytes), static_cast<int>(image.letterNumber));
  // The letter is one byte, also where it is 0 (letter number 191) and the names are empty.
  const char letter[1] = {OutputLetter(image.letterNumber)};
  PrintJsonString(out_, letter, 1);
  PrintHexField(out_, "letterHex", letter, 1);
  std::fprintf(out_, ",\"entries\":[");
  for (int32_t k = 0; k < image.entryCount; ++k) {
    const EntryFacts& told = image.entries[k];
    std::fprintf(out_, "%s{\"name\":", told.entry.number == 0 ? "" : ",");
    PrintString(out_, told.name);
    PrintHexField(out_, "nameHex", told.name, std::strlen(told.name));
    std::fprintf(out_, ",\"track\":%d,\"sector\":%d,\"length\":%d,\"written\":%s,\"zeroKiB\":%d",
                 static_cast<int>(told.entry.track), static_cast<int>(told.entry.sector),
                 static_cast<int>(told.entry.length), Boolean(told.Written()),
                 static_cast<int>(told.zeroKiB));
    std::fprintf(out_, ",\"suspectSectors\":%d", static_cast<int>(told.health.suspect));
    if (EntryReason(told) != nullptr) std::fprintf(out_, ",\"reason\":\"%s\"", EntryReason(told));
    std::fputc('}', out_);
  }
  std::fprintf(out_, "]}");
}

// One object a sector, one array a track.
void JsonReport::Map(const MapFacts& map) {
  std::fprintf(out_, ",\"map\":");
  if (!map.mapped) {
    std::fprintf(out_, "null");
    return;
  }
  static const char* const kUses[] = {"absent", "catalogue", "entry", "free", "unlisted"};
  std::fputc('[', out_);
  for (int32_t t = 0; t <= map.lastTrack; ++t) {
    std::fprintf(out_, "%s[", t > 0 ? "," : "");
    for (int32_t r = 0; r < kSectorsPerTrack; ++r) {
      const SectorUse& use = (*map.disk)[t][r];
      std::fprintf(out_, "%s{\"use\":\"%s\"", r > 0 ? "," : "", kUses[use.kind]);
      if (use.kind == SectorUse::kEntry) {
        std::fprintf(out_, ",\"disk\":%d,\"entry\":%d", static_cast<int>(use.disk),
                     static_cast<int>(use.entry));
      }
      if (use.kind != SectorUse::kAbsent && !use.health.Clean()) {
        std::fprintf(out_, ",\"status\":%d", static_cast<int>(use.health.status));
      }
      std::fputc('}', out_);
    }
    std::fputc(']', out_);
  }
  std::fputc(']', out_);
}

void JsonReport::Repeats(const RepeatFacts& repeats) {
  if (imagesTold_++ > 0) std::fputc(',', out_);
  std::fprintf(out_, "{\"index\":%d,\"lastIndex\":%d,\"offset\":%d,\"repeats\":%d}",
               static_cast<int>(repeats.first), static_cast<int>(repeats.last),
               static_cast<int>(repeats.offset), static_cast<int>(repeats.first - 1));
}

// Bytes after the last image, too few for a header, that are not padding, or null. Closes the
// document.
void JsonReport::EndFile(const FileFacts& file) {
  if (file.trailingCount > 0) {
    std::fprintf(out_, "],\"trailingBytes\":{\"offset\":%llu,\"count\":%d}}\n",
                 static_cast<unsigned long long>(file.trailingOffset),
                 static_cast<int>(file.trailingCount));
  } else {
    std::fprintf(out_, "],\"trailingBytes\":null}\n");
  }
}

// The brief report's objects, one a line, each naming its file as the full report does.
void BriefJsonReport::BeginObject() {
  std::fputc('{', out_);
  PrintFileFields(out_, path_);
}

void BriefJsonReport::BeginFile(const FileFacts& file) {
  if (!TakeFile(file)) return;
  char verdict[128];
  DescribeFileVerdict(file, verdict);
  BeginObject();
  std::fprintf(out_, ",\"imageCount\":%d,\"verdict\":", static_cast<int>(file.imageCount));
  PrintString(out_, verdict);
  std::fprintf(out_, "}\n");
}

void BriefJsonReport::EndImage(const ImageFacts& image) {
  if (fileHasVerdict_) return;
  BeginObject();
  std::fprintf(out_, ",\"index\":%d,\"offset\":%d,\"readable\":%s", static_cast<int>(image.index),
               static_cast<int>(image.offset), Boolean(image.readable));
  if (!image.readable) {
    std::fprintf(out_, "}\n");
    return;
  }
  std::fprintf(out_, ",\"name\":");
  PrintName(out_, image.name);
  std::fprintf(out_,
               ",\"mediaType\":%d,\"media\":\"%s\",\"availableTracks\":%d,\"expectedLayout\":%s",
               static_cast<int>(image.mediaType), MediaName(image.mediaType),
               static_cast<int>(image.availableTracks), Boolean(image.layout.expected));
  const ImageCounts counts = CountImage(image);
  const bool catalogue = image.catalogueBytes > 0;
  PrintCount(out_, "entryCount", counts.entries, catalogue);
  PrintCount(out_, "writtenCount", counts.written, catalogue);
  PrintCount(out_, "zeroTailCount", counts.zeroTail, catalogue);
  PrintCount(out_, "notWrittenCount", counts.notWritten, catalogue);
  std::fprintf(out_, ",\"errorSectorCount\":%llu,\"verdict\":",
               static_cast<unsigned long long>(counts.errorSectors));
  PrintImageVerdict(out_, image);
  std::fprintf(out_, "}\n");
}

void BriefJsonReport::Repeats(const RepeatFacts& repeats) {
  if (fileHasVerdict_) return;
  BeginObject();
  std::fprintf(out_, ",\"index\":%d,\"lastIndex\":%d,\"offset\":%d,\"repeats\":%d}\n",
               static_cast<int>(repeats.first), static_cast<int>(repeats.last),
               static_cast<int>(repeats.offset), static_cast<int>(repeats.first - 1));
}

}  // namespace d88
