#include <cstdio>

#include "conv/commands.h"

namespace d88 {

int RunSplit(int, char**, std::FILE*, std::FILE* err) {
  std::fprintf(err, "d88conv: split: not built yet\n");
  return 1;
}

int RunJoin(int, char**, std::FILE*, std::FILE* err) {
  std::fprintf(err, "d88conv: join: not built yet\n");
  return 1;
}

}  // namespace d88
