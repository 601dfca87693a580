// The functions the web page calls: each runs one of the tools, or reads one entry, a sector or
// a disk, over the bytes of the image the page has opened, which it hands over into a buffer of
// the module's own. The tools' command lines name the image by a path of the module's, which
// the page puts back into the user's name in what they say. Their other files (FILEs to put,
// d88extract's pack of files, d88put's edited image) are in the module's in-memory file
// system. The page shows exactly what the tools say and write: standard output and standard
// error go to it byte by byte.

#include <d88/catalogue.h>
#include <d88/d88_file.h>
#include <d88/disk_set.h>
#include <d88/raw_image.h>
#include <emscripten/emscripten.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/entry_text.h"
#include "extract/extractor.h"
#include "extract/file_output.h"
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

// The arguments of a tool, given by the page as four bytes of their length (least significant
// first), then each argument ended by a zero byte: an entry's name may hold any other byte.
constexpr int kMaxArguments = 600;
char argumentText[64 * 1024];
char* arguments[kMaxArguments + 1];

int SplitArguments(const uint8_t* given) {
  const uint32_t length = static_cast<uint32_t>(given[0]) | static_cast<uint32_t>(given[1]) << 8 |
                          static_cast<uint32_t>(given[2]) << 16 |
                          static_cast<uint32_t>(given[3]) << 24;
  const size_t kept = length < sizeof argumentText ? length : sizeof argumentText;
  std::memcpy(argumentText, given + 4, kept);
  int count = 0;
  size_t start = 0;
  for (size_t at = 0; at < kept && count < kMaxArguments; ++at) {
    if (argumentText[at] != '\0') continue;
    arguments[count++] = argumentText + start;
    start = at + 1;
  }
  arguments[count] = nullptr;
  return count;
}

// The CRC-32 of the zip format (polynomial 0xEDB88320, reflected), by a table made at compile
// time.
constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1U) != 0 ? 0xedb88320U ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

uint32_t Crc32(const uint8_t* data, size_t size) {
  uint32_t c = 0xffffffffU;
  for (size_t i = 0; i < size; ++i) c = kCrcTable[(c ^ data[i]) & 0xffU] ^ (c >> 8);
  return c ^ 0xffffffffU;
}

// Records each file d88extract writes as its name's bytes and its own: a byte of the name's
// length, the name, four bytes of the file's length and four of its CRC-32 (each least
// significant first), then the file. The page zips the files with their CRCs.
// The page names the zip's entries by these bytes, which the module's file system, whose names
// are text, need not keep.
class PackWriter : public d88::FileWriter {
 public:
  explicit PackWriter(std::FILE* pack) : pack_(pack) {}
  bool WriteFile(const char* name, const uint8_t* data, size_t size, int* error) override {
    const size_t length = std::strlen(name);
    const uint32_t crc = Crc32(data, size);
    uint8_t head[8] = {static_cast<uint8_t>(size),       static_cast<uint8_t>(size >> 8),
                       static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 24),
                       static_cast<uint8_t>(crc),        static_cast<uint8_t>(crc >> 8),
                       static_cast<uint8_t>(crc >> 16),  static_cast<uint8_t>(crc >> 24)};
    const bool written = std::fputc(static_cast<int>(length), pack_) != EOF &&
                         std::fwrite(name, 1, length, pack_) == length &&
                         std::fwrite(head, 1, sizeof head, pack_) == sizeof head &&
                         std::fwrite(data, 1, size, pack_) == size;
    if (!written) *error = EIO;
    return written;
  }

 private:
  std::FILE* pack_;
};

int Finish(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  image.Open(nullptr);
  return status;
}

