/*
 * Makes each call on both readers, a D88File and the reference reader, and aborts the process at
 * the first difference. Run goes through the images, two sector ranges and the track indexes, and
 * CompareTrack sends each track through the same set of calls. Before a call both output buffers
 * get the same filling, and afterwards they are compared with a margin beyond the requested
 * length. The buffers and lists are shared at file scope, so one comparison must end before
 * another starts, and each call overwrites the results of the one before.
 */
#include "fuzz/reader_comparison.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "reference/reference_reader.h"

namespace d88::fuzz {

namespace {

// Each reader has this budget to itself. It is checked after a whole track, so a run can go past
// it by the calls of one track.
constexpr uint64_t kRecordBudget = 4'000'000;
constexpr int32_t kBufferSize = 16 * 1024;
constexpr int32_t kMaxIdsTried = 8;
constexpr int32_t kGuardBytes = 16;

// 16384 / 128 + 1 = 129 places. Data takes a count below this limit as proof that the list was not
// cut off.
constexpr int32_t kMaxPlaces = kBufferSize / 128 + 1;
SectorPlace places[kMaxPlaces];
constexpr int32_t kMaxListed = 65536;
SectorRecord records[kMaxListed];
RecordRun runs[kMaxListed];
uint8_t fromReader[kBufferSize];
uint8_t fromReference[kBufferSize];

class Comparison {
 public:
  // The image may have been read from before, so its counter is noted here and only the difference
  // counts towards the budget.
  Comparison(D88File& image, const uint8_t* data, size_t size)
      : image_(image),
        reference_(data, size),
        data_(data),
        size_(size),
        readerRecordsAtStart_(image.GetRecordsRead()) {}

  bool Run() {
    Same(image_.GetImageCount(), reference_.GetImageCount(), "image count");
    // The index equal to the count is tried too: both readers must refuse it alike and then still
    // agree on name, media type and reads.
    for (int32_t index = 0; index <= image_.GetImageCount(); ++index) {
      Same(image_.SelectImage(index), reference_.SelectImage(index), "selection");
      Same(std::strcmp(image_.GetDiskName(), reference_.GetDiskName()), 0, "disk name");
      Same(image_.GetMediaType(), reference_.GetMediaType(), "media type");
      // All tracks are walked once for each range, so anything the reader kept from the range
      // ending at 5 would show in the pass ending at 16.
      for (int32_t last : {5, 16}) {
        image_.SetSectorRange(1, last);
        reference_.SetSectorRange(1, last);
        for (int32_t track = -1; track <= kMaxTracks + 1; ++track) {
          CompareTrack(track);
          // Calls for IDs a track was not surveyed for make the reader scan it again, so
          // both have a budget.
          if (reference_.RecordsRead() > kRecordBudget ||
              image_.GetRecordsRead() - readerRecordsAtStart_ > kRecordBudget) {
            return false;
          }
        }
      }
    }
    return true;
  }

