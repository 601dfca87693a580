#include "info/info.h"

#include <d88/catalogue.h>
#include <d88/sector_map.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/json_text.h"
#include "common/messages.h"
#include "common/options.h"
#include "common/version.h"

namespace d88 {

namespace {

// Room for the records of the longest track: at most 65535, and the one that ends it.
SectorRecord records[65536];
SectorMap sectors;
uint8_t catalogueBuffer[kSectorSize];
uint8_t fileBuffer[kMaxFileSize];

const char* MediaName(int32_t type) {
  switch (type) {
    case 0x00:
      return "2D";
    case 0x10:
      return "2DD";
    case 0x20:
      return "2HD";
    case 0x30:
      return "1D";
    case 0x40:
      return "1DD";
    default:
      return "unknown";
  }
}

void PrintEscaped(std::FILE* out, const char* text) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
    if (ShownAsItIs(*p)) {
      std::fputc(*p, out);
    } else {
      std::fprintf(out, "\\x%02x", *p);
    }
  }
}

// A path in the text report: byte for byte as the user typed it, so that it can be found again,
// but for the control bytes, which would act on the terminal: those as \xNN.
void PrintPath(std::FILE* out, const char* path) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(path); *p != 0; ++p) {
    if (*p < 0x20 || *p == 0x7f) {
      std::fprintf(out, "\\x%02x", *p);
    } else {
      std::fputc(*p, out);
    }
  }
}

// An output name as the text report shows it: escaped as above, so that the report stays
// plain ASCII (letter number 168 gives the byte 0xE9, shown as \xe9).
void EscapeName(const char* name, char (&escaped)[4 * kOutputNameSize + 1]) {
  EscapeText(name, std::strlen(name), escaped, sizeof escaped);
}

// In JSON a real JSON string (see PrintJsonString); in the text report escaped as above.
void PrintQuoted(std::FILE* out, const char* text, bool json) {
  if (json) {
    PrintJsonString(out, text, std::strlen(text));
    return;
  }
  std::fputc('"', out);
  PrintEscaped(out, text);
  std::fputc('"', out);
}

// The bytes of a name or path exactly, beside its JSON string: ,"KEY":"HEX".
void PrintHexField(std::FILE* out, const char* key, const char* bytes, size_t length) {
  std::fprintf(out, ",\"%s\":", key);
  PrintJsonHex(out, bytes, length);
}

struct LayoutCheck {
  bool expected = true;
  int32_t track = -1;  // the first track that breaks the layout
  int32_t sector = 0;
  int32_t available = 0;
};

// The layout d88extract expects: every available track holds sectors 1 to 5 of 1024 bytes
// with size code 3, whose C and H follow from the track index.
LayoutCheck CheckLayout(D88File& image) {
  LayoutCheck check;
  // In a 160-track table's image, entries 160 to 163 are no tracks.
  const int32_t tracks = HasShortTrackTable(image) ? kShortTrackTableTracks : kMaxTracks;
  for (int32_t t = 0; t < tracks; ++t) {
    if (!image.IsTrackAvailable(t)) continue;
    ++check.available;
    for (int32_t r = kFirstSector; r <= kLastSector && check.track < 0; ++r) {
      uint64_t offset = 0;
      int32_t there = 0;
      if (!image.LocateSector(t, t >> 1, t & 1, r, kSizeCode, &offset, &there) ||
          there < kSectorSize) {
        check.expected = false;
        check.track = t;
        check.sector = r;
      }
    }
  }
  if (check.available == 0) check.expected = false;
  return check;
}

class Report {
 public:
  Report(D88File& image, std::FILE* out, bool json, bool map)
      : image_(image), out_(out), json_(json), map_(map) {}

