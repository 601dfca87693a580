// Times d88extract against the I/O floor on a large image it makes itself, and reports the
// tool's peak memory and allocation counts.
//
//   d88bench --tool PATH --floor PATH --preload PATH [--info PATH] [--put PATH]
//            [--rounds N] [--disks N] [--worst]
//   d88bench --write-hostile NESTED LONG-SCAN REVERSE-RUN DENSE CHAINED
//     (only writes the hostile images)

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "extract/extractor.h"
#include "extract/file_output.h"
#include "fixture/d88_builder.h"
#include "image/d88_file.h"
#include "reference/reference_reader.h"

namespace {

namespace fs = std::filesystem;
using d88::fixture::Bytes;
using d88::fixture::Entry;
using d88::fixture::ImageBuilder;

struct Options {
  std::string tool, floor, preload, info, put;
  int rounds = 7;
  int disks = 64;
  bool worst = false;
};

struct Outcome {
  double seconds = 0;
  bool ok = false;
};

// A full disk: 164 tracks of five 1024-byte sectors, its catalogue listing files of 1 to 20
// sectors laid one after another from track 1, sector 2 to the end of the disk.
Bytes FullDisk(int letter, unsigned* seed, int* files) {
  ImageBuilder disk;
  disk.StandardTracks(164);
  std::vector<Entry> entries;
  int track = 1, r = 2;
  while (track < 164 && entries.size() < 257) {
    *seed = *seed * 1103515245u + 12345u;
    int remaining = (163 - track) * 5 + (6 - r);
    int length = (*seed >> 16) % 16 == 0 ? 20 : 1 + static_cast<int>((*seed >> 16) % 7);
    length = std::min(length, remaining);
    entries.push_back(
        {static_cast<uint8_t>(length), static_cast<uint8_t>(track), static_cast<uint8_t>(r)});
    for (int i = 0; i < length; ++i) {
      if (++r > 5) {
        r = 1;
        ++track;
      }
    }
  }
  disk.Catalogue(static_cast<uint8_t>(letter), 1, entries);
  *files += static_cast<int>(entries.size());
  return disk.Build();
}

// Hostile images of at most 1 MiB, each built against one way of making a run slow.
//
// The nested image: 64 images follow each other at a short distance; the track 1 of each
// starts right after its header and runs through all later images to the end of the file:
// empty records whose counts never end the scan (each later header reads as 43 such records
// too), then the one catalogue they all share and sectors 6 to 255. The 257 entries of every
// catalogue each ask for 255 sectors from sector 6, so a search that scanned from the track's
// start for every chunk would read ~49,000 records per chunk; and every image rewrites the
// same 257 files of 255 KiB, 4 GiB in all.
Bytes NestedImage() {
  const int images = 64;
  const int sectors = 250;
  const size_t tail = 16 + 1024 + sectors * (16 + 1024);  // catalogue and sectors 6 to 255
  const size_t spacing = ((1024 * 1024 - tail) / images) / 16 * 16;
  Bytes file;
  auto putRecord = [&](uint8_t c, uint8_t h, uint8_t r, const Bytes& data) {
    size_t at = file.size();
    file.resize(at + 16, 0);
    file[at] = c, file[at + 1] = h, file[at + 2] = r, file[at + 3] = 3;
    d88::fixture::PutFixed16(file, at + 4, 65535);
    d88::fixture::PutFixed16(file, at + 14, static_cast<uint32_t>(data.size()));
    file.insert(file.end(), data.begin(), data.end());
  };
  for (int k = 0; k < images; ++k) {
    size_t at = file.size();
    file.resize(at + 688, 0);
    // Read as records by the scans of earlier images, the header must keep them going:
    // a count that is never 0 and a data length of 0 in every 16-byte group.
    for (size_t group = 0; group < 688; group += 16) {
      d88::fixture::PutFixed16(file, at + group + 4, 0xffff);
      file[at + group] = 0xff;
    }
    for (int t = 0; t < 164; ++t) {
      d88::fixture::PutFixed32(file, at + 32 + 4 * t, t == 1 ? 688u : 0xffffu);  // 0xffff: absent
    }
    d88::fixture::PutFixed32(file, at + 28, static_cast<uint32_t>(spacing));
    while (file.size() < at + spacing) putRecord(0xff, 0, 0, {});
  }
  // Every disk size stays below 65536, so that its high half reads as a data length of 0;
  // the scans run past the disk size anyway, as only the track offsets are checked against it.
  Bytes catalogue(1024, 0);
  catalogue[0] = 1;
  for (int i = 0; i < 257; ++i) {
    catalogue[1 + 3 * i] = 255, catalogue[2 + 3 * i] = 1, catalogue[3 + 3 * i] = 6;
  }
  putRecord(0, 1, 1, catalogue);
  for (int r = 6; r < 6 + sectors; ++r)
    putRecord(0, 1, static_cast<uint8_t>(r), d88::fixture::PatternData(1, r, 1024));
  return file;
}

// The long-scan image, against a reader that scans each track once: 64 headers back to
// back, 688 bytes apart, and every track of every image but one starts at the next header,
// so that each of them has to be scanned through all later headers and then through empty
// records up to the end of the file: ~64,000 records for every track of every image. The
// counts are chosen so that no record ends a scan: 0xffff in the first two groups of each
// header, 688 (the track offsets) or 1 in the others, and 1 in the empty records, whose index
// in a scan is never 0. Track 161 starts at offset 1, as its offset is the count of group 42,
// which would otherwise end the scans at record 687. The catalogue, right after the headers,
// lists one sector on each track, so that the extractor asks for every one of them.
Bytes LongScanImage() {
  const size_t images = 64, headerSize = 688;
  Bytes file(images * headerSize, 0);
  for (size_t k = 0; k < images; ++k) {
    size_t at = k * headerSize;
    d88::fixture::PutFixed16(file, at + 4, 0xffff);
    d88::fixture::PutFixed16(file, at + 20, 0xffff);
    d88::fixture::PutFixed32(file, at + 28, headerSize);
    for (int t = 0; t < 164; ++t) {
      d88::fixture::PutFixed32(file, at + 32 + 4 * t, t == 161 ? 1u : headerSize);
    }
  }
  auto putRecord = [&](uint8_t c, uint8_t h, uint8_t r, uint32_t count, const Bytes& data) {
    size_t at = file.size();
    file.resize(at + 16, 0);
    file[at] = c, file[at + 1] = h, file[at + 2] = r, file[at + 3] = 3;
    d88::fixture::PutFixed16(file, at + 4, count);
    d88::fixture::PutFixed16(file, at + 14, static_cast<uint32_t>(data.size()));
    file.insert(file.end(), data.begin(), data.end());
  };
  Bytes catalogue(1024, 0);
  catalogue[0] = 1;
  for (int i = 0; i < 257; ++i) {
    catalogue[1 + 3 * i] = 1, catalogue[2 + 3 * i] = static_cast<uint8_t>(i % 164);
    catalogue[3 + 3 * i] = 1;
  }
  putRecord(0, 1, 1, 0xffff, catalogue);
  while (file.size() + 16 <= 1024 * 1024) putRecord(0xff, 0xff, 0, 1, {});
  return file;
}

// The reverse-run image, against a reader that reads ahead from where a sector lies: 64 headers
// back to back, as in the long-scan image, whose tracks all lead through the later headers into
// one chain of sectors stored backwards, from track 163 sector 5 down to track 0 sector 1. So
// each next sector of a run lies just before the one read last. Every catalogue lists 257
// entries of 255 sectors from track 2 sector 1, and every image rewrites the same 257 files of
// 255 KiB (4 GiB written).
Bytes ReverseRunImage() {
  const size_t images = 64, headerSize = 688;
  Bytes file(images * headerSize, 0);
  for (size_t k = 0; k < images; ++k) {
    size_t at = k * headerSize;
    d88::fixture::PutFixed16(file, at + 4, 0xffff);
    d88::fixture::PutFixed16(file, at + 20, 0xffff);
    d88::fixture::PutFixed32(file, at + 28, headerSize);
    for (int t = 0; t < 164; ++t) {
      d88::fixture::PutFixed32(file, at + 32 + 4 * t, t == 161 ? 1u : headerSize);
    }
  }
  Bytes catalogue(1024, 0);
  catalogue[0] = 1;
  for (int i = 0; i < 257; ++i) {
    catalogue[1 + 3 * i] = 255, catalogue[2 + 3 * i] = 2, catalogue[3 + 3 * i] = 1;
  }
  for (int t = 163; t >= 0; --t) {
    for (int r = 5; r >= 1; --r) {
      size_t at = file.size();
      const Bytes data = t == 1 && r == 1 ? catalogue : d88::fixture::PatternData(t, r, 1024);
      file.resize(at + 16, 0);
      file[at] = static_cast<uint8_t>(t / 2), file[at + 1] = static_cast<uint8_t>(t % 2);
      file[at + 2] = static_cast<uint8_t>(r), file[at + 3] = 3;
      d88::fixture::PutFixed16(file, at + 4, 0xffff);
      d88::fixture::PutFixed16(file, at + 14, 1024);
      file.insert(file.end(), data.begin(), data.end());
    }
  }
  return file;
}

// Against d88put's overlap check: one full disk whose 257 entries all name the same 255
// sectors from track 2, sector 1, so that every request overlaps every other.
Bytes DenseDisk() {
  ImageBuilder disk;
  std::vector<Entry> entries(257, Entry{255, 2, 1});
  disk.StandardTracks(164).Catalogue(0, 1, entries);
  return disk.Build();
}

// Against learning a disk once per request: 64 disks of their own letters, each with one file,
// whose tracks 2 to 163 start at the next disk's header and run through all later disks.
Bytes ChainedDisks() {
  std::vector<Bytes> disks;
  for (int k = 0; k < 64; ++k) {
    ImageBuilder disk;
    disk.Name("CHAINED").StandardTracks(3).Catalogue(static_cast<uint8_t>(k < 27 ? k : k + 1), 1,
                                                     {{1, 2, 1}});
    const int32_t size = static_cast<int32_t>(disk.Build().size());
    for (int t = 3; t < 164; ++t) disk.TrackOffset(t, size);
    Bytes bytes = disk.Build();
    // Read as records by the scans of earlier disks, the header keeps them going.
    bytes[20] = 0xff, bytes[21] = 0xff;
    disks.push_back(bytes);
  }
  return d88::fixture::Concat(disks);
}

// Records that one scan of every available track of every image reads, each from its first
// record: what a reader that scans each track on its own reads at the least.
uint64_t RecordsOfOneScanPerTrack(const Bytes& file) {
  d88::reference::ReferenceReader plain(file.data(), file.size());
  uint8_t sector[16];
  for (int32_t index = 0; index < plain.GetImageCount(); ++index) {
    plain.SelectImage(index);
    for (int32_t track = 0; track < 164; ++track) plain.ReadSector(track, 256, 0, 0, 3, sector, 16);
  }
  return plain.RecordsRead();
}

// Records that the reader reads in a run of the extractor over the image file (nothing is
// written).
uint64_t RecordsReadByARun(const std::string& path) {
  class Discard : public d88::FileWriter {
   public:
    bool WriteFile(const char*, const uint8_t*, size_t, int*) override { return true; }
  };
  static d88::D88File image;
  if (!image.Open(path.c_str())) return 0;
  Discard discard;
  std::FILE* sink = std::fopen("/dev/null", "w");
  d88::Extractor extractor(image, discard, sink, sink);
  for (int32_t index = 0; index < image.GetImageCount(); ++index) {
    image.SelectImage(index);
    extractor.ExtractImage();
  }
  std::fclose(sink);
  uint64_t records = image.GetRecordsRead();
  image.Open(nullptr);
  return records;
}

Outcome RunIn(const std::string& directory, const std::vector<std::string>& argv,
              const std::vector<std::string>& environment = {},
              const std::string& listing = "/dev/null") {
  fs::remove_all(directory);
  fs::create_directories(directory);
  std::vector<std::string> copy = argv;
  std::vector<char*> pointers;
  for (std::string& s : copy) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  std::fflush(stdout);
  auto start = std::chrono::steady_clock::now();
  pid_t child = fork();
  if (child == 0) {
    // What the tool says of the damage on hostile images is not what is measured.
    if (!std::freopen(listing.c_str(), "w", stdout) || !std::freopen("/dev/null", "w", stderr) ||
        chdir(directory.c_str()) != 0) {
      _exit(126);
    }
    for (const std::string& setting : environment) putenv(const_cast<char*>(setting.c_str()));
    execv(pointers[0], pointers.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  Outcome outcome;
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  outcome.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return outcome;
}

std::map<std::string, Bytes> Files(const std::string& directory) {
  std::map<std::string, Bytes> files;
  for (const auto& entry : fs::directory_iterator(directory)) {
    files[entry.path().filename().string()] = d88::fixture::ReadBytes(entry.path().string());
  }
  return files;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Footprint {
  long allocations = -1;
  long peakKilobytes = -1;
};

// Runs the tool with the counting library preloaded.
Footprint MeasureFootprint(const Options& options, const std::string& work,
                           const std::string& image) {
  std::string countFile = work + "/footprint";
  RunIn(work + "/footprint-run", {options.tool, image, "-d"},
        {"LD_PRELOAD=" + options.preload, "D88_ALLOC_COUNT=" + countFile});
  Bytes text = d88::fixture::ReadBytes(countFile);
  Footprint footprint;
  std::sscanf(std::string(text.begin(), text.end()).c_str(), "%ld %ld", &footprint.allocations,
              &footprint.peakKilobytes);
  return footprint;
}

bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
    if (arg == "--tool")
      options->tool = fs::absolute(value()).string();
    else if (arg == "--floor")
      options->floor = fs::absolute(value()).string();
    else if (arg == "--put")
      options->put = fs::absolute(value()).string();
    else if (arg == "--info")
      options->info = fs::absolute(value()).string();
    else if (arg == "--preload")
      options->preload = fs::absolute(value()).string();
    else if (arg == "--rounds")
      options->rounds = std::atoi(value().c_str());
    else if (arg == "--disks")
      options->disks = std::atoi(value().c_str());
    else if (arg == "--worst")
      options->worst = true;
    else
      return false;
  }
  return !options->tool.empty() && !options->floor.empty() && !options->preload.empty() &&
         options->rounds > 0 && options->disks > 0 && options->disks <= 64;
}

double Ratio(double tool, double floor) { return floor > 0 ? tool / floor : 0; }

// An image whose output is large is timed against the floor that writes the same files in the
// same order, alternately; d88info, which reads every file too but writes none, beside them.
bool TimeAgainstFloor(const Options& options, const std::string& work, const std::string& what,
                      const Bytes& bytes) {
  const std::string image = work + "/" + what + ".d88";
  d88::fixture::WriteBytes(image, bytes);
  const std::string toolDir = work + "/tool", floorDir = work + "/floor";
  const std::string listing = work + "/listing";
  std::vector<double> toolTimes, floorTimes, infoTimes, ratios;
  for (int round = 0; round < options.rounds; ++round) {
    Outcome tool = RunIn(toolDir, {options.tool, image, "-d"}, {}, listing);
    Outcome floor = RunIn(floorDir, {options.floor, "--replay", listing, toolDir});
    if (!tool.ok || !floor.ok) {
      std::fprintf(stderr, "a run on the %s image failed\n", what.c_str());
      return false;
    }
    if (round == 0 && Files(toolDir) != Files(floorDir)) {
      std::fprintf(stderr, "the floor wrote other files than the tool\n");
      return false;
    }
    toolTimes.push_back(tool.seconds);
    floorTimes.push_back(floor.seconds);
    ratios.push_back(Ratio(tool.seconds, floor.seconds));
    if (!options.info.empty()) infoTimes.push_back(RunIn(toolDir, {options.info, image}).seconds);
  }
  const double toolMedian = Median(toolTimes), floorMedian = Median(floorTimes);
  std::printf("%s image: %zu bytes; a scan of every track reads %llu records, a run %llu\n",
              what.c_str(), bytes.size(),
              static_cast<unsigned long long>(RecordsOfOneScanPerTrack(bytes)),
              static_cast<unsigned long long>(RecordsReadByARun(image)));
  std::printf(
      "%s image: median tool %.2f s, floor %.2f s, ratio %.2f; worst round's ratio %.2f "
      "(%d rounds)\n",
      what.c_str(), toolMedian, floorMedian, Ratio(toolMedian, floorMedian),
      *std::max_element(ratios.begin(), ratios.end()), options.rounds);
  if (!infoTimes.empty()) {
    std::printf("%s image: median d88info %.2f s\n", what.c_str(), Median(infoTimes));
  }
  return true;
}

// An image that writes almost nothing: its time and the records read are what it shows.
bool TimeAlone(const Options& options, const std::string& work, const std::string& what,
               const Bytes& bytes) {
  const std::string image = work + "/" + what + ".d88";
  d88::fixture::WriteBytes(image, bytes);
  std::vector<double> toolTimes, infoTimes;
  for (int round = 0; round < options.rounds; ++round) {
    Outcome tool = RunIn(work + "/tool", {options.tool, image, "-d"});
    if (!tool.ok) {
      std::fprintf(stderr, "a run on the %s image failed\n", what.c_str());
      return false;
    }
    toolTimes.push_back(tool.seconds);
    if (!options.info.empty()) {
      infoTimes.push_back(RunIn(work + "/tool", {options.info, image}).seconds);
    }
  }
  std::printf("%s image: %zu bytes; a scan of every track reads %llu records, a run %llu\n",
              what.c_str(), bytes.size(),
              static_cast<unsigned long long>(RecordsOfOneScanPerTrack(bytes)),
              static_cast<unsigned long long>(RecordsReadByARun(image)));
  std::printf("%s image: median tool %.2f s", what.c_str(), Median(toolTimes));
  if (!infoTimes.empty()) std::printf(", d88info %.2f s", Median(infoTimes));
  std::printf(" (%d rounds)\n", options.rounds);
  return true;
}

// d88put on images made against its checks, with requests of every entry of a disk or of one
// entry on each disk, in an order that goes back and forth between the disks.
bool TimePut(const Options& options, const std::string& work) {
  const std::string dense = work + "/dense.d88", chained = work + "/chained.d88";
  const std::string file = work + "/put.bin";
  d88::fixture::WriteBytes(dense, DenseDisk());
  d88::fixture::WriteBytes(chained, ChainedDisks());
  d88::fixture::WriteBytes(file, Bytes(1000, 0x42));
  // The nested image's disks each list 257 entries of the same 250 sectors.
  const std::string nested = work + "/nested.d88";
  d88::fixture::WriteBytes(nested, NestedImage());
  std::vector<std::string> nestedRun = {options.put, "-o",     work + "/out.d88",
                                        nested,      "--disk", "0"};
  std::vector<std::string> denseRun = {options.put, "-o", work + "/out.d88", dense};
  for (int i = 0; i < 257; ++i) {
    char request[16];
    std::snprintf(request, sizeof request, "A%03d=", i);
    denseRun.push_back(request + file);
    nestedRun.push_back(request + file);
  }
  std::vector<std::string> chainedRun = {options.put, "-o", work + "/out.d88", chained};
  for (int i = 0; i < 64; ++i) {
    const int k = i % 2 == 0 ? i / 2 : 63 - i / 2;
    chainedRun.push_back(std::string(1, static_cast<char>('A' + (k < 27 ? k : k + 1))) +
                         "000=" + file);
  }
  for (const auto& run : {std::make_pair("dense disk, 257 requests", denseRun),
                          std::make_pair("nested image, 257 requests on disk 0", nestedRun),
                          std::make_pair("64 chained disks, one request each", chainedRun)}) {
    std::vector<double> times;
    for (int round = 0; round < options.rounds; ++round) {
      fs::remove(work + "/out.d88");
      times.push_back(RunIn(work + "/tool", run.second).seconds);
    }
    std::printf("d88put, %s: median %.2f s (%d rounds)\n", run.first, Median(times),
                options.rounds);
  }
  return true;
}

int RunWorst(const Options& options, const std::string& work) {
  bool ok = TimeAgainstFloor(options, work, "nested", NestedImage()) &&
            TimeAgainstFloor(options, work, "reverse-run", ReverseRunImage()) &&
            TimeAlone(options, work, "long-scan", LongScanImage()) &&
            (options.put.empty() || TimePut(options, work));
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (argc == 7 && std::string(argv[1]) == "--write-hostile") {
    return d88::fixture::WriteBytes(argv[2], NestedImage()) &&
                   d88::fixture::WriteBytes(argv[3], LongScanImage()) &&
                   d88::fixture::WriteBytes(argv[4], ReverseRunImage()) &&
                   d88::fixture::WriteBytes(argv[5], DenseDisk()) &&
                   d88::fixture::WriteBytes(argv[6], ChainedDisks())
               ? 0
               : 1;
  }
  if (!ParseOptions(argc, argv, &options)) {
    std::fprintf(stderr,
                 "usage: %s --tool PATH --floor PATH --preload PATH [--info PATH] [--put PATH] "
                 "[--rounds N] [--disks N] [--worst]\n",
                 argv[0]);
    return 2;
  }
  char pattern[] = "/tmp/d88bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string work = pattern;
  struct Cleanup {
    std::string path;
    ~Cleanup() { fs::remove_all(path); }
  } cleanup{work};
  if (options.worst) return RunWorst(options, work);

  unsigned seed = 1;
  int files = 0;
  std::vector<Bytes> disks;
  // Letter number 27 would give the backslash, a name the tool refuses: skip it.
  for (int i = 0; i < options.disks; ++i)
    disks.push_back(FullDisk(i < 27 ? i : i + 1, &seed, &files));
  const std::string image = work + "/bench.d88";
  const std::string oneImage = work + "/one.d88";
  Bytes all = d88::fixture::Concat(disks);
  d88::fixture::WriteBytes(image, all);
  d88::fixture::WriteBytes(oneImage, disks[0]);
  std::printf("input: %d disks, %zu bytes, %d files\n", options.disks, all.size(), files);

  const std::string toolDir = work + "/tool", floorDir = work + "/floor";
  const std::vector<std::string> toolRun = {options.tool, image, "-d"};
  const std::vector<std::string> floorRun = {options.floor, image};
  // The warm-up runs also check that the two write the same files.
  if (!RunIn(toolDir, toolRun).ok || !RunIn(floorDir, floorRun).ok) {
    std::fprintf(stderr, "a run failed\n");
    return 1;
  }
  bool same = Files(toolDir) == Files(floorDir);
  std::printf("outputs identical: %s\n", same ? "yes" : "NO");
  if (!same) return 1;

  std::vector<double> toolTimes, floorTimes;
  for (int round = 0; round < options.rounds; ++round) {
    Outcome tool = RunIn(toolDir, toolRun);
    Outcome floor = RunIn(floorDir, floorRun);
    if (!tool.ok || !floor.ok) return 1;
    toolTimes.push_back(tool.seconds);
    floorTimes.push_back(floor.seconds);
  }
  double toolMedian = Median(toolTimes), floorMedian = Median(floorTimes);
  std::printf("rounds: %d each, alternating\n", options.rounds);
  std::printf("median tool:  %.3f s\n", toolMedian);
  std::printf("median floor: %.3f s\n", floorMedian);
  std::printf("ratio tool/floor: %.2f\n", toolMedian / floorMedian);
  Footprint one = MeasureFootprint(options, work, oneImage);
  Footprint whole = MeasureFootprint(options, work, image);
  std::printf("peak RSS of the tool: %ld KiB (%ld KiB for 1 image)\n", whole.peakKilobytes,
              one.peakKilobytes);
  std::printf("heap allocations: %ld for 1 image, %ld for %d images\n", one.allocations,
              whole.allocations, options.disks);
  return 0;
}
