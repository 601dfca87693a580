// Takes arbitrary bytes as a D88 file and checks every operation of the reader, on every track
// index, valid or not, against the plain search of the reference reader. It writes no files but
// the input itself.

#include <d88/d88_file.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_input.h"
#include "fuzz/reader_comparison.h"

namespace {

unsigned long comparedInputs = 0;
unsigned long stoppedInputs = 0;

void PrintStatistics() {
  std::fprintf(stderr,
               "reader comparison: %lu inputs compared in full, %lu stopped at the record "
               "budget\n",
               comparedInputs, stoppedInputs);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = std::atexit(PrintStatistics) == 0;
  (void)registered;
  d88::fuzz::WriteInput(data, size);
  static d88::D88File image;
  if (!image.Open(d88::fuzz::InputPath().c_str())) std::abort();
  ++(d88::fuzz::CompareWithReference(image, data, size) ? comparedInputs : stoppedInputs);
  image.Open(nullptr);
  return 0;
}
