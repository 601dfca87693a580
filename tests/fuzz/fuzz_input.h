#ifndef D88EXTRACT_TESTS_FUZZ_FUZZ_INPUT_H_
#define D88EXTRACT_TESTS_FUZZ_FUZZ_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace d88::fuzz {

// The scratch directory of this process (made on first use, removed at exit), and the path of
// the image file in it that holds the current input.
const std::string& ScratchDirectory();
const std::string& InputPath();

// Writes data[0, size) as the image file at InputPath().
void WriteInput(const uint8_t* data, size_t size);

}  // namespace d88::fuzz

#endif  // D88EXTRACT_TESTS_FUZZ_FUZZ_INPUT_H_