 private:
  void CompareTrack(int32_t track) {
    // Track 5 gives C 2, H 1; track -1 gives C -1, H 1.
    const int32_t c = track >> 1, h = track & 1;
    Data(track, c, h, 1, 3, 6 * 1024);  // as the extractor reads a file
    Sector(track, c, h, 5, 3, 1024);
    // 600 bytes are two sectors of 256 and 88 bytes of a third, so the run ends inside a sector.
    Data(track, c, h, 1, 1, 600);
    // Calls on another track in between, with the extractor's address and with a foreign one.
    const int32_t other = (track * 37 + 11) % 167 - 1;
    // Track 0 leads to 10 and track 1 to 47, while track -1 leads to -27, far outside the table.
    Data(other, other >> 1, other & 1, 5, 3, 2048);
    Sector(other, 0, 0, 1, 3, 1024);

    Listing(track);
    int32_t idBytes = Ids(track, kBufferSize);
    // Six bytes hold one ID of four bytes and half of another, which checks how a listing is cut.
    Ids(track, 6);
    uint8_t ids[kMaxIdsTried * 4];
    int32_t tried = idBytes / 4 < kMaxIdsTried ? idBytes / 4 : kMaxIdsTried;
    std::memcpy(ids, fromReader, static_cast<size_t>(tried) * 4);
    for (int32_t i = 0; i < tried; ++i) {
      const uint8_t* id = ids + 4 * i;
      // N 3 gives 1024 and N 6 gives 8192. From 7 on, half the buffer is taken, so doubling the
      // chunk below still fits and no large N is used as a shift.
      int32_t chunk = id[3] < 7 ? 128 << id[3] : kBufferSize / 2;
      Sector(track, id[0], id[1], id[2], id[3], chunk);
      Data(track, id[0], id[1], id[2], id[3], chunk * 2 < kBufferSize ? chunk * 2 : kBufferSize);
      Sector(track, c, h, id[2], 3, 1024);
    }
    // Cut to a byte, 257 would pass for sector 1 and -1 for sector 255.
    Sector(track, c, h, 256 + 1, 3, 1024);
    Sector(track, c, h, -1, 3, 1024);
    Data(track, c, h, 1, -1, 1024);
    // 128 shifted by 30 does not fit in 32 bits, so this N must be handled without computing such
    // a size.
    Data(track, c, h, 1, 30, 1024);
  }

  void Sector(int32_t track, int32_t c, int32_t h, int32_t r, int32_t n, int32_t length) {
    Clear(length);
    int32_t got = image_.ReadSector(track, c, h, r, n, fromReader, length);
    int32_t want = reference_.ReadSector(track, c, h, r, n, fromReference, length);
    Same(got, want, "ReadSector count");
    SameBuffers(length, "ReadSector bytes");
  }

  void Data(int32_t track, int32_t c, int32_t h, int32_t r, int32_t n, int32_t length) {
    Clear(length);
    int32_t got = image_.ReadData(track, c, h, r, n, fromReader, length);
    int32_t want = reference_.ReadData(track, c, h, r, n, fromReference, length);
    Same(got, want, "ReadData count");
    SameBuffers(length, "ReadData bytes");
    // The places of the run hold the very bytes the run read.
    int32_t count = image_.LocateRun(track, c, h, r, n, length, places, kMaxPlaces);
    int64_t located = 0;
    for (int32_t i = 0; i < count; ++i) {
      const SectorPlace& place = places[i];
      // Same does not return on a difference, so the memcmp below reads only inside the file's
      // bytes.
      Same(place.offset + static_cast<uint64_t>(place.length) <= size_, true, "place in the file");
      Same(std::memcmp(data_ + place.offset, fromReader + located,
                       static_cast<size_t>(place.length)),
           0, "LocateRun bytes");
      located += place.length;
    }
    // A full list may stop before the end of the run, so the lengths are compared only when there
    // was room left.
    if (count < kMaxPlaces) Same(located, got, "LocateRun length");
  }

  int32_t Ids(int32_t track, int32_t length) {
    Clear(length);
    int32_t got = image_.GetSectorIds(track, fromReader, length);
    int32_t want = reference_.GetSectorIds(track, fromReference, length);
    Same(got, want, "GetSectorIds count");
    SameBuffers(length, "GetSectorIds bytes");
    return got;
  }

