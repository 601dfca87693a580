// The report model over images in memory: the facts each printer is handed, and the JSON of
// sizes at their edges.

#include "info/report.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fixture/d88_builder.h"
#include "fixture/defect_images.h"

namespace d88 {
namespace {

using fixture::Bytes;
using fixture::ImageBuilder;
using fixture::Sector;

// The facts as the printer was handed them, kept.
struct Recorded {
  // One call of Track, copied. sameAs is -1 for a track whose start no earlier track shares,
  // otherwise the number of that earlier track, and ids is then expected to be empty.
  struct Track {
    int32_t track, sameAs;
    std::vector<FoldedId> ids;
    bool anyMark;
  };
  // One image with its tracks in the order they were told. The facts are written twice, first at
  // BeginImage and then at EndImage, so a test reads the later state.
  struct Image {
    ImageFacts facts;
    std::vector<Track> tracks;
  };
  FileFacts file{};
  std::vector<Image> images;
  std::vector<RepeatFacts> repeats;
  // A count and not a flag, so that Gather can tell a second EndFile from a single one.
  int ended = 0;
};

// Writes nothing: it copies what GatherReport hands over into a Recorded that outlives it, so
// tests can compare the facts themselves apart from the wording of a real printer.
class Recorder final : public ReportPrinter {
 public:
  // The Recorded stays the caller's and must outlive this printer, which only holds a pointer to
  // it.
  explicit Recorder(Recorded* recorded) : recorded_(recorded) {}
  void BeginFile(const FileFacts& file) override { recorded_->file = file; }
  void BeginImage(const ImageFacts& image) override {
    // The new element is appended first because Track and EndImage write to images.back(). Both
    // need a BeginImage before them; on an empty vector back() would be undefined.
    recorded_->images.emplace_back();
    recorded_->images.back().facts = image;
  }
  void Track(const TrackFacts& track) override {
    // The IDs come as a pointer and a count. The range ids to ids + idCount is copied into a
    // vector, so the record does not depend on how long the caller's array lives.
    recorded_->images.back().tracks.push_back(
        {track.track, track.sameAs, {track.ids, track.ids + track.idCount}, track.anyMark});
  }
  // Replaces the facts stored by BeginImage, so what is counted while the tracks are told is in
  // the record too. The tracks gathered in between stay as they are.
  void EndImage(const ImageFacts& image) override { recorded_->images.back().facts = image; }
  void Repeats(const RepeatFacts& repeats) override { recorded_->repeats.push_back(repeats); }
  void EndFile(const FileFacts&) override { ++recorded_->ended; }

