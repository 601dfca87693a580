/*
 * Checks the wording of refusals and problems in two ways. The first test builds disk images, has
 * the shared plan refuse a name on them and compares what Said returns; this covers the path from
 * image to text for names that are not found. The second fills in refusals by hand, so that a kind
 * can be checked without an image that provokes it. Texts are compared whole, so a change of
 * wording in the messages must be made here too.
 */
#include "put/put_messages.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "fixture/d88_builder.h"

namespace d88 {
namespace {

// Shared by the tests through Said, which reads the outcome of the latest Make; call it before
// making another plan.
PutPlan plan;
// The requests need some bytes to put, but the expected texts do not depend on them.
const uint8_t kFile[10] = {};

// Opens `bytes` in memory. They are kept until the next call, which opens other bytes.
void OpenImage(const fixture::Bytes& bytes, D88File& image) {
  // Static, so that the bytes outlive this call and are still there when the plan reads the image.
  static fixture::Bytes held;
  held = bytes;
  // ASSERT_TRUE returns from this function only, so a caller that must stop has to look at
  // HasFatalFailure itself.
  ASSERT_TRUE(image.OpenMemory(held.data(), held.size()));
}

// What d88put says of request i of the plan just made; "" where it says nothing.
std::string Said(const PutRequest* requests, int32_t i) {
  char text[kRefusalTextSize];
  // An empty result stands for false, and would also stand for a text left empty.
  return DescribeRefusal(requests, i, plan.Outcome(i).refusal, text) ? text : "";
}

// A name that no disk has nor could add is refused with what stands in its way.
TEST(PutMessagesTest, RefusedNamesSayWhy) {
  // Three disks to combine: `lettered` has letter A and entries 0 to 2, so its next name is A003;
  // `blank` has letter B and no entries; `uncatalogued` has lost track 1, where the catalogue
  // sector lies.
  fixture::ImageBuilder lettered, blank, uncatalogued;
  lettered.StandardTracks(6).Catalogue(0, 1, {{1, 2, 1}, {1, 2, 2}, {1, 2, 3}});
  blank.StandardTracks(6).Catalogue(1, 1, {});
  uncatalogued.StandardTracks(6).ClearTrack(1);
  const fixture::Bytes none = uncatalogued.Build();
  std::vector<fixture::Bytes> all(64, none);
  fixture::Bytes cut = blank.Build();
  // The image header takes 688 bytes, the five sector records before the catalogue sector 1040
  // each, and its own record header 16: 688 + 5200 + 16 + 1 = 5905 bytes. The sector is found, but
  // too short for an entry.
  cut.resize(688 + 5 * (16 + 1024) + 16 + 1);  // one byte of the catalogue sector
  // A `disk` of -1 leaves the option at its default. An empty `reason` means that DescribeRefusal
  // says nothing, as for disk 5 of a file with two disks.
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
    // Without an open image the checks below would say nothing about the messages.
    if (HasFatalFailure()) return;
    const PutRequest requests[] = {{c.name, kFile, 10}};
    PutPlan::Options options;  // by default, every disk
    if (c.disk != -1) options.disk = c.disk;
    EXPECT_FALSE(plan.Make(image, requests, 1, options));
    // Checked apart from the text, because the case with an empty reason must be refused as well.
    EXPECT_EQ(plan.Outcome(0).action, PutAction::kRefused);
    EXPECT_EQ(Said(requests, 0), c.reason);
  }

