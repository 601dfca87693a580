// Times d88extract against the I/O floor on a large image it makes itself, and reports the
// tool's peak memory and allocation counts.
//
//   d88bench --tool PATH --floor PATH --preload PATH [--rounds N] [--disks N] [--worst]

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

#include "fixture/d88_builder.h"

namespace {

namespace fs = std::filesystem;
using d88::fixture::Bytes;
using d88::fixture::Entry;
using d88::fixture::ImageBuilder;

struct Options {
  std::string tool, floor, preload;
  int rounds = 7;
  int disks = 64;
  bool worst = false;
  std::string writeWorst;  // only write the worst-case image to this path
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

// The slowest image of at most 1 MiB found so far. 64 images follow each other at a short
// distance; the track 1 of each starts right after its header and runs through all later
// images to the end of the file: empty records whose counts never end the scan (each later
// header reads as 43 such records too), then the one catalogue they all share and sectors
// 6 to 255. The 257 entries of every catalogue each ask for 255 sectors from sector 6, so
// every one of the 250 chunks of every file scans from its image's track start onwards, and
// every image rewrites the same 257 files.
Bytes WorstImage(size_t* records) {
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
  *records = (file.size() - 688) / 16;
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

Outcome RunIn(const std::string& directory, const std::vector<std::string>& argv,
              const std::vector<std::string>& environment = {}) {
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
    if (chdir(directory.c_str()) != 0 || !std::freopen("/dev/null", "w", stdout)) _exit(126);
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
    else if (arg == "--preload")
      options->preload = fs::absolute(value()).string();
    else if (arg == "--rounds")
      options->rounds = std::atoi(value().c_str());
    else if (arg == "--disks")
      options->disks = std::atoi(value().c_str());
    else if (arg == "--worst")
      options->worst = true;
    else if (arg == "--write-worst")
      options->writeWorst = value();
    else
      return false;
  }
  return !options->tool.empty() && !options->floor.empty() && !options->preload.empty() &&
         options->rounds > 0 && options->disks > 0 && options->disks <= 64;
}

int RunWorst(const Options& options, const std::string& work) {
  std::string image = work + "/worst.d88";
  size_t records = 0;
  Bytes bytes = WorstImage(&records);
  d88::fixture::WriteBytes(image, bytes);
  std::printf("worst case: %zu-byte image of 64 images; the first scans up to %zu records\n",
              bytes.size(), records);
  Outcome outcome = RunIn(work + "/worst-run", {options.tool, image, "-d"});
  std::printf("worst case: %.1f s, exit %s\n", outcome.seconds, outcome.ok ? "0" : "non-zero");
  return outcome.ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (argc == 3 && std::string(argv[1]) == "--write-worst") {
    size_t records = 0;
    return d88::fixture::WriteBytes(argv[2], WorstImage(&records)) ? 0 : 1;
  }
  if (!ParseOptions(argc, argv, &options)) {
    std::fprintf(stderr,
                 "usage: %s --tool PATH --floor PATH --preload PATH [--rounds N] [--disks N] "
                 "[--worst]\n",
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
