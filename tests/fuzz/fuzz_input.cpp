/*
 * Keeps the current fuzz input as a file in a temporary directory of its own. The directory is
 * created by the first call that needs either path, so callers need no setup.
 */
#include "fuzz/fuzz_input.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace d88::fuzz {

namespace {

std::string MakeScratch() {
  char pattern[] = "/tmp/d88fuzz-XXXXXX";
  if (mkdtemp(pattern) == nullptr) std::abort();
  // Static because a captureless function runs at exit; built before its registration, it outlives
  // that call.
  static std::string path = pattern;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  });
  return path;
}

}  // namespace

const std::string& ScratchDirectory() {
  static const std::string path = MakeScratch();
  return path;
}

const std::string& InputPath() {
  static const std::string path = ScratchDirectory() + "/input.d88";
  return path;
}

void WriteInput(const uint8_t* data, size_t size) {
  std::FILE* file = std::fopen(InputPath().c_str(), "wb");
  // Closing counts too, since buffered bytes may fail only then.
  if (file == nullptr || (size > 0 && std::fwrite(data, 1, size, file) != size) ||
      std::fclose(file) != 0) {
    std::abort();
  }
}

}  // namespace d88::fuzz