  // The longest reasons are told whole: a clause for each of 64 disks of one letter, and 32
  // disks without a catalogue named one by one.
  std::string clauses, evens;
  // In `alternating` the even disks have no catalogue and the odd ones have letter B. No two
  // marked disks are neighbours, so no range can shorten the list.
  std::vector<fixture::Bytes> letteredDisks(64, lettered.Build()), alternating;
  for (int d = 0; d < 64; ++d) {
    // The first clause has 36 characters and the later ones 38 or 39, which makes 2484 in all,
    // within kRefusalTextSize.
    clauses += (d > 0 ? "; the next new entry of disk " : "the next new entry of disk ") +
               std::to_string(d) + " is A003";
    alternating.push_back(d % 2 == 0 ? none : blank.Build());
    // Builds " 0, 2, 4" and so on up to " 60 and 62", with the leading space that follows the word
    // "disks".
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
    // The length tells the two cases apart: only the 64 clauses exceed 2000 characters. They need
    // a name with letter A past the next one, the other case a letter that no disk has.
    const PutRequest requests[] = {{c.reason.size() > 2000 ? "A007" : "Z000", kFile, 10}};
    EXPECT_FALSE(plan.Make(image, requests, 1, PutPlan::Options()));
    EXPECT_EQ(Said(requests, 0), c.reason);
  }
}

// What d88put says of each kind of refusal, from its numbers alone.
TEST(PutMessagesTest, SaysEachRefusal) {
  using R = PutRefusal;
  // Two requests, so that a reader of kind kRequest with number 1 has a name to give, B001. The
  // refusals themselves are described for request 0.
  const PutRequest requests[] = {{"A000", kFile, 10}, {"B001", kFile, 10}};
  const auto refusal = [](R::Kind kind, int32_t disk, int32_t other, int32_t sector,
                          int32_t count) {
    // Fields the lambda does not take stay zero; rows that need them set them afterwards.
    R why = {};
    why.kind = kind, why.disk = disk, why.other = other, why.sector = sector, why.count = count;
    return why;
  };
  struct Row {
    R why;
    std::string said;  // "": nothing is said here
  } rows[] = {
      {refusal(R::kNone, 0, 0, 0, 0), ""},
      {refusal(R::kNoFile, 0, 0, 0, 0), ""},
      {refusal(R::kNoSuchDisk, 3, 0, 0, 0), ""},
      {refusal(R::kAskedTwice, 0, 0, 0, 0), "asked for twice"},
      {refusal(R::kBothHave, 2, 5, 0, 0), "disks 2 and 5 both have it; say which with --disk N"},
      {refusal(R::kHasAndCouldAdd, 2, 5, 0, 0),
       "disk 2 has it and disk 5 could add it; say which with --disk N"},
      {refusal(R::kBothCouldAdd, 2, 5, 0, 0),
       "disks 2 and 5 could both add it; say which with --disk N"},
      {refusal(R::kListAtByteZero, 7, 0, 0, 0),
       "disk 7's list starts at byte 0; a new entry there would move it"},
      {refusal(R::kDiskFull, 7, 0, 0, 0), "disk 7 already has entry 256, the last a disk can have"},
      {refusal(R::kNewEntryAtLetter, 7, 0, 0, 0),
       "the entry would reach byte 1023 of the catalogue of disk 7, which holds its letter"},
      {refusal(R::kCatalogueShortForNew, 7, 0, 0, 1),
       "the catalogue sector of disk 7 holds only 1 byte, too few for the entry"},
      {refusal(R::kCatalogueShortForNew, 7, 0, 0, 600),
       "the catalogue sector of disk 7 holds only 600 bytes, too few for the entry"},
      {refusal(R::kMarksShared, 0, 0, 4, 0),
       "its sector 4 is imaged with a mark (bytes 7 and 8 of its record's header) that other "
       "data of the image covers; clearing it would change that too"},
      {refusal(R::kMovedEntryAtLetter, 0, 0, 0, 0),
       "its entry's last byte is the disk's letter (byte 1023); moving it would rename every "
       "file"},
      {refusal(R::kCatalogueHoldsImageHeader, 3, 0, 0, 0),
       "the catalogue sector of disk 3 holds the header of an image; writing it would break the "
       "image"},
      {refusal(R::kCatalogueHoldsRecordHeader, 3, 0, 0, 0),
       "the catalogue sector of disk 3 holds the header of a sector record; writing it would "
       "break the image"},
      {refusal(R::kEntryPastCatalogue, 3, 0, 0, 1),
       "its catalogue entry lies past the 1 byte the catalogue sector of disk 3 holds"},
      {refusal(R::kEntryPastCatalogue, 3, 0, 0, 600),
       "its catalogue entry lies past the 600 bytes the catalogue sector of disk 3 holds"},
  };
  // Copied into a vector because the rows that follow need fields beyond the four numbers
  // `refusal` takes.
  std::vector<Row> more(std::begin(rows), std::end(rows));
  R why = refusal(R::kSectorMissing, 0, 0, 3, 4);
  // A track of 0x1a shows that the text gives hexadecimal, and 5 that it pads to two digits.
  why.track = 0x1a, why.r = 5;
  more.push_back({why,
                  "sector 3 of its 4 (trk:1a sec:05) is not there; d88put only writes into the "
                  "sectors an entry has"});
  why = refusal(R::kSectorHoldsImageHeader, 0, 0, 2, 0);
  why.image = 9;
  more.push_back(
      {why, "its sector 2 holds the header of image 9; writing it would break the image"});
  why = refusal(R::kSectorHoldsRecordHeader, 0, 0, 2, 0);
  // More than 32 bits can hold, so an offset narrowed on its way to the text would show.
  why.offset = 5000000000;
  more.push_back({why,
                  "its sector 2 holds the header of a sector record (at offset 5000000000); "
                  "writing it would break the track"});
  why = refusal(R::kNoRun, 4, 0, 0, 1);
  why.longest = 0;
  more.push_back(
      {why, "it needs a run of 1 sector, and the longest run of free sectors on disk 4 is 0"});
  // Only the two lengths change; the kind and disk 4 stay from the row before. Together the rows
  // cover "sector" and "sectors", and a disk with no free run.
  why.count = 7, why.longest = 6;
  more.push_back(
      {why, "it needs a run of 7 sectors, and the longest run of free sectors on disk 4 is 6"});
  // The values are kind, disk, number and letter, so {kEntry, 6, 12, 1} is entry 12 of letter B on
  // disk 6.
  const struct {
    PutReader reader;
    const char* named;
  } readers[] = {
      {{PutReader::kCatalogue, 6, 0, 0}, "the catalogue sector of disk 6"},
      {{PutReader::kEntry, 6, 12, 1}, "B012 of disk 6"},
      {{PutReader::kOwnSector, 0, 2, 0}, "its own sector 2"},
      {{PutReader::kRequest, 0, 1, 0}, "B001"},
  };
  // Both refusals that name a reader are tried with these four kinds, as both texts are built
  // around the same helper.
  for (const auto& reader : readers) {
    why = refusal(R::kSectorShared, 0, 0, 1, 0);
    why.reader = reader.reader;
    more.push_back({why, std::string("its sector 1 is also read by ") + reader.named +
                             "; writing it would change that too"});
    // The catalogue is on disk 5 while two of the readers are on disk 6, so mixing up the two disk
    // numbers would show.
    why = refusal(R::kCatalogueRead, 5, 0, 0, 0);
    why.reader = reader.reader;
    more.push_back({why, std::string("its catalogue entry would change, and ") + reader.named +
                             " reads the catalogue sector of disk 5"});
  }
  // A name no disk looked in has nor could add: a clause for each disk of its letter, and the
  // disks without a catalogue, runs of three or more as a range.
  why = refusal(R::kUnknownName, -1, 0, 0, 0);
  // Disk 4 has a catalogue and splits these into a pair, told as "2, 3", and a run of three, told
  // as "5 to 7".
  for (int32_t d : {2, 3, 5, 6, 7}) why.disks[d].state = PutDiskSeen::kNoCatalogue;
  // A next number of 257 is past the last entry, 256, so the disk counts as full.
  why.disks[0] = {PutDiskSeen::kCatalogued, 0, 257};
  why.disks[1] = {PutDiskSeen::kCatalogued, 0, 3};
  // Letter 1 is B, while the name asked for is A000, so this disk must add no clause.
  why.disks[4] = {PutDiskSeen::kCatalogued, 1, 0};
  more.push_back({why,
                  "disk 0 already has entry 256, the last a disk can have; the next new entry of "
                  "disk 1 is A003; disks 2, 3 and 5 to 7 have no catalogue sector (track 1, "
                  "sector 1): d88info shows what they hold"});
  for (const Row& row : more) {
    SCOPED_TRACE(row.said);
    char text[kRefusalTextSize];
    const bool said = DescribeRefusal(requests, 0, row.why, text);
    EXPECT_EQ(said, !row.said.empty());
    // The text is compared only where something is said; for an empty row the returned false is
    // the whole check.
    if (said) {
      EXPECT_EQ(std::string(text), row.said);
    }
  }
  // The problems that concern no request.
  char text[160];
  DescribeProblem({PutProblem::kReadError, EIO, 0}, text);
  // The wording of an error number differs between platforms, so the expected text asks strerror
  // too.
  EXPECT_EQ(std::string(text), std::string("read error: ") + std::strerror(EIO));
  DescribeProblem({PutProblem::kTooManyRecords, 0, 16777216}, text);
  EXPECT_STREQ(text,
               "its tracks hold more than 16777216 sector records for d88put to check what a "
               "write would cover");
  // The buffer still holds the message before; an empty result shows that it is cleared even when
  // there is nothing to say.
  DescribeProblem({PutProblem::kNone, 0, 0}, text);
  EXPECT_STREQ(text, "");
}

}  // namespace
}  // namespace d88
