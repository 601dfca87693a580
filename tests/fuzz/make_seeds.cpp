// Writes the seed corpus of the fuzzer: small images of the expected layout and of others.

#include <cstdio>
#include <string>

#include "fixture/d88_builder.h"

namespace {

using d88::fixture::Bytes;
using d88::fixture::ImageBuilder;
using d88::fixture::Sector;

bool Write(const std::string& directory, const std::string& name, const Bytes& bytes) {
  return d88::fixture::WriteBytes(directory + "/" + name, bytes);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  ImageBuilder standard;
  standard.Name("SEED").StandardTracks(8).Catalogue(0, 1, {{1, 2, 1}, {3, 2, 4}, {6, 3, 5}});
  ImageBuilder crossing;
  crossing.StandardTracks(4).Catalogue(25, 254, {{2, 3, 5}, {9, 2, 2}});
  ImageBuilder odd;  // sectors 1 to 16 of 256 bytes, as many real disks have
  for (int t = 0; t < 4; ++t) {
    for (int r = 1; r <= 16; ++r) {
      Sector sector;
      sector.c = static_cast<uint8_t>(t / 2);
      sector.h = static_cast<uint8_t>(t % 2);
      sector.r = static_cast<uint8_t>(r);
      sector.n = 1;
      sector.data = d88::fixture::PatternData(t, r, 256);
      odd.AddSector(t, sector);
    }
  }
  ImageBuilder small;
  small.StandardTracks(2).Catalogue(3, 1, {{1, 0, 1}});
  bool ok = Write(dir, "standard.d88", standard.Build()) &&
            Write(dir, "two-disks.d88", d88::fixture::Concat({crossing.Build(), small.Build()})) &&
            Write(dir, "sixteen-sectors.d88", odd.Build()) &&
            Write(dir, "short.d88", Bytes(700, 0x11));
  return ok ? 0 : 1;
}
