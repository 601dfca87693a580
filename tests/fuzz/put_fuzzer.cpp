// Takes arbitrary bytes as a D88 file and puts a file into every catalogued entry of its first
// disks with d88put, checking the round trip.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_input.h"
#include "fuzz/put_round_trip.h"

namespace {

std::FILE* sink;

void PrintStatistics() {
  std::fprintf(stderr, "d88put round trips: %lu disks put, %lu refused\n", d88::fuzz::DisksPut(),
               d88::fuzz::DisksRefused());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (sink == nullptr) {
    sink = std::fopen("/dev/null", "w");
    std::atexit(PrintStatistics);
  }
  d88::fuzz::WriteInput(data, size);
  d88::fuzz::CheckPutRoundTrip(data, size, d88::fuzz::InputPath(), d88::fuzz::ScratchDirectory(),
                               sink);
  return 0;
}
