#include <cstdio>

#include "conv/conv.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  // A closed pipe on standard output is a failure to tell, not a signal that ends the run.
  d88::IgnoreBrokenPipe();
  return d88::RunConv(argc, argv, stdout, stderr);
}