  void File(const char* path) {
    int32_t count = image_.GetImageCount();
    char verdict[128];
    const bool notD88 = NoD88Image(verdict, sizeof verdict);
    if (json_) {
      std::fprintf(out_, "{\"file\":");
      PrintQuoted(out_, path, true);
      // A path that is not UTF-8 lost bytes to U+FFFD in its string; its hex keeps them.
      const size_t length = std::strlen(path);
      if (!IsUtf8(path, length)) PrintHexField(out_, "fileHex", path, length);
      std::fprintf(out_, ",\"imageCount\":%d,\"verdict\":", static_cast<int>(count));
      if (notD88) {
        PrintQuoted(out_, verdict, true);
      } else {
        std::fprintf(out_, "null");
      }
      std::fprintf(out_, ",\"images\":[");
    } else {
      PrintPath(out_, path);
      std::fprintf(out_, ": %d image%s\n", static_cast<int>(count), count == 1 ? "" : "s");
      if (notD88) std::fprintf(out_, "verdict: %s\n", verdict);
    }
    for (int32_t index = 0; index < count; ++index) {
      if (json_ && index > 0) std::fputc(',', out_);
      // A disk size of 0 leads back to the same header, and so on to the last image: the
      // repeats are told once.
      if (index > 0 && image_.GetImageOffset(index) == image_.GetImageOffset(index - 1)) {
        Repeats(index, count - 1);
        break;
      }
      Image(index, notD88);
    }
    TrailingBytes();
  }

 private:
  // True, with the reason, when the file is plainly no D88 file: too short for a header, a
  // header whose disk size leads to itself or backwards before any image with a track, or no
  // image with a track.
  bool NoD88Image(char* verdict, size_t size) {
    const FileVerdict judged = JudgeFile(image_);
    switch (judged.kind) {
      case FileVerdict::kImages:
        return false;
      case FileVerdict::kShorterThanHeader:
        std::snprintf(verdict, size, "shorter than one 688-byte header: no D88 image");
        break;
      case FileVerdict::kSizeLeadsBack:
      case FileVerdict::kNoTrackInFile:
        DescribeNoD88Image(judged, verdict, size);
        break;
    }
    return true;
  }

  // Bytes after the last image, too few for a header, that are not padding: told after the
  // images, and in JSON as {"offset", "count"} or null. Closes the JSON document.
  void TrailingBytes() {
    const int32_t count = image_.GetTrailingCount();
    const unsigned long long offset = image_.GetTrailingOffset();
    if (json_) {
      if (count > 0) {
        std::fprintf(out_, "],\"trailingBytes\":{\"offset\":%llu,\"count\":%d}}\n", offset,
                     static_cast<int>(count));
      } else {
        std::fprintf(out_, "],\"trailingBytes\":null}\n");
      }
    } else if (count > 0) {
      char note[128];
      DescribeTrailingBytes(image_, note, sizeof note);
      std::fprintf(out_, "note: %s\n", note);
    }
  }

  bool Select(int32_t index) { return image_.SelectImage(index); }

  // Whether the records of a track of the selected image begin before the end of the file.
  bool StartsInFile(int32_t track) const { return image_.TrackStartsInFile(track); }

  // What is wrong with the selected image as a whole, or false. Tracks listed by the table
  // that start beyond the file hold nothing; they are counted here rather than listed.
  bool ImageVerdict(char* verdict, size_t size) const {
    const int32_t diskSize = image_.GetDiskSize();
    int32_t beyond = 0, firstBeyond = -1;
    for (int32_t t = 0; t < kMaxTracks; ++t) {
      if (!image_.IsTrackAvailable(t) || StartsInFile(t)) continue;
      if (beyond++ == 0) firstBeyond = t;
    }
    int used = 0;
    if (diskSize < 0) {
      used = std::snprintf(verdict, size, "disk size %d is negative: no track is available",
                           static_cast<int>(diskSize));
    } else if (image_.IsCutShort()) {
      DescribeCutShort(image_, verdict, size);
      used = static_cast<int>(std::strlen(verdict));
    }
    if (beyond > 0) {
      std::snprintf(verdict + used, size - static_cast<size_t>(used),
                    "%s%d available track%s start%s at or beyond the end of the file (the "
                    "first: track %d)",
                    used > 0 ? "; " : "", static_cast<int>(beyond), beyond == 1 ? "" : "s",
                    beyond == 1 ? "s" : "", static_cast<int>(firstBeyond));
    }
    return used > 0 || beyond > 0;
  }

