#include "common/standard_input.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

namespace d88 {

namespace {

// One byte past the limit tells a larger input from one of exactly the limit.
constexpr size_t kBufferSize = kStandardInputLimit + 1;
uint8_t* buffer = nullptr;

}  // namespace

StandardInputRead ReadStandardInput(ImageInMemory* image, int* error) {
  if (StandardInputIsTerminal()) return StandardInputRead::kTerminal;
  ReadStandardInputAsBytes();
  if (buffer == nullptr) buffer = static_cast<uint8_t*>(std::malloc(kBufferSize));
  if (buffer == nullptr) {
    *error = ENOMEM;
    return StandardInputRead::kNoRoom;
  }
  // fread reads on to the count asked for, or to the end of the input.
  const size_t got = std::fread(buffer, 1, kBufferSize, stdin);
  if (std::ferror(stdin) != 0) {
    *error = errno;
    return StandardInputRead::kFailed;
  }
  if (got > kStandardInputLimit) return StandardInputRead::kTooLarge;
  image->data = buffer;
  image->size = got;
  return StandardInputRead::kRead;
}

}  // namespace d88
