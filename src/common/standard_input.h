#ifndef D88EXTRACT_COMMON_STANDARD_INPUT_H_
#define D88EXTRACT_COMMON_STANDARD_INPUT_H_

#include <cstddef>
#include <cstdint>

#include "common/image_input.h"

namespace d88 {

// The most an image read from standard input may hold: more than any disk set of 64 images
// a D88 file can hold whole.
constexpr size_t kStandardInputLimit = size_t{256} << 20;

// What reading an image from standard input gave.
enum class StandardInputRead {
  kRead,
  kTerminal,  // nothing was read: a person would have to type the image
  kTooLarge,  // it holds more than kStandardInputLimit bytes
  kNoRoom,    // the buffer could not be obtained
  kFailed,    // a read failed
};

// Reads standard input to its end into one buffer of kStandardInputLimit bytes, obtained
// the first time and kept for the process, and gives its bytes as `image`. The errno value of
// a failed read goes to *error.
StandardInputRead ReadStandardInput(ImageInMemory* image, int* error);

}  // namespace d88

#endif  // D88EXTRACT_COMMON_STANDARD_INPUT_H_