  void Repeats(int32_t first, int32_t last) {
    const int offset = static_cast<int>(image_.GetImageOffset(first));
    if (json_) {
      std::fprintf(out_, "{\"index\":%d,\"lastIndex\":%d,\"offset\":%d,\"repeats\":%d}",
                   static_cast<int>(first), static_cast<int>(last), offset,
                   static_cast<int>(first - 1));
    } else if (first == last) {
      std::fprintf(out_, "image %d: offset %d again, the same header as image %d\n",
                   static_cast<int>(first), offset, static_cast<int>(first - 1));
    } else {
      std::fprintf(out_, "images %d to %d: offset %d again, the same header as image %d\n",
                   static_cast<int>(first), static_cast<int>(last), offset,
                   static_cast<int>(first - 1));
    }
  }

  // Describes one image. Its own verdict is left out of the text when the file as a whole
  // has one, which already says more.
  void Image(int32_t index, bool fileHasVerdict) {
    const bool selected = Select(index);
    LayoutCheck layout = CheckLayout(image_);
    char verdict[192];
    const bool hasVerdict = selected && ImageVerdict(verdict, sizeof verdict);
    int offset = static_cast<int>(image_.GetImageOffset(index));
    if (json_) {
      std::fprintf(out_,
                   "{\"index\":%d,\"offset\":%d,\"readable\":%s,\"name\":", static_cast<int>(index),
                   offset, selected ? "true" : "false");
      PrintQuoted(out_, image_.GetDiskName(), true);
      PrintHexField(out_, "nameHex", image_.GetDiskName(), std::strlen(image_.GetDiskName()));
      std::fprintf(out_,
                   ",\"mediaType\":%d,\"media\":\"%s\",\"diskSize\":%d,\"availableTracks\":%d,"
                   "\"verdict\":",
                   static_cast<int>(image_.GetMediaType()), MediaName(image_.GetMediaType()),
                   static_cast<int>(image_.GetDiskSize()), static_cast<int>(layout.available));
      if (hasVerdict) {
        PrintQuoted(out_, verdict, true);
      } else {
        std::fprintf(out_, "null");
      }
      std::fprintf(out_, ",\"shortTrackTable\":%s,\"tracksBeyondFile\":[",
                   selected && HasShortTrackTable(image_) ? "true" : "false");
      TracksBeyondFile();
      std::fprintf(out_, "],\"tracks\":[");
    } else if (!selected) {
      std::fprintf(out_, "image %d: offset %d, header cannot be read\n", static_cast<int>(index),
                   offset);
      return;
    } else {
      std::fprintf(out_, "image %d: offset %d, name ", static_cast<int>(index), offset);
      PrintQuoted(out_, image_.GetDiskName(), false);
      std::fprintf(out_, ", media type 0x%02x (%s), disk size %d, %d available track%s\n",
                   static_cast<unsigned>(image_.GetMediaType()), MediaName(image_.GetMediaType()),
                   static_cast<int>(image_.GetDiskSize()), static_cast<int>(layout.available),
                   layout.available == 1 ? "" : "s");
      if (hasVerdict && !fileHasVerdict) {
        std::fprintf(out_, "verdict: image %d: %s\n", static_cast<int>(index), verdict);
      }
    }
    std::memset(statusCounts_, 0, sizeof statusCounts_);
    shortTable_ = selected && HasShortTrackTable(image_);
    if (shortTable_ && !json_) {
      std::fprintf(out_,
                   "  track table: 160 entries, as the first track starts at offset 672; "
                   "entries 160 to 163 are its first record's bytes, not tracks\n");
    }
    trackEndCount_ = 0;
    Tracks();
    Overlaps();
    Health();
    Layout(layout);
    Catalogue();
    if (map_) Map(index);
    if (json_) std::fputc('}', out_);
  }

