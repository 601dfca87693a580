#include <d88/d88_file.h>

#include <cstdint>

#include "info/info.h"
#include "platform/platform.h"

namespace {

d88::D88File image;
// Image files up to 16 MiB (64 disks of 2D) are read whole, in one read; its pages are taken
// only as far as a file fills them.
uint8_t wholeFile[16 * 1024 * 1024];

}  // namespace

int main(int argc, char** argv) {
  // A closed pipe on standard output is a failure to tell, not a signal that ends the run.
  d88::IgnoreBrokenPipe();
  const d88::WholeFileRoom room{wholeFile, sizeof wholeFile};
  return d88::RunInfo(image, argc, argv, nullptr, &room);
}
