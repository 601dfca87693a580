#ifndef D88EXTRACT_TESTS_FUZZ_PUT_ROUND_TRIP_H_
#define D88EXTRACT_TESTS_FUZZ_PUT_ROUND_TRIP_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace d88::fuzz {

// For the first disks of the image file at `inputPath` (holding data[0, size)) that have a
// catalogue, puts one file into every catalogued entry with d88put, in `directory`, and aborts
// unless the round trip holds: a refusal leaves nothing behind; an output differs from the input
// only inside the sectors of the entries put, and those read back as the file padded with zeros.
void CheckPutRoundTrip(const uint8_t* data, size_t size, const std::string& inputPath,
                       const std::string& directory, std::FILE* sink);

// Disks so far whose put was written, and refused.
unsigned long DisksPut();
unsigned long DisksRefused();

}  // namespace d88::fuzz

#endif  // D88EXTRACT_TESTS_FUZZ_PUT_ROUND_TRIP_H_
