#include <d88/d88_file.h>

#include <cstdio>

#include "platform/platform.h"
#include "put/put.h"

namespace {

d88::D88File image;

}  // namespace

int main(int argc, char** argv) {
  // A closed pipe on standard output is a failure to tell, not a signal that ends the run.
  d88::IgnoreBrokenPipe();
  return d88::RunPut(image, argc, argv, stdout, stderr);
}