  // What each layout sector of the disk holds, as d88put judges it: one line a track, one
  // character a sector; in JSON, one object a sector.
  void Map(int32_t index) {
    if (!mapsMade_) {
      mapped_ = sectors.Build(image_);
      mapsMade_ = true;
    }
    const bool mapped = mapped_;
    const SectorMap::DiskMap& sectorMap = sectors.Disk(index);
    int32_t last = -1;
    for (int32_t t = 0; t < kMaxTracks && mapped; ++t) {
      for (const SectorUse& use : sectorMap[t]) last = use.kind != SectorUse::kAbsent ? t : last;
    }
    if (json_) {
      std::fprintf(out_, ",\"map\":");
      if (!mapped) {
        std::fprintf(out_, "null");
        return;
      }
      std::fputc('[', out_);
      for (int32_t t = 0; t <= last; ++t) {
        std::fprintf(out_, "%s[", t > 0 ? "," : "");
        for (int32_t r = 0; r < kSectorsPerTrack; ++r) PrintCell(sectorMap[t][r], r > 0);
        std::fputc(']', out_);
      }
      std::fputc(']', out_);
      return;
    }
    if (!mapped) {
      std::fprintf(out_, "  map: none; the image's structure cannot be checked\n");
      return;
    }
    std::fprintf(out_,
                 "  map (0-9 a-z entry number modulo 36, C catalogue, . free, # data no entry "
                 "lists, ! imaged with an error, blank no sector):\n");
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    for (int32_t t = 0; t <= last; ++t) {
      char line[kSectorsPerTrack + 1] = {};
      for (int32_t r = 0; r < kSectorsPerTrack; ++r) {
        const SectorUse& use = sectorMap[t][r];
        static const char kShown[] = " C.#";
        line[r] = use.kind == SectorUse::kAbsent      ? ' '
                  : !use.health.Clean()               ? '!'
                  : use.kind == SectorUse::kEntry     ? kDigits[use.entry % 36]
                  : use.kind == SectorUse::kCatalogue ? kShown[1]
                  : use.kind == SectorUse::kFree      ? kShown[2]
                                                      : kShown[3];
      }
      std::fprintf(out_, "    track %3d: %s\n", static_cast<int>(t), line);
    }
  }

  void PrintCell(const SectorUse& use, bool comma) {
    static const char* const kUses[] = {"absent", "catalogue", "entry", "free", "unlisted"};
    std::fprintf(out_, "%s{\"use\":\"%s\"", comma ? "," : "", kUses[use.kind]);
    if (use.kind == SectorUse::kEntry) {
      std::fprintf(out_, ",\"disk\":%d,\"entry\":%d", static_cast<int>(use.disk),
                   static_cast<int>(use.entry));
    }
    if (use.kind != SectorUse::kAbsent && !use.health.Clean()) {
      std::fprintf(out_, ",\"status\":%d", static_cast<int>(use.health.status));
    }
    std::fputc('}', out_);
  }

  // The first track listed before `track` that starts where it does, or -1. Such tracks hold
  // the same records, which are listed once.
  int32_t ListedWithTheSameStart(int32_t track) const {
    for (int32_t t = 0; t < track; ++t) {
      if (image_.IsTrackAvailable(t) && image_.GetTrackOffset(t) == image_.GetTrackOffset(track))
        return StartsInFile(t) ? t : -1;
    }
    return -1;
  }

  // The tracks listed: those available that start inside the file, but for the entries of a
  // 160-track table's image that are the first record's bytes.
  bool Listed(int32_t t) const {
    return image_.IsTrackAvailable(t) && StartsInFile(t) &&
           !(shortTable_ && t >= kShortTrackTableTracks);
  }

  void Tracks() {
    bool first = true;
    for (int32_t t = 0; t < kMaxTracks; ++t) {
      if (!Listed(t)) continue;
      const int32_t same = ListedWithTheSameStart(t);
      if (json_) {
        std::fprintf(out_, "%s{\"track\":%d,", first ? "" : ",", static_cast<int>(t));
      } else {
        std::fprintf(out_, "  track %3d:", static_cast<int>(t));
      }
      first = false;
      if (same >= 0) {
        std::fprintf(out_, json_ ? "\"sameAs\":%d}" : " as track %d (the same start)\n",
                     static_cast<int>(same));
        continue;
      }
      int32_t count = image_.GetSectorRecords(t, records, 65536);
      if (count > 0 && records[count - 1].recordCount == 0) --count;  // it only ends the track
      const uint8_t density = CommonDensity(count);
      for (int32_t i = 0; i < count; ++i) ++statusCounts_[records[i].health.status];
      NoteTrackEnd(t, count);
      if (json_) std::fprintf(out_, "\"sectors\":[");
      PrintIds(count, density);
      if (json_) {
        std::fputc(']', out_);
        PrintMarks(count, density);
      }
      std::fprintf(out_, json_ ? "}" : "\n");
    }
    if (json_) std::fputc(']', out_);
  }