// Writes the first `size` bytes of fileBytes to a file `out` of the module; false where it
// cannot.
bool WriteFileBytes(const char* out, size_t size) {
  std::FILE* file = std::fopen(out, "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(fileBytes, 1, size, file) == size;
  return std::fclose(file) == 0 && written;
}

// How many disks of the image opened d88conv split's judgement covers, and its facts of each:
// judged once an image, as the page asks it of every disk. -1 until then.
int judgedDisks = -1;

// Judges disk `disk` of the image opened as d88conv split does: true where the file is a D88
// image and the disk, and every disk before it, lies in the file whole.
bool JudgeDiskOfFile(int disk) {
  if (!image.OpenMemory(imageInMemory.data, imageInMemory.size)) return false;
  if (judgedDisks < 0) {
    judgedDisks = d88::JudgeFile(image).NoD88Image() ? 0 : d88::JudgeDisks(image, diskFacts);
  }
  return disk >= 0 && disk < judgedDisks && diskFacts[disk].Whole();
}

// Finds entry `number` of disk `disk` of the image opened, and the disk's letter number; the
// disk stays selected. False where the disk or its catalogue sector or the entry is not there.
bool FindEntry(int disk, int number, d88::CatalogueEntry* entry, int32_t* letterNumber) {
  if (!image.OpenMemory(imageInMemory.data, imageInMemory.size) || !image.SelectImage(disk) ||
      d88::ReadCatalogue(image, catalogue) == 0) {
    return false;
  }
  d88::CatalogueWalk walk(catalogue);
  while (walk.Next(entry)) {
    if (entry->number != number) continue;
    *letterNumber = walk.LetterNumber();
    return true;
  }
  return false;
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
  judgedDisks = -1;
  return imageBytes;
}

// d88extract, d88info and d88put over their command lines (as SplitArguments reads them, the
// program's name first), the image being the bytes opened. Returns the exit status.
// d88extract writes its files into `pack`, as PackWriter records them, in the order it writes
// them (a later disk's file of a name after an earlier one's); its folder stays empty.
EMSCRIPTEN_KEEPALIVE int d88_web_extract(const uint8_t* given, const char* pack) {
  const int count = SplitArguments(given);
  std::FILE* packFile = std::fopen(pack, "wb");
  if (packFile == nullptr) return Finish(1);
  // The pack is made as long as the image at once, and cut to its length once written: the
  // module's file system would otherwise grow it again and again, copying it each time.
  const auto reserved = static_cast<off_t>(imageInMemory.size);
  if (ftruncate(fileno(packFile), reserved) != 0) return Finish(1);
  PackWriter writer(packFile);
  const int status = d88::RunExtractor(image, count, arguments, &imageInMemory, &writer);
  const bool cut =
      std::fflush(packFile) == 0 && ftruncate(fileno(packFile), std::ftell(packFile)) == 0;
  return Finish(std::fclose(packFile) == 0 && cut ? status : 1);
}

EMSCRIPTEN_KEEPALIVE int d88_web_info(const uint8_t* given) {
  const int count = SplitArguments(given);
  return Finish(d88::RunInfo(image, count, arguments, &imageInMemory));
}

EMSCRIPTEN_KEEPALIVE int d88_web_put(const uint8_t* given) {
  const int count = SplitArguments(given);
  return Finish(d88::RunPut(image, count, arguments, stdout, stderr, &imageInMemory));
}

// Writes to `out` the bytes d88extract writes for entry `number` of disk `disk` of the image
// opened, read as d88extract reads them, whatever a later disk's file of the same name does.
// Returns 0, or 1 when the entry is not written (or the file could not be).
EMSCRIPTEN_KEEPALIVE int d88_web_entry(int disk, int number, const char* out) {
  d88::CatalogueEntry entry;
  int32_t letterNumber = 0;
  if (!FindEntry(disk, number, &entry, &letterNumber)) return Finish(1);
  char name[d88::kOutputNameSize];
  d88::MakeOutputName(letterNumber, entry.number, name);
  if (d88::ReadEntry(image, name, entry, fileBytes).kind != d88::EntryOutcome::kWritten) {
    return Finish(1);
  }
  const size_t length = static_cast<size_t>(entry.length) * d88::kSectorSize;
  return Finish(WriteFileBytes(out, length) ? 0 : 1);
}

// Writes to `out` the data of the sector of disk `disk` of the image opened that the disk map
// shows on track `track` as sector `r`: the record of the layout's ID there (C track / 2,
// H track % 2, R r, N 3) whose data the reader takes, its data length as far as the file holds
// it, as the reader gives it. Returns 0; 1 where the disk has no such sector; 2 where the file
// could not be written.
EMSCRIPTEN_KEEPALIVE int d88_web_sector(int disk, int track, int r, const char* out) {
  uint64_t offset = 0;
  int32_t length = 0;
  if (track < 0 || track >= d88::kMaxTracks ||
      !image.OpenMemory(imageInMemory.data, imageInMemory.size) || !image.SelectImage(disk) ||
      !image.LocateSector(track, track >> 1, track & 1, r, d88::kSizeCode, &offset, &length)) {
    return Finish(1);
  }
  const int32_t got = image.ReadSector(track, track >> 1, track & 1, r, d88::kSizeCode, fileBytes,
                                       static_cast<int32_t>(sizeof fileBytes));
  return Finish(WriteFileBytes(out, static_cast<size_t>(got)) ? 0 : 2);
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

// Prints what d88extract says of entry `number` of disk `disk` whose sectors were imaged with
// errors: the first such sector, its place and status, and how many more. Returns 0, or 1
// (printing nothing) when none was.
EMSCRIPTEN_KEEPALIVE int d88_web_suspect(int disk, int number) {
  d88::CatalogueEntry entry;
  int32_t letterNumber = 0;
  if (!FindEntry(disk, number, &entry, &letterNumber)) return Finish(1);
  const d88::EntryHealth health = d88::CheckEntryHealth(image, entry);
  if (health.suspect == 0) return Finish(1);
  char status[24];
  std::printf("imaged with errors: sector %d of %d (trk:%02x sec:%02x), %s",
              static_cast<int>(health.first + 1), static_cast<int>(entry.length),
              static_cast<unsigned>(health.firstPlace.track),
              static_cast<unsigned>(health.firstPlace.r),
              d88::DescribeStatus(health.firstStatus, status));
  if (health.suspect > 1) std::printf(", and %d more", static_cast<int>(health.suspect - 1));
  std::printf("; its bytes may be wrong\n");
  return Finish(0);
}

}  // extern "C"
