#ifndef D88EXTRACT_INFO_WORDS_H_
#define D88EXTRACT_INFO_WORDS_H_

// The words that the text and the JSON report share.

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "common/messages.h"
#include "info/report.h"

namespace d88 {

// Why the file is no D88 image (where FileFacts::IsNoD88Image).
void DescribeFileVerdict(const FileFacts& file, char (&text)[128]);

// What is wrong with an image as a whole (where ImageFacts::HasVerdict).
void DescribeImageVerdict(const ImageFacts& image, char (&text)[192]);

// How the layout differs from d88extract's: "no available track", or the first sector missing.
void PrintLayoutProblem(std::FILE* out, const LayoutFacts& layout);

// Why no file is written for an entry, or null when one is.
const char* EntryReason(const EntryFacts& entry);

// A record's mark as a short suffix: ":B0" for its status, ":del" for a deleted-data mark,
// ":sd" or ":dd" for the density. Empty for a record imaged cleanly. Returns its length, at
// most 12.
size_t MarkText(const RecordMark& mark, char* out);

// Writes `value` in decimal into `out`; returns its length.
size_t Decimal(uint32_t value, char* out);

// How a printer writes a track's folded IDs: what goes before the first and before each later
// one, between the four numbers, before a count above 1, and after each; and whether the mark
// follows the numbers.
struct IdFormat {
  const char* first;
  const char* later;
  char between;
  bool marks;
  char beforeCount;
  const char* after;
};

// Writes the folded IDs of a track. A track may hold tens of thousands of them, so the text is
// made here, not by printf.
void PrintFoldedIds(std::FILE* out, const TrackFacts& track, const IdFormat& format);

}  // namespace d88

#endif  // D88EXTRACT_INFO_WORDS_H_