  void TracksBeyondFile() {
    bool first = true;
    for (int32_t t = 0; t < kMaxTracks; ++t) {
      if (!image_.IsTrackAvailable(t) || StartsInFile(t)) continue;
      std::fprintf(out_, "%s%d", first ? "" : ",", static_cast<int>(t));
      first = false;
    }
  }

  // Where the records of a listed track start and end, to find tracks that run into others.
  void NoteTrackEnd(int32_t t, int32_t count) {
    if (count == 0) return;
    const SectorRecord& last = records[count - 1];
    trackEnds_[trackEndCount_++] = {t, records[0].offset,
                                    last.offset + kSectorHeaderSize + last.dataLength};
  }

  // A track whose records run past the start of the next track's records (in file order), as a
  // track reformatted with larger sectors leaves them.
  void Overlaps() {
    std::sort(trackEnds_, trackEnds_ + trackEndCount_,
              [](const TrackEnd& a, const TrackEnd& b) { return a.start < b.start; });
    if (json_) std::fprintf(out_, ",\"overlaps\":[");
    bool first = true;
    for (int32_t k = 0; k + 1 < trackEndCount_; ++k) {
      const TrackEnd &track = trackEnds_[k], &next = trackEnds_[k + 1];
      if (track.end <= next.start || track.start == next.start) continue;
      if (json_) {
        std::fprintf(out_, "%s[%d,%d]", first ? "" : ",", static_cast<int>(track.track),
                     static_cast<int>(next.track));
      } else {
        const uint64_t past = track.end - next.start;
        std::fprintf(out_,
                     "  note: the records of track %d run %llu byte%s past the start of track "
                     "%d's\n",
                     static_cast<int>(track.track), static_cast<unsigned long long>(past),
                     past == 1 ? "" : "s", static_cast<int>(next.track));
      }
      first = false;
    }
    if (json_) std::fputc(']', out_);
  }

  // The density of most of a track's records: a record of the other one is marked.
  static uint8_t CommonDensity(int32_t count) {
    int32_t single = 0;
    for (int32_t i = 0; i < count; ++i) single += records[i].health.density == 0x40 ? 1 : 0;
    return single * 2 > count ? 0x40 : 0x00;
  }

  // What the header of a record says beyond its ID, as a short suffix: its status where the
  // read was not clean (":B0"), a deleted-data mark (":del"), a density unlike the track's
  // others (":sd" single, ":dd" double). Empty for a record imaged cleanly.
  static size_t MarkOf(const SectorRecord& record, uint8_t density, char* out) {
    size_t used = 0;
    static const char kHex[] = "0123456789ABCDEF";
    auto append = [&](const char* text) {
      for (; *text != '\0'; ++text) out[used++] = *text;
    };
    if (!record.health.Clean()) {
      out[used++] = ':';
      out[used++] = kHex[record.health.status >> 4];
      out[used++] = kHex[record.health.status & 15];
    }
    if (record.health.deleted == 0x10) append(":del");
    if ((record.health.density == 0x40) != (density == 0x40)) {
      append(record.health.density == 0x40 ? ":sd" : ":dd");
    }
    return used;
  }

  // Records whose IDs are equal show the same mark where MarkOf reads the same of them: the
  // status where it is not clean, whether the deleted mark is 0x10, whether single density.
  static bool SameShown(const SectorRecord& a, const SectorRecord& b) {
    const auto shown = [](const SectorHealth& health) {
      return (health.Clean() ? 0x100 : health.status) | (health.deleted == 0x10 ? 0x200 : 0) |
             (health.density == 0x40 ? 0x400 : 0);
    };
    return a.c == b.c && a.h == b.h && a.r == b.r && a.n == b.n &&
           shown(a.health) == shown(b.health);
  }

