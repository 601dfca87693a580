#ifndef D88EXTRACT_TESTS_FUZZ_PUT_ROUND_TRIP_H_
#define D88EXTRACT_TESTS_FUZZ_PUT_ROUND_TRIP_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace d88::fuzz {

// For the first disks of the image file at `inputPath` (holding data[0, size)) that have a
// catalogue, puts files with d88put, in `directory`, into some of the entries and as the next
// entry, with sizes that make entries shrink (with --fit), keep their length or grow, and aborts
// unless the round trip holds: a refusal leaves nothing behind; in an output every file of every
// disk reads as before but those put, which read as their files padded with zeros to their new
// length; no byte changed outside the sectors of those entries, before and after, the imaging
// marks of their records (bytes 7 and 8 of each header, which are 0x00 after) and the catalogue;
// and the sectors given up are formatted again.
void CheckPutRoundTrip(const uint8_t* data, size_t size, const std::string& inputPath,
                       const std::string& directory, std::FILE* sink);

// Disks so far whose put was written, and refused.
unsigned long DisksPut();
unsigned long DisksRefused();

}  // namespace d88::fuzz

#endif  // D88EXTRACT_TESTS_FUZZ_PUT_ROUND_TRIP_H_
