// The floor the tool is measured against: writes the same files with the same names and
// bytes, in the same order, with nothing but plain open, write and close.
//
//   d88floor IMAGE
//     reads the image file once; it knows the layout the benchmark makes (every sector
//     present, in order, of 1024 bytes), so it does no searching at all.
//   d88floor --replay LISTING DIRECTORY
//     for every line of the tool's listing, in order, writes the file of that name in
//     DIRECTORY (read into memory first). This is the same output where every write of a
//     name has the same bytes, as on the benchmark's hostile images.
//   d88floor --read FILE...
//     reads each file once, whole, and writes nothing: what a survey of a collection of
//     images must read at the least.
//
// The first two write into the current directory.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

uint32_t Fixed32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<uint32_t>(p[3]) << 24;
}

// Position of sector r (1 to 5) of `track` in an image that starts at `image`.
const uint8_t* SectorData(const uint8_t* image, int track, int r) {
  return image + Fixed32(image + 32 + 4 * track) + (r - 1) * (16 + 1024) + 16;
}

bool WriteWhole(const std::string& name, const uint8_t* data, size_t size) {
  int out = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (out < 0) return false;
  bool written = write(out, data, size) == static_cast<ssize_t>(size);
  return close(out) == 0 && written;
}

int Replay(const char* listing, const std::string& directory) {
  std::map<std::string, std::vector<uint8_t>> contents;
  std::vector<const std::vector<uint8_t>*> order;
  std::vector<std::string> names;
  std::ifstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    size_t end = line.find("  trk:");
    if (end == std::string::npos) continue;
    std::string name = line.substr(0, end);
    auto found = contents.find(name);
    if (found == contents.end()) {
      std::ifstream in(directory + "/" + name, std::ios::binary);
      if (!in) continue;  // an entry that left no file
      found = contents
                  .emplace(name, std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                                      std::istreambuf_iterator<char>()))
                  .first;
    }
    names.push_back(name);
    order.push_back(&found->second);
  }
  for (size_t i = 0; i < names.size(); ++i) {
    if (!WriteWhole(names[i], order[i]->data(), order[i]->size())) return 1;
  }
  return 0;
}

// Reads each file to its end through one buffer, with plain open, read and close.
int ReadEach(int count, char** paths) {
  static uint8_t buffer[1024 * 1024];
  for (int i = 0; i < count; ++i) {
    int in = open(paths[i], O_RDONLY);
    if (in < 0) return 1;
    ssize_t got = 0;
    while ((got = read(in, buffer, sizeof buffer)) > 0) {
    }
    close(in);
    if (got < 0) return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--replay") == 0) return Replay(argv[2], argv[3]);
  if (argc >= 2 && std::strcmp(argv[1], "--read") == 0) return ReadEach(argc - 2, argv + 2);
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
      if (!WriteWhole(name, data, static_cast<size_t>(sectors) * 1024)) return 1;
    }
  }
  return 0;
}