  // The IDs of the records as "C/H/R/N" with their marks, separated by spaces, or as JSON arrays
  // of four numbers. A record that repeats in a row, mark and all, is given once with its
  // count: "C/H/R/N*COUNT", or a fifth number in JSON. A track may hold tens of thousands of
  // records, so the text is made here, not by printf.
  void PrintIds(int32_t count, uint8_t density) {
    static char text[4096];
    size_t used = 0;
    for (int32_t at = 0; at < count;) {
      const SectorRecord& record = records[at];
      uint32_t repeats = 1;
      for (++at; at < count && SameShown(records[at], record); ++at) ++repeats;
      if (used > sizeof text - 64) {
        std::fwrite(text, 1, used, out_);
        used = 0;
      }
      if (json_) {
        if (&record != records) text[used++] = ',';
        text[used++] = '[';
      } else {
        text[used++] = ' ';
      }
      const uint8_t id[4] = {record.c, record.h, record.r, record.n};
      for (int32_t i = 0; i < 4; ++i) {
        if (i > 0) text[used++] = json_ ? ',' : '/';
        used += Decimal(id[i], text + used);
      }
      if (!json_) used += MarkOf(record, density, text + used);
      if (repeats > 1) {
        text[used++] = json_ ? ',' : '*';
        used += Decimal(repeats, text + used);
      }
      if (json_) text[used++] = ']';
    }
    std::fwrite(text, 1, used, out_);
  }

  // In JSON the marks go beside the sectors, one for each element of "sectors" ("" where there
  // is none), and only for a track that has any.
  void PrintMarks(int32_t count, uint8_t density) {
    bool any = false;
    for (int32_t i = 0; i < count && !any; ++i) {
      char mark[16];
      any = MarkOf(records[i], density, mark) > 0;
    }
    if (!any) return;
    std::fprintf(out_, ",\"marks\":[");
    for (int32_t at = 0, shown = 0; at < count; ++shown) {
      const SectorRecord& record = records[at];
      for (++at; at < count && SameShown(records[at], record); ++at) {
      }
      char mark[16];
      const size_t length = MarkOf(record, density, mark);
      std::fprintf(out_, "%s\"%.*s\"", shown > 0 ? "," : "", static_cast<int>(length), mark);
    }
    std::fputc(']', out_);
  }

  // The write-protect byte and how many of the sectors listed carry each status.
  void Health() {
    const int32_t protect = image_.GetWriteProtect();
    if (json_) {
      std::fprintf(out_, ",\"writeProtect\":%d,\"sectorsByStatus\":[", static_cast<int>(protect));
    } else {
      std::fprintf(out_, "  health: %s, sectors by status:",
                   protect == 0x10 ? "write-protected"
                   : protect == 0  ? "not write-protected"
                                   : "write-protect byte odd");
    }
    bool first = true;
    for (int32_t status = 0; status < 256; ++status) {
      if (statusCounts_[status] == 0) continue;
      if (json_) {
        std::fprintf(out_, "%s[%d,%llu]", first ? "" : ",", static_cast<int>(status),
                     static_cast<unsigned long long>(statusCounts_[status]));
      } else {
        std::fprintf(out_, "%s %02X %llu", first ? "" : ",", static_cast<unsigned>(status),
                     static_cast<unsigned long long>(statusCounts_[status]));
      }
      first = false;
    }
    if (json_) {
      std::fputc(']', out_);
    } else {
      std::fprintf(out_, "%s\n", first ? " none" : "");
    }
  }

  static size_t Decimal(uint32_t value, char* out) {
    size_t length = 1;
    for (uint32_t rest = value / 10; rest > 0; rest /= 10) ++length;
    for (size_t i = length; i > 0; --i, value /= 10)
      out[i - 1] = static_cast<char>('0' + value % 10);
    return length;
  }

  void Layout(const LayoutCheck& layout) {
    if (json_) {
      std::fprintf(out_,
                   ",\"expectedLayout\":%s,\"layoutProblem\":", layout.expected ? "true" : "false");
      if (layout.expected) {
        std::fprintf(out_, "null");
      } else {
        std::fputc('"', out_);
        LayoutProblem(layout);
        std::fputc('"', out_);
      }
      return;
    }
    if (layout.expected) {
      std::fprintf(out_, "  layout: as d88extract expects\n");
    } else {
      std::fprintf(out_, "  layout: not as d88extract expects (");
      LayoutProblem(layout);
      std::fprintf(out_, ")\n");
    }
  }

