// The floor the tool is measured against: reads the image file once and writes the same
// files with the same names and bytes, with nothing but plain open, write and close. It
// knows the layout the benchmark makes (every sector present, in order, of 1024 bytes), so
// it does no searching at all.
//
//   d88floor IMAGE   (writes into the current directory)

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

uint32_t Fixed32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Position of sector r (1 to 5) of `track` in an image that starts at `image`.
const uint8_t* SectorData(const uint8_t* image, int track, int r) {
  return image + Fixed32(image + 32 + 4 * track) + (r - 1) * (16 + 1024) + 16;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  int in = open(argv[1], O_RDONLY);
  if (in < 0) return 1;
  std::vector<uint8_t> file(static_cast<size_t>(lseek(in, 0, SEEK_END)));
  if (pread(in, file.data(), file.size(), 0) != static_cast<ssize_t>(file.size())) return 1;
  close(in);

  static uint8_t data[400 * 1024];
  for (size_t at = 0; at + 688 <= file.size(); at += Fixed32(&file[at + 28])) {
    const uint8_t* image = &file[at];
    const uint8_t* catalogue = SectorData(image, 1, 1);
    for (int position = catalogue[0], number = 0;
         position + 3 <= 1024 && catalogue[position] != 0 && number <= 256;
         position += 3, ++number) {
      int sectors = catalogue[position];
      int track = catalogue[position + 1];
      int r = catalogue[position + 2];
      for (int i = 0; i < sectors; ++i) {
        std::memcpy(data + i * 1024, SectorData(image, track, r), 1024);
        if (++r > 5) {
          r = 1;
          ++track;
        }
      }
      char name[8];
      std::snprintf(name, sizeof name, "%c%03d", 'A' + catalogue[1023], number);
      int out = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
      if (out < 0 || write(out, data, sectors * 1024) != sectors * 1024 || close(out) != 0) {
        return 1;
      }
    }
  }
  return 0;
}
