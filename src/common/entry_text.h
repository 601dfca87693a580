#ifndef D88EXTRACT_COMMON_ENTRY_TEXT_H_
#define D88EXTRACT_COMMON_ENTRY_TEXT_H_

#include <d88/catalogue.h>

#include <cstdint>
#include <cstdio>

namespace d88 {

// The words d88extract and d88info share for a catalogue entry.

// Writes the listing line of an entry: name, two spaces, track, sector and length in hex.
void PrintListingLine(std::FILE* out, const char* name, const CatalogueEntry& entry);

// What an imaging status means: "a data CRC error", "an ID CRC error", "no address mark", "no
// data mark", or "status 0xNN", made in `buffer`.
const char* DescribeStatus(uint8_t status, char (&buffer)[24]);

}  // namespace d88

#endif  // D88EXTRACT_COMMON_ENTRY_TEXT_H_
