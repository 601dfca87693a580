#include "common/standard_input.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

namespace d88 {

namespace {

uint8_t* buffer = nullptr;

}  // namespace

StandardInputRead ReadStandardInput(ImageInMemory* image, int* error) {
  if (StandardInputIsTerminal()) return StandardInputRead::kTerminal;
  ReadStandardInputAsBytes();
  // One byte past the limit tells a larger input from one of exactly the limit.
  if (buffer == nullptr) buffer = static_cast<uint8_t*>(std::malloc(kStandardInputLimit + 1));
  if (buffer == nullptr) {
    *error = ENOMEM;
    return StandardInputRead::kNoRoom;
  }
  size_t got = 0;
  while (got <= kStandardInputLimit) {
    const size_t read = std::fread(buffer + got, 1, kStandardInputLimit + 1 - got, stdin);
    if (read == 0) break;
    got += read;
  }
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
