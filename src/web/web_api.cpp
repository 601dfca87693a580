// The functions the web page calls: each runs one of the tools, or reads one entry, over the
// bytes of the image the page has opened, which it hands over into a buffer of the module's
// own; the tools' command lines name the image as their messages are to name it. Their other
// files (FILEs to put, what d88extract and d88put write) are in the module's in-memory file
// system. The page shows exactly what the tools say and write: standard output and standard
// error go to it line by line.

#include <d88/catalogue.h>
#include <d88/d88_file.h>
#include <d88/disk_set.h>
#include <d88/raw_image.h>
#include <emscripten/emscripten.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "extract/run.h"
#include "info/info.h"
#include "put/put.h"

namespace {

d88::D88File image;
// The bytes of the image the page has open: its own copy, kept until another is opened.
uint8_t* imageBytes = nullptr;
d88::ImageInMemory imageInMemory = {};  // none before the page opens one
uint8_t catalogue[d88::kSectorSize];
uint8_t fileBytes[d88::kMaxFileSize];
d88::RawPlan rawPlan;
d88::DiskFacts diskFacts[d88::kMaxImages];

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

// Judges disk `disk` of the image opened as d88conv split does: true where the file is a D88
// image and the disk, and every disk before it, lies in the file whole.
bool JudgeDiskOfFile(int disk) {
  if (!image.OpenMemory(imageInMemory.data, imageInMemory.size) ||
      d88::JudgeFile(image).NoD88Image() || disk < 0) {
    return false;
  }
  return disk < d88::JudgeDisks(image, diskFacts) && diskFacts[disk].Whole();
}

}  // namespace

extern "C" {

// Room for the `size` bytes of the image the page opens, into which it copies them; every call
// then reads them, until the next image is opened. Null when there is no room (or `size` is
// negative); then the image open before stays so.
EMSCRIPTEN_KEEPALIVE uint8_t* d88_web_open(int size) {
  if (size < 0) return nullptr;
  const size_t length = static_cast<size_t>(size);
  auto* room = static_cast<uint8_t*>(std::malloc(length > 0 ? length : 1));
  if (room == nullptr) return nullptr;
  std::free(imageBytes);
  imageBytes = room;
  imageInMemory = {imageBytes, length};
  return imageBytes;
}

// d88extract, d88info and d88put over their command lines (one argument a line, the program's
// name first), the image being the bytes opened. Returns the exit status.
EMSCRIPTEN_KEEPALIVE int d88_web_extract(const char* lines) {
  const int count = SplitArguments(lines);
  return Finish(d88::RunExtractor(image, count, arguments, &imageInMemory));
}

EMSCRIPTEN_KEEPALIVE int d88_web_info(const char* lines) {
  const int count = SplitArguments(lines);
  return Finish(d88::RunInfo(image, count, arguments, &imageInMemory));
}

EMSCRIPTEN_KEEPALIVE int d88_web_put(const char* lines) {
  const int count = SplitArguments(lines);
  return Finish(d88::RunPut(image, count, arguments, stdout, stderr, &imageInMemory));
}

// Writes to `out` the bytes d88extract writes for entry `number` of disk `disk` of the image
// opened, read as d88extract reads them, whatever a later disk's file of the same name does.
// Returns 0, or 1 when the entry is not written (or the file could not be).
EMSCRIPTEN_KEEPALIVE int d88_web_entry(int disk, int number, const char* out) {
  if (!image.OpenMemory(imageInMemory.data, imageInMemory.size) || !image.SelectImage(disk) ||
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

// Whether disk `disk` of the image opened can be had as its own D88 file: 1 or 0.
EMSCRIPTEN_KEEPALIVE int d88_web_has_disk(int disk) {
  return Finish(JudgeDiskOfFile(disk) ? 1 : 0);
}

// Writes to `out` disk `disk` of the image opened as its own D88 file, its bytes as d88conv
// split writes them. Returns 0, or 1 where it cannot be had (or the file could not be written).
EMSCRIPTEN_KEEPALIVE int d88_web_disk(int disk, const char* out) {
  if (!JudgeDiskOfFile(disk)) return Finish(1);
  std::FILE* file = std::fopen(out, "wb");
  if (file == nullptr) return Finish(1);
  const d88::DiskFacts& facts = diskFacts[disk];
  bool written = true;
  for (uint64_t at = 0; written && at < d88::DiskFileSize(facts);) {
    const size_t got = d88::ReadDiskBytes(image, facts, at, fileBytes, sizeof fileBytes);
    written = got > 0 && std::fwrite(fileBytes, 1, got, file) == got;
    at += got;
  }
  return Finish(std::fclose(file) == 0 && written ? 0 : 1);
}

// Whether disk `disk` of the image opened has a raw sector image as d88conv raw makes it
// without --fill: 1 or 0.
EMSCRIPTEN_KEEPALIVE int d88_web_has_raw(int disk) {
  const bool has = image.OpenMemory(imageInMemory.data, imageInMemory.size) &&
                   d88::HasRawImage(image, disk, rawPlan);
  return Finish(has ? 1 : 0);
}

// Writes to `out` the raw sector image of disk `disk` that d88conv raw writes without --fill.
// Returns 0, or 1 where the disk has none (or the file could not be written).
EMSCRIPTEN_KEEPALIVE int d88_web_raw(int disk, const char* out) {
  if (!image.OpenMemory(imageInMemory.data, imageInMemory.size) ||
      !d88::HasRawImage(image, disk, rawPlan)) {
    return Finish(1);
  }
  std::FILE* file = std::fopen(out, "wb");
  if (file == nullptr) return Finish(1);
  const bool written = rawPlan.Write(image, [file](const uint8_t* data, size_t length) {
    return std::fwrite(data, 1, length, file) == length;
  });
  return Finish(std::fclose(file) == 0 && written ? 0 : 1);
}

}  // extern "C"