  // The runs of a track's listing fold the records GetSectorRecords lists, but for the one of
  // count 0 that ends a track; the counts of the listing are theirs.
  void Listing(int32_t track) {
    TrackListing listing;
    const int32_t given = image_.GetTrackRuns(track, runs, kMaxListed, &listing);
    int32_t count = image_.GetSectorRecords(track, records, kMaxListed);
    if (count > 0 && records[count - 1].recordCount == 0) --count;
    Same(listing.records, count, "GetTrackRuns records");
    int32_t at = 0;
    uint32_t single = 0;
    uint32_t statuses[256] = {};
    for (int32_t i = 0; i < given; ++i) {
      const RecordRun& run = runs[i];
      // The sum is made in 64 bits and checked before the inner loop, which would otherwise read
      // beyond the listed records.
      Same(run.count > 0 && at + static_cast<int64_t>(run.count) <= count, true,
           "GetTrackRuns run within the records");
      for (uint32_t k = 0; k < run.count; ++k, ++at) {
        const SectorRecord& record = records[at];
        // Two clean records may fold although their statuses differ; records with an error fold
        // only with the same status.
        Same(std::memcmp(&record.c, &run.c, 4) == 0 &&
                 record.health.Clean() == run.health.Clean() &&
                 (record.health.Clean() || record.health.status == run.health.status) &&
                 (record.health.deleted == 0x10) == (run.health.deleted == 0x10) &&
                 (record.health.density == 0x40) == (run.health.density == 0x40),
             true, "GetTrackRuns record of its run");
        single += record.health.density == 0x40 ? 1 : 0;
        ++statuses[record.health.status];
      }
      // The first record must match its run's health exactly, not just in kind.
      const SectorHealth& first = records[at - static_cast<int32_t>(run.count)].health;
      Same(first.density == run.health.density && first.deleted == run.health.deleted &&
               first.status == run.health.status,
           true, "GetTrackRuns health of a run's first record");
      if (i > 0) {
        // Neighbouring runs must differ in what folding compares, or they should have been one
        // run.
        const RecordRun& before = runs[i - 1];
        const bool sameId = std::memcmp(&before.c, &run.c, 4) == 0;
        Same(sameId && before.health.Clean() == run.health.Clean() &&
                 (run.health.Clean() || before.health.status == run.health.status) &&
                 (before.health.deleted == 0x10) == (run.health.deleted == 0x10) &&
                 (before.health.density == 0x40) == (run.health.density == 0x40),
             false, "GetTrackRuns runs folded");
      }
    }
    Same(at, count, "GetTrackRuns runs cover the records");
    Same(listing.singleDensity, single, "GetTrackRuns single density");
    Same(std::memcmp(listing.statusCounts, statuses, sizeof statuses), 0, "GetTrackRuns statuses");
    const uint64_t end =
        count > 0 ? records[count - 1].offset + 16 + records[count - 1].dataLength : 0;
    Same(static_cast<int64_t>(listing.start),
         count > 0 ? static_cast<int64_t>(records[0].offset) : 0, "GetTrackRuns start");
    Same(static_cast<int64_t>(listing.end), static_cast<int64_t>(end), "GetTrackRuns end");
  }

  // The bytes a call may write, and a few beyond them that it must not.
  static size_t Span(int32_t length) {
    // 600 bytes give a span of 616; a request for the whole buffer has no margin left.
    return length + kGuardBytes < kBufferSize ? static_cast<size_t>(length + kGuardBytes)
                                              : static_cast<size_t>(kBufferSize);
  }

  static void Clear(int32_t length) {
    // With the same filling on both sides, bytes that neither call wrote compare equal, and a
    // stray write by one of them shows.
    std::memset(fromReader, 0xa5, Span(length));
    std::memset(fromReference, 0xa5, Span(length));
  }

  static void SameBuffers(int32_t length, const char* what) {
    Same(std::memcmp(fromReader, fromReference, Span(length)), 0, what);
  }

  static void Same(int64_t got, int64_t want, const char* what) {
    if (got == want) return;
    std::fprintf(stderr, "reader and reference differ: %s: %lld against %lld\n", what,
                 static_cast<long long>(got), static_cast<long long>(want));
    // The abort is what makes a fuzzer keep the input as a crash.
    std::abort();
  }

  D88File& image_;
  reference::ReferenceReader reference_;
  const uint8_t* data_;
  size_t size_;
  uint64_t readerRecordsAtStart_;
};

}  // namespace

bool CompareWithReference(D88File& image, const uint8_t* data, size_t size) {
  return Comparison(image, data, size).Run();
}

}  // namespace d88::fuzz
