// The functions the web page calls: each runs one of the tools over files in the module's
// in-memory file system, so that the page shows exactly what the tools say and write, or reads
// one entry of the image's bytes as the page hands them over. Standard output and standard
// error go to the page line by line.

#include <d88/catalogue.h>
#include <d88/d88_file.h>
#include <emscripten/emscripten.h>

#include <cstdio>
#include <cstring>

#include "extract/run.h"
#include "info/info.h"
#include "put/put.h"

namespace {

d88::D88File image;
uint8_t catalogue[d88::kSectorSize];
uint8_t fileBytes[d88::kMaxFileSize];

// The arguments of a tool, given by the page as one text with a line for each.
constexpr int kMaxArguments = 600;
char argumentText[64 * 1024];
char* arguments[kMaxArguments + 1];

int SplitArguments(const char* lines) {
  std::snprintf(argumentText, sizeof argumentText, "%s", lines);
  int count = 0;
  for (char* at = argumentText; count < kMaxArguments && *at != '\0';) {
    arguments[count++] = at;
    char* end = std::strchr(at, '\n');
    if (end == nullptr) break;
    *end = '\0';
    at = end + 1;
  }
  arguments[count] = nullptr;
  return count;
}

int Finish(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  image.Open(nullptr);
  return status;
}

}  // namespace

extern "C" {

// d88extract, d88info and d88put over their command lines (one argument a line, the program's
// name first). Returns the exit status.
EMSCRIPTEN_KEEPALIVE int d88_web_extract(const char* lines) {
  const int count = SplitArguments(lines);
  return Finish(d88::RunExtractor(image, count, arguments));
}

EMSCRIPTEN_KEEPALIVE int d88_web_info(const char* lines) {
  const int count = SplitArguments(lines);
  return Finish(d88::RunInfo(image, count, arguments));
}

EMSCRIPTEN_KEEPALIVE int d88_web_put(const char* lines) {
  const int count = SplitArguments(lines);
  return Finish(d88::RunPut(image, count, arguments, stdout, stderr));
}

// Writes to `out` the bytes d88extract writes for entry `number` of disk `disk` of the image
// whose `size` bytes the page hands over at `bytes`, read as d88extract reads them, whatever a
// later disk's file of the same name does. Returns 0, or 1 when the entry is not written (or
// the file could not be).
EMSCRIPTEN_KEEPALIVE int d88_web_entry(const uint8_t* bytes, int size, int disk, int number,
                                       const char* out) {
  if (size < 0 || !image.OpenMemory(bytes, static_cast<size_t>(size)) || !image.SelectImage(disk) ||
      d88::ReadCatalogue(image, catalogue) == 0) {
    return Finish(1);
  }
  d88::CatalogueWalk walk(catalogue);
  d88::CatalogueEntry entry;
  while (walk.Next(&entry)) {
    if (entry.number != number) continue;
    char name[d88::kOutputNameSize];
    d88::MakeOutputName(walk.LetterNumber(), entry.number, name);
    if (d88::ReadEntry(image, name, entry, fileBytes).kind != d88::EntryOutcome::kWritten) break;
    std::FILE* file = std::fopen(out, "wb");
    if (file == nullptr) break;
    const size_t length = static_cast<size_t>(entry.length) * d88::kSectorSize;
    const bool written = std::fwrite(fileBytes, 1, length, file) == length;
    return Finish(std::fclose(file) == 0 && written ? 0 : 1);
  }
  return Finish(1);
}

}  // extern "C"
