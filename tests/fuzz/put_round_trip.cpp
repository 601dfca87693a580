/*
 * Puts files into up to two disks of an input through RunPut and aborts the process when the
 * result breaks a rule. CheckPutRoundTrip opens the image and hands its disks to PutIntoDisk,
 * which compares input and output by image layout, by extracted files and then byte by byte. The
 * readers and buffers are shared globals: the helpers change the selected disk and overwrite the
 * catalogue buffer, so nothing may rely on either across a helper call. The file at the input path
 * must hold the same bytes as the data passed with it.
 */
#include "fuzz/put_round_trip.h"

#include <d88/blank_disk.h>
#include <d88/catalogue.h>
#include <d88/d88_file.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

#include "put/put.h"

namespace d88::fuzz {

namespace {

// Each call of d88put walks every entry of every disk to find the sectors others read, so the
// disks put per input are bounded, to keep an input of 64 hostile disks within the fuzzer's
// time.
constexpr int kMaxDisksPut = 2;
constexpr int32_t kMaxSectors = kMaxFileSize / kSectorSize;

D88File input;
D88File output;
// Holds the catalogue read last, from whichever disk and reader.
uint8_t catalogue[kSectorSize];
uint8_t readBack[kMaxFileSize];
SectorPlace places[kMaxSectors + 1];
unsigned long disksPut = 0;
unsigned long disksRefused = 0;

// Aborting, rather than returning an error, is what makes libFuzzer report the input as a crash.
void Check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "d88put round trip: %s\n", what);
  std::abort();
}

// A file that cannot be opened reads as empty, so the size check on the output catches a missing
// one unless the input was empty as well.
std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Searching backwards from position 0 can match only at the start, so this tests for a prefix.
bool NothingLeftBehind(const std::string& directory) {
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    if (entry.path().filename().string().rfind(".d88put-", 0) == 0) return false;
  }
  return true;
}

// What d88extract makes of every entry of every disk: its name's outcome and bytes.
struct Extracted {
  std::string name;
  bool written;
  std::vector<uint8_t> bytes;
};
using Extraction = std::vector<std::vector<Extracted>>;

Extraction ExtractAll(D88File& image) {
  Extraction disks(static_cast<size_t>(image.GetImageCount()));
  for (int32_t d = 0; d < image.GetImageCount(); ++d) {
    // A disk without a catalogue keeps its empty list, so positions in the result stay disk
    // numbers.
    if (!image.SelectImage(d) || ReadCatalogue(image, catalogue) == 0) continue;
    CatalogueWalk walk(catalogue);
    CatalogueEntry entry;
    char name[kOutputNameSize];
    while (walk.Next(&entry)) {
      MakeOutputName(walk.LetterNumber(), entry.number, name);
      const EntryOutcome outcome = ReadEntry(image, name, entry, readBack);
      Extracted extracted{name, outcome.kind == EntryOutcome::kWritten, {}};
      // Entries not written keep empty bytes, so comparing two of them comes down to their
      // outcome.
      if (extracted.written) {
        extracted.bytes.assign(readBack, readBack + entry.length * kSectorSize);
      }
      disks[static_cast<size_t>(d)].push_back(extracted);
    }
  }
  return disks;
}

// The sectors of an entry's run as the reader finds them.
std::vector<uint64_t> RunOf(D88File& image, const CatalogueEntry& entry) {
  image.SetSectorRange(kFirstSector, kLastSector);
  // The track number splits into cylinder and head: track 7 gives cylinder 3, head 1. The offsets
  // found are those of the sectors' data, not of their headers.
  const int32_t found =
      image.LocateRun(entry.track, entry.track >> 1, entry.track & 1, entry.sector, kSizeCode,
                      entry.length * kSectorSize, places, kMaxSectors + 1);
  std::vector<uint64_t> run;
  for (int32_t k = 0; k < found; ++k) run.push_back(places[k].offset);
  return run;
}

