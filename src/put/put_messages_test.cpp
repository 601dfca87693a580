#include "put/put_messages.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "fixture/d88_builder.h"

namespace d88 {
namespace {

PutPlan plan;
const uint8_t kFile[10] = {};

// Opens `bytes` in memory. They are kept until the next call, which opens other bytes.
void OpenImage(const fixture::Bytes& bytes, D88File& image) {
  static fixture::Bytes held;
  held = bytes;
  ASSERT_TRUE(image.OpenMemory(held.data(), held.size()));
}

// What d88put says of request i of the plan just made; "" where it says nothing.
std::string Said(const PutRequest* requests, int32_t i) {
  char text[kRefusalTextSize];
  return DescribeRefusal(requests, i, plan.Outcome(i).refusal, text) ? text : "";
}

// A name that no disk has nor could add is refused with what stands in its way.
TEST(PutMessagesTest, RefusedNamesSayWhy) {
  fixture::ImageBuilder lettered, blank, uncatalogued;
  lettered.StandardTracks(6).Catalogue(0, 1, {{1, 2, 1}, {1, 2, 2}, {1, 2, 3}});
  blank.StandardTracks(6).Catalogue(1, 1, {});
  uncatalogued.StandardTracks(6).ClearTrack(1);
  const fixture::Bytes none = uncatalogued.Build();
  std::vector<fixture::Bytes> all(64, none);
  fixture::Bytes cut = blank.Build();
  cut.resize(688 + 5 * (16 + 1024) + 16 + 1);  // one byte of the catalogue sector
  struct Case {
    fixture::Bytes image;
    int32_t disk;
    const char* name;
    const char* reason;
  } cases[] = {
      {none, -1, "A000",
       "no disk has an entry of that name or could add it; disk 0 has no catalogue sector "
       "(track 1, sector 1): d88info shows what it holds"},
      {none, 0, "A000",
       "disk 0 has no catalogue sector (track 1, sector 1): d88info shows what "
       "it holds"},
      {fixture::Concat({none, blank.Build(), none}), -1, "A000",
       "disk 1's letter is B; disks 0 and 2 have no catalogue sector (track 1, sector 1): "
       "d88info shows what they hold"},
      {fixture::Concat({none, blank.Build(), none}), -1, "A0001",
       "no disk has an entry of that name or could add it; disks 0 and 2 have no catalogue "
       "sector (track 1, sector 1): d88info shows what they hold"},
      {fixture::Concat(all), -1, "A000",
       "no disk has an entry of that name or could add it; disks 0 to 63 have no catalogue "
       "sector (track 1, sector 1): d88info shows what they hold"},
      {fixture::Concat({lettered.Build(), blank.Build()}), 1, "A001", "disk 1's letter is B"},
      {fixture::Concat({lettered.Build(), blank.Build()}), -1, "A004",
       "the next new entry of disk 0 is A003"},
      {fixture::Concat({lettered.Build(), lettered.Build()}), -1, "A007",
       "the next new entry of disk 0 is A003; the next new entry of disk 1 is A003"},
      {fixture::Concat({lettered.Build(), blank.Build()}), -1, "C000", "no disk has the letter C"},
      {fixture::Concat({lettered.Build(), blank.Build()}), 0, "x",
       "disk 0 has no entry of that name"},
      {fixture::Concat({lettered.Build(), blank.Build()}), 5, "A003", ""},  // the caller tells
      {cut, -1, "A000", "the catalogue sector of disk 0 holds only 1 byte, too few for the entry"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    D88File image;
    OpenImage(c.image, image);
    if (HasFatalFailure()) return;
    const PutRequest requests[] = {{c.name, kFile, 10}};
    PutPlan::Options options;  // by default, every disk
    if (c.disk != -1) options.disk = c.disk;
    EXPECT_FALSE(plan.Make(image, requests, 1, options));
    EXPECT_EQ(plan.Outcome(0).action, PutAction::kRefused);
    EXPECT_EQ(Said(requests, 0), c.reason);
  }

  // The longest reasons are told whole: a clause for each of 64 disks of one letter, and 32
  // disks without a catalogue named one by one.
  std::string clauses, evens;
  std::vector<fixture::Bytes> letteredDisks(64, lettered.Build()), alternating;
  for (int d = 0; d < 64; ++d) {
    clauses += (d > 0 ? "; the next new entry of disk " : "the next new entry of disk ") +
               std::to_string(d) + " is A003";
    alternating.push_back(d % 2 == 0 ? none : blank.Build());
    if (d % 2 == 0) evens += (d == 0 ? " " : d == 62 ? " and " : ", ") + std::to_string(d);
  }
  const struct {
    fixture::Bytes image;
    std::string reason;
  } longest[] = {
      {fixture::Concat(letteredDisks), clauses},
      {fixture::Concat(alternating),
       "no disk has the letter Z; disks" + evens +
           " have no catalogue sector (track 1, sector 1): d88info shows what they hold"},
  };
  for (const auto& c : longest) {
    D88File image;
    OpenImage(c.image, image);
    const PutRequest requests[] = {{c.reason.size() > 2000 ? "A007" : "Z000", kFile, 10}};
    EXPECT_FALSE(plan.Make(image, requests, 1, PutPlan::Options()));
    EXPECT_EQ(Said(requests, 0), c.reason);
  }
}

}  // namespace
}  // namespace d88
