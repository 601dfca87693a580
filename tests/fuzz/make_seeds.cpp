// Writes the seed corpus of the fuzzers (tests/fuzz/corpus holds what it writes): small images
// of the expected layout and of others, each named for what it shows, and the hostile images
// of the benchmark, of up to 1 MiB, so that the fuzzers start from inputs that large.

#include <cstdio>
#include <string>

#include "fixture/d88_builder.h"
#include "fixture/defect_images.h"
#include "fixture/hostile_images.h"
#include "fixture/put_images.h"

namespace {

using d88::fixture::Bytes;
using d88::fixture::ImageBuilder;
using d88::fixture::PutFixed16;
using d88::fixture::PutFixed32;
using d88::fixture::Sector;

constexpr size_t kHeader = 688;
constexpr size_t kRecord = 16 + 1024;

Sector MakeSector(int c, int h, int r, int n, int size) {
  Sector sector;
  sector.c = static_cast<uint8_t>(c);
  sector.h = static_cast<uint8_t>(h);
  sector.r = static_cast<uint8_t>(r);
  sector.n = static_cast<uint8_t>(n);
  sector.data = d88::fixture::PatternData(c * 2 + h, r, size);
  return sector;
}

// A disk with a catalogue of two files on tracks 2 to 7, for the layouts below to change.
ImageBuilder CataloguedDisk() {
  ImageBuilder disk;
  disk.StandardTracks(8).Catalogue(0, 1, {{3, 2, 1}, {6, 4, 3}, {1, 7, 5}});
  return disk;
}

// Tracks 3 to 7 start at the records of track 2, one record further each: one run, shared.
Bytes SharedRuns() {
  ImageBuilder disk = CataloguedDisk();
  const int32_t track2 = static_cast<int32_t>(kHeader + 2 * 5 * kRecord);
  for (int t = 3; t < 8; ++t)
    disk.TrackOffset(t, track2 + static_cast<int32_t>(static_cast<size_t>(t - 2) * kRecord));
  return disk.Build();
}

// One run of records of tracks 2 and 3 whose counts end the scan of each at its own record.
Bytes RunsEndingAtDifferentCounts() {
  ImageBuilder disk = CataloguedDisk();
  disk.ClearTrack(2).ClearTrack(3);
  for (int i = 0; i < 10; ++i) {
    Sector sector = MakeSector(1, i % 2, i / 2 + 1, 3, 1024);
    sector.recordCount = i == 4 ? 5 : i == 7 ? 6 : 0xffff;
    disk.AddSector(2, sector);
  }
  Bytes bytes = disk.Build();
  const uint32_t track2 = d88::fixture::ReadFixed32(bytes, 32 + 4 * 2);
  PutFixed32(bytes, 32 + 4 * 3, track2 + 2 * kRecord);
  return bytes;
}

// Tracks 2 and 3 with their records alternating in one stretch of the file.
Bytes InterleavedRuns() {
  ImageBuilder disk = CataloguedDisk();
  disk.ClearTrack(2).ClearTrack(3);
  for (int r = 1; r <= 5; ++r) {
    disk.AddSector(2, MakeSector(1, 0, r, 3, 1024)).AddSector(2, MakeSector(1, 1, r, 3, 1024));
  }
  Bytes bytes = disk.Build();
  const uint32_t track2 = d88::fixture::ReadFixed32(bytes, 32 + 4 * 2);
  PutFixed32(bytes, 32 + 4 * 3, track2 + kRecord);
  return bytes;
}

// Records whose head is 2 or more, which no track's address names, before the true sectors.
Bytes HeadsAboveOne() {
  ImageBuilder disk = CataloguedDisk();
  disk.ClearTrack(2)
      .AddSector(2, MakeSector(0, 2, 1, 3, 1024))
      .AddSector(2, MakeSector(1, 2, 2, 3, 1024));
  for (int r = 1; r <= 5; ++r) disk.AddSector(2, MakeSector(1, 0, r, 3, 1024));
  return disk.Build();
}

// The file ends 300 bytes into the data of the last sector.
Bytes LastSectorCutOff() {
  Bytes bytes = CataloguedDisk().Build();
  bytes.resize(bytes.size() - 1024 + 300);
  return bytes;
}

// Every track's records in falling order: each next sector of a run lies before the last.
Bytes BackwardRun() {
  ImageBuilder disk;
  for (int t = 7; t >= 0; --t) {
    for (int r = 5; r >= 1; --r) disk.AddSector(0, MakeSector(t / 2, t % 2, r, 3, 1024));
  }
  for (int t = 0; t < 8; ++t) {
    disk.TrackOffset(t, static_cast<int32_t>(kHeader + static_cast<size_t>(7 - t) * 5 * kRecord));
  }
  Bytes bytes = disk.Build();
  // The catalogue is sector 1 of track 1.
  const size_t catalogue = kHeader + 6 * 5 * kRecord + 4 * kRecord + 16;
  for (size_t i = 0; i < 1024; ++i) bytes[catalogue + i] = 0;
  const uint8_t entries[] = {1, 4, 2, 1, 6, 3, 3};
  for (size_t i = 0; i < sizeof entries; ++i) bytes[catalogue + i] = entries[i];
  return bytes;
}

// Track 5 starts 100 bytes before the catalogue's data, in the sector before it, so that the
// data of its sector 1 runs into the catalogue.
Bytes EntryBeforeTheCatalogue() {
  ImageBuilder disk = CataloguedDisk();
  disk.Catalogue(0, 1, {{1, 10, 1}, {2, 2, 1}});
  const size_t header = kHeader + 5 * kRecord + 16 - 100 - 16;
  disk.TrackOffset(10, static_cast<int32_t>(header));
  Bytes bytes = disk.Build();
  bytes[header] = 5, bytes[header + 1] = 0, bytes[header + 2] = 1, bytes[header + 3] = 3;
  PutFixed16(bytes, header + 4, 1);
  PutFixed16(bytes, header + 14, 1024);
  return bytes;
}

// Sectors 1 to 16 of 256 bytes, as many real disks have.
Bytes SixteenSectors() {
  ImageBuilder odd;
  for (int t = 0; t < 4; ++t) {
    for (int r = 1; r <= 16; ++r) odd.AddSector(t, MakeSector(t / 2, t % 2, r, 1, 256));
  }
  return odd.Build();
}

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
  ImageBuilder small;
  small.StandardTracks(2).Catalogue(3, 1, {{1, 0, 1}});
  // Disks with free sectors, formatted with 0xE5, 0x00 and 0xFF, for files to grow and be
  // added.
  ImageBuilder roomy, other;
  roomy.Name("FREE").StandardTracks(12).Catalogue(0, 1, {{2, 2, 1}, {1, 2, 3}, {3, 3, 2}});
  other.StandardTracks(10).Catalogue(1, 1, {{1, 2, 1}, {2, 2, 5}});
  for (int t = 4; t < 12; ++t) {
    for (int r = 1; r <= 5; ++r) roomy.SectorData(t, r).assign(1024, t % 3 == 0 ? 0x00 : 0xe5);
  }
  for (int t = 5; t < 10; ++t) {
    for (int r = 1; r <= 5; ++r) other.SectorData(t, r).assign(1024, 0xff);
  }
  namespace hostile = d88::fixture::hostile;
  bool ok = Write(dir, "standard.d88", standard.Build()) &&
            Write(dir, "free-sectors.d88", d88::fixture::Concat({roomy.Build(), other.Build()})) &&
            Write(dir, "two-disks.d88", d88::fixture::Concat({crossing.Build(), small.Build()})) &&
            Write(dir, "sixteen-sectors.d88", SixteenSectors()) &&
            Write(dir, "short.d88", Bytes(700, 0x11)) &&
            Write(dir, "shared-runs.d88", SharedRuns()) &&
            Write(dir, "runs-ending-at-different-counts.d88", RunsEndingAtDifferentCounts()) &&
            Write(dir, "interleaved-runs.d88", InterleavedRuns()) &&
            Write(dir, "heads-above-one.d88", HeadsAboveOne()) &&
            Write(dir, "last-sector-cut-off.d88", LastSectorCutOff()) &&
            Write(dir, "backward-run.d88", BackwardRun()) &&
            Write(dir, "entry-before-the-catalogue.d88", EntryBeforeTheCatalogue()) &&
            Write(dir, "hostile-nested-1mib.d88", hostile::NestedImage()) &&
            Write(dir, "hostile-long-scan-1mib.d88", hostile::LongScanImage()) &&
            Write(dir, "hostile-reverse-run.d88", hostile::ReverseRunImage()) &&
            Write(dir, "hostile-chained-disks.d88", hostile::ChainedDisks());
  for (const d88::fixture::DefectImage& image : d88::fixture::DefectImages()) {
    ok = ok && Write(dir, "defect-" + image.name + ".d88", image.bytes);
  }
  for (const d88::fixture::DefectImage& image : d88::fixture::put::PutImages()) {
    ok = ok && Write(dir, "put-" + image.name + ".d88", image.bytes);
  }
  return ok ? 0 : 1;
}
