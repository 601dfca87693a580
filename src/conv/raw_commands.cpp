#include <cstdio>

#include "conv/commands.h"

namespace d88 {

int RunRaw(int, char**, std::FILE*, std::FILE* err) {
  std::fprintf(err, "d88conv: raw: not built yet\n");
  return 1;
}

int RunD88(int, char**, std::FILE*, std::FILE* err) {
  std::fprintf(err, "d88conv: d88: not built yet\n");
  return 1;
}

}  // namespace d88
