// A mutator that edits an input as a D88 file, so that the fuzzer spends its time on the
// layouts the reader has to get right: track tables that point into other tracks' runs, at a
// record or inside its data; record counts that end scans at odd places; data lengths; sector
// IDs (heads of 2 and more among them); the catalogue's entries and letter. For the rest, and
// for inputs too short to hold a header, libFuzzer's own mutations.

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {

constexpr size_t kHeaderSize = 688;
constexpr size_t kTracks = 164;
constexpr size_t kRecordHeader = 16;
constexpr size_t kMaxRecordsLooked = 256;

class Random {
 public:
  explicit Random(unsigned seed) : state_(seed * 2654435761u + 1) {}
  uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  uint32_t Below(uint32_t bound) { return bound == 0 ? 0 : Next() % bound; }

 private:
  uint32_t state_;
};

uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<uint32_t>(p[3]) << 24;
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

struct Input {
  uint8_t* data;
  size_t size;
  std::vector<size_t> images;   // file offsets of the headers
  std::vector<size_t> records;  // file offsets of the records of the tracks looked at
};

void FindImages(Input& in) {
  size_t at = 0;
  while (in.images.size() < 64 && at + kHeaderSize <= in.size) {
    in.images.push_back(at);
    uint32_t diskSize = Get32(in.data + at + 28);
    if (diskSize == 0 || diskSize > in.size - at) break;
    at += diskSize;
  }
}

// The records of a few tracks of an image, as a scan from each track's start meets them.
void FindRecords(Input& in, size_t image, Random& random) {
  for (int tries = 0; tries < 4; ++tries) {
    const size_t track = random.Below(kTracks);
    size_t at = image + Get32(in.data + image + 32 + 4 * track);
    for (size_t i = 0; i < kMaxRecordsLooked && at > image && at + kRecordHeader <= in.size; ++i) {
      in.records.push_back(at);
      const uint32_t count = static_cast<uint32_t>(in.data[at + 4] | in.data[at + 5] << 8);
      if (count == 0 || i + 1 == count) break;
      at += kRecordHeader + static_cast<size_t>(in.data[at + 14] | in.data[at + 15] << 8);
    }
  }
}

uint32_t OddNumber(Random& random) {
  static const uint32_t values[] = {0,   1,   2,   3,    4,    5,    15,     16,     127,
                                    128, 255, 256, 1023, 1024, 1025, 0x7fff, 0xfffe, 0xffff};
  return random.Next() % 3 == 0 ? random.Next() : values[random.Below(sizeof values / 4)];
}

bool MutateAsD88(Input& in, Random& random) {
  FindImages(in);
  if (in.images.empty()) return false;
  const size_t image = in.images[random.Below(static_cast<uint32_t>(in.images.size()))];
  uint8_t* header = in.data + image;
  FindRecords(in, image, random);
  const size_t record =
      in.records.empty() ? 0 : in.records[random.Below(static_cast<uint32_t>(in.records.size()))];
  const size_t track = random.Below(kTracks);
  switch (random.Below(9)) {
    case 0:  // the disk size: to the end of the file, a nearby value or an odd one
      Put32(header + 28, random.Next() % 2 ? static_cast<uint32_t>(in.size - image)
                                           : Get32(header + 28) + OddNumber(random) - 128);
      return true;
    case 1:  // a track that starts where another does, or at another track's record
      if (record == 0) return false;
      Put32(header + 32 + 4 * track, random.Next() % 2
                                         ? Get32(header + 32 + 4 * random.Below(kTracks))
                                         : static_cast<uint32_t>(record - image));
      return true;
    case 2:  // a track that starts inside a record's header or data
      if (record == 0) return false;
      Put32(header + 32 + 4 * track,
            static_cast<uint32_t>(record - image + 1 + random.Below(kRecordHeader + 64)));
      return true;
    case 3:  // an absent track, or one at the disk size
      Put32(header + 32 + 4 * track, random.Next() % 2 ? 0 : Get32(header + 28));
      return true;
    case 4:  // a record count
      if (record == 0) return false;
      Put16(in.data + record + 4, OddNumber(random));
      return true;
    case 5:  // a data length
      if (record == 0) return false;
      Put16(in.data + record + 14, OddNumber(random));
      return true;
    case 6: {  // an ID byte: C, H (2 and more too), R or N
      if (record == 0) return false;
      const size_t which = random.Below(4);
      in.data[record + which] = which == 1 && random.Next() % 2
                                    ? static_cast<uint8_t>(2 + random.Below(3))
                                    : static_cast<uint8_t>(OddNumber(random));
      return true;
    }
    case 7: {  // the catalogue: the first entry's offset, an entry, or the letter
      for (size_t at : in.records) {
        const uint8_t* id = in.data + at;
        if (id[0] != 0 || id[1] != 1 || id[2] != 1 || id[3] != 3) continue;
        uint8_t* sector = in.data + at + kRecordHeader;
        if (at + kRecordHeader + 1024 > in.size) return false;
        const uint32_t what = random.Below(4);
        if (what == 0) {
          sector[1023] = static_cast<uint8_t>(random.Next() % 2 ? random.Below(40) : random.Next());
        } else if (what == 1) {
          sector[0] = static_cast<uint8_t>(random.Next() % 2 ? 1 : random.Next());
        } else {
          uint8_t* entry = sector + 1 + 3 * random.Below(300);
          entry[random.Below(3)] = static_cast<uint8_t>(OddNumber(random));
        }
        return true;
      }
      return false;
    }
    default:  // the media type or a byte of the name
      header[random.Next() % 2 ? 27 : random.Below(16)] = static_cast<uint8_t>(random.Next());
      return true;
  }
}

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize,
                                          unsigned int seed) {
  Random random(seed);
  if (random.Below(4) != 0) {
    Input in{data, size, {}, {}};
    if (MutateAsD88(in, random)) return size;
  }
  return LLVMFuzzerMutate(data, size, maxSize);
}
