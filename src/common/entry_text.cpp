/*
 * Turns a catalogue entry into a listing line and an imaging status into words.
 */
#include "common/entry_text.h"

namespace d88 {

void PrintListingLine(std::FILE* out, const char* name, const CatalogueEntry& entry) {
  std::fprintf(out, "%-s  trk:%02x sec:%02x size:%02x\n", name, static_cast<unsigned>(entry.track),
               static_cast<unsigned>(entry.sector), static_cast<unsigned>(entry.length));
}

// The named statuses return string literals and leave `buffer` untouched; any other returns
// `buffer` itself, so that result lasts only as long as the caller's array.
const char* DescribeStatus(uint8_t status, char (&buffer)[24]) {
  switch (status) {
    case 0xa0:
      return "an ID CRC error";
    case 0xb0:
      return "a data CRC error";
    case 0xe0:
      return "no address mark";
    case 0xf0:
      return "no data mark";
    default:
      std::snprintf(buffer, sizeof buffer, "status 0x%02x", static_cast<unsigned>(status));
      return buffer;
  }
}

}  // namespace d88