 private:
  Recorded* recorded_;
};

// Shared by the tests of this file, one disk file at a time: a helper that needs another image
// calls OpenMemory on it again, so the tests must not run at once in several threads.
D88File opened;  // static: its tables are large

// Runs the whole report over an image in memory and returns what was told. The facts of the map
// are filled only when `map` is true, which most tests leave off.
std::unique_ptr<Recorded> Gather(const Bytes& bytes, bool map = false) {
  auto recorded = std::make_unique<Recorded>();
  // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function with a
  // result cannot do.
  EXPECT_TRUE(opened.OpenMemory(bytes.data(), bytes.size()));
  Recorder recorder(recorded.get());
  GatherReport(opened, "disk.d88", map, recorder);
  // GatherReport must end the file exactly once, also for input that is no D88 image, as with the
  // 687 bytes in FoldsRepeatedHeaders.
  EXPECT_EQ(recorded->ended, 1);
  return recorded;
}

// The folded IDs in a notation of this test: "C/H/R/N", then "+SS" for an unclean status,
// "+del", "+sd" or "+dd", then "*COUNT" where the record repeats.
std::string Ids(const Recorded::Track& track) {
  std::string text;
  for (const FoldedId& id : track.ids) {
    char part[64];
    // The leading space depends on the text so far and not on an index, so the first ID has none
    // and a track without IDs gives an empty string.
    std::snprintf(part, sizeof part, "%s%d/%d/%d/%d", text.empty() ? "" : " ", id.c, id.h, id.r,
                  id.n);
    text += part;
    // The suffixes are added in a fixed order, status, deleted, density, count, which the expected
    // strings rely on: a record with the first three marks reads "0/0/1/3+A0+del+sd".
    if (id.mark.unclean) {
      std::snprintf(part, sizeof part, "+%02X", id.mark.status);
      text += part;
    }
    if (id.mark.deleted) text += "+del";
    // kUsual means the density that is normal for this track, so the same record can be marked in
    // one track and plain in another.
    if (id.mark.density != RecordMark::kUsual) {
      text += id.mark.density == RecordMark::kSingle ? "+sd" : "+dd";
    }
    // A count of 1 is left out, so "*" in an expected string means that at least two neighbouring
    // records were folded.
    if (id.repeats > 1) text += "*" + std::to_string(id.repeats);
  }
  return text;
}

// The sectors of each status: "00:2 B0:1".
std::string ByStatus(const ImageFacts& facts) {
  std::string text;
  // Walks the table by status value, so the text is in ascending order whatever the order of the
  // records: a record of status 10 followed by one of 00 still gives "00:1 10:1".
  for (int status = 0; status < 256; ++status) {
    if (facts.sectorsByStatus[status] == 0) continue;
    char part[32];
    // The cast makes the argument fit %llu whatever integer type the count has.
    std::snprintf(part, sizeof part, "%s%02X:%llu", text.empty() ? "" : " ", status,
                  static_cast<unsigned long long>(facts.sectorsByStatus[status]));
    text += part;
  }
  return text;
}

// A record for the folding tests, where ID and marks matter and content does not. C and H keep the
// builder's defaults, and N too: the expected IDs show it as 3, which stands for 1024 bytes,
// though only 16 bytes of data are stored.
Sector Record(uint8_t r, uint8_t status = 0, uint8_t deleted = 0, uint8_t density = 0) {
  Sector sector;
  sector.r = r;
  sector.status = status;
  sector.deleted = deleted;
  sector.density = density;
  sector.data = Bytes(16, 0xe5);
  return sector;
}

// As Record with no marks, but with the whole ID given, for cases where C, H or N must differ.
Sector WithId(uint8_t c, uint8_t h, uint8_t r, uint8_t n) {
  Sector sector = Record(r);
  sector.c = c;
  sector.h = h;
  sector.n = n;
  return sector;
}

// Gives the record the count of 0 that stops the reading of a track. The sector is taken by value,
// so the one passed in is not changed.
Sector EndingTheTrack(Sector sector) {
  sector.recordCount = 0;
  return sector;
}

// Records fold only with their direct neighbour, and only when C, H, R, N and the marks agree: R
// 1, 1, 1, 2, 1 gives "*3", then 2, then 1 again. The density mark is relative to the track: with
// two of three records at 0x40 the third gets "+dd", while in a tie of one and one the record at
// 0x40 gets "+sd".
TEST(ReportTest, FoldsTheIdsOfATrack) {
  struct Case {
    const char* what;
    std::vector<Sector> records;
    // Both in the notations of Ids and ByStatus. The IDs are folded but the statuses count
    // records, so five records in three folded IDs are still "00:5".
    std::string ids, byStatus;
    // Whether some ID of the track carries a status, deleted or density mark. A repeat count alone
    // is no mark.
    bool anyMark;
  } cases[] = {
      {"a repeat in a row once with its count, one apart not",
       {Record(1), Record(1), Record(1), Record(2), Record(1)},
       "0/0/1/3*3 0/0/2/3 0/0/1/3",
       "00:5",
       false},
      {"each of C, H, R and N tells records apart",
       {WithId(1, 0, 1, 3), WithId(1, 1, 1, 3), WithId(1, 1, 2, 3), WithId(1, 1, 2, 2)},
       "1/0/1/3 1/1/1/3 1/1/2/3 1/1/2/2",
       "00:4",
       false},
      {"other unclean statuses are other marks",
       {Record(1, 0x02), Record(1, 0x03)},
       "0/0/1/3+02 0/0/1/3+03",
       "02:1 03:1",
       true},
      {"the same unclean status folds",
       {Record(1, 0xb0), Record(1, 0xb0)},
       "0/0/1/3+B0*2",
       "B0:2",
       true},
      {"the clean statuses 00 and 10 fold, unmarked",
       {Record(1, 0x10), Record(1, 0x00)},
       "0/0/1/3*2",
       "00:1 10:1",
       false},
      {"a clean record beside an unclean one",
       {Record(1), Record(1, 0x01)},
       "0/0/1/3 0/0/1/3+01",
       "00:1 01:1",
       true},
      {"only a deleted mark of 10 counts",
       {Record(1, 0, 0x10), Record(1, 0, 0x01), Record(1)},
       "0/0/1/3+del 0/0/1/3*2",
       "00:3",
       true},
      {"a single-density record among double ones",
       {Record(1, 0, 0, 0x40), Record(2), Record(3)},
       "0/0/1/3+sd 0/0/2/3 0/0/3/3",
       "00:3",
       true},
      {"a double-density record among single ones",
       {Record(1, 0, 0, 0x40), Record(2, 0, 0, 0x40), Record(3)},
       "0/0/1/3 0/0/2/3 0/0/3/3+dd",
       "00:3",
       true},
      {"half single: the single ones are marked",
       {Record(1, 0, 0, 0x40), Record(2)},
       "0/0/1/3+sd 0/0/2/3",
       "00:2",
       true},
      {"the same ID in other densities does not fold",
       {Record(1, 0, 0, 0x40), Record(1), Record(1)},
       "0/0/1/3+sd 0/0/1/3*2",
       "00:3",
       true},
      {"every mark at once",
       {Record(1, 0xa0, 0x10, 0x40), Record(2), Record(3)},
       "0/0/1/3+A0+del+sd 0/0/2/3 0/0/3/3",
       "00:2 A0:1",
       true},
      // The record whose count is 0 ends the track: it is neither listed nor counted.
      {"the record that ends the track",
       {Record(1), Record(2), EndingTheTrack(Record(3, 0xb0))},
       "0/0/1/3 0/0/2/3",
       "00:2",
       false},
      {"a track of only the record that ends it", {EndingTheTrack(Record(1, 0xb0))}, "", "", false},
      {"a track of one record", {Record(7, 0xb0)}, "0/0/7/3+B0", "B0:1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImageBuilder disk;
    // Every record goes to track 0 in the order of the case, since folding depends on which
    // records are neighbours.
    for (const Sector& record : c.records) disk.AddSector(0, record);
    const auto recorded = Gather(disk.Build());
    ASSERT_EQ(recorded->images.size(), 1u);
    // One track is expected even where its only record ends it: such a track is listed with no
    // IDs, not dropped. The assertion also guards the index on the next line.
    ASSERT_EQ(recorded->images[0].tracks.size(), 1u);
    const Recorded::Track& track = recorded->images[0].tracks[0];
    EXPECT_EQ(track.sameAs, -1);
    EXPECT_EQ(Ids(track), c.ids);
    EXPECT_EQ(track.anyMark, c.anyMark);
    EXPECT_EQ(ByStatus(recorded->images[0].facts), c.byStatus);
  }
}

// 65535 is the highest count a 16-bit field of a record can hold. The IDs must fold into one with
// that full count, so neither the repeat count nor the status count may wrap or stop early.
TEST(ReportTest, FoldsTheLongestTrack) {
  ImageBuilder disk;
  Sector record = WithId(9, 9, 9, 9);
  // Without data a record is only its 16-byte header, which keeps the image near 1 MiB: 688 +
  // 65535 * 16 = 1049248 bytes.
  record.data.clear();
  // Set by hand so that every record states the full count, in keeping with the number added
  // below.
  record.recordCount = 0xffff;
  for (int i = 0; i < 0xffff; ++i) disk.AddSector(0, record);
  const auto recorded = Gather(disk.Build());
  ASSERT_EQ(recorded->images[0].tracks.size(), 1u);
  EXPECT_EQ(Ids(recorded->images[0].tracks[0]), "9/9/9/9*65535");
  EXPECT_EQ(ByStatus(recorded->images[0].facts), "00:65535");
}

// The tracks listed, "T" or "T=S" for one with the same start as track S, and those counted
// as starting beyond the file.
std::string Listed(const Recorded::Image& image) {
  std::string text;
  for (const Recorded::Track& track : image.tracks) {
    // The number comes from the facts and not from the position in the list, because tracks can be
    // missing in between, as in "0 1 2 163=1 |".
    text += (text.empty() ? "" : " ") + std::to_string(track.track);
    // Its records are those of track S, and not listed again.
    if (track.sameAs >= 0) {
      // No expected string contains " with records", so a track that shares a start and yet brings
      // its own IDs fails the comparison.
      text += "=" + std::to_string(track.sameAs) + (track.ids.empty() ? "" : " with records");
    }
  }
  // The bar is written even when nothing follows, which makes "no track beyond the file" a visible
  // part of the expected text.
  text += " |";
  // Only the first tracksBeyondCount elements of tracksBeyond are in use.
  for (int32_t k = 0; k < image.facts.tracksBeyondCount; ++k) {
    text += " " + std::to_string(image.facts.tracksBeyond[k]);
  }
  return text;
}

// Two limits decide about an offset. One greater than the disk size makes the track unavailable,
// and it appears on neither side of the bar; one equal to it is still available. Of the available
// tracks, those at or past the end of the file go to the right of the bar. With 16288 bytes,
// offset 16287 is listed, and 16288 is beyond the file if the disk size allows it.
TEST(ReportTest, ListsTheTracksThatStartInsideTheFile) {
  ImageBuilder standard;
  standard.StandardTracks(3);
  // The length of the unchanged image, 688 + 3 * 5 * (16 + 1024), taken before the cases because
  // their lambdas place tracks around this end.
  const int32_t size = static_cast<int32_t>(standard.Build().size());  // 16288
  struct Case {
    const char* what;
    // Applied to a copy of the standard disk. The offsets change only the track table, so tracks
    // can be made to start where no record was written, or where another track's records are.
    std::function<void(ImageBuilder&)> change;
    std::string listed;
    // What HasVerdict() and the cutShort field must say. They are apart because a track beyond the
    // file gives a verdict even where the disk size matches the file.
    bool verdict, cutShort;
  } cases[] = {
      {"every track", [](ImageBuilder&) {}, "0 1 2 |", false, false},
      {"a track that starts exactly at the end of the file",
       [&](ImageBuilder& disk) { disk.TrackOffset(3, size).DiskSize(size); }, "0 1 2 | 3", true,
       false},
      {"a track that starts a byte before the end",
       [&](ImageBuilder& disk) { disk.TrackOffset(3, size - 1); }, "0 1 2 3 |", false, false},
      {"tracks past the end of a disk cut short, counted in order",
       [&](ImageBuilder& disk) {
         // Track 7 is set before track 5, yet 5 is expected first: the tracks beyond the file come
         // in the order of the table. The disk size of 16388 is 100 more than the file holds,
         // which makes the disk cut short.
         disk.TrackOffset(7, size + 5).TrackOffset(5, size).DiskSize(size + 100);
       },
       "0 1 2 | 5 7", true, true},
      {"a track that starts where an earlier one does",
       [](ImageBuilder& disk) { disk.TrackOffset(2, 688).TrackOffset(4, 688); }, "0 1 2=0 4=0 |",
       false, false},
      {"a track beyond the disk size is not available",
       [&](ImageBuilder& disk) { disk.TrackOffset(3, size + 1).DiskSize(size); }, "0 1 2 |", false,
       false},
      {"the last track of the table",
       [](ImageBuilder& disk) { disk.TrackOffset(163, 688 + 5 * 1040); }, "0 1 2 163=1 |", false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy for each case, so that the offsets and disk size of one do not carry over to
    // the next.
    ImageBuilder disk = standard;
    c.change(disk);
    const auto recorded = Gather(disk.Build());
    ASSERT_EQ(recorded->images.size(), 1u);
    EXPECT_EQ(Listed(recorded->images[0]), c.listed);
    EXPECT_EQ(recorded->images[0].facts.HasVerdict(), c.verdict);
    EXPECT_EQ(recorded->images[0].facts.cutShort, c.cutShort);
  }
}

// A 160-entry table: the last four entries are the first record's bytes, not tracks, also
// where entry 160 reads as an offset in the file (a first record of ID A0/02/00/00: 672).
TEST(ReportTest, LeavesOutTheEntriesPastAShortTrackTable) {
  ImageBuilder plain, inFile;
  // The plain disk is the ordinary short table; the other one, below, gets a first record whose
  // bytes could pass for a track offset.
  plain.StandardTracks(2).Catalogue(0, 1, {});
  inFile.StandardTracks(2).Catalogue(0, 1, {});
  Sector first;
  // Track offsets are read as little-endian 32-bit numbers. The bytes A0 02 00 00 give 0x2A0 =
  // 672, which is 32 + 160 * 4, the place where entry 160 would be and where the first record of a
  // 160-entry table begins. N 0 goes with 128 bytes of data.
  first.c = 0xa0, first.h = 0x02, first.n = 0, first.data.assign(128, 0xe5);
  // Copies of the five standard sectors, taken before ClearTrack removes them. They are added
  // again behind the new record, so that it comes first in the track and in the file.
  std::vector<Sector> track0;
  for (uint8_t r = 1; r <= 5; ++r) track0.push_back(inFile.SectorAt(0, r));
  inFile.ClearTrack(0).AddSector(0, first);
  for (const Sector& sector : track0) inFile.AddSector(0, sector);
  for (const ImageBuilder* disk : {&plain, &inFile}) {
    const auto recorded = Gather(fixture::WithShortTrackTable(*disk));
    const ImageFacts& facts = recorded->images[0].facts;
    EXPECT_TRUE(facts.shortTrackTable);
    EXPECT_EQ(Listed(recorded->images[0]), "0 1 |");
    // Had entry 160 been taken for a track, the second disk would count 3. The layout must also be
    // the expected one, so the extra record in track 0 does no harm there.
    EXPECT_EQ(facts.availableTracks, 2);
    EXPECT_TRUE(facts.layout.expected);
  }
}

// Where each listed track's records end, against the start of the next in file order.
TEST(ReportTest, FindsTracksThatRunIntoTheNext) {
  // Where track 2 starts in a standard image: behind two tracks of five records, each a 16-byte
  // header and 1024 bytes of data, at 11088.
  const int32_t track2 = 688 + 10 * (16 + 1024);
  struct Case {
    const char* what;
    // A dataLength set here changes what the record says of its length, while the next track keeps
    // its place. With 1025 in the last sector, track 0 ends at 688 + 4 * 1040 + 16 + 1025 = 5889,
    // one byte past the start of track 1 at 5888.
    std::function<void(ImageBuilder&)> change;
    std::string overlaps;  // "TRACK>NEXT:BYTES"
  } cases[] = {
      {"tracks end to end", [](ImageBuilder&) {}, ""},
      {"a track one byte into the next",
       [](ImageBuilder& disk) { disk.SectorAt(0, 5).dataLength = 1025; }, "0>1:1"},
      {"in file order, not track order",
       [&](ImageBuilder& disk) {
         // Sector 5 of the builder's track 0 is made two bytes too long, then tracks 0 and 2 trade
         // offsets. The long records at 688 now belong to track 2, and the next start in the file
         // is track 1's, hence "2>1:2".
         disk.SectorAt(0, 5).dataLength = 1026;
         disk.TrackOffset(0, track2).TrackOffset(2, 688);
       },
       "2>1:2"},
      {"tracks of the same start do not overlap",
       [](ImageBuilder& disk) { disk.TrackOffset(1, 688); }, ""},
      {"a track of only its ending record has no end",
       [](ImageBuilder& disk) {
         // The ending record claims 5000 bytes, far past the start of track 2. It must not count,
         // so the track has no end that could overlap.
         Sector ending = EndingTheTrack(Record(1));
         ending.dataLength = 5000;
         disk.ClearTrack(1).AddSector(1, ending);
       },
       ""},
      // The ends of all 164 tracks are kept.
      {"the last of 164 tracks",
       [](ImageBuilder& disk) { disk.StandardTracks(164).SectorAt(162, 5).dataLength = 1025; },
       "162>163:1"},
      {"the record that ends a track does not count to its end",
       [](ImageBuilder& disk) {
         // Here the ending record stands behind five proper ones. The end of track 0 is taken from
         // the fifth, and the 3000 bytes claimed by the sixth are left out.
         Sector ending = EndingTheTrack(Record(6));
         ending.dataLength = 3000;
         disk.AddSector(0, ending);
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImageBuilder disk;
    disk.StandardTracks(3);
    c.change(disk);
    const auto recorded = Gather(disk.Build());
    const ImageFacts& facts = recorded->images[0].facts;
    std::string overlaps;
    // Joins the overlaps in the order they were found, so a wrong order fails as well as a wrong
    // number. Only the first overlapCount elements are in use.
    for (int32_t k = 0; k < facts.overlapCount; ++k) {
      overlaps += (overlaps.empty() ? "" : " ") + std::to_string(facts.overlaps[k].track) + ">" +
                  std::to_string(facts.overlaps[k].next) + ":" +
                  std::to_string(facts.overlaps[k].past);
    }
    EXPECT_EQ(overlaps, c.overlaps);
  }
}

// A header whose disk size of 0 leads back to it is told once for all the images up to the
// 64th; a file that is no D88 image has its verdict.
TEST(ReportTest, FoldsRepeatedHeaders) {
  ImageBuilder disk, empty;
  disk.StandardTracks(2);
  // A header alone whose disk size of 688 is its own length, so the next image starts right behind
  // it. It fills up the number of images without repeating.
  empty.DiskSize(688);
  Bytes sixtyTwo;
  // Each is 688 bytes, so the second case can drop one by starting at begin() + 688. That leaves
  // 61, and with the disk in front the zero header becomes image 62, the 63rd.
  for (int i = 0; i < 62; ++i) sixtyTwo = fixture::Concat({sixtyTwo, empty.Build()});
  struct Case {
    const char* what;
    Bytes bytes;
    // How many images are told one by one. The zero header is told once itself, and only the
    // images after it count as repeats: a disk and a zero header give 2 images, then repeats 2 to
    // 63.
    int32_t images;                // described
    // Left empty where no repeat may be told. The offset is that of the header which leads back to
    // itself, 11088 for one behind a disk of two tracks.
    std::vector<int32_t> repeats;  // first, last, offset
    FileVerdict::Kind verdict;
  } cases[] = {
      {"a disk and a zero header",
       fixture::Concat({disk.Build(), Bytes(688, 0)}),
       2,
       {2, 63, 11088},
       FileVerdict::kImages},
      {"the 63rd header repeats once",
       fixture::Concat(
           {disk.Build(), Bytes(sixtyTwo.begin() + 688, sixtyTwo.end()), Bytes(688, 0)}),
       63,
       {63, 63, 11088 + 61 * 688},
       FileVerdict::kImages},
      {"64 headers, none repeats",
       fixture::Concat({disk.Build(), sixtyTwo, empty.Build()}),
       64,
       {},
       FileVerdict::kImages},
      {"only a zero header", Bytes(688, 0), 1, {1, 63, 0}, FileVerdict::kSizeLeadsBack},
      {"shorter than a header", Bytes(687, 1), 0, {}, FileVerdict::kShorterThanHeader},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto recorded = Gather(c.bytes);
    EXPECT_EQ(recorded->file.verdict.kind, c.verdict);
    EXPECT_EQ(recorded->images.size(), static_cast<size_t>(c.images));
    for (size_t i = 0; i < recorded->images.size(); ++i) {
      // The indices run from 0 without a gap, so the first repeat follows directly on the last
      // image described.
      EXPECT_EQ(recorded->images[i].facts.index, static_cast<int32_t>(i));
    }
    if (c.repeats.empty()) {
      EXPECT_TRUE(recorded->repeats.empty());
    } else {
      // The whole run of repeats must come in one call, and the assertion guards the element read
      // below.
      ASSERT_EQ(recorded->repeats.size(), 1u);
      EXPECT_EQ(recorded->repeats[0].first, c.repeats[0]);
      EXPECT_EQ(recorded->repeats[0].last, c.repeats[1]);
      EXPECT_EQ(recorded->repeats[0].offset, c.repeats[2]);
    }
  }
}

// Each entry with what d88extract does with it; the health of its sectors only where a file is
// written.
TEST(ReportTest, TellsWhatBecomesOfEachEntry) {
  ImageBuilder disk;
  // An entry is given as length in KiB, track and first sector. {2, 2, 1} takes sectors 1 and 2 of
  // track 2, {1, 2, 9} starts at a sector that does not exist, and {4, 4, 4} finds only sectors 4
  // and 5 of the last track, so 2 of its 4 KiB are zeros.
  disk.StandardTracks(5).Catalogue(0, 1, {{2, 2, 1}, {1, 2, 9}, {4, 4, 4}, {1, 3, 2}});
  // These three bad sectors each belong to one entry: the second of entry 0, the only one of entry
  // 3 and the second of entry 2.
  disk.SectorAt(2, 2).status = 0xb0;
  disk.SectorAt(3, 2).status = 0xa0;
  disk.SectorAt(4, 5).status = 0xb0;
  // A copy taken after the statuses are set, so the refused entry covers a suspect sector and
  // shows that its health is still not told.
  ImageBuilder refused = disk;
  refused.Catalogue(27, 1, {{2, 2, 1}});  // letter "\": no file name
  struct Case {
    const char* what;
    ImageBuilder disk;
    int32_t entry;
    EntryOutcome::Kind outcome;
    // zeroKiB is the part of the length for which no sector was left, suspect the number of bad
    // sectors, and first the position of the first bad one within the entry, counted from 0.
    int32_t zeroKiB, suspect, first;
  } cases[] = {
      {"written, its second sector suspect", disk, 0, EntryOutcome::kWritten, 0, 1, 1},
      {"its first sector missing: no health", disk, 1, EntryOutcome::kFirstSectorMissing, 0, 0, -1},
      {"its sectors ran out", disk, 2, EntryOutcome::kWritten, 2, 1, 1},
      {"one sector, suspect", disk, 3, EntryOutcome::kWritten, 0, 1, 0},
      {"its name refused: no health, also where its sectors are suspect", refused, 0,
       EntryOutcome::kNameRefused, 0, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto recorded = Gather(c.disk.Build());
    const ImageFacts& facts = recorded->images[0].facts;
    ASSERT_EQ(facts.catalogueBytes, 1024);
    // Stops the test before it would read an entry slot that was not filled.
    ASSERT_LT(c.entry, facts.entryCount);
    const EntryFacts& told = facts.entries[c.entry];
    EXPECT_EQ(told.entry.number, c.entry);
    EXPECT_EQ(told.outcome.kind, c.outcome);
    EXPECT_EQ(told.Written(), c.outcome == EntryOutcome::kWritten);
    EXPECT_EQ(told.zeroKiB, c.zeroKiB);
    EXPECT_EQ(told.health.suspect, c.suspect);
    // The position is compared only for a written entry; the -1 in the other cases is there to
    // fill the field and is not checked.
    if (told.Written()) {
      EXPECT_EQ(told.health.first, c.first);
    }
  }
}

// The map of a disk in a notation of this test: for each track, its five sectors as "a"
// absent, "c" catalogue, "eD.E" entry E of disk D, "f" free, "u" unlisted, with "!" where its
// record tells an imaging error; tracks separated by " / ".
std::string MapOf(const MapFacts& map) {
  std::string text;
  // lastTrack is included in the walk. For a disk without tracks it is -1, so the loop does not
  // run and the text is empty.
  for (int32_t t = 0; t <= map.lastTrack; ++t) {
    if (t > 0) text += " / ";
    for (int32_t r = 0; r < kSectorsPerTrack; ++r) {
      const SectorUse& use = (*map.disk)[t][r];
      if (r > 0) text += ",";
      // Picks the letter by the numeric value of the kind, so the letters must stay in the order
      // of the enum, and a new kind needs a letter here.
      text += "acefu"[use.kind];
      // Disk and entry numbers are meaningful only for a sector that belongs to an entry, so they
      // are written for that kind alone.
      if (use.kind == SectorUse::kEntry) {
        text += std::to_string(use.disk) + "." + std::to_string(use.entry);
      }
      if (!use.health.Clean()) text += "!";
    }
  }
  return text;
}

// The marks and the map of each disk are its own; the map is made only where asked for.
TEST(ReportTest, MarksAndMapsEachDisk) {
  ImageBuilder a, b;
  a.StandardTracks(3).Catalogue(0, 1, {{1, 2, 1}});
  // The deleted mark shows in the list of IDs but not in the map, where this sector is a plain
  // "u": it is no imaging error. The same holds for the single-density sector of disk b.
  a.SectorAt(0, 2).deleted = 0x10;
  b.StandardTracks(4).Catalogue(1, 1, {{2, 3, 1}});
  // Filled with 0xe5, the sectors of track 2 that no entry lists are told as free. The standard
  // sectors, with other content, stay unlisted.
  for (int r = 1; r <= 5; ++r) b.SectorData(2, r).assign(1024, 0xe5);
  // The imaging error keeps this sector from being free despite its fill: the map has "u!" here
  // between the "f" of its neighbours.
  b.SectorAt(2, 4).status = 0xb0;
  b.SectorAt(3, 5).density = 0x40;
  // The zero header adds a third image that has no tracks. It must be described like the others,
  // with an empty map of its own.
  const Bytes file = fixture::Concat({a.Build(), b.Build(), Bytes(688, 0)});
  struct Case {
    size_t disk;
    std::string marked;  // the tracks with a mark, and their IDs
    int32_t lastTrack;
    std::string map;
  } cases[] = {
      {0, "0: 0/0/1/3 0/0/2/3+del 0/0/3/3 0/0/4/3 0/0/5/3", 2,
       "u,u,u,u,u / c,u,u,u,u / e0.0,u,u,u,u"},
      {1,
       "2: 1/0/1/3 1/0/2/3 1/0/3/3 1/0/4/3+B0 1/0/5/3; 3: 1/1/1/3 1/1/2/3 1/1/3/3 1/1/4/3 "
       "1/1/5/3+sd",
       3, "u,u,u,u,u / c,u,u,u,u / f,f,f,u!,f / e1.0,e1.0,u,u,u"},
  };
  // One run for all the cases: the maps of both disks are read only after GatherReport has
  // returned, so making the second must not have overwritten the first.
  const auto recorded = Gather(file, true);
  ASSERT_EQ(recorded->images.size(), 3u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.disk);
    const Recorded::Image& disk = recorded->images[c.disk];
    std::string marked;
    for (const Recorded::Track& track : disk.tracks) {
      // Tracks without a mark are skipped, so the expected text also fails if a track is marked
      // that should not be.
      if (!track.anyMark) continue;
      marked += (marked.empty() ? "" : "; ") + std::to_string(track.track) + ": " + Ids(track);
    }
    EXPECT_EQ(marked, c.marked);
    ASSERT_TRUE(disk.facts.mapAsked);
    ASSERT_TRUE(disk.facts.map.mapped);
    EXPECT_EQ(disk.facts.map.lastTrack, c.lastTrack);
    EXPECT_EQ(MapOf(disk.facts.map), c.map);
  }
  // The third disk, without tracks, has an empty map.
  EXPECT_TRUE(recorded->images[2].facts.map.mapped);
  EXPECT_EQ(recorded->images[2].facts.map.lastTrack, -1);
  EXPECT_FALSE(Gather(file, false)->images[1].facts.mapAsked);
  // The maps are made again for the next file.
  const auto alone = Gather(b.Build(), true);
  // The same disk opened on its own is now disk 0, so its entry reads "e0.0" where it was "e1.0"
  // in the file of three. Tracks left over from the earlier maps would show here too.
  EXPECT_EQ(MapOf(alone->images[0].facts.map),
            "u,u,u,u,u / c,u,u,u,u / f,f,f,u!,f / e0.0,e0.0,u,u,u");
}

// Opens the bytes, lets a JsonReport of its own tell them, and returns the text byte for byte, so
// tests can compare whole documents.
std::string PrintedJson(const Bytes& bytes) {
  EXPECT_TRUE(opened.OpenMemory(bytes.data(), bytes.size()));
  std::FILE* out = std::tmpfile();
  JsonReport report(out);
  GatherReport(opened, "disk.d88", false, report);
  // Rewinding flushes what was written and allows the stream to change from writing to reading.
  // The printer must have handed over all its text by now, as nothing is read a second time.
  std::rewind(out);
  std::string text;
  // c is an int so that a byte of 0xff stays different from EOF.
  for (int c; (c = std::fgetc(out)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(out);
  return text;
}

// The text report quotes a disk name of 16 bytes, none printable, whole: \xNN for each.
TEST(ReportTest, QuotesTheLongestNameOfUnprintableBytesWhole) {
  ImageBuilder disk;
  disk.Name(std::string(16, '\xff')).StandardTracks(2);
  const Bytes bytes = disk.Build();
  ASSERT_TRUE(opened.OpenMemory(bytes.data(), bytes.size()));
  std::FILE* out = std::tmpfile();
  TextReport report(out);
  GatherReport(opened, "disk.d88", false, report);
  std::rewind(out);
  std::string text;
  for (int c; (c = std::fgetc(out)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(out);
  std::string quoted = "name \"";
  // Four characters stand for each byte, so the quoted name is 64 characters long.
  for (int i = 0; i < 16; ++i) quoted += "\\xff";
  // The closing quote and the words behind it are part of the search, so a name cut off after
  // fewer bytes does not match.
  EXPECT_NE(text.find(quoted + "\", media type"), std::string::npos) << text;
}

// A printer tells file after file, one document each.
TEST(ReportTest, PrintsSeveralFilesWithOnePrinter) {
  ImageBuilder disk;
  disk.StandardTracks(2);
  const Bytes one = disk.Build(), two = fixture::Concat({one, one});
  // The expected halves come from two printers that each told one file, and so start with no state
  // from a file before.
  const std::string first = PrintedJson(one), second = PrintedJson(two);
  std::string both;
  {
    std::FILE* out = std::tmpfile();
    JsonReport report(out);
    // The same printer tells both files. The second has two images, so a comma, bracket or count
    // left over from the first would break the comparison.
    for (const Bytes* bytes : {&one, &two}) {
      ASSERT_TRUE(opened.OpenMemory(bytes->data(), bytes->size()));
      GatherReport(opened, "disk.d88", false, report);
    }
    std::rewind(out);
    for (int c; (c = std::fgetc(out)) != EOF;) both.push_back(static_cast<char>(c));
    std::fclose(out);
  }
  EXPECT_EQ(both, first + second);
}

// A disk of one track, track 1, whose one sector is the catalogue.
ImageBuilder CatalogueOnly(const std::vector<fixture::Entry>& entries) {
  // The sector has the ID C 0, H 1, R 1, N 3 that the catalogue needs. Filling in the catalogue
  // brings its data to 1024 bytes, which makes the image 688 + 16 + 1024 = 1728 bytes, the disk
  // size seen in the expected JSON.
  ImageBuilder disk;
  disk.AddSector(1, WithId(0, 1, 1, 3)).Catalogue(0, 1, entries);
  return disk;
}

// The JSON of sizes at their edges: numbers in full, as the header and the catalogue hold them.
TEST(ReportTest, WritesSizesAtTheirEdgesAsJson) {
  // Ends before the image count, so every expected document goes on with its own number and
  // verdict.
  const std::string start = "{\"file\":\"disk.d88\",\"imageCount\":";
  // The catalogue disk's image from its verdict on, for a name, disk size and letter.
  const auto catalogueDisk = [](const std::string& header, const std::string& verdict,
                                const std::string& entries, int bytes = 1024, int missing = 2) {
    // By default the layout fails at sector 2, since the disk has only sector 1. With a catalogue
    // cut to 100 bytes even sector 1 is not of full size, so that case passes 1.
    return "{\"index\":0,\"offset\":0,\"readable\":true," + header +
           ",\"availableTracks\":1,\"verdict\":" + verdict +
           ",\"shortTrackTable\":false,\"tracksBeyondFile\":[],\"tracks\":[{\"track\":1,"
           "\"sectors\":[[0,1,1,3]]}],\"overlaps\":[],\"writeProtect\":0,\"sectorsByStatus\":[[0,"
           "1]],\"expectedLayout\":false,\"layoutProblem\":\"track 1 has no sector " +
           std::to_string(missing) +
           " of 1024 bytes with C 0, H 1, N 3\",\"catalogue\":{\"bytes\":" + std::to_string(bytes) +
           ",\"letterNumber\":0,\"letter\":\"A\",\"letterHex\":\"41\",\"entries\":[" + entries +
           "]}}";
  };
  const std::string plainHeader =
      "\"name\":\"\",\"nameHex\":\"\",\"mediaType\":0,\"media\":\"2D\",\"diskSize\":1728";
  const std::string noEntries = "";
  ImageBuilder header;
  ImageBuilder largest = CatalogueOnly({});
  // The file holds just 1728 bytes. The disk is told as cut short, and the end computed from its
  // offset and this size must not overflow.
  largest.DiskSize(INT32_MAX);
  ImageBuilder odd = CatalogueOnly({});
  odd.Name("0123456789abcdef").MediaType(0xff);
  ImageBuilder shortCatalogue = CatalogueOnly({{1, 1, 1}});
  // The catalogue sector is also the one its entry points to. With 100 bytes it can still list the
  // entry, but it no longer counts as a sector of 1024 bytes, hence "first sector missing". The
  // disk size falls to 688 + 16 + 100 = 804.
  shortCatalogue.SectorData(1, 1).resize(100);
  ImageBuilder mostNegative;
  // Placed behind a disk, at offset 1728. Adding it to the offset would lead backwards, so a
  // negative size has its own verdict and no image follows it.
  mostNegative.DiskSize(INT32_MIN);
  ImageBuilder lastStatus = CatalogueOnly({});
  // Status 0xff is the last index of the 256 counters, and it is unclean, so the track also gets a
  // list of marks.
  lastStatus.SectorAt(1, 1).status = 0xff;
  // One byte less than a header, the most that can be left over without being an image of its own.
  Bytes trailing687(687, 0);
  trailing687[0] = 1;
  struct Case {
    const char* what;
    Bytes bytes;
    // The whole expected document, or an empty string for the case of 257 entries, which is
    // checked only at its end.
    std::string json;
  } cases[] = {
      {"a header alone", header.Build(),
       start +
           "1,\"verdict\":\"no image has an available track that starts inside the file: this is "
           "no D88 image\",\"images\":[{\"index\":0,\"offset\":0,\"readable\":true,\"name\":\"\","
           "\"nameHex\":\"\",\"mediaType\":0,\"media\":\"2D\",\"diskSize\":688,"
           "\"availableTracks\":0,\"verdict\":null,\"shortTrackTable\":false,\"tracksBeyondFile\":"
           "[],\"tracks\":[],\"overlaps\":[],\"writeProtect\":0,\"sectorsByStatus\":[],"
           "\"expectedLayout\":false,\"layoutProblem\":\"no available track\",\"catalogue\":null}"
           "],\"trailingBytes\":null}\n"},
      {"the largest disk size", largest.Build(),
       start + "1,\"verdict\":null,\"images\":[" +
           catalogueDisk("\"name\":\"\",\"nameHex\":\"\",\"mediaType\":0,\"media\":\"2D\","
                         "\"diskSize\":2147483647",
                         "\"disk size 2147483647, but the file holds only 1728 bytes from its "
                         "offset: cut short\"",
                         noEntries) +
           "],\"trailingBytes\":null}\n"},
      {"the most negative disk size, after a disk",
       fixture::Concat({CatalogueOnly({}).Build(), mostNegative.Build()}),
       start + "2,\"verdict\":null,\"images\":[" + catalogueDisk(plainHeader, "null", noEntries) +
           ",{\"index\":1,\"offset\":1728,\"readable\":true,\"name\":\"\",\"nameHex\":\"\","
           "\"mediaType\":0,\"media\":\"2D\",\"diskSize\":-2147483648,\"availableTracks\":0,"
           "\"verdict\":\"disk size -2147483648 is negative: no track is available\","
           "\"shortTrackTable\":false,\"tracksBeyondFile\":[],\"tracks\":[],\"overlaps\":[],"
           "\"writeProtect\":0,\"sectorsByStatus\":[],\"expectedLayout\":false,\"layoutProblem\":"
           "\"no available track\",\"catalogue\":null}],\"trailingBytes\":null}\n"},
      {"a name of all 16 bytes, the last media type", odd.Build(),
       start + "1,\"verdict\":null,\"images\":[" +
           catalogueDisk("\"name\":\"0123456789abcdef\",\"nameHex\":"
                         "\"30313233343536373839616263646566\",\"mediaType\":255,\"media\":"
                         "\"unknown\",\"diskSize\":1728",
                         "null", noEntries) +
           "],\"trailingBytes\":null}\n"},
      {"the longest entry", CatalogueOnly({{255, 1, 1}}).Build(),
       start + "1,\"verdict\":null,\"images\":[" +
           catalogueDisk(plainHeader, "null",
                         "{\"name\":\"A000\",\"nameHex\":\"41303030\",\"track\":1,\"sector\":1,"
                         "\"length\":255,\"written\":true,\"zeroKiB\":254,\"suspectSectors\":0}") +
           "],\"trailingBytes\":null}\n"},
      {"the catalogue sector imaged with the last status", lastStatus.Build(),
       [&] {
         // Changes the common text in two places: the marks go in behind the track's sectors, and
         // the one sector is counted under 255 and no longer under 0.
         std::string disk = catalogueDisk(plainHeader, "null", noEntries);
         // The closing brackets in "[[0,1]]" matter: without them the search would stop at the
         // sector list, which begins with "[[0,1,1,3".
         const std::string sectors = "\"sectors\":[[0,1,1,3]]", byStatus = "[[0,1]]";
         disk.insert(disk.find(sectors) + sectors.size(), ",\"marks\":[\":FF\"]");
         disk.replace(disk.find(byStatus), byStatus.size(), "[[255,1]]");
         return start + "1,\"verdict\":null,\"images\":[" + disk + "],\"trailingBytes\":null}\n";
       }()},
      {"the last entry number",
       CatalogueOnly(std::vector<fixture::Entry>(257, fixture::Entry{1, 0, 1})).Build(), ""},
      {"a catalogue of 100 bytes", shortCatalogue.Build(),
       start + "1,\"verdict\":null,\"images\":[" +
           catalogueDisk("\"name\":\"\",\"nameHex\":\"\",\"mediaType\":0,\"media\":\"2D\","
                         "\"diskSize\":804",
                         "null",
                         "{\"name\":\"A000\",\"nameHex\":\"41303030\",\"track\":1,\"sector\":1,"
                         "\"length\":1,\"written\":false,\"zeroKiB\":0,\"suspectSectors\":0,"
                         "\"reason\":\"first sector missing\"}",
                         100, 1) +
           "],\"trailingBytes\":null}\n"},
      {"the most bytes after the last image",
       fixture::Concat({CatalogueOnly({}).Build(), trailing687}),
       start + "1,\"verdict\":null,\"images\":[" + catalogueDisk(plainHeader, "null", noEntries) +
           "],\"trailingBytes\":{\"offset\":1728,\"count\":687}}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string json = PrintedJson(c.bytes);
    if (!c.json.empty()) {
      EXPECT_EQ(json, c.json);
      continue;
    }
    // 257 entries, the last numbered 256.
    EXPECT_NE(json.find(",{\"name\":\"A256\",\"nameHex\":\"41323536\",\"track\":0,"),
              std::string::npos);
    EXPECT_EQ(json.find("A257"), std::string::npos);
  }
}

// What a printer writes of the facts it is handed.
template <typename Print>
std::string Printed(Print print) {
  std::FILE* out = std::tmpfile();
  // The callers create the printer inside this call, so it is gone before the stream is read, and
  // text written in its destructor would be included.
  print(out);
  std::rewind(out);
  std::string text;
  for (int c; (c = std::fgetc(out)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(out);
  return text;
}

// Used by the cases below as a common work area. A case starts with PlainFacts() and then changes
// the fields it needs.
ImageFacts facts;  // static: it is large

// An image of no tracks, readable, with an empty catalogue and the expected layout.
void PlainFacts() {
  // Clears the counters and lists as well, so statuses, overlaps and entries of an earlier case do
  // not show up in this one.
  facts = ImageFacts{};
  facts.readable = true;
  facts.diskSize = 688;
  facts.layout = {true, -1, 0};
}

// The words of both printers for facts made by hand, where images cannot easily have them.
TEST(ReportTest, PutsFactsIntoWords) {
  // A track of 1000 IDs, none folded: more than a buffer of its text.
  static FoldedId ids[1000];
  std::string idText, idJson;
  for (uint32_t i = 0; i < 1000; ++i) {
    // C runs from 0 to 99, H alternates between 0 and 1, and R runs from 1 to 10, so no two IDs
    // are alike: the last one is 99/1/10/3.
    ids[i] = {static_cast<uint8_t>(i / 10),
              static_cast<uint8_t>(i % 2),
              static_cast<uint8_t>(i % 10 + 1),
              3,
              {},
              1};
    const std::string c = std::to_string(i / 10), h = std::to_string(i % 2),
                      r = std::to_string(i % 10 + 1);
    idText += " " + c + "/" + h + "/" + r + "/3";
    idJson += (i > 0 ? ",[" : "[") + c + "," + h + "," + r + ",3]";
  }
  const std::string jsonHeader =
      "{\"index\":0,\"offset\":0,\"readable\":true,\"name\":\"\",\"nameHex\":\"\",\"mediaType\":";
  struct Case {
    const char* what;
    // Called twice, once with each printer, so it must set up the facts from the start each time
    // and not build on what the first call left.
    std::function<void(ReportPrinter&)> tell;
    std::string text, json;
  } cases[] = {
      {"repeats to the last image",
       [](ReportPrinter& printer) {
         // The image repeated is the one before the first, so {2, 63, 11088} names image 1 in both
         // texts.
         printer.Repeats({2, 63, 11088});
       },
       "images 2 to 63: offset 11088 again, the same header as image 1\n",
       "{\"index\":2,\"lastIndex\":63,\"offset\":11088,\"repeats\":1}"},
      {"the last image repeats once",
       [](ReportPrinter& printer) {
         printer.Repeats({63, 63, 42656});
       },
       "image 63: offset 42656 again, the same header as image 62\n",
       "{\"index\":63,\"lastIndex\":63,\"offset\":42656,\"repeats\":62}"},
      {"media types",
       [](ReportPrinter& printer) {
         // Several images are begun with none ended. This shows that the JSON printer puts a comma
         // before each image but the first, and leaves its list of tracks open for what follows.
         for (int32_t type : {0x00, 0x10, 0x20, 0x30, 0x40, 0x50}) {
           PlainFacts();
           facts.mediaType = type;
           printer.BeginImage(facts);
         }
       },
       "image 0: offset 0, name \"\", media type 0x00 (2D), disk size 688, 0 available tracks\n"
       "image 0: offset 0, name \"\", media type 0x10 (2DD), disk size 688, 0 available tracks\n"
       "image 0: offset 0, name \"\", media type 0x20 (2HD), disk size 688, 0 available tracks\n"
       "image 0: offset 0, name \"\", media type 0x30 (1D), disk size 688, 0 available tracks\n"
       "image 0: offset 0, name \"\", media type 0x40 (1DD), disk size 688, 0 available tracks\n"
       "image 0: offset 0, name \"\", media type 0x50 (unknown), disk size 688, 0 available "
       "tracks\n",
       [&] {
         // The text printer gives the media type in hexadecimal and the JSON in decimal, so 0x10
         // becomes 16 and 0x50 becomes 80.
         std::string json;
         for (const char* type :
              {"0,\"media\":\"2D\"", "16,\"media\":\"2DD\"", "32,\"media\":\"2HD\"",
               "48,\"media\":\"1D\"", "64,\"media\":\"1DD\"", "80,\"media\":\"unknown\""}) {
           json += (json.empty() ? "" : ",") + jsonHeader + type +
                   ",\"diskSize\":688,\"availableTracks\":0,\"verdict\":null,\"shortTrackTable\":"
                   "false,\"tracksBeyondFile\":[],\"tracks\":[";
         }
         return json;
       }()},
      {"one track beyond the file",
       [](ReportPrinter& printer) {
         PlainFacts();
         facts.tracksBeyond[0] = 3;
         // A count of 1 asks for the singular, "1 available track starts", and the verdict names
         // the first track of the list.
         facts.tracksBeyondCount = 1;
         printer.BeginImage(facts);
       },
       "image 0: offset 0, name \"\", media type 0x00 (2D), disk size 688, 0 available tracks\n"
       "verdict: image 0: 1 available track starts at or beyond the end of the file (the first: "
       "track 3)\n",
       jsonHeader +
           "0,\"media\":\"2D\",\"diskSize\":688,\"availableTracks\":0,\"verdict\":\"1 available "
           "track starts at or beyond the end of the file (the first: track 3)\","
           "\"shortTrackTable\":false,\"tracksBeyondFile\":[3],\"tracks\":["},
      {"cut short alone",
       [](ReportPrinter& printer) {
         PlainFacts();
         facts.cutShort = true;
         facts.diskSize = 5000;
         // The 700 bytes stand for what the file holds from the image's offset on. With no tracks
         // beyond the file, the verdict consists of this part alone.
         facts.bytesFromImage = 700;
         printer.BeginImage(facts);
       },
       "image 0: offset 0, name \"\", media type 0x00 (2D), disk size 5000, 0 available tracks\n"
       "verdict: image 0: disk size 5000, but the file holds only 700 bytes from its offset: cut "
       "short\n",
       jsonHeader +
           "0,\"media\":\"2D\",\"diskSize\":5000,\"availableTracks\":0,\"verdict\":\"disk size "
           "5000, but the file holds only 700 bytes from its offset: cut short\","
           "\"shortTrackTable\":false,\"tracksBeyondFile\":[],\"tracks\":["},
      {"a track of a thousand IDs",
       [](ReportPrinter& printer) {
         // Neither ids nor facts needs a capture, since both have static storage. The text is much
         // longer than one line of a usual track, and must still come out complete.
         printer.Track({7, -1, ids, 1000, false});
       },
       "  track   7:" + idText + "\n", "{\"track\":7,\"sectors\":[" + idJson + "]}"},
      {"tracks that run into the next",
       [](ReportPrinter& printer) {
         PlainFacts();
         // Track, next track and bytes past its start. One byte and two bytes test the singular
         // and the plural; the JSON gives only the pair of tracks.
         facts.overlaps[0] = {0, 1, 1};
         facts.overlaps[1] = {1, 2, 2};
         facts.overlapCount = 2;
         // Ends an image that was not begun, so the expected JSON opens with the bracket that
         // closes a list of tracks.
         printer.EndImage(facts);
       },
       "  note: the records of track 0 run 1 byte past the start of track 1's\n"
       "  note: the records of track 1 run 2 bytes past the start of track 2's\n"
       "  health: not write-protected, sectors by status: none\n"
       "  layout: as d88extract expects\n"
       "  catalogue: none (track 1 has no sector 1 of 1024 bytes with C 0, H 1, N 3)\n",
       "],\"overlaps\":[[0,1],[1,2]],\"writeProtect\":0,\"sectorsByStatus\":[],\"expectedLayout\":"
       "true,\"layoutProblem\":null,\"catalogue\":null}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Printed([&](std::FILE* out) {
                TextReport text(out);
                c.tell(text);
              }),
              c.text);
    EXPECT_EQ(Printed([&](std::FILE* out) {
                JsonReport json(out);
                c.tell(json);
              }),
              c.json);
  }
}

// An entry of the facts made by hand: written, with `zeroKiB` KiB of zeros, or not.
void AddEntry(bool written, int32_t zeroKiB = 0) {
  // Takes the next slot and raises the count in one step. PlainFacts() has to come before the
  // first entry of a case, as it sets the count back to 0.
  EntryFacts& entry = facts.entries[facts.entryCount++];
  entry = EntryFacts{};
  entry.outcome = {written ? EntryOutcome::kWritten : EntryOutcome::kNameRefused, 1};
  entry.zeroKiB = zeroKiB;
}

// The brief printers: one line an image, its counts in the right number, a part left out where
// its count is 0; the repeats; and a file that holds no D88 image told in one line.
TEST(ReportTest, PutsBriefFactsIntoWords) {
  const FileVerdict images{FileVerdict::kImages, -1, 0};
  // The name has a tab and a byte that is not valid UTF-8. The text printer writes the tab as \x09
  // and passes 0xff through; the JSON writes \t and U+FFFD, and so adds the exact bytes as
  // fileHex.
  const FileFacts file{"tab\tx\xff.d88", 1, images, 0, 0};
  const std::string start =
      "{\"file\":\"tab\\tx\xef\xbf\xbd.d88\",\"fileHex\":\"74616209"
      "78ff2e643838\",\"index\":0,\"offset\":0,\"readable\":true,";
  struct Case {
    const char* what;
    std::function<void(ReportPrinter&)> tell;
    std::string text, json;
  } cases[] = {
      {"one of each",
       [&](ReportPrinter& printer) {
         printer.BeginFile(file);
         PlainFacts();
         // Six bytes: the letter, 0x01, 0xff, a backslash, a quote and the ending zero. In the
         // text the backslash and the quote become \x5c and \x22, so they cannot be taken for an
         // escape or for the end of the name.
         std::memcpy(facts.name, "N\x01\xff\\\"", 6);
         facts.mediaType = 0x20;
         facts.availableTracks = 1;
         facts.catalogueBytes = 1024;
         AddEntry(true);
         // Only this one counts as an error. The five records of status 0x10 and the three of 0x00
         // are clean and stay out of errorSectorCount.
         facts.sectorsByStatus[0xb0] = 1;
         facts.sectorsByStatus[0x10] = 5;  // clean, as 0x00 is
         facts.sectorsByStatus[0x00] = 3;
         // The brief printers write nothing at this call: the line comes with EndImage, and the
         // expected text has it once.
         printer.BeginImage(facts);
         printer.EndImage(facts);
         printer.EndFile(file);
       },
       "tab\\x09x\xff.d88: image 0 \"N\\x01\\xff\\x5c\\x22\" 2HD, 1 track, as d88extract expects, "
       "1 entry: 1 written; 1 sector imaged with errors\n",
       start +
           "\"name\":\"N\\u0001\xef\xbf\xbd\\\\\\\"\",\"nameHex\":\"4e01ff5c22\",\"mediaType\":32,"
           "\"media\":\"2HD\",\"availableTracks\":1,\"expectedLayout\":true,\"entryCount\":1,"
           "\"writtenCount\":1,\"zeroTailCount\":0,\"notWrittenCount\":0,\"errorSectorCount\":1,"
           "\"verdict\":null}\n"},
      {"many of each, and a verdict",
       [&](ReportPrinter& printer) {
         printer.BeginFile(file);
         PlainFacts();
         facts.index = 1;
         facts.offset = 688;
         // A type without a name: the text falls back to "media 0x41", while the JSON has 65 and
         // "unknown".
         facts.mediaType = 0x41;
         facts.availableTracks = 2;
         facts.layout = {false, 0, 1};
         facts.catalogueBytes = 100;
         // Five entries: three written, two of those with a zero tail of 2 and 1 KiB, and two not
         // written. The tails are counted as entries, not added up as KiB.
         AddEntry(true, 2);
         AddEntry(false);
         AddEntry(true, 1);
         AddEntry(false);
         AddEntry(true);
         facts.sectorsByStatus[0xa0] = 2;
         facts.sectorsByStatus[0xf0] = 1;
         facts.cutShort = true;
         facts.diskSize = 5000;
         facts.bytesFromImage = 700;
         printer.EndImage(facts);
       },
       "tab\\x09x\xff.d88: image 1 \"\" media 0x41, 2 tracks, not as d88extract expects, 5 "
       "entries: 3 written, 2 with a zero tail, 2 not written; 3 sectors imaged with errors; disk "
       "size 5000, but the file holds only 700 bytes from its offset: cut short\n",
       "{\"file\":\"tab\\tx\xef\xbf\xbd.d88\",\"fileHex\":\"7461620978ff2e643838\",\"index\":1,"
       "\"offset\":688,\"readable\":true,\"name\":\"\",\"nameHex\":\"\",\"mediaType\":65,"
       "\"media\":\"unknown\",\"availableTracks\":2,\"expectedLayout\":false,\"entryCount\":5,"
       "\"writtenCount\":3,\"zeroTailCount\":2,\"notWrittenCount\":2,\"errorSectorCount\":3,"
       "\"verdict\":\"disk size 5000, but the file holds only 700 bytes from its offset: cut "
       "short\"}\n"},
      {"no catalogue, and one that lists nothing",
       [&](ReportPrinter& printer) {
         printer.BeginFile(file);
         PlainFacts();
         printer.EndImage(facts);
         // The facts are otherwise those of the line before. A size of 0 means no catalogue and
         // gives null counts in the JSON, while a size of 1 means there is one and gives counts of
         // 0.
         facts.catalogueBytes = 1;  // a catalogue sector of one byte, which lists nothing
         printer.EndImage(facts);
       },
       "tab\\x09x\xff.d88: image 0 \"\" 2D, 0 tracks, as d88extract expects, no catalogue\n"
       "tab\\x09x\xff.d88: image 0 \"\" 2D, 0 tracks, as d88extract expects, 0 entries: 0 "
       "written\n",
       start +
           "\"name\":\"\",\"nameHex\":\"\",\"mediaType\":0,\"media\":\"2D\",\"availableTracks\":0,"
           "\"expectedLayout\":true,\"entryCount\":null,\"writtenCount\":null,\"zeroTailCount\":"
           "null,\"notWrittenCount\":null,\"errorSectorCount\":0,\"verdict\":null}\n" +
           start +
           "\"name\":\"\",\"nameHex\":\"\",\"mediaType\":0,\"media\":\"2D\",\"availableTracks\":0,"
           "\"expectedLayout\":true,\"entryCount\":0,\"writtenCount\":0,\"zeroTailCount\":0,"
           "\"notWrittenCount\":0,\"errorSectorCount\":0,\"verdict\":null}\n"},
      {"a header that cannot be read, and repeats",
       [&](ReportPrinter& printer) {
         // The facts of the file are a temporary that ends with this call, yet the later lines
         // begin with its name, so a printer must copy what it needs from them.
         printer.BeginFile({"d.d88", 64, images, 0, 0});
         PlainFacts();
         // With an unreadable header only the index and offset are told; the name, media type and
         // counts are left out of both texts.
         facts.readable = false;
         facts.index = 3;
         facts.offset = 5000;
         printer.EndImage(facts);
         printer.Repeats({4, 4, 5000});
         printer.Repeats({5, 63, 5000});
       },
       "d.d88: image 3: offset 5000, header cannot be read\n"
       "d.d88: image 4: offset 5000 again, the same header as image 3\n"
       "d.d88: images 5 to 63: offset 5000 again, the same header as image 4\n",
       "{\"file\":\"d.d88\",\"index\":3,\"offset\":5000,\"readable\":false}\n"
       "{\"file\":\"d.d88\",\"index\":4,\"lastIndex\":4,\"offset\":5000,\"repeats\":3}\n"
       "{\"file\":\"d.d88\",\"index\":5,\"lastIndex\":63,\"offset\":5000,\"repeats\":4}\n"},
      {"a file that holds no D88 image",
       [&](ReportPrinter& printer) {
         // This verdict makes one line stand for the whole file. The image and the repeats told
         // below must add nothing to it.
         printer.BeginFile({"d.d88", 64, {FileVerdict::kSizeLeadsBack, 0, 0}, 0, 0});
         PlainFacts();
         printer.BeginImage(facts);
         printer.EndImage(facts);
         printer.Repeats({1, 63, 0});
         // Ends with the facts of another file on purpose of the comparison: name and image count
         // in the expected line are those given to BeginFile.
         printer.EndFile(file);
       },
       "d.d88: image 0 has disk size 0: the same header repeats, so this is no D88 image\n",
       "{\"file\":\"d.d88\",\"imageCount\":64,\"verdict\":\"image 0 has disk size 0: the same "
       "header repeats, so this is no D88 image\"}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new printer and a new temporary file for each format, so the two runs of a case share only
    // the static facts.
    EXPECT_EQ(Printed([&](std::FILE* out) {
                BriefTextReport text(out);
                c.tell(text);
              }),
              c.text);
    EXPECT_EQ(Printed([&](std::FILE* out) {
                BriefJsonReport json(out);
                c.tell(json);
              }),
              c.json);
  }
}

}  // namespace
}  // namespace d88