  void LayoutProblem(const LayoutCheck& layout) {
    if (layout.track < 0) {
      std::fprintf(out_, "no available track");
    } else {
      std::fprintf(out_, "track %d has no sector %d of 1024 bytes with C %d, H %d, N 3",
                   static_cast<int>(layout.track), static_cast<int>(layout.sector),
                   static_cast<int>(layout.track >> 1), static_cast<int>(layout.track & 1));
    }
  }

  void Catalogue() {
    const int32_t bytes = ReadCatalogue(image_, catalogueBuffer);
    if (bytes == 0) {
      std::fprintf(out_, json_ ? ",\"catalogue\":null"
                               : "  catalogue: none (track 1 has no sector 1 of 1024 bytes with "
                                 "C 0, H 1, N 3)\n");
      return;
    }
    CatalogueWalk walk(catalogueBuffer);
    char letter[2] = {OutputLetter(walk.LetterNumber()), '\0'};
    if (json_) {
      std::fprintf(out_, ",\"catalogue\":{\"bytes\":%d,\"letterNumber\":%d,\"letter\":",
                   static_cast<int>(bytes), static_cast<int>(walk.LetterNumber()));
      // The letter is one byte, also where it is 0 (letter number 191) and the names are empty.
      PrintJsonString(out_, letter, 1);
      PrintHexField(out_, "letterHex", letter, 1);
      std::fprintf(out_, ",\"entries\":[");
    } else {
      if (bytes < kSectorSize) {
        std::fprintf(out_, "  catalogue: only %d of its 1024 bytes; d88extract walks them\n",
                     static_cast<int>(bytes));
      }
      std::fprintf(out_, "  catalogue: letter ");
      PrintQuoted(out_, letter, false);
      std::fprintf(out_, " (letter number %d)\n", static_cast<int>(walk.LetterNumber()));
    }
    CatalogueEntry entry;
    char name[kOutputNameSize];
    while (walk.Next(&entry)) {
      MakeOutputName(walk.LetterNumber(), entry.number, name);
      // What d88extract does with the entry, found by the same reading.
      const EntryOutcome outcome = ReadEntry(image_, name, entry, fileBuffer);
      const int32_t zeroKiB =
          outcome.kind == EntryOutcome::kWritten ? entry.length - outcome.foundKiB : 0;
      const EntryHealth health = outcome.kind == EntryOutcome::kWritten
                                     ? CheckEntryHealth(image_, entry)
                                     : EntryHealth{0, -1, {}, 0};
      if (!json_) {
        char escaped[4 * kOutputNameSize + 1];
        EscapeName(name, escaped);
        PrintListingLine(out_, escaped, entry);
        if (outcome.Reason() != nullptr) {
          std::fprintf(out_, "      not written: %s\n", outcome.Reason());
        } else if (zeroKiB > 0) {
          std::fprintf(out_, "      the last %d KiB %s zeros: its sectors ran out\n",
                       static_cast<int>(zeroKiB), zeroKiB == 1 ? "is" : "are");
        }
        if (health.suspect > 0) PrintSuspect(entry, health);
        continue;
      }
      std::fprintf(out_, "%s{\"name\":", entry.number == 0 ? "" : ",");
      PrintQuoted(out_, name, true);
      PrintHexField(out_, "nameHex", name, std::strlen(name));
      std::fprintf(out_, ",\"track\":%d,\"sector\":%d,\"length\":%d,\"written\":%s,\"zeroKiB\":%d",
                   static_cast<int>(entry.track), static_cast<int>(entry.sector),
                   static_cast<int>(entry.length),
                   outcome.kind == EntryOutcome::kWritten ? "true" : "false",
                   static_cast<int>(zeroKiB));
      std::fprintf(out_, ",\"suspectSectors\":%d", static_cast<int>(health.suspect));
      if (outcome.Reason() != nullptr) std::fprintf(out_, ",\"reason\":\"%s\"", outcome.Reason());
      std::fputc('}', out_);
    }
    if (json_) std::fprintf(out_, "]}");
  }

