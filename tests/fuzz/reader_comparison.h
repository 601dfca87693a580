#ifndef D88EXTRACT_TESTS_FUZZ_READER_COMPARISON_H_
#define D88EXTRACT_TESTS_FUZZ_READER_COMPARISON_H_

#include <d88/d88_file.h>

#include <cstddef>
#include <cstdint>

namespace d88::fuzz {

// Makes the same calls on `image` (opened on the file that holds data[0, size)) and on the
// plain search of the reference reader, and aborts at the first result or byte that differs:
// every image and the refused index after them, every track index from -1 to 165, the
// extractor's addresses, the IDs the tracks hold (other C, H, R and N among them), and calls
// on other tracks in between. On hostile images both searches can read many records, so each
// has a budget of records per input; past it the comparison stops. Returns false when it
// stopped so.
bool CompareWithReference(D88File& image, const uint8_t* data, size_t size);

}  // namespace d88::fuzz

#endif  // D88EXTRACT_TESTS_FUZZ_READER_COMPARISON_H_
