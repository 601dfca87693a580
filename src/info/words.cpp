/*
 * Turns facts already gathered about a file, image, track or entry into wording. The verdict
 * functions fill a caller's fixed array, while PrintLayoutProblem and PrintFoldedIds write
 * straight to the stream. PrintFoldedIds builds its text from Decimal and MarkText, which add no
 * terminating null, so their returned lengths are what moves the write position on.
 */
#include "info/words.h"

#include <cstring>

#include "common/messages.h"

namespace d88 {

void DescribeFileVerdict(const FileFacts& file, char (&text)[128]) {
  switch (file.verdict.kind) {
    // Leaves text unwritten, so a caller must ask only about a file that has a verdict.
    case FileVerdict::kImages:
      break;
    case FileVerdict::kShorterThanHeader:
      std::snprintf(text, sizeof text, "shorter than one 688-byte header: no D88 image");
      break;
    case FileVerdict::kSizeLeadsBack:
    case FileVerdict::kNoTrackInFile:
      DescribeNoD88Image(file.verdict, text, sizeof text);
      break;
  }
}

void DescribeImageVerdict(const ImageFacts& image, char (&text)[192]) {
  size_t used = 0;
  if (image.negativeSize) {
    std::snprintf(text, sizeof text, "disk size %d is negative: no track is available",
                  static_cast<int>(image.diskSize));
    used = std::strlen(text);
  } else if (image.cutShort) {
    DescribeCutShort(image.diskSize, image.bytesFromImage, text, sizeof text);
    used = std::strlen(text);
  }
  // This can follow either problem above or stand alone; used is then 0, which drops the "; " and
  // writes from the start of text.
  const int32_t beyond = image.tracksBeyondCount;
  if (beyond > 0) {
    std::snprintf(text + used, sizeof text - used,
                  "%s%d available track%s start%s at or beyond the end of the file (the first: "
                  "track %d)",
                  used > 0 ? "; " : "", static_cast<int>(beyond), beyond == 1 ? "" : "s",
                  beyond == 1 ? "s" : "", static_cast<int>(image.tracksBeyond[0]));
  }
}

void PrintLayoutProblem(std::FILE* out, const LayoutFacts& layout) {
  if (layout.track < 0) {
    std::fprintf(out, "no available track");
  } else {
    // Cylinder and head come from the track number: track 5 is C 2, H 1.
    std::fprintf(out, "track %d has no sector %d of 1024 bytes with C %d, H %d, N 3",
                 static_cast<int>(layout.track), static_cast<int>(layout.sector),
                 static_cast<int>(layout.track >> 1), static_cast<int>(layout.track & 1));
  }
}

const char* EntryReason(const EntryFacts& entry) {
  switch (entry.outcome.kind) {
    case EntryOutcome::kNameRefused:
      return "name refused";
    case EntryOutcome::kFirstSectorMissing:
      return "first sector missing";
    default:
      return nullptr;
  }
}

size_t MarkText(const RecordMark& mark, char* out) {
  static const char kHex[] = "0123456789ABCDEF";
  size_t used = 0;
  const auto append = [&](const char* text) {
    for (; *text != '\0'; ++text) out[used++] = *text;
  };
  if (mark.unclean) {
    out[used++] = ':';
    // Both digits are written even for a small status, so 0x0A gives ":0A".
    out[used++] = kHex[mark.status >> 4];
    out[used++] = kHex[mark.status & 15];
  }
  if (mark.deleted) append(":del");
  if (mark.density == RecordMark::kSingle) append(":sd");
  if (mark.density == RecordMark::kDouble) append(":dd");
  return used;
}

size_t Decimal(uint32_t value, char* out) {
  size_t length = 1;
  // Length starts at 1 so that 0 still gives one digit; 688 gives 3, and the digits are then
  // filled in from the last.
  for (uint32_t rest = value / 10; rest > 0; rest /= 10) ++length;
  for (size_t i = length; i > 0; --i, value /= 10) out[i - 1] = static_cast<char>('0' + value % 10);
  return length;
}

void PrintFoldedIds(std::FILE* out, const TrackFacts& track, const IdFormat& format) {
  // Static, so calls share this buffer and must not overlap.
  static char text[4096];
  size_t used = 0;
  const auto append = [&used](const char* part) {
    for (; *part != '\0'; ++part) text[used++] = *part;
  };
  for (int32_t k = 0; k < track.idCount; ++k) {
    const FoldedId& id = track.ids[k];
    // Flushes before an ID, not within it: numbers, separators, mark and count take at most 41
    // bytes, which leaves 23 of the 64 for the format's strings.
    if (used > sizeof text - 64) {
      std::fwrite(text, 1, used, out);
      used = 0;
    }
    append(k == 0 ? format.first : format.later);
    const uint8_t parts[4] = {id.c, id.h, id.r, id.n};
    for (int32_t i = 0; i < 4; ++i) {
      if (i > 0) text[used++] = format.between;
      used += Decimal(parts[i], text + used);
    }
    if (format.marks) used += MarkText(id.mark, text + used);
    if (id.repeats > 1) {
      text[used++] = format.beforeCount;
      used += Decimal(id.repeats, text + used);
    }
    append(format.after);
  }
  std::fwrite(text, 1, used, out);
}

}  // namespace d88