// Leaves the disk selected. The outputs mean something only when this returns true.
bool CatalogueOf(D88File& image, int32_t disk, uint64_t* offset, int32_t* bytes) {
  if (!image.SelectImage(disk)) return false;
  *bytes = ReadCatalogue(image, catalogue);
  int32_t there = 0;
  return *bytes > 0 && image.LocateSector(kCatalogueTrack, kCatalogueCylinder, kCatalogueHead,
                                          kCatalogueSector, kSizeCode, offset, &there);
}

// The list is empty both for a disk without a catalogue and for a catalogue without entries.
std::vector<CatalogueEntry> EntriesOf(D88File& image, int32_t disk) {
  std::vector<CatalogueEntry> entries;
  if (!image.SelectImage(disk) || ReadCatalogue(image, catalogue) == 0) return entries;
  CatalogueWalk walk(catalogue);
  for (CatalogueEntry entry; walk.Next(&entry);) entries.push_back(entry);
  return entries;
}

// The bytes of the file put into entry `number`: its size follows from the input, so that
// some entries shrink, some keep their length and some grow.
std::vector<uint8_t> FileFor(int32_t number, const uint8_t* data, size_t size) {
  const size_t pick = size > 0 ? data[(static_cast<size_t>(number) * 131 + 7) % size] : 0;
  // A pick of 0 gives an empty file, 100 gives 2300 bytes, and 174 wraps around to 2. The largest
  // is 3979 bytes, from 173, so a file needs at most four sectors.
  std::vector<uint8_t> bytes(pick * 23 % 4000);
  // The entry number shifts the pattern, so that content landing in the wrong entry shows up.
  for (size_t b = 0; b < bytes.size(); ++b)
    bytes[b] = static_cast<uint8_t>(b * 7 + static_cast<size_t>(number) + 1);
  return bytes;
}