  // What d88extract says of an entry whose sectors were imaged with errors.
  void PrintSuspect(const CatalogueEntry& entry, const EntryHealth& health) {
    char status[24];
    std::fprintf(out_, "      imaged with errors: sector %d of %d (trk:%02x sec:%02x), %s",
                 static_cast<int>(health.first + 1), static_cast<int>(entry.length),
                 static_cast<unsigned>(health.firstPlace.track),
                 static_cast<unsigned>(health.firstPlace.r),
                 DescribeStatus(health.firstStatus, status));
    if (health.suspect > 1) {
      std::fprintf(out_, ", and %d more", static_cast<int>(health.suspect - 1));
    }
    std::fprintf(out_, "; its bytes may be wrong\n");
  }

  D88File& image_;
  std::FILE* out_;
  bool json_;
  bool map_;
  bool mapsMade_ = false;  // the maps of all disks, made once for the file
  bool mapped_ = false;
  uint64_t statusCounts_[256] = {};
  bool shortTable_ = false;
  struct TrackEnd {
    int32_t track;
    uint64_t start, end;
  };
  TrackEnd trackEnds_[kMaxTracks];
  int32_t trackEndCount_ = 0;
};

}  // namespace

namespace {

void PrintUsage(std::FILE* out, const char* program) {
  std::fprintf(out, "Usage: %s [--json] [--map] IMAGE...\n", program);
}

const OptionSpec kOptions[] = {{"json", '\0', nullptr},
                               {"map", '\0', nullptr},
                               {"help", '\0', nullptr},
                               {"version", '\0', nullptr}};
enum { kJsonOption, kMapOption, kHelpOption, kVersionOption };
constexpr int kOptionCount = 4;

int outputError = 0;  // the reason of the first flush of standard output that failed

// Describes one image file. False when it cannot be opened or a read of it failed.
bool DescribeFile(D88File& image, const char* path, bool json, bool map) {
  if (!image.Open(path)) {
    PrintCannotOpen(stderr, "d88info", path, image.GetOpenError());
    return false;
  }
  Report(image, stdout, json, map).File(path);
  // Flushed while the reason of a failed write is still known.
  if (outputError == 0 && std::fflush(stdout) != 0) outputError = errno;
  if (image.GetReadError() != 0) {
    std::fprintf(stderr, "d88info: %s: read error: %s\n", path,
                 std::strerror(image.GetReadError()));
    return false;
  }
  return true;
}

}  // namespace

int RunInfo(D88File& image, int argc, char** argv) {
  const char* program = argc > 0 && argv[0] != nullptr ? argv[0] : "d88info";
  bool json = false, map = false, help = false, version = false;
  int paths = 0;
  const bool usable = ReadCommandLine(argc, argv, kOptions, kOptionCount, stderr, "d88info",
                                      [&](int option, const char*) {
                                        paths += option < 0 ? 1 : 0;
                                        json = json || option == kJsonOption;
                                        map = map || option == kMapOption;
                                        help = help || option == kHelpOption;
                                        version = version || option == kVersionOption;
                                        return true;
                                      });
  if (!usable) {
    PrintUsage(stderr, program);
    return 1;
  }
  int status = 0;
  if (help) {
    PrintUsage(stdout, program);
    std::printf(
        "Describes each disk image of every D88 file named: its tracks and sectors,\n"
        "whether it has the layout d88extract reads, and its catalogue; --map adds a map\n"
        "of each disk's sectors, and --json gives one JSON document per file.\n"
        "See d88info(1).\n");
  } else if (version) {
    std::printf("d88info %s\n", kVersion);
  } else if (paths == 0) {
    std::fprintf(stderr, "d88info: IMAGE is missing\n");
    PrintUsage(stderr, program);
    return 1;
  } else {
    // The options were read above; this reading takes the images in their order.
    OptionReader images(argc, argv, kOptions, kOptionCount);
    for (OptionReader::Item item = images.Next(); item != OptionReader::kEnd;
         item = images.Next()) {
      if (item == OptionReader::kOperand && !DescribeFile(image, images.Value(), json, map)) {
        status = 1;
      }
    }
  }
  if (outputError == 0 && std::fflush(stdout) != 0) outputError = errno;
  if (outputError != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "d88info: cannot write to standard output");
    if (outputError != 0) std::fprintf(stderr, ": %s", std::strerror(outputError));
    std::fputc('\n', stderr);
    return 1;
  }
  return status;
}

}  // namespace d88
