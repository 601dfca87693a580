// Times d88extract against the I/O floor on a large image it makes itself, and reports the
// tool's peak memory and allocation counts.
//
//   d88bench --tool PATH --floor PATH --preload PATH [--info PATH] [--put PATH]
//            [--rounds N] [--disks N] [--worst | --collection [--images N]]
//     --collection: d88info --brief over N images (1,000) of about 350 KB, in one run
//   d88bench --write-hostile NESTED LONG-SCAN REVERSE-RUN DENSE CHAINED [ALTERNATING
//            ALTERNATING-64 [TRACKS-IN-TABLES]]
//     (only writes the hostile images)
//   d88bench --write-bench IMAGE [--disks N]
//     (only writes the benchmark's image, of N disks (64), as IMAGE)
//   d88bench --write-collection DIRECTORY [--images N]
//     (only writes the collection's images into DIRECTORY)

#include <d88/d88_file.h>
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
#include "fixture/hostile_images.h"

namespace {

namespace fs = std::filesystem;
using d88::fixture::Bytes;
using d88::fixture::Entry;
using d88::fixture::ImageBuilder;
using d88::fixture::Sector;
using namespace d88::fixture::hostile;

struct Options {
  std::string tool, floor, preload, info, put;
  int rounds = 7;
  int disks = 64;
  int images = 1000;  // of the collection
  bool worst = false;
  bool collection = false;
};

struct Outcome {
  double seconds = 0;
  bool ok = false;
};

// A disk of the catalogue layout: `tracks` tracks of five 1024-byte sectors, its catalogue
// listing files of 1 to 20 sectors laid one after another from track 1, sector 2 to the end of
// the disk.
ImageBuilder FilledDisk(int letter, unsigned* seed, int* files, int tracks) {
  ImageBuilder disk;
  disk.StandardTracks(tracks);
  std::vector<Entry> entries;
  int track = 1, r = 2;
  while (track < tracks && entries.size() < 257) {
    *seed = *seed * 1103515245u + 12345u;
    int remaining = (tracks - 1 - track) * 5 + (6 - r);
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
  return disk;
}

// A full disk: 164 tracks.
Bytes FullDisk(int letter, unsigned* seed, int* files) {
  return FilledDisk(letter, seed, files, 164).Build();
}

// Records that one scan of every available track of every image reads, each from its first
// record to its end: what a reader that scans each track on its own reads at the least.
uint64_t RecordsOfOneScanPerTrack(const Bytes& file) {
  auto field = [&](size_t at, int bytes) {
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
      value |= static_cast<uint32_t>(file[at + static_cast<size_t>(i)]) << (8 * i);
    return value;
  };
  uint64_t records = 0;
  size_t image = 0;
  for (int index = 0; index < 64 && image + 688 <= file.size(); ++index) {
    const uint32_t diskSize = field(image + 28, 4);
    for (int track = 0; track < 164; ++track) {
      const uint32_t offset = field(image + 32 + 4 * static_cast<size_t>(track), 4);
      if (offset == 0 || offset > diskSize || offset > 0x7fffffffu) continue;
      size_t position = image + offset;
      for (uint32_t i = 0; position + 16 <= file.size(); ++i) {
        ++records;
        const uint32_t count = field(position + 4, 2);
        if (count == 0 || i == count - 1) break;
        position += 16 + field(position + 14, 2);
      }
    }
    if (diskSize == 0 || diskSize > 0x7fffffffu) break;
    image += diskSize;
  }
  return records;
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
    else if (arg == "--images")
      options->images = std::atoi(value().c_str());
    else if (arg == "--worst")
      options->worst = true;
    else if (arg == "--collection")
      options->collection = true;
    else
      return false;
  }
  return !options->tool.empty() && !options->floor.empty() && !options->preload.empty() &&
         options->rounds > 0 && options->disks > 0 && options->disks <= 64 && options->images > 0 &&
         (!options->collection || !options->info.empty());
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
  // The disks of this nested image each list 257 entries of the same 250 sectors, all there.
  const std::string nested = work + "/nested-whole.d88";
  d88::fixture::WriteBytes(nested, NestedImage(250));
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
  // Requests A000 B000 A001 B001 ... A128 for the 129 and 128 entries of the alternating
  // disks, all of which are refused.
  const std::string alternating = work + "/alternating.d88";
  d88::fixture::WriteBytes(alternating, AlternatingDisks());
  std::vector<std::string> alternatingRun = {options.put, "-o", work + "/out.d88", alternating};
  for (int i = 0; i < 257; ++i) {
    char request[16];
    std::snprintf(request, sizeof request, "%c%03d=", i % 2 == 0 ? 'A' : 'B', i / 2);
    alternatingRun.push_back(request + file);
  }
  for (const auto& run :
       {std::make_pair("dense disk, 257 requests", denseRun),
        std::make_pair("nested image of whole entries, 257 requests on disk 0", nestedRun),
        std::make_pair("64 chained disks, one request each", chainedRun),
        std::make_pair("alternating disks, 257 requests back and forth", alternatingRun)}) {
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

// d88info on the 64 images of the alternating disks, with and without the map.
bool TimeInfoMap(const Options& options, const std::string& work) {
  const std::string image = work + "/alternating-64.d88";
  d88::fixture::WriteBytes(image, AlternatingDisks(true));
  const std::vector<std::vector<std::string>> runs = {{options.info, image},
                                                      {options.info, "--map", image},
                                                      {options.info, "--json", "--map", image}};
  std::vector<double> times[3];
  for (int round = 0; round < options.rounds; ++round) {
    for (size_t k = 0; k < runs.size(); ++k)
      times[k].push_back(RunIn(work + "/tool", runs[k]).seconds);
  }
  std::printf(
      "d88info, alternating disks to 64 images: median %.2f s, --map %.2f s, --json --map %.2f s "
      "(%d rounds)\n",
      Median(times[0]), Median(times[1]), Median(times[2]), options.rounds);
  return true;
}

// d88info on headers whose 10,496 tracks start in their own track tables and all run through
// one tail of equal records to the end of the file.
bool TimeInfoListing(const Options& options, const std::string& work) {
  const std::string image = work + "/tracks-in-their-tables.d88";
  d88::fixture::WriteBytes(image, TracksInTheirTables());
  const std::vector<std::vector<std::string>> runs = {{options.info, image},
                                                      {options.info, "--json", "--map", image}};
  std::vector<double> times[2];
  for (int round = 0; round < options.rounds; ++round) {
    for (size_t k = 0; k < runs.size(); ++k)
      times[k].push_back(RunIn(work + "/tool", runs[k]).seconds);
  }
  std::printf(
      "d88info, 64 headers of tracks in their own tables: median %.2f s, --json --map %.2f s "
      "(%d rounds)\n",
      Median(times[0]), Median(times[1]), options.rounds);
  return true;
}

// Image i of the collection, of about 350 KB: of every eight, four disks of the catalogue
// layout (68 tracks), two 2D disks of another layout (80 tracks of sixteen 256-byte sectors,
// no catalogue), one of the catalogue layout with sectors imaged with errors and one cut short
// as a download broken off.
Bytes CollectionImage(int i, unsigned* seed, int* files) {
  const int letter = i % 26;
  if (i % 8 == 4 || i % 8 == 5) {
    ImageBuilder disk;
    disk.Name("2D DISK " + std::to_string(i));
    for (int t = 0; t < 80; ++t) {
      for (int r = 1; r <= 16; ++r) {
        Sector sector;
        sector.c = static_cast<uint8_t>(t / 2);
        sector.h = static_cast<uint8_t>(t % 2);
        sector.r = static_cast<uint8_t>(r);
        sector.n = 1;
        sector.data = d88::fixture::PatternData(t, r, 256);
        disk.AddSector(t, sector);
      }
    }
    return disk.Build();
  }
  ImageBuilder disk = FilledDisk(letter, seed, files, 68);
  disk.Name("DISK " + std::to_string(i));
  if (i % 8 == 6) {
    for (int t = 3; t < 68; t += 7) disk.SectorAt(t, 1 + t % 5).status = 0xb0;
  }
  Bytes bytes = disk.Build();
  if (i % 8 == 7) bytes.resize(bytes.size() * 2 / 3);
  return bytes;
}

// Writes the images of the collection into `folder` as disk-0000.d88 ...; adds their paths to
// `paths`. False where a write failed.
bool WriteCollection(const std::string& folder, int images, std::vector<std::string>* paths,
                     size_t* bytes, int* files) {
  fs::create_directories(folder);
  unsigned seed = 1;
  for (int i = 0; i < images; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/disk-%04d.d88", i);
    const Bytes image = CollectionImage(i, &seed, files);
    if (!d88::fixture::WriteBytes(folder + name, image)) return false;
    *bytes += image.size();
    paths->push_back(folder + name);
  }
  return true;
}

// d88info --brief over a collection of images, in one run, against reading each file once
// with a warm cache: the least a survey of them reads.
int RunCollection(const Options& options, const std::string& work) {
  std::vector<std::string> paths;
  size_t bytes = 0;
  int files = 0;
  if (!WriteCollection(work + "/collection", options.images, &paths, &bytes, &files)) return 1;
  std::vector<std::string> infoRun = {options.info, "--brief"};
  std::vector<std::string> floorRun = {options.floor, "--read"};
  infoRun.insert(infoRun.end(), paths.begin(), paths.end());
  floorRun.insert(floorRun.end(), paths.begin(), paths.end());
  std::printf("collection: %d images, %zu bytes, %d files on their catalogues\n", options.images,
              bytes, files);
  // The warm-up runs fill the cache and check that d88info gives a line an image.
  const std::string lines = work + "/brief";
  if (!RunIn(work + "/tool", infoRun, {}, lines).ok || !RunIn(work + "/floor", floorRun).ok) {
    std::fprintf(stderr, "a run over the collection failed\n");
    return 1;
  }
  const Bytes brief = d88::fixture::ReadBytes(lines);
  const auto told = std::count(brief.begin(), brief.end(), '\n');
  if (told != options.images) {
    std::fprintf(stderr, "d88info --brief gave %ld lines for %d images\n", static_cast<long>(told),
                 options.images);
    return 1;
  }
  std::vector<double> infoTimes, floorTimes;
  for (int round = 0; round < options.rounds; ++round) {
    Outcome info = RunIn(work + "/tool", infoRun);
    Outcome floor = RunIn(work + "/floor", floorRun);
    if (!info.ok || !floor.ok) return 1;
    infoTimes.push_back(info.seconds);
    floorTimes.push_back(floor.seconds);
  }
  const double infoMedian = Median(infoTimes), floorMedian = Median(floorTimes);
  std::printf(
      "collection: median d88info --brief %.3f s, floor (each file read once, warm cache) %.3f "
      "s, ratio %.2f (target: at most 1.5; %d rounds, alternating)\n",
      infoMedian, floorMedian, Ratio(infoMedian, floorMedian), options.rounds);
  return 0;
}

int RunWorst(const Options& options, const std::string& work) {
  bool ok =
      TimeAgainstFloor(options, work, "nested", NestedImage()) &&
      TimeAgainstFloor(options, work, "reverse-run", ReverseRunImage()) &&
      TimeAlone(options, work, "long-scan", LongScanImage()) &&
      (options.put.empty() || TimePut(options, work)) &&
      (options.info.empty() || (TimeInfoMap(options, work) && TimeInfoListing(options, work)));
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if ((argc == 7 || argc == 9 || argc == 10) && std::string(argv[1]) == "--write-hostile") {
    return d88::fixture::WriteBytes(argv[2], NestedImage()) &&
                   d88::fixture::WriteBytes(argv[3], LongScanImage()) &&
                   d88::fixture::WriteBytes(argv[4], ReverseRunImage()) &&
                   d88::fixture::WriteBytes(argv[5], DenseDisk()) &&
                   d88::fixture::WriteBytes(argv[6], ChainedDisks()) &&
                   (argc == 7 ||
                    (d88::fixture::WriteBytes(argv[7], AlternatingDisks()) &&
                     d88::fixture::WriteBytes(argv[8], AlternatingDisks(true)) &&
                     (argc == 9 || d88::fixture::WriteBytes(argv[9], TracksInTheirTables()))))
               ? 0
               : 1;
  }
  if ((argc == 3 || argc == 5) && std::string(argv[1]) == "--write-bench") {
    // The benchmark's image alone, for the page's benchmark.
    const int count = argc == 5 && std::string(argv[3]) == "--disks" ? std::atoi(argv[4]) : 64;
    unsigned seed = 1;
    int files = 0;
    std::vector<Bytes> disks;
    for (int i = 0; i < count && i < 64; ++i)
      disks.push_back(FullDisk(i < 27 ? i : i + 1, &seed, &files));
    return !disks.empty() && d88::fixture::WriteBytes(argv[2], d88::fixture::Concat(disks)) ? 0 : 1;
  }
  if (argc >= 3 && std::string(argv[1]) == "--write-collection") {
    std::vector<std::string> paths;
    size_t bytes = 0;
    int files = 0;
    const int images = argc == 5 && std::string(argv[3]) == "--images" ? std::atoi(argv[4]) : 1000;
    return WriteCollection(argv[2], images, &paths, &bytes, &files) ? 0 : 1;
  }
  if (!ParseOptions(argc, argv, &options)) {
    std::fprintf(stderr,
                 "usage: %s --tool PATH --floor PATH --preload PATH [--info PATH] [--put PATH] "
                 "[--rounds N] [--disks N] [--worst | --collection [--images N]]\n",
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
  if (options.collection) return RunCollection(options, work);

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