// True when a put was tried (the disk has a catalogue).
bool PutIntoDisk(int32_t index, const uint8_t* data, size_t size, const std::string& inputPath,
                 const std::string& directory, std::FILE* sink) {
  if (!input.SelectImage(index) || ReadCatalogue(input, catalogue) == 0) return false;
  const int32_t letter = CatalogueWalk(catalogue).LetterNumber();
  const std::vector<CatalogueEntry> before = EntriesOf(input, index);
  const bool fit = size > 0 && (data[size / 2] & 1) != 0;
  const std::string outputPath = directory + "/put.d88";
  std::vector<std::string> arguments = {"d88put",  "-o",     outputPath,
                                        inputPath, "--disk", std::to_string(index)};
  if (fit) arguments.push_back("--fit");
  // Some entries, chosen by the input, and a new one where there is a next name.
  std::map<int32_t, std::vector<uint8_t>> files;
  // Entries are numbered from 0, so the count of the present ones is also the number of the next
  // new one.
  const int32_t added = static_cast<int32_t>(before.size());
  for (int32_t number = 0; number <= added && number <= kMaxEntryNumber; ++number) {
    char name[kOutputNameSize];
    MakeOutputName(letter, number, name);
    const uint8_t choice = size > 0 ? data[(static_cast<size_t>(number) * 97 + 3) % size] : 0;
    // An entry is left alone when bits 1 and 2 of its byte are both clear: 0x09 skips it, 0x0a
    // puts it.
    if (!IsPlainFileName(name) || (choice & 6) == 0) continue;
    files[number] = FileFor(number, data, size);
    const std::string path = directory + "/put-" + std::to_string(number) + ".bin";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // RunPut reads it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(files[number].data()),
               static_cast<std::streamsize>(files[number].size()));
    arguments.push_back(std::string(name) + "=" + path);
  }
  // A disk for which no entry was chosen does not count as tried, so the caller goes on to the
  // next one.
  if (files.empty()) return false;
  std::vector<char*> argv;
  // These pointers lead into the strings of the argument list, which must not change from here
  // until RunPut returns.
  for (std::string& argument : arguments) argv.push_back(&argument[0]);

  const int status = RunPut(output, static_cast<int>(argv.size()), argv.data(), sink, sink);
  Check(NothingLeftBehind(directory), "a temporary file was left");
  // A refusal is a valid outcome, but it must leave no output. The check holds across disks
  // because each successful put removes its output at the end.
  if (status != 0) {
    ++disksRefused;
    Check(!std::filesystem::exists(outputPath), "a refusal left an output");
    return true;
  }
  const std::vector<uint8_t> written = ReadAll(outputPath);
  Check(written.size() == size, "the output has another size");
  Check(output.Open(outputPath.c_str()), "the output opens");
  Check(output.GetImageCount() == input.GetImageCount(), "the output has other images");
  for (int32_t d = 0; d < input.GetImageCount(); ++d) {
    Check(output.GetImageOffset(d) == input.GetImageOffset(d), "an image moved");
  }

  // Every file of every disk is as before, but those put: each reads as its file, padded with
  // zeros to its new length.
  const Extraction was = ExtractAll(input), now = ExtractAll(output);
  const std::vector<CatalogueEntry> after = EntriesOf(output, index);
  for (int32_t d = 0; d < input.GetImageCount(); ++d) {
    if (d == index) continue;
    // Equal counts are required first, since the loop uses one index for both lists.
    Check(was[static_cast<size_t>(d)].size() == now[static_cast<size_t>(d)].size(),
          "another disk's catalogue changed");
    for (size_t e = 0; e < was[static_cast<size_t>(d)].size(); ++e) {
      const Extracted &a = was[static_cast<size_t>(d)][e], &b = now[static_cast<size_t>(d)][e];
      Check(a.written == b.written && a.bytes == b.bytes, "another disk's file changed");
    }
  }
  const bool addedOne = files.count(added) != 0;
  // With three entries before, putting number 3 must give four; putting only numbers 0 to 2 must
  // leave three.
  Check(after.size() == before.size() + (addedOne ? 1 : 0), "the entries are not as asked");
  for (size_t e = 0; e < after.size(); ++e) {
    const int32_t number = static_cast<int32_t>(e);
    const Extracted& b = now[static_cast<size_t>(index)][e];
    if (files.count(number) == 0) {
      // The count check above ensures that an entry not put also existed before, so this index is
      // in range.
      const Extracted& a = was[static_cast<size_t>(index)][e];
      Check(a.written == b.written && a.bytes == b.bytes, "a file not put changed");
      continue;
    }
    const std::vector<uint8_t>& file = files[number];
    // Rounds up to whole sectors, with one as the minimum: 0 and 1024 bytes need one, 1025 need
    // two.
    const int32_t needed = std::max<int32_t>(1, static_cast<int32_t>((file.size() + 1023) / 1024));
    // Without --fit, an existing entry never shrinks: one of length 3 given 1025 bytes stays at 3,
    // while with --fit it becomes 2. A new entry gets just what it needs.
    const int32_t length = number < added && !fit ? std::max(before[e].length, needed) : needed;
    Check(after[e].length == length, "an entry put has another length");
    std::vector<uint8_t> padded = file;
    padded.resize(static_cast<size_t>(length) * kSectorSize, 0);
    Check(b.written && b.bytes == padded, "an entry put does not read back as its file");
  }

  // Outside the sectors of those entries, before and after, the imaging marks of their records
  // (bytes 7 and 8 of the header, which become 0x00) and the catalogue, no byte changed; the
  // sectors an entry gave up are formatted again.
  std::vector<std::pair<uint64_t, uint64_t>> changed;
  const auto marksCleared = [&changed, &written](uint64_t at) {
    // Offsets are unsigned, so subtracting from one too close to the start of the file would wrap
    // around.
    if (at < kSectorHeaderSize) return;
    // The header ends where the data starts at offset 16 of the record, so its bytes 7 and 8 lie 9
    // and 8 bytes before the data. The end of the range is exclusive.
    changed.push_back({at - 9, at - 7});
    Check(written[at - 9] == 0 && written[at - 8] == 0, "a record written keeps its marks");
  };
  uint64_t catalogueAt = 0;
  int32_t catalogueBytes = 0;
  Check(CatalogueOf(input, index, &catalogueAt, &catalogueBytes), "the catalogue is there");
  changed.push_back({catalogueAt, catalogueAt + static_cast<uint64_t>(catalogueBytes)});
  output.SelectImage(index);
  std::vector<uint64_t> runsAfter;
  for (const auto& [number, file] : files) {
    for (uint64_t at : RunOf(output, after[static_cast<size_t>(number)])) {
      runsAfter.push_back(at);
      changed.push_back({at, at + kSectorSize});
      marksCleared(at);
    }
  }
  input.SelectImage(index);
  for (const auto& [number, file] : files) {
    // The new entry has no earlier run, and its number would index past the end of the old list.
    if (number >= added) continue;
    for (uint64_t at : RunOf(input, before[static_cast<size_t>(number)])) {
      changed.push_back({at, at + kSectorSize});
      marksCleared(at);
      // A sector of an old run that is in use by a new one holds file data, so only the rest must
      // carry the format fill. Old offsets apply to the output because no image moved.
      if (std::find(runsAfter.begin(), runsAfter.end(), at) != runsAfter.end()) continue;
      Check(std::all_of(written.begin() + static_cast<long>(at),
                        written.begin() + static_cast<long>(at) + kSectorSize,
                        [](uint8_t byte) { return byte == kFormatFill; }),
            "a sector given up is not formatted again");
    }
  }
  // The binary search below needs the ranges in order of their starts.
  std::sort(changed.begin(), changed.end());
  for (size_t b = 0; b < size; ++b) {
    if (written[b] == data[b]) continue;
    // The ranges are at most a sector long: only those that start up to a sector before b can
    // hold it.
    auto range =
        std::upper_bound(changed.begin(), changed.end(), std::make_pair(uint64_t{b}, UINT64_MAX));
    // The search starts at the last range that begins at or before b. It may have to step back
    // further, because a short range of marks can begin nearer to b than the sector that holds it.
    bool inside = false;
    while (range != changed.begin() && !inside) {
      --range;
      // With 1024-byte sectors and b at 5000, a range starting at 3976 ends at 5000 at the latest,
      // so neither it nor an earlier one can hold b.
      if (range->first + kSectorSize <= b) break;
      inside = b < range->second;
    }
    Check(inside, "a byte outside the entries' sectors, their marks and the catalogue changed");
  }
  output.Open(nullptr);
  // The next put's refusal check relies on no output being left at this path.
  std::filesystem::remove(outputPath);
  ++disksPut;
  return true;
}

}  // namespace

// Both counters run over the whole process, not over one input.
unsigned long DisksPut() { return disksPut; }
unsigned long DisksRefused() { return disksRefused; }

void CheckPutRoundTrip(const uint8_t* data, size_t size, const std::string& inputPath,
                       const std::string& directory, std::FILE* sink) {
  if (input.Open(inputPath.c_str())) {
    int tried = 0;
    for (int32_t index = 0; index < input.GetImageCount() && tried < kMaxDisksPut; ++index) {
      // Adds one for a put that was accepted or refused alike, so refusals use up the limit too.
      tried += PutIntoDisk(index, data, size, inputPath, directory, sink);
    }
    input.Open(nullptr);
  }
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    // The hyphen keeps this to the files made as arguments; put.d88 does not match.
    if (entry.path().filename().string().rfind("put-", 0) == 0) {
      std::filesystem::remove(entry.path());
    }
  }
}

}  // namespace d88::fuzz
