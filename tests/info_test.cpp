// d88info over fixture images of the expected layout and of others, and over real images.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

#include "e2e.h"
#include "image/coding.h"

namespace d88::test {
namespace {

using fixture::Bytes;
using fixture::ImageBuilder;
using fixture::Sector;

// Gives the tests one call to run d88info, and the set of images that the three tests of --brief
// share. Most tests write an image, run the tool on it and compare the whole output, so a change
// of wording in the tool shows up in many of them.
class InfoTest : public EndToEndTest {
 protected:
  // The tests name files relative to their work directory; WriteImage called without a name makes
  // disk.d88 there.
  ToolResult Info(const std::vector<std::string>& arguments) {
    return RunCommand(InfoCommand(), arguments);
  }
  void WriteBriefFixtures();
};

// The files of the brief report's tests: each optional part of an image's line, and each in
// the singular; no catalogue on another layout; an image cut short and one of negative size;
// images folded; bytes after the last image; files that hold no D88 image.
void InfoTest::WriteBriefFixtures() {
  ImageBuilder good;
  // An entry is given as length in KiB, track, sector: {1, 2, 1} is one sector at track 2, sector
  // 1. Three standard tracks make 688 + 3 * 5 * (16 + 1024) = 16288 bytes, the offset at which a
  // second image starts in the files joined below.
  good.Name("GAMES").StandardTracks(3).Catalogue(0, 1, {{1, 2, 1}, {1, 2, 2}});
  WriteImage(good.Build(), "good.d88");
  ImageBuilder damaged;  // A001's first sector is missing, A002 runs out of sectors
  // The first entry has both its sectors. The second names sector 9 of a track with five. The
  // third wants four sectors from track 5, sector 4, but only sectors 4 and 5 are left on the last
  // track, so 2 KiB of it become zeros.
  damaged.MediaType(0x30).StandardTracks(6).Catalogue(0, 1, {{2, 2, 1}, {1, 2, 9}, {4, 5, 4}});
  // This status and the 0xe0 below are the two errors the brief line must count; the deleted mark
  // and status 0x10 must not raise that count.
  damaged.SectorAt(3, 2).status = 0xb0;
  damaged.SectorAt(4, 1).status = 0xe0;
  damaged.SectorAt(3, 3).deleted = 0x10;  // a deleted mark imaged cleanly is no error
  damaged.SectorAt(4, 2).status = 0x10;   // nor is this status
  // The 100 bytes behind the image are too few for another one. The brief report of this file is
  // expected to say nothing about them.
  WriteImage(fixture::Concat({damaged.Build(), Bytes(100, 1)}), "damaged.d88");
  ImageBuilder one;  // one track, its one sector the catalogue, imaged with an error
  // C 0 and N 3 are the defaults, so with H and R set to 1 this is the sector in which the
  // catalogue is looked for. Its error status must be counted, yet the catalogue in it is still
  // read.
  Sector catalogue;
  catalogue.h = 1;
  catalogue.r = 1;
  catalogue.status = 0xa0;
  // The one entry points at the catalogue's own sector, the only one on the disk, so it counts as
  // written. The name holds a control byte, a byte above ASCII, a backslash and a quote, which
  // text and JSON escape in different ways.
  one.Name("N\x01\xff\\\"").MediaType(0x41).AddSector(1, catalogue).Catalogue(1, 1, {{1, 1, 1}});
  WriteImage(one.Build(), "one.d88");
  ImageBuilder other;  // 2D, 16 sectors of 256 bytes
  for (int t = 0; t < 2; ++t) {
    for (int r = 1; r <= 16; ++r) {
      Sector sector;
      sector.h = static_cast<uint8_t>(t);
      sector.r = static_cast<uint8_t>(r);
      // N 1 stands for 256 bytes, so neither the first layout sector nor the catalogue is found,
      // although the tracks themselves are sound.
      sector.n = 1;
      sector.data = fixture::PatternData(t, r, 256);
      other.AddSector(t, sector);
    }
  }
  WriteImage(other.Build(), "other.d88");
  ImageBuilder cut, negative;
  cut.StandardTracks(4).Catalogue(0, 1, {{3, 2, 1}});
  // The negative size makes no track available, and 16288 - 20000 lies before the file, so no
  // further image follows.
  negative.StandardTracks(2).DiskSize(-20000);
  Bytes cutFile = fixture::Concat({good.Build(), cut.Build()});
  // 8000 of the second image's 21488 bytes remain. Its track 2 would start at 688 + 2 * 5200 =
  // 11088 and is gone, so its one entry, which starts there, cannot be written.
  cutFile.resize(16288 + 8000);
  WriteImage(cutFile, "cut.d88");
  WriteImage(fixture::Concat({good.Build(), negative.Build()}), "negative.d88");
  // A header of zeros has disk size 0, so the next header is the same one again, and the index
  // fills up to its 64th image.
  WriteImage(fixture::Concat({good.Build(), Bytes(2000, 0)}), "folded.d88");
  // 2400 bytes are enough for a header, so there is one image, but its size and track offsets made
  // of letters all point far beyond the file.
  WriteImage(Bytes(2400, 'A'), "notes.txt");
  WriteImage(Bytes(100, 'A'), "short.txt");
}

// The lines of standard tracks 0 to count - 1 as the text report lists them.
std::string TrackLines(int count) {
  std::string lines;
  for (int t = 0; t < count; ++t) {
    char line[128];
    // A standard track t has C t / 2 and H t % 2, with sectors 1 to 5 of N 3; track 3 gives "
    // track   3: 1/1/1/3 1/1/2/3" and so on. It fits only images without marks, repeats or cut
    // tracks.
    std::snprintf(line, sizeof line,
                  "  track %3d: %d/%d/1/3 %d/%d/2/3 %d/%d/3/3 %d/%d/4/3 %d/%d/5/3\n", t, t / 2,
                  t % 2, t / 2, t % 2, t / 2, t % 2, t / 2, t % 2, t / 2, t % 2);
    lines += line;
  }
  return lines;
}

// The same tracks in JSON.
std::string TracksJson(int count) {
  // The outer brackets are left to the caller, so that a test can put a track of another shape
  // behind these, as the map test does with its track 3.
  std::string tracks;
  for (int t = 0; t < count; ++t) {
    // Commas go before each item but the first; track 1 becomes
    // {"track":1,"sectors":[[0,1,1,3],...,[0,1,5,3]]}.
    tracks += (t > 0 ? ",{\"track\":" : "{\"track\":") + std::to_string(t) + ",\"sectors\":[";
    for (int r = 1; r <= 5; ++r) {
      tracks += (r > 1 ? ",[" : "[") + std::to_string(t / 2) + "," + std::to_string(t % 2) + "," +
                std::to_string(r) + ",3]";
    }
    tracks += "]}";
  }
  return tracks;
}

// The text of image 0 of two standard tracks and a catalogue of letter "A" and the listing lines
// `entries`.
std::string TwoTrackImage(const std::string& name = "", const std::string& entries = "") {
  // The disk size is 688 + 2 * 5 * 1040 = 11088, and its ten sectors all have status 00. `name`
  // must be passed as the report escapes it, and `entries` as whole lines with their newlines.
  return "image 0: offset 0, name \"" + name +
         "\", media type 0x00 (2D), disk size 11088, 2 available tracks\n" + TrackLines(2) +
         "  health: not write-protected, sectors by status: 00 10\n"
         "  layout: as d88extract expects\n"
         "  catalogue: letter \"A\" (letter number 0)\n" +
         entries;
}

// The same in JSON, `name` being its "name" and "nameHex" fields.
std::string TwoTrackImageJson(const std::string& name = "\"name\":\"\",\"nameHex\":\"\"",
                              const std::string& entries = "") {
  // The object must begin with the index: JunkHeaderAfterGoodDisksIsNoFileVerdict cuts off the ten
  // characters {"index":0 to put other numbers there.
  return "{\"index\":0,\"offset\":0,\"readable\":true," + name +
         ",\"mediaType\":0,\"media\":\"2D\",\"diskSize\":11088,\"availableTracks\":2,\"verdict\":"
         "null,\"shortTrackTable\":false,\"tracksBeyondFile\":[],\"tracks\":[" +
         TracksJson(2) +
         "],\"overlaps\":[],\"writeProtect\":0,\"sectorsByStatus\":[[0,10]],\"expectedLayout\":"
         "true,\"layoutProblem\":null,\"catalogue\":{\"bytes\":1024,\"letterNumber\":0,\"letter\":"
         "\"A\",\"letterHex\":\"41\",\"entries\":[" +
         entries + "]}}";
}

// What the reports say of an image without tracks, `what` being "image I: offset O" (text) or
// "\"index\":I,\"offset\":O" (JSON).
std::string TracklessImage(const std::string& what, int diskSize, const std::string& verdict) {
  // `verdict` is a whole line with its newline, or empty where the report has none for the image.
  return what + ", name \"\", media type 0x00 (2D), disk size " + std::to_string(diskSize) +
         ", 0 available tracks\n" + verdict +
         "  health: not write-protected, sectors by status: none\n"
         "  layout: not as d88extract expects (no available track)\n"
         "  catalogue: none (track 1 has no sector 1 of 1024 bytes with C 0, H 1, N 3)\n";
}
std::string TracklessImageJson(const std::string& what, int diskSize, const std::string& verdict) {
  // `verdict` goes in as a JSON value, so a text must bring its own quotes, and null is passed as
  // the word.
  return "{" + what +
         ",\"readable\":true,\"name\":\"\",\"nameHex\":\"\",\"mediaType\":0,\"media\":"
         "\"2D\",\"diskSize\":" +
         std::to_string(diskSize) + ",\"availableTracks\":0,\"verdict\":" + verdict +
         ",\"shortTrackTable\":false,\"tracksBeyondFile\":[],\"tracks\":[],\"overlaps\":[],"
         "\"writeProtect\":0,\"sectorsByStatus\":[],\"expectedLayout\":false,\"layoutProblem\":"
         "\"no available track\",\"catalogue\":null}";
}

TEST_F(InfoTest, DescribesADiskOfTheExpectedLayout) {
  ImageBuilder disk;
  // The length of 5 is given explicitly and counts N, the two bytes written in hex, the backslash
  // and the quote. In the report the last two become \x5c and \x22, so a quote inside a name
  // cannot be taken for its end.
  disk.Name(std::string("N\x01\xff\\\"", 5)).MediaType(0x20).StandardTracks(3);
  // Letter number 1 gives "B", and the entries count up from B000. The second entry has length 2
  // and starts at the last sector of track 1, so its run has to go on into track 2; the report
  // shows no note for it.
  disk.Catalogue(1, 1, {{1, 2, 1}, {2, 1, 5}});
  WriteImage(disk.Build());
  ToolResult result = Info({"disk.d88"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "");
  // Sixteen bytes of header and 1024 of data for each of 15 sectors, and 688 for the image's
  // header, give the 16288 shown.
  EXPECT_EQ(result.out,
            "disk.d88: 1 image\n"
            "image 0: offset 0, name \"N\\x01\\xff\\x5c\\x22\", media type 0x20 (2HD), disk size "
            "16288, 3 available tracks\n"
            "  track   0: 0/0/1/3 0/0/2/3 0/0/3/3 0/0/4/3 0/0/5/3\n"
            "  track   1: 0/1/1/3 0/1/2/3 0/1/3/3 0/1/4/3 0/1/5/3\n"
            "  track   2: 1/0/1/3 1/0/2/3 1/0/3/3 1/0/4/3 1/0/5/3\n"
            "  health: not write-protected, sectors by status: 00 15\n"
            "  layout: as d88extract expects\n"
            "  catalogue: letter \"B\" (letter number 1)\n"
            "B000  trk:02 sec:01 size:01\n"
            "B001  trk:01 sec:05 size:02\n");
  EXPECT_EQ(ListDirectory(work_.path()), std::vector<std::string>{"disk.d88"});  // writes nothing
}

// Two disks fail the layout for different reasons. In each case the report must name the first
// sector that does not fit, and must list the tracks all the same.
TEST_F(InfoTest, TellsWhyAnotherLayoutHasNothingToExtract) {
  ImageBuilder other;
  for (int t = 0; t < 2; ++t) {
    for (int r = 1; r <= 2; ++r) {
      Sector sector;
      sector.c = 0;
      sector.h = static_cast<uint8_t>(t);
      sector.r = static_cast<uint8_t>(r);
      // With N 1 a record takes 16 + 256 = 272 bytes, so the image has 688 + 4 * 272 = 1776 bytes,
      // which is where the second image begins.
      sector.n = 1;
      sector.data = fixture::PatternData(t, r, 256);
      other.AddSector(t, sector);
    }
  }
  ImageBuilder broken;  // the expected layout but for one sector
  broken.StandardTracks(4).Catalogue(0, 1, {{1, 2, 1}});
  // Only the data shrinks; the ID still says N 3. The track line therefore looks complete, and the
  // layout check has to look at the length of the data. The image is 512 bytes shorter than 21488,
  // hence 20976.
  broken.SectorData(3, 4).resize(512);
  WriteImage(fixture::Concat({other.Build(), broken.Build()}));
  ToolResult result = Info({"disk.d88"});
  EXPECT_EQ(result.exitStatus, 0);
  // The second image still has its catalogue and an entry without a note: a failed layout check
  // does not keep the catalogue from being read.
  EXPECT_EQ(result.out,
            "disk.d88: 2 images\n"
            "image 0: offset 0, name \"\", media type 0x00 (2D), disk size 1776, 2 available "
            "tracks\n"
            "  track   0: 0/0/1/1 0/0/2/1\n"
            "  track   1: 0/1/1/1 0/1/2/1\n"
            "  health: not write-protected, sectors by status: 00 4\n"
            "  layout: not as d88extract expects (track 0 has no sector 1 of 1024 bytes with C "
            "0, H 0, N 3)\n"
            "  catalogue: none (track 1 has no sector 1 of 1024 bytes with C 0, H 1, N 3)\n"
            "image 1: offset 1776, name \"\", media type 0x00 (2D), disk size 20976, 4 available "
            "tracks\n"
            "  track   0: 0/0/1/3 0/0/2/3 0/0/3/3 0/0/4/3 0/0/5/3\n"
            "  track   1: 0/1/1/3 0/1/2/3 0/1/3/3 0/1/4/3 0/1/5/3\n"
            "  track   2: 1/0/1/3 1/0/2/3 1/0/3/3 1/0/4/3 1/0/5/3\n"
            "  track   3: 1/1/1/3 1/1/2/3 1/1/3/3 1/1/4/3 1/1/5/3\n"
            "  health: not write-protected, sectors by status: 00 20\n"
            "  layout: not as d88extract expects (track 3 has no sector 4 of 1024 bytes with C "
            "1, H 1, N 3)\n"
            "  catalogue: letter \"A\" (letter number 0)\n"
            "A000  trk:02 sec:01 size:01\n");
}

TEST_F(InfoTest, PrintsTheSameFactsAsJson) {
  ImageBuilder disk;
  // Letter number 27 is 0x41 + 27 = 0x5c, a backslash. It makes a name that is refused, and it
  // also has to be escaped in the JSON strings.
  disk.Name("J").StandardTracks(2).Catalogue(27, 1, {{1, 0, 2}});
  ImageBuilder empty;
  // A size of 688 covers just the header, so the second image is readable but has no track.
  empty.DiskSize(688);
  WriteImage(fixture::Concat({disk.Build(), empty.Build()}));
  ToolResult result = Info({"--json", "disk.d88"});
  EXPECT_EQ(result.exitStatus, 0);
  // The whole document is compared, including the order of the keys and the final newline. An
  // entry has a reason only where it is not written, and an image without a catalogue has null
  // there instead of an empty object.
  EXPECT_EQ(
      result.out,
      "{\"file\":\"disk.d88\",\"imageCount\":2,\"verdict\":null,\"images\":["
      "{\"index\":0,\"offset\":0,\"readable\":true,\"name\":\"J\",\"nameHex\":\"4a\","
      "\"mediaType\":0,\"media\":"
      "\"2D\",\"diskSize\":11088,\"availableTracks\":2,\"verdict\":null,\"shortTrackTable\":false,"
      "\"tracksBeyondFile\":[],"
      "\"tracks\":["
      "{\"track\":0,\"sectors\":[[0,0,1,3],[0,0,2,3],[0,0,3,3],[0,0,4,3],[0,0,5,3]]},"
      "{\"track\":1,\"sectors\":[[0,1,1,3],[0,1,2,3],[0,1,3,3],[0,1,4,3],[0,1,5,3]]}],"
      "\"overlaps\":[],\"writeProtect\":0,\"sectorsByStatus\":[[0,10]],\"expectedLayout\":true,"
      "\"layoutProblem\":"
      "null,"
      "\"catalogue\":{\"bytes\":1024,\"letterNumber\":27,\"letter\":\"\\\\\",\"letterHex\":\"5c\","
      "\"entries\":["
      "{\"name\":\"\\\\000\",\"nameHex\":\"5c303030\",\"track\":0,\"sector\":2,\"length\":1,"
      "\"written\":false,"
      "\"zeroKiB\":0,\"suspectSectors\":0,\"reason\":\"name refused\"}]}},"
      "{\"index\":1,\"offset\":11088,\"readable\":true,\"name\":\"\",\"nameHex\":\"\","
      "\"mediaType\":0,\"media\":"
      "\"2D\",\"diskSize\":688,\"availableTracks\":0,\"verdict\":null,\"shortTrackTable\":false,"
      "\"tracksBeyondFile\":[],"
      "\"tracks\":[],\"overlaps\":[],\"writeProtect\":0,\"sectorsByStatus\":[],\"expectedLayout\":"
      "false,"
      "\"layoutProblem\":\"no available track\",\"catalogue\":null}],\"trailingBytes\":null}\n");
}

// d88info says of each entry what d88extract does with it, by the same reading.
TEST_F(InfoTest, SaysWhatTheExtractorDoesWithEachEntry) {
  ImageBuilder disk;
  // The entries show the three outcomes: written in full, not written because track 2 has no
  // sector 9, and written with a tail of zeros. The last wants 4 KiB from track 5, sector 4, and
  // the disk ends after two sectors, so 2 KiB are zeros.
  disk.StandardTracks(6).Catalogue(0, 1, {{2, 2, 1}, {1, 2, 9}, {4, 5, 4}});
  WriteImage(disk.Build());
  ToolResult text = Info({"disk.d88"});
  EXPECT_EQ(text.exitStatus, 0);
  EXPECT_EQ(text.err, "");
  EXPECT_EQ(text.out,
            "disk.d88: 1 image\n"
            "image 0: offset 0, name \"\", media type 0x00 (2D), disk size 31888, 6 available "
            "tracks\n" +
                TrackLines(6) +
                "  health: not write-protected, sectors by status: 00 30\n"
                "  layout: as d88extract expects\n"
                "  catalogue: letter \"A\" (letter number 0)\n"
                "A000  trk:02 sec:01 size:02\n"
                "A001  trk:02 sec:09 size:01\n"
                "      not written: first sector missing\n"
                "A002  trk:05 sec:04 size:04\n"
                "      the last 2 KiB are zeros: its sectors ran out\n");
  ToolResult json = Info({"--json", "disk.d88"});
  EXPECT_EQ(json.exitStatus, 0);
  // JSON tells the same by fields: the short file is written with zeroKiB 2, the absent one has
  // written false and a reason but zeroKiB 0.
  EXPECT_EQ(
      json.out,
      "{\"file\":\"disk.d88\",\"imageCount\":1,\"verdict\":null,\"images\":[{\"index\":0,"
      "\"offset\":0,\"readable\":true,\"name\":\"\",\"nameHex\":\"\",\"mediaType\":0,"
      "\"media\":\"2D\",\"diskSize\":31888,\"availableTracks\":6,\"verdict\":null,"
      "\"shortTrackTable\":false,\"tracksBeyondFile\":[],\"tracks\":[" +
          TracksJson(6) +
          "],\"overlaps\":[],\"writeProtect\":0,\"sectorsByStatus\":[[0,30]],"
          "\"expectedLayout\":true,\"layoutProblem\":null,\"catalogue\":{\"bytes\":1024,"
          "\"letterNumber\":0,\"letter\":\"A\",\"letterHex\":\"41\",\"entries\":["
          "{\"name\":\"A000\",\"nameHex\":\"41303030\",\"track\":2,\"sector\":1,\"length\":2,"
          "\"written\":true,\"zeroKiB\":0,\"suspectSectors\":0},"
          "{\"name\":\"A001\",\"nameHex\":\"41303031\",\"track\":2,\"sector\":9,\"length\":1,"
          "\"written\":false,\"zeroKiB\":0,\"suspectSectors\":0,\"reason\":\"first sector "
          "missing\"},"
          "{\"name\":\"A002\",\"nameHex\":\"41303032\",\"track\":5,\"sector\":4,\"length\":4,"
          "\"written\":true,\"zeroKiB\":2,\"suspectSectors\":0}]}}],\"trailingBytes\":null}\n");
}

// In the text report a name's bytes outside printable ASCII are written as \xNN, as in the disk
// name. JSON has a real string (U+FFFD for a byte that is not UTF-8) and the bytes in hex; the
// letter is its one byte, also where it is 0 and the names are empty.
TEST_F(InfoTest, ListingLinesArePlainAscii) {
  // The letter is 0x41 plus the letter number, kept to one byte. 168 gives 0xe9, which is neither
  // ASCII nor UTF-8 on its own; 191 gives 256, hence 0, which ends the name before it starts, so
  // it is refused.
  struct Case {
    uint8_t letterNumber;
    std::string catalogue, catalogueJson;
  } cases[] = {
      {168,
       "  catalogue: letter \"\\xe9\" (letter number 168)\n"
       "\\xe9000  trk:02 sec:01 size:01\n",
       "\"letterNumber\":168,\"letter\":\"\xef\xbf\xbd\",\"letterHex\":\"e9\",\"entries\":[{"
       "\"name\":\"\xef\xbf\xbd"
       "000\",\"nameHex\":\"e9303030\",\"track\":2,\"sector\":1,\"length\":1,\"written\":true,"
       "\"zeroKiB\":0,\"suspectSectors\":0}]"},
      {191,
       "  catalogue: letter \"\" (letter number 191)\n"
       "  trk:02 sec:01 size:01\n"
       "      not written: name refused\n",
       "\"letterNumber\":191,\"letter\":\"\\u0000\",\"letterHex\":\"00\",\"entries\":[{\"name\":"
       "\"\",\"nameHex\":\"\",\"track\":2,\"sector\":1,\"length\":1,\"written\":false,\"zeroKiB\":"
       "0,\"suspectSectors\":0,\"reason\":\"name refused\"}]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.letterNumber);
    ImageBuilder disk;
    disk.StandardTracks(4).Catalogue(c.letterNumber, 1, {{1, 2, 1}});
    WriteImage(disk.Build());
    ToolResult text = Info({"disk.d88"});
    EXPECT_EQ(text.exitStatus, 0);
    EXPECT_EQ(text.out,
              "disk.d88: 1 image\n"
              "image 0: offset 0, name \"\", media type 0x00 (2D), disk size 21488, 4 available "
              "tracks\n" +
                  TrackLines(4) +
                  "  health: not write-protected, sectors by status: 00 20\n"
                  "  layout: as d88extract expects\n" +
                  c.catalogue);
    // Checks the rule itself, beyond the exact text: only newlines and the bytes 0x20 to 0x7e may
    // appear.
    for (char shown : text.out) {
      // Where char is signed, 0xe9 would be negative and the range check would not see its real
      // value.
      const auto byte = static_cast<unsigned char>(shown);
      EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte < 0x7f));
    }
    // The JSON may hold bytes above ASCII, so it is compared as a whole only.
    ToolResult json = Info({"--json", "disk.d88"});
    EXPECT_EQ(json.out,
              "{\"file\":\"disk.d88\",\"imageCount\":1,\"verdict\":null,\"images\":[{\"index\":0,"
              "\"offset\":0,\"readable\":true,\"name\":\"\",\"nameHex\":\"\",\"mediaType\":0,"
              "\"media\":\"2D\",\"diskSize\":21488,\"availableTracks\":4,\"verdict\":null,"
              "\"shortTrackTable\":false,\"tracksBeyondFile\":[],\"tracks\":[" +
                  TracksJson(4) +
                  "],\"overlaps\":[],\"writeProtect\":0,\"sectorsByStatus\":[[0,20]],"
                  "\"expectedLayout\":true,\"layoutProblem\":null,\"catalogue\":{\"bytes\":1024," +
                  c.catalogueJson + "}}],\"trailingBytes\":null}\n");
  }
}

// The JSON string after "KEY": in `json`, decoded as jq -r decodes it. d88info escapes only
// \" \\ \b \f \n \r \t and \u0000 to \u007f.
std::string JsonString(const std::string& json, const std::string& key) {
  // The first place where the key is followed by a string counts, so the key should occur early or
  // only once.
  const std::string start = "\"" + key + "\":\"";
  size_t at = json.find(start);
  // The text returned for an absent key differs from the paths compared with it, so the test fails
  // and names the key.
  if (at == std::string::npos) return "(no " + key + ")";
  std::string value;
  for (at += start.size(); at < json.size() && json[at] != '"'; ++at) {
    if (json[at] != '\\') {
      value += json[at];
      continue;
    }
    const char escape = json[++at];
    // The two strings belong together by position: n is at index 2 of the first and stands for the
    // newline at index 2 of the second.
    const std::string simple = "bfnrt", meant = "\b\f\n\r\t";
    if (escape == 'u') {
      value += static_cast<char>(std::stoi(json.substr(at + 1, 4), nullptr, 16));
      at += 4;
    } else {
      // What is not in the list is a quote or a backslash, which stands for itself.
      value += simple.find(escape) != std::string::npos ? meant[simple.find(escape)] : escape;
    }
  }
  return value;
}

// d88info keeps the path as the user typed it: in text byte for byte but for the control
// bytes; in JSON as a real string, with its bytes in fileHex where it is not UTF-8. Names keep
// their \xNN in text; in JSON they are real strings with their bytes in nameHex.
TEST_F(InfoTest, KeepsWhatTheUserTyped) {
  if (TargetIsWindows()) {
    GTEST_SKIP() << "these paths hold bytes that a Windows file name or command line cannot";
  }
  ImageBuilder disk;
  // The name mixes a quote, a backslash, two-byte characters that are not UTF-8, and a control
  // byte. In JSON 0x83 becomes U+FFFD, while the 0x51 behind it stays the letter Q, so only
  // nameHex keeps all the bytes.
  disk.Name("\"\\\x83\x51\x81\x5b\x83\x80\x01").StandardTracks(2).Catalogue(0, 1, {});
  // `path` is the argument, `text` what the text report shows of it, and `json` the value of
  // "file", followed by the fileHex field where there is one.
  struct Case {
    std::string path, text, json;
  } cases[] = {
      {"a\"b\\c.d88", "a\"b\\c.d88", "\"a\\\"b\\\\c.d88\""},
      {"\xe6\x96\xb0\xe3\x81\x97\xe3\x81\x84.d88", "\xe6\x96\xb0\xe3\x81\x97\xe3\x81\x84.d88",
       "\"\xe6\x96\xb0\xe3\x81\x97\xe3\x81\x84.d88\""},  // 新しい.d88
      {"tab\tnew\nline \x7f.d88", "tab\\x09new\\x0aline \\x7f.d88",
       "\"tab\\tnew\\nline \\u007f.d88\""},
      // Shift-JIS, and a UTF-8 sequence cut short: one U+FFFD a byte.
      {"\x83\x51\xe6\x96.d88", "\x83\x51\xe6\x96.d88",
       "\"\xef\xbf\xbdQ\xef\xbf\xbd\xef\xbf\xbd.d88\",\"fileHex\":\"8351e6962e643838\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The image is written under the very path passed to the tool, so each case also opens a file
    // of that name.
    WriteImage(disk.Build(), c.path);
    ToolResult text = Info({c.path});
    EXPECT_EQ(text.exitStatus, 0);
    // In one output the two rules meet: bytes above ASCII pass through unchanged in the path but
    // are written as \xNN in the disk name.
    EXPECT_EQ(text.out,
              c.text + ": 1 image\n" + TwoTrackImage("\\x22\\x5c\\x83Q\\x81[\\x83\\x80\\x01"));
    ToolResult json = Info({"--json", c.path});
    EXPECT_EQ(json.exitStatus, 0);
    EXPECT_EQ(json.out,
              "{\"file\":" + c.json + ",\"imageCount\":1,\"verdict\":null,\"images\":[" +
                  TwoTrackImageJson("\"name\":\"\\\"\\\\\xef\xbf\xbdQ\xef\xbf\xbd[\xef\xbf"
                                    "\xbd\xef\xbf\xbd\\u0001\",\"nameHex\":"
                                    "\"225c8351815b838001\"") +
                  "],\"trailingBytes\":null}\n");
    // Where fileHex is given, "file" has replacement characters in it, and the path cannot be got
    // back from it.
    if (c.json.find("fileHex") == std::string::npos) {
      EXPECT_EQ(JsonString(json.out, "file"), c.path);  // jq -r .file gives back the path
    }
  }
}

TEST_F(InfoTest, FileThatIsNoD88ImageGetsAPlainVerdict) {
  // A header alone: one image, no track, and no bytes behind it.
  ImageBuilder trackless;
  trackless.DiskSize(688);
  const std::string noTrack =
      "no image has an available track that starts inside the file: this is no D88 image";
  // For the text file the 164 tracks 0 to 163 are all available and all beyond the end, so JSON
  // lists every one of them.
  std::string everyTrack;
  for (int t = 0; t < 164; ++t) everyTrack += (t > 0 ? "," : "") + std::to_string(t);
  // `images` starts with the count that JSON gives as a bare number; `text` and `json` hold what
  // follows the verdict, empty where the file has no image at all.
  struct Case {
    Bytes bytes;
    std::string images, verdict, text, json;
  } cases[] = {
      {Bytes(100, 7), "0 images", "shorter than one 688-byte header: no D88 image", "", ""},
      {Bytes(2000, 0), "64 images",
       "image 0 has disk size 0: the same header repeats, so this is no D88 image",
       TracklessImage("image 0: offset 0", 0, "") +
           "images 1 to 63: offset 0 again, the same header as image 0\n",
       TracklessImageJson("\"index\":0,\"offset\":0", 0, "null") +
           ",{\"index\":1,\"lastIndex\":63,\"offset\":0,\"repeats\":0}"},
      {trackless.Build(), "1 image", noTrack, TracklessImage("image 0: offset 0", 688, ""),
       TracklessImageJson("\"index\":0,\"offset\":0", 688, "null")},
      // A text file: every track offset is within its huge disk size, but beyond the file. Its
      // own verdict is left out of the text, as the file's says more.
      {Bytes(2400, 'A'), "1 image", noTrack,
       "image 0: offset 0, name \"AAAAAAAAAAAAAAAA\", media type 0x41 (unknown), disk size "
       "1094795585, 164 available tracks\n"
       "  health: write-protect byte odd, sectors by status: none\n"
       "  layout: not as d88extract expects (track 0 has no sector 1 of 1024 bytes with C 0, H 0, "
       "N 3)\n"
       "  catalogue: none (track 1 has no sector 1 of 1024 bytes with C 0, H 1, N 3)\n",
       "{\"index\":0,\"offset\":0,\"readable\":true,\"name\":\"AAAAAAAAAAAAAAAA\",\"nameHex\":"
       "\"41414141414141414141414141414141\",\"mediaType\":65,\"media\":\"unknown\",\"diskSize\":"
       "1094795585,\"availableTracks\":164,\"verdict\":\"disk size 1094795585, but the file holds "
       "only 2400 bytes from its offset: cut short; 164 available tracks start at or beyond the "
       "end of the file (the first: track 0)\",\"shortTrackTable\":false,\"tracksBeyondFile\":[" +
           everyTrack +
           "],\"tracks\":[],\"overlaps\":[],\"writeProtect\":65,\"sectorsByStatus\":[],"
           "\"expectedLayout\":false,\"layoutProblem\":\"track 0 has no sector 1 of 1024 bytes "
           "with C 0, H 0, N 3\",\"catalogue\":null}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.verdict);
    WriteImage(c.bytes);
    ToolResult result = Info({"disk.d88"});
    // A file that is no D88 image is still described, so the run succeeds; the verdict is on
    // standard output and not an error.
    EXPECT_EQ(result.exitStatus, 0);
    // One verdict, and no track lines that would list nothing.
    EXPECT_EQ(result.out, "disk.d88: " + c.images + "\nverdict: " + c.verdict + "\n" + c.text);
    // The number before the space in "64 images" is the imageCount of the JSON.
    EXPECT_EQ(Info({"--json", "disk.d88"}).out,
              "{\"file\":\"disk.d88\",\"imageCount\":" + c.images.substr(0, c.images.find(' ')) +
                  ",\"verdict\":\"" + c.verdict + "\",\"images\":[" + c.json +
                  "],\"trailingBytes\":null}\n");
  }
  // For contrast, a good image must have no verdict line between the count and its description.
  ImageBuilder good;
  good.StandardTracks(2).Catalogue(0, 1, {});
  WriteImage(good.Build());
  EXPECT_EQ(Info({"disk.d88"}).out, "disk.d88: 1 image\n" + TwoTrackImage());
}

// An image that the file does not hold whole, or whose size cannot be, gets a verdict of its
// own; its tracks that start beyond the file are counted, not listed.
TEST_F(InfoTest, TellsOfImagesCutShortOrOfNegativeSize) {
  ImageBuilder whole, cut, negative;
  whole.StandardTracks(2).Catalogue(0, 1, {});
  cut.StandardTracks(4).Catalogue(0, 1,
                                  {});  // tracks at 688, 5888, 11088 and 16288 of its 21488 bytes
  negative.StandardTracks(2).DiskSize(-20000);  // the next header would lie before the file
  Bytes file = fixture::Concat({whole.Build(), cut.Build()});
  // 8000 bytes of the second image are left. Its track 1 starts at 5888, which leaves 2112 bytes:
  // two records of 1040, and 32 bytes that hold the header of a third and only the start of its
  // data.
  file.resize(11088 + 8000);
  WriteImage(file);
  // Of the four tracks those at 11088 and 16288 start beyond byte 8000, so the first such track is
  // track 2. The text and the JSON use the same wording.
  const std::string verdict =
      "disk size 21488, but the file holds only 8000 bytes from its offset: cut short; 2 "
      "available tracks start at or beyond the end of the file (the first: track 2)";
  ToolResult text = Info({"disk.d88"});
  EXPECT_EQ(text.exitStatus, 0);
  // The third record of track 1 is listed, as its header is there, and counts among the 5 + 3 = 8
  // sectors by status. It cannot serve as a sector of 1024 bytes, and so it is the one the layout
  // line names.
  EXPECT_EQ(text.out,
            "disk.d88: 2 images\n" + TwoTrackImage() +
                "image 1: offset 11088, name \"\", media type 0x00 (2D), disk size 21488, 4 "
                "available tracks\n"
                "verdict: image 1: " +
                verdict +
                "\n"
                "  track   0: 0/0/1/3 0/0/2/3 0/0/3/3 0/0/4/3 0/0/5/3\n"
                "  track   1: 0/1/1/3 0/1/2/3 0/1/3/3\n"
                "  health: not write-protected, sectors by status: 00 8\n"
                "  layout: not as d88extract expects (track 1 has no sector 3 of 1024 bytes with C "
                "0, H 1, N 3)\n"
                "  catalogue: letter \"A\" (letter number 0)\n");
  ToolResult json = Info({"--json", "disk.d88"});
  // The second image's verdict is its own. The file's verdict stays null, as the first image has
  // tracks inside the file.
  EXPECT_EQ(json.out,
            "{\"file\":\"disk.d88\",\"imageCount\":2,\"verdict\":null,\"images\":[" +
                TwoTrackImageJson() +
                ",{\"index\":1,\"offset\":11088,\"readable\":true,\"name\":\"\",\"nameHex\":\"\","
                "\"mediaType\":0,\"media\":\"2D\",\"diskSize\":21488,\"availableTracks\":4,"
                "\"verdict\":\"" +
                verdict +
                "\",\"shortTrackTable\":false,\"tracksBeyondFile\":[2,3],\"tracks\":[{\"track\":0,"
                "\"sectors\":[[0,0,1,3],[0,0,2,3],[0,0,3,3],[0,0,4,3],[0,0,5,3]]},{\"track\":1,"
                "\"sectors\":[[0,1,1,3],[0,1,2,3],[0,1,3,3]]}],\"overlaps\":[],\"writeProtect\":0,"
                "\"sectorsByStatus\":[[0,8]],\"expectedLayout\":false,\"layoutProblem\":\"track 1 "
                "has no sector 3 of 1024 bytes with C 0, H 1, N "
                "3\",\"catalogue\":{\"bytes\":1024,\"letterNumber\":0,\"letter\":\"A\","
                "\"letterHex\":\"41\",\"entries\":[]}}],"
                "\"trailingBytes\":null}\n");

  // The negative image has no track although two are stored, and the next header would lie at
  // 11088 - 20000, so the count stays at two images.
  WriteImage(fixture::Concat({whole.Build(), negative.Build()}));
  text = Info({"disk.d88"});
  EXPECT_EQ(text.out, "disk.d88: 2 images\n" + TwoTrackImage() +
                          TracklessImage("image 1: offset 11088", -20000,
                                         "verdict: image 1: disk size -20000 is negative: no "
                                         "track is available\n"));
}

// Bytes after the last image too few for a header are told in a note after the images, and in
// JSON as trailingBytes; zeros there are padding.
TEST_F(InfoTest, TellsOfBytesAfterTheLastImage) {
  ImageBuilder disk;
  disk.StandardTracks(2).Catalogue(0, 1, {});  // 11088 bytes
  Bytes tail(100, 0);
  // Only the last of the 100 bytes is not zero, so the padding rule has to look at them all and
  // not just at the first ones.
  tail[99] = 'x';
  // `note` is the line after the images and `json` the value of trailingBytes. The cases are
  // several bytes, one byte with the singular wording, and zeros alone, which give neither a note
  // nor a value.
  struct Case {
    Bytes tail;
    std::string note, json;
  } cases[] = {
      {tail,
       "note: 100 bytes after the last image (from offset 11088) are too few for an image; "
       "ignored\n",
       "{\"offset\":11088,\"count\":100}"},
      {Bytes(1, 1),
       "note: 1 byte after the last image (from offset 11088) is too few for an image; ignored\n",
       "{\"offset\":11088,\"count\":1}"},
      {Bytes(100, 0), "", "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    WriteImage(fixture::Concat({disk.Build(), c.tail}));
    ToolResult text = Info({"disk.d88"});
    EXPECT_EQ(text.exitStatus, 0);
    // The note stands after the last image, so it does not become part of an image's description.
    EXPECT_EQ(text.out, "disk.d88: 1 image\n" + TwoTrackImage() + c.note);
    EXPECT_EQ(Info({"--json", "disk.d88"}).out,
              "{\"file\":\"disk.d88\",\"imageCount\":1,\"verdict\":null,\"images\":[" +
                  TwoTrackImageJson() + "],\"trailingBytes\":" + c.json + "}\n");
  }
}

// Track 1 starting one byte early leaves track 0's records running one byte into it.
TEST_F(InfoTest, NotesARunPastTheNextTrackInBytes) {
  ImageBuilder disk;
  // The offset is 688 + 5 * 1040 - 1 = 5887, one less than where the data of track 0 ends.
  disk.StandardTracks(2).TrackOffset(1, 688 + 5 * (16 + 1024) - 1);
  WriteImage(disk.Build());
  // Read one byte early, the first record of track 1 takes the last data byte of track 0, 18, as
  // its C. The true C 0, H 1 and R 1 move on to H, R and N, which gives 18/0/1/1. The next ID
  // comes from the data of a sector.
  EXPECT_EQ(Info({"disk.d88"}).out,
            "disk.d88: 1 image\n"
            "image 0: offset 0, name \"\", media type 0x00 (2D), disk size 11088, 2 available "
            "tracks\n"
            "  track   0: 0/0/1/3 0/0/2/3 0/0/3/3 0/0/4/3 0/0/5/3\n"
            "  track   1: 18/0/1/1 4/67/98/129:1C\n"
            "  note: the records of track 0 run 1 byte past the start of track 1's\n"
            "  health: not write-protected, sectors by status: 00 6, 1C 1\n"
            "  layout: not as d88extract expects (track 1 has no sector 1 of 1024 bytes with C 0, "
            "H 1, N 3)\n"
            "  catalogue: none (track 1 has no sector 1 of 1024 bytes with C 0, H 1, N 3)\n");
  // Where track 0 holds one sector, the record that runs past is its first.
  ImageBuilder single;
  Sector sector;
  sector.r = 1;
  sector.data = Bytes(1024, 0);
  // One record of 1040 bytes lies before track 1 here, so the offset is 688 + 1040 - 1 = 1727 and
  // the record that runs over is both the first and the last of its track.
  single.AddSector(0, sector).AddSector(1, sector).TrackOffset(1, 688 + (16 + 1024) - 1);
  WriteImage(single.Build());
  // Only the note is looked for, with the newlines around it so that it must be a line of its own.
  EXPECT_NE(
      Info({"disk.d88"})
          .out.find("\n  note: the records of track 0 run 1 byte past the start of track 1's\n"),
      std::string::npos);
}

// Good disks followed by a junk header whose negative disk size leads back into the file are
// still a file of images: the junk header gets a verdict of its own, the file none.
TEST_F(InfoTest, JunkHeaderAfterGoodDisksIsNoFileVerdict) {
  ImageBuilder disk;
  disk.StandardTracks(2).Catalogue(0, 1, {{1, 0, 2}});
  // Kept for its size too: the junk header lies right behind it, at 11088, and needs exactly this
  // distance to lead back to offset 0.
  const Bytes good = disk.Build();
  ImageBuilder junk;
  // At 11088 a size of -11088 gives 0 as the next offset. The two headers then take turns, and the
  // index ends only at its limit of 64 images.
  junk.DiskSize(-static_cast<int32_t>(good.size()));  // back to the good disk's header
  WriteImage(fixture::Concat({good, junk.Build()}));
  // The index goes from the good disk to the junk header and back, to the 64th image.
  std::string expected = "disk.d88: 64 images\n", json;
  // The description of the good disk is made once; the loop puts the index of each visit in front
  // of it.
  const std::string good0 = TwoTrackImage("", "A000  trk:00 sec:02 size:01\n");
  const std::string goodJson = TwoTrackImageJson(
      "\"name\":\"\",\"nameHex\":\"\"",
      "{\"name\":\"A000\",\"nameHex\":\"41303030\",\"track\":0,\"sector\":2,\"length\":1,"
      "\"written\":true,\"zeroKiB\":0,\"suspectSectors\":0}");
  // Even indexes are the good disk and odd ones the junk header. Nothing is folded, because each
  // image's header differs from the one just before it.
  for (int i = 0; i < 64; i += 2) {
    const std::string index = std::to_string(i), next = std::to_string(i + 1);
    // Everything from the colon on is kept, so that "image 0" becomes "image 2", "image 4" and so
    // on.
    expected += "image " + index + good0.substr(good0.find(':'));
    expected += TracklessImage(
        "image " + next + ": offset 11088", -11088,
        "verdict: image " + next + ": disk size -11088 is negative: no track is available\n");
    // The first ten characters, {"index":0, are replaced by a new start with the index of this
    // visit, and with a comma after the first.
    json += (i > 0 ? ",{\"index\":" : "{\"index\":") + index + goodJson.substr(10);
    json += "," + TracklessImageJson("\"index\":" + next + ",\"offset\":11088", -11088,
                                     "\"disk size -11088 is negative: no track is available\"");
  }
  ToolResult text = Info({"disk.d88"});
  EXPECT_EQ(text.exitStatus, 0);
  EXPECT_EQ(text.out, expected);
  EXPECT_EQ(Info({"--json", "disk.d88"}).out,
            "{\"file\":\"disk.d88\",\"imageCount\":64,\"verdict\":null,\"images\":[" + json +
                "],\"trailingBytes\":null}\n");
}

// A header that leads back to itself repeats to the 64th image; the repeats are told once.
// Records of one ID in a row, and tracks that start where an earlier one does, are folded too.
TEST_F(InfoTest, FoldsRepetition) {
  ImageBuilder disk;
  disk.StandardTracks(2).Catalogue(0, 1, {});
  // The zeros start at 11088 and form a header of disk size 0, so image 1 and all images after it
  // are that same header.
  WriteImage(fixture::Concat({disk.Build(), Bytes(2000, 0)}));
  ToolResult text = Info({"disk.d88"});
  EXPECT_EQ(text.exitStatus, 0);
  EXPECT_EQ(text.out, "disk.d88: 64 images\n" + TwoTrackImage() +
                          TracklessImage("image 1: offset 11088", 0, "") +
                          "images 2 to 63: offset 11088 again, the same header as image 1\n");
  // The folded images are one object: index and lastIndex give the span, and repeats the image
  // whose header they share.
  EXPECT_EQ(Info({"--json", "disk.d88"}).out,
            "{\"file\":\"disk.d88\",\"imageCount\":64,\"verdict\":null,\"images\":[" +
                TwoTrackImageJson() + "," +
                TracklessImageJson("\"index\":1,\"offset\":11088", 0, "null") +
                ",{\"index\":2,\"lastIndex\":63,\"offset\":11088,\"repeats\":1}],"
                "\"trailingBytes\":null}\n");

  ImageBuilder runs;
  Sector same;
  same.r = 1;
  // 16 bytes of data under an ID of N 3 keep the image small: nine records of 32 bytes and the
  // header give 976 bytes.
  same.data = Bytes(16, 0xe5);
  Sector other = same;
  other.r = 2;
  // Only records in a row fold. The last one has the ID of the first three but stands behind
  // another, so it is listed again by itself.
  for (const Sector& sector : {same, same, same, other, same}) runs.AddSector(0, sector);
  // Tracks 1 and 3 get the offset of track 0, 688. The report names the track they share the start
  // with, also for track 3, where another track lies between.
  runs.AddSector(2, other).AddSector(2, other).TrackOffset(1, 688).TrackOffset(3, 688);
  // Of the same ID, but imaged with other errors: not one sector repeated.
  Sector error = other;
  // Two errors with different statuses are two facts about the disk, so they stay apart although
  // the ID is the same.
  for (uint8_t status : {uint8_t{0x02}, uint8_t{0x03}}) {
    error.status = status;
    runs.AddSector(4, error);
  }
  WriteImage(runs.Build());
  // The seven sectors of status 00 are five of track 0 and two of track 2. The tracks that share a
  // start do not add their sectors again.
  EXPECT_EQ(Info({"disk.d88"}).out,
            "disk.d88: 1 image\n"
            "image 0: offset 0, name \"\", media type 0x00 (2D), disk size 976, 5 available "
            "tracks\n"
            "  track   0: 0/0/1/3*3 0/0/2/3 0/0/1/3\n"
            "  track   1: as track 0 (the same start)\n"
            "  track   2: 0/0/2/3*2\n"
            "  track   3: as track 0 (the same start)\n"
            "  track   4: 0/0/2/3:02 0/0/2/3:03\n"
            "  health: not write-protected, sectors by status: 00 7, 02 1, 03 1\n"
            "  layout: not as d88extract expects (track 0 has no sector 1 of 1024 bytes with C 0, "
            "H 0, N 3)\n"
            "  catalogue: none (track 1 has no sector 1 of 1024 bytes with C 0, H 1, N 3)\n");
  // A fifth number in a sector's list is its repeat count, left out where it is one. "marks"
  // appears only on the track that has some, with one text for each listed sector.
  EXPECT_EQ(Info({"--json", "disk.d88"}).out,
            "{\"file\":\"disk.d88\",\"imageCount\":1,\"verdict\":null,\"images\":[{\"index\":0,"
            "\"offset\":0,\"readable\":true,\"name\":\"\",\"nameHex\":\"\",\"mediaType\":0,"
            "\"media\":\"2D\",\"diskSize\":976,\"availableTracks\":5,\"verdict\":null,"
            "\"shortTrackTable\":false,\"tracksBeyondFile\":[],\"tracks\":[{\"track\":0,"
            "\"sectors\":[[0,0,1,3,3],[0,0,2,3],[0,0,1,3]]},{\"track\":1,\"sameAs\":0},{\"track\":"
            "2,\"sectors\":[[0,0,2,3,2]]},{\"track\":3,\"sameAs\":0},{\"track\":4,\"sectors\":[[0,"
            "0,2,3],[0,0,2,3]],\"marks\":[\":02\",\":03\"]}],\"overlaps\":[],\"writeProtect\":0,"
            "\"sectorsByStatus\":[[0,7],[2,1],[3,1]],\"expectedLayout\":false,\"layoutProblem\":"
            "\"track 0 has no sector 1 of 1024 bytes with C 0, H 0, N 3\",\"catalogue\":null}],"
            "\"trailingBytes\":null}\n");
}

// The longest listing: 65,536 records of IDs that change at every record, and one after them
// that the listing never reaches, as its counts end no track before.
TEST_F(InfoTest, ListsTheRecordsOfTheLongestTrack) {
  ImageBuilder disk;
  Sector sector;
  // The loop makes 65537 records, one more than the listing takes.
  for (uint32_t i = 0; i <= 65536; ++i) {
    // R goes 1, 2, 1, 2, so that no two neighbours fold and every record needs its own place in
    // the line. The extra record has R 3 and would be noticed if it were listed.
    sector.r = static_cast<uint8_t>(i == 65536 ? 3 : 1 + i % 2);
    // No record's count equals its own place: the 65534th says 65535 and the 65535th says 65534.
    sector.recordCount = i % 2 == 0 ? 0xfffe : 0xffff;
    // The last record that is listed gets a status of its own, so the end of the line proves that
    // the listing reached it.
    sector.status = i == 65535 ? 0xff : 0x00;
    disk.AddSector(0, sector);
  }
  WriteImage(disk.Build());
  ToolResult text = Info({"disk.d88"});
  EXPECT_EQ(text.exitStatus, 0);
  const size_t line = text.out.find("  track   0:");
  ASSERT_NE(line, std::string::npos);
  // The newline is part of the piece, as the comparison of its end below needs it.
  const std::string track = text.out.substr(line, text.out.find('\n', line) + 1 - line);
  // "  track   0:" has five spaces, and each listed record has one in front. Only the start of the
  // line is shown on failure, as it is very long.
  EXPECT_EQ(std::count(track.begin(), track.end(), ' '), 5 + 65536) << track.substr(0, 80);
  // The record with index 65535 is odd and so has R 2. The counts by status in the health line
  // must agree: 65535 clean and one FF.
  const std::string end = " 0/0/1/3 0/0/2/3:FF\n";
  EXPECT_EQ(track.substr(track.size() - end.size()), end);
  EXPECT_NE(text.out.find("sectors by status: 00 65535, FF 1\n"), std::string::npos);
}

// --map: what each layout sector of each disk holds, by d88put's rule for free sectors, with
// the sectors imaged with an error marked; the maps are made anew for each file.
TEST_F(InfoTest, MapsEachDisksSectors) {
  ImageBuilder disk;
  disk.StandardTracks(4).Catalogue(0, 1, {{2, 2, 1}});
  // A sector of format filler that no entry lists is free. Track 3 is filled whole, so that the
  // marks set below are all that makes its last two sectors differ.
  for (int r = 1; r <= 5; ++r) disk.SectorData(3, r).assign(1024, 0xe5);
  // Imaged with an error, or with a deleted mark: formatted, but never free.
  disk.SectorAt(3, 5).status = 0xb0;
  disk.SectorAt(3, 4).deleted = 0x10;
  // The data loses 924 bytes, which turns the disk size of 21488 into 20564. The track line still
  // lists the sector, but the map must show a blank.
  disk.SectorData(2, 4).resize(100);  // too short to be the layout's sector
  WriteImage(disk.Build());
  const std::string report =
      "disk.d88: 1 image\n"
      "image 0: offset 0, name \"\", media type 0x00 (2D), disk size 20564, 4 available tracks\n"
      "  track   0: 0/0/1/3 0/0/2/3 0/0/3/3 0/0/4/3 0/0/5/3\n"
      "  track   1: 0/1/1/3 0/1/2/3 0/1/3/3 0/1/4/3 0/1/5/3\n"
      "  track   2: 1/0/1/3 1/0/2/3 1/0/3/3 1/0/4/3 1/0/5/3\n"
      "  track   3: 1/1/1/3 1/1/2/3 1/1/3/3 1/1/4/3:del 1/1/5/3:B0\n"
      "  health: not write-protected, sectors by status: 00 19, B0 1\n"
      "  layout: not as d88extract expects (track 2 has no sector 4 of 1024 bytes with C 1, H 0, "
      "N 3)\n"
      "  catalogue: letter \"A\" (letter number 0)\n"
      "A000  trk:02 sec:01 size:02\n";
  // Entry 0 takes two sectors of track 2, and the short sector 4 leaves a gap there. On track 3
  // the deleted sector counts as data and the one with an error gets its own sign.
  const std::string map =
      "  map (0-9 a-z entry number modulo 36, C catalogue, . free, # data no entry lists, ! "
      "imaged with an error, blank no sector):\n"
      "    track   0: #####\n"
      "    track   1: C####\n"
      "    track   2: 00# #\n"
      "    track   3: ...#!\n";
  ToolResult text = Info({"--map", "disk.d88"});
  EXPECT_EQ(text.exitStatus, 0);
  EXPECT_EQ(text.out, report + map);
  // The map is only added at the end: without --map the report is the same up to there.
  EXPECT_EQ(Info({"disk.d88"}).out, report);
  ToolResult json = Info({"--json", "--map", "disk.d88"});
  // In JSON the map is a list of five objects for each track. The sector with status 0xb0 has use
  // "unlisted" and the status as 176, and the short sector is "absent".
  EXPECT_EQ(
      json.out,
      "{\"file\":\"disk.d88\",\"imageCount\":1,\"verdict\":null,\"images\":[{\"index\":0,"
      "\"offset\":0,\"readable\":true,\"name\":\"\",\"nameHex\":\"\",\"mediaType\":0,\"media\":"
      "\"2D\",\"diskSize\":20564,\"availableTracks\":4,\"verdict\":null,\"shortTrackTable\":false,"
      "\"tracksBeyondFile\":[],\"tracks\":[" +
          TracksJson(3) +
          ",{\"track\":3,\"sectors\":[[1,1,1,3],[1,1,2,3],[1,1,3,3],[1,1,4,3],[1,1,5,3]],"
          "\"marks\":[\"\",\"\",\"\",\":del\",\":B0\"]}],\"overlaps\":[],\"writeProtect\":0,"
          "\"sectorsByStatus\":[[0,19],[176,1]],\"expectedLayout\":false,\"layoutProblem\":"
          "\"track 2 has no sector 4 of 1024 bytes with C 1, H 0, N 3\",\"catalogue\":{\"bytes\":"
          "1024,\"letterNumber\":0,\"letter\":\"A\",\"letterHex\":\"41\",\"entries\":[{\"name\":"
          "\"A000\",\"nameHex\":\"41303030\",\"track\":2,\"sector\":1,\"length\":2,\"written\":"
          "true,\"zeroKiB\":0,\"suspectSectors\":0}]},\"map\":["
          "[{\"use\":\"unlisted\"},{\"use\":\"unlisted\"},{\"use\":\"unlisted\"},{\"use\":"
          "\"unlisted\"},{\"use\":\"unlisted\"}],"
          "[{\"use\":\"catalogue\"},{\"use\":\"unlisted\"},{\"use\":\"unlisted\"},{\"use\":"
          "\"unlisted\"},{\"use\":\"unlisted\"}],"
          "[{\"use\":\"entry\",\"disk\":0,\"entry\":0},{\"use\":\"entry\",\"disk\":0,\"entry\":0},"
          "{\"use\":\"unlisted\"},{\"use\":\"absent\"},{\"use\":\"unlisted\"}],"
          "[{\"use\":\"free\"},{\"use\":\"free\"},{\"use\":\"free\"},{\"use\":\"unlisted\"},{"
          "\"use\":\"unlisted\",\"status\":176}]]}],\"trailingBytes\":null}\n");

  // A second file's map is its own.
  ImageBuilder other;
  // Track 2 has an entry on the first disk and none here, so anything left over from the first map
  // would show in that row.
  other.StandardTracks(3).Catalogue(0, 1, {});
  WriteImage(other.Build(), "other.d88");
  const std::string otherMap = Info({"--map", "other.d88"}).out;
  // The line that explains the signs is taken from the first map, and the rows are spelled out.
  EXPECT_EQ(otherMap.substr(otherMap.find("  map")), map.substr(0, map.find('\n') + 1) +
                                                         "    track   0: #####\n"
                                                         "    track   1: C####\n"
                                                         "    track   2: #####\n");
  // Both files in one run must give just what two runs give; only here can one file's map reach
  // the next.
  EXPECT_EQ(Info({"--map", "disk.d88", "other.d88"}).out, text.out + otherMap);
}

TEST_F(InfoTest, ReportsUsageUnknownOptionsAndUnopenableFiles) {
  std::vector<std::string> argv = InfoCommand();
  // Under Wine the program sees its own path in the Windows form.
  const std::string program = TargetIsWindows() ? "" : argv.back();
  const std::string usage = " [--json] [--brief | --map] IMAGE...\n";
  // The message is checked in three parts, since the part in the middle, the program's path or the
  // system's reason, depends on where the tests run. This test writes no disk.d88, so errors in
  // the options must be told before any file is opened.
  struct Case {
    std::vector<std::string> arguments;
    std::string before, reason, after;
  } cases[] = {
      {{}, "d88info: IMAGE is missing\nUsage: ", program, usage},
      {{"--json"}, "d88info: IMAGE is missing\nUsage: ", program, usage},
      {{"disk.d88", "-j"}, "d88info: unknown option -j\nUsage: ", program, usage},
      {{"--json=yes", "disk.d88"}, "d88info: --json takes no value\nUsage: ", program, usage},
      // Only its own line: the Japanese one is d88extract's.
      {{"missing.d88"}, "d88info: cannot open missing.d88: ", "No such file or directory", "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.empty() ? "" : c.arguments[0]);
    ToolResult result = Info(c.arguments);
    EXPECT_EQ(result.exitStatus, 1);
    // Neither a usage error nor a file that cannot be opened may leave anything on standard
    // output.
    EXPECT_EQ(result.out, "");
    ExpectMessage(result.err, c.before, c.reason, c.after);
  }
}

// Standard output that cannot be written fails the run, with the reason: for a report that
// fits the stream's buffer, for several that overflow it before the end, and for --help.
TEST_F(InfoTest, FailedWriteToStandardOutputSaysWhy) {
  ImageBuilder disk;
  // With forty tracks a single report is a few KiB, and four of them with maps fill the stream's
  // buffer before the run ends. The failure then comes from an early write and not from the last
  // flush.
  disk.StandardTracks(40).Catalogue(0, 1, {{1, 2, 1}});
  WriteImage(disk.Build(), "disk.d88");
  const std::vector<std::vector<std::string>> cases = {
      {"disk.d88"}, {"--map", "disk.d88", "disk.d88", "disk.d88", "disk.d88"}, {"--help"}};
  for (const std::vector<std::string>& arguments : cases) {
    SCOPED_TRACE(arguments[0] + " " + std::to_string(arguments.size()));
    RunOptions options;
    // RunProgram is called directly to redirect standard output, so the work directory has to be
    // set here too, as the image is named by a relative path.
    options.workingDirectory = work_.path();
    // Every write to this device fails as if the disk were full.
    options.standardOutput = "/dev/full";
    std::vector<std::string> argv = InfoCommand();
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ToolResult result = RunProgram(argv, options);
    EXPECT_EQ(result.exitStatus, 1);
    // The reason must be that of the failed write, also where the failure happened long before the
    // end of the run.
    ExpectMessage(result.err, "d88info: cannot write to standard output",
                  ": No space left on device", "\n");
  }
}

TEST_F(InfoTest, TakesOptionsAnywhereAndSeveralImages) {
  ImageBuilder disk;
  disk.StandardTracks(2).Catalogue(0, 1, {{1, 0, 1}});
  // The two images have the same content and differ in name only, so each output can be told apart
  // by its file name.
  WriteImage(disk.Build(), "one.d88");
  WriteImage(disk.Build(), "two.d88");
  ToolResult one = Info({"--json", "one.d88"});
  // The option stands behind the file here and between the files below, and must work for all of
  // them in every position.
  ToolResult two = Info({"two.d88", "--json"});
  ASSERT_EQ(one.exitStatus, 0);
  ASSERT_EQ(two.exitStatus, 0);
  ToolResult both = Info({"one.d88", "--json", "two.d88"});
  EXPECT_EQ(both.exitStatus, 0);
  EXPECT_EQ(both.out, one.out + two.out);  // one JSON document a line, one a file
  // After -- the rest are file names. The file that cannot be opened makes the exit status 1, but
  // the output for the other one is complete.
  ToolResult text = Info({"--", "one.d88", "missing.d88"});
  EXPECT_EQ(text.exitStatus, 1);  // the others are still described
  EXPECT_EQ(text.out, Info({"one.d88"}).out);

  // There is no disk.d88 in this test, so --help must win before files are opened, even when it
  // comes after one.
  ToolResult help = Info({"disk.d88", "--help"});
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_EQ(help.err, "");
  // Under Wine the program sees its own path in the Windows form.
  ExpectMessage(help.out, "Usage: ", TargetIsWindows() ? "" : InfoCommand().back(),
                " [--json] [--brief | --map] IMAGE...\n"
                "Describes each disk image of every D88 file named: its tracks and sectors,\n"
                "whether it has the layout d88extract reads, and its catalogue; --map adds a map\n"
                "of each disk's sectors, and --json gives one JSON document per file. --brief\n"
                "gives one line per image instead (with --json, one JSON object per line).\n"
                "See d88info(1).\n");
  ToolResult version = Info({"--version"});
  EXPECT_EQ(version.exitStatus, 0);
  // The version is spelled out, so this line has to change together with the tool's.
  EXPECT_EQ(version.out, "d88info 2.1.0\n");
}

// d88info --brief: one line an image, a line for the repeats, and a line for a file that holds
// no D88 image, the options anywhere; a file that cannot be opened is told and the others are
// still reported; --map is refused beside it.
TEST_F(InfoTest, BriefReportGivesALineAnImage) {
  WriteBriefFixtures();
  // Under Wine the program sees its own path in the Windows form.
  const std::string program = TargetIsWindows() ? "" : InfoCommand().back();
  const std::string usage = " [--json] [--brief | --map] IMAGE...\n";
  // This line is used in two cases, and both are written only once so that they cannot drift
  // apart.
  const std::string good =
      "good.d88: image 0 \"GAMES\" 2D, 3 tracks, as d88extract expects, 2 entries: 2 written\n";
  const std::string other =
      "other.d88: image 0 \"\" 2D, 2 tracks, not as d88extract expects, no catalogue\n";
  // A case without the three error parts expects an empty standard error. `status` is 1 also where
  // some files were reported, if another could not be opened.
  struct Case {
    std::vector<std::string> arguments;
    std::string out;
    int status;
    std::string errBefore = "", errReason = "", errAfter = "";
  } cases[] = {
      {{"--brief", "good.d88", "damaged.d88", "one.d88", "other.d88"},
       good +
           "damaged.d88: image 0 \"\" 1D, 6 tracks, as d88extract expects, 3 entries: 2 written, "
           "1 with a zero tail, 1 not written; 2 sectors imaged with errors\n"
           "one.d88: image 0 \"N\\x01\\xff\\x5c\\x22\" media 0x41, 1 track, not as d88extract "
           "expects, 1 entry: 1 written; 1 sector imaged with errors\n" +
           other,
       0},
      {{"cut.d88", "--brief", "negative.d88"},
       "cut.d88: image 0 \"GAMES\" 2D, 3 tracks, as d88extract expects, 2 entries: 2 written\n"
       "cut.d88: image 1 \"\" 2D, 4 tracks, not as d88extract expects, 1 entry: 0 written, 1 not "
       "written; disk size 21488, but the file holds only 8000 bytes from its offset: cut short; "
       "2 available tracks start at or beyond the end of the file (the first: track 2)\n"
       "negative.d88: image 0 \"GAMES\" 2D, 3 tracks, as d88extract expects, 2 entries: 2 "
       "written\n"
       "negative.d88: image 1 \"\" 2D, 0 tracks, not as d88extract expects, no catalogue; disk "
       "size -20000 is negative: no track is available\n",
       0},
      {{"--brief", "folded.d88", "notes.txt", "short.txt"},
       "folded.d88: image 0 \"GAMES\" 2D, 3 tracks, as d88extract expects, 2 entries: 2 written\n"
       "folded.d88: image 1 \"\" 2D, 0 tracks, not as d88extract expects, no catalogue\n"
       "folded.d88: images 2 to 63: offset 16288 again, the same header as image 1\n"
       "notes.txt: no image has an available track that starts inside the file: this is no D88 "
       "image\n"
       "short.txt: shorter than one 688-byte header: no D88 image\n",
       0},
      {{"--brief", "good.d88", "missing.d88", "other.d88"},
       good + other,
       1,
       "d88info: cannot open missing.d88: ",
       "No such file or directory",
       "\n"},
      {{"--brief", "--map", "good.d88"},
       "",
       1,
       "d88info: --brief and --map cannot be used together\nUsage: ",
       program,
       usage},
      {{"--map", "good.d88", "--json", "--brief"},
       "",
       1,
       "d88info: --brief and --map cannot be used together\nUsage: ",
       program,
       usage},
  };
  for (const Case& c : cases) {
    // Two arguments are named in the trace, so every case must have at least two.
    SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1]);
    ToolResult result = Info(c.arguments);
    EXPECT_EQ(result.exitStatus, c.status);
    EXPECT_EQ(result.out, c.out);
    // An empty first part means no message is expected at all, and not that any message will do.
    if (c.errBefore.empty()) {
      EXPECT_EQ(result.err, "");
    } else {
      ExpectMessage(result.err, c.errBefore, c.errReason, c.errAfter);
    }
  }
}

// A JSON value, as far as the tests read d88info's JSON: strings are kept as written, escapes
// and all.
struct JsonValue {
  enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
  // Numbers are kept as text, so comparing two reports needs no conversion and loses no digits.
  std::string text;  // a number's, a string's or a literal's text
  std::vector<JsonValue> items;
  // A vector keeps the fields in the order written; operator[] gives the first one with the key.
  std::vector<std::pair<std::string, JsonValue>> fields;
  const JsonValue& operator[](const std::string& key) const {
    // An absent key gives a value of kind kNull without items, so lookups can be chained. Its text
    // is "(missing)", which tells it apart from a null that was written; two absent keys compare
    // equal.
    static const JsonValue missing{kNull, "(missing)", {}, {}};
    for (const auto& field : fields) {
      if (field.first == key) return field.second;
    }
    return missing;
  }
  // A scalar as written, strings in quotes.
  std::string Shown() const { return kind == kString ? "\"" + text + "\"" : text; }
};

// Reads one JSON value of the compact form d88info writes; false where the text is no such
// value, whole.
class JsonReader {
 public:
  // Only a reference is kept, so the text must live as long as the reader. A temporary is fine
  // where Read is called in the same expression.
  explicit JsonReader(const std::string& text) : text_(text) {}
  // The value must end where the text ends; a newline or anything else behind it makes this false.
  // The position is not reset, so a reader serves for one text, and `value` should be fresh, as
  // items and characters are appended to it.
  bool Read(JsonValue* value) { return Value(value) && at_ == text_.size(); }

 private:
  // Starts at the first character of a value and leaves the position just behind it. The three
  // methods call each other for nested values.
  bool Value(JsonValue* value) {
    if (at_ >= text_.size()) return false;
    const char c = text_[at_];
    if (c == '"') {
      value->kind = JsonValue::kString;
      return String(&value->text);
    }
    if (c == '[' || c == '{') return Compound(value, c == '{');
    // None of the three words begins with a digit, a minus, a quote or a bracket, so what is left
    // after them can only be a number or an error.
    for (const char* literal : {"null", "true", "false"}) {
      if (text_.compare(at_, std::strlen(literal), literal) == 0) {
        value->kind = literal[0] == 'n' ? JsonValue::kNull : JsonValue::kBool;
        value->text = literal;
        at_ += std::strlen(literal);
        return true;
      }
    }
    // Only whole numbers are taken. In 1.5 the reading stops at the point, and the caller then
    // fails because neither a comma nor an end follows.
    const size_t start = at_;
    if (text_[at_] == '-') ++at_;
    while (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_]))) ++at_;
    value->kind = JsonValue::kNumber;
    value->text = text_.substr(start, at_ - start);
    // A character that starts no value, such as the ] behind a trailing comma, consumes nothing
    // and is refused here.
    return at_ > start && value->text != "-";
  }
  bool String(std::string* text) {
    // The position is on the opening quote, which the first step skips.
    for (++at_; at_ < text_.size() && text_[at_] != '"'; ++at_) {
      // JSON requires control bytes to be escaped, so a raw one is an error of the writer.
      if (static_cast<unsigned char>(text_[at_]) < 0x20) return false;
      // The backslash is taken together with the character after it, so an escaped quote does not
      // end the string. Both are kept, and the text stays as written.
      if (text_[at_] == '\\') *text += text_[at_++];
      *text += text_[at_];
    }
    // The loop ends at the closing quote or at the end of the text. Only the first is a string,
    // and the position then moves behind the quote.
    return at_++ < text_.size();
  }
  bool Compound(JsonValue* value, bool object) {
    value->kind = object ? JsonValue::kObject : JsonValue::kArray;
    const char end = object ? '}' : ']';
    ++at_;
    // An empty list or object ends at once. From the second item on, a comma has to come first.
    for (bool first = true; at_ < text_.size() && text_[at_] != end; first = false) {
      if (!first && text_[at_++] != ',') return false;
      JsonValue item;
      if (object) {
        std::string key;
        // The conditions run from left to right and each moves the position: the key, the colon,
        // then the value. The size is checked again after the key, as the text may end there.
        if (at_ >= text_.size() || text_[at_] != '"' || !String(&key) || at_ >= text_.size() ||
            text_[at_++] != ':' || !Value(&item)) {
          return false;
        }
        value->fields.emplace_back(key, item);
      } else {
        if (!Value(&item)) return false;
        value->items.push_back(item);
      }
    }
    return at_++ < text_.size();
  }

  const std::string& text_;
  size_t at_ = 0;
};

// The lines of `text`, each parsed as a JSON object.
std::vector<JsonValue> JsonLines(const std::string& text) {
  std::vector<JsonValue> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    // EXPECT is used because ASSERT cannot stand in a function that returns a value; the break
    // below does the stopping.
    EXPECT_NE(end, std::string::npos) << "the last line has no newline";
    // Without this, end + 1 would wrap round to 0 and the loop would start over without end.
    if (end == std::string::npos) break;
    JsonValue line;
    EXPECT_TRUE(JsonReader(text.substr(at, end - at)).Read(&line)) << text.substr(at, end - at);
    EXPECT_EQ(line.kind, JsonValue::kObject);
    // A line that could not be parsed is added all the same, so the number of lines stays right
    // for the callers.
    lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

// With --json, --brief gives JSON Lines: an object a line, with the same lines as the text.
TEST_F(InfoTest, BriefJsonIsAnObjectALine) {
  WriteBriefFixtures();
  const std::vector<std::string> files = {"good.d88",     "one.d88",   "folded.d88",
                                          "negative.d88", "notes.txt", "short.txt"};
  // --json comes first so that it can be taken off below, which leaves the same call for the text
  // report.
  std::vector<std::string> arguments = {"--json", "--brief"};
  arguments.insert(arguments.end(), files.begin(), files.end());
  ToolResult result = Info(arguments);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "");
  const std::string good =
      "{\"file\":\"good.d88\",\"index\":0,\"offset\":0,\"readable\":true,\"name\":\"GAMES\","
      "\"nameHex\":\"47414d4553\",\"mediaType\":0,\"media\":\"2D\",\"availableTracks\":3,"
      "\"expectedLayout\":true,\"entryCount\":2,\"writtenCount\":2,\"zeroTailCount\":0,"
      "\"notWrittenCount\":0,\"errorSectorCount\":0,\"verdict\":null}\n";
  // Makes the object of the image behind good.d88, at 16288. Without a catalogue the counts of
  // entries are null, not 0, while the errors are a plain 0. `verdict` is passed as a JSON value.
  const auto second = [](const std::string& file, const std::string& verdict) {
    return "{\"file\":\"" + file +
           "\",\"index\":1,\"offset\":16288,\"readable\":true,\"name\":\"\",\"nameHex\":\"\","
           "\"mediaType\":0,\"media\":\"2D\",\"availableTracks\":0,\"expectedLayout\":false,"
           "\"entryCount\":null,\"writtenCount\":null,\"zeroTailCount\":null,\"notWrittenCount\":"
           "null,\"errorSectorCount\":0,\"verdict\":" +
           verdict + "}\n";
  };
  std::string foldedAndNegative = good + second("folded.d88", "null") +
                                  "{\"file\":\"folded.d88\",\"index\":2,\"lastIndex\":63,"
                                  "\"offset\":16288,\"repeats\":1}\n" +
                                  good +
                                  second("negative.d88",
                                         "\"disk size -20000 is negative: no track is "
                                         "available\"");
  // Both halves were built with the name good.d88. Each round replaces the first one still there,
  // so the order of the names must follow the order of the halves; 8 is the length of the name
  // replaced.
  for (const char* file : {"folded.d88", "negative.d88"}) {
    const size_t at = foldedAndNegative.find("good.d88");
    foldedAndNegative.replace(at, 8, file);
  }
  EXPECT_EQ(result.out,
            good +
                "{\"file\":\"one.d88\",\"index\":0,\"offset\":0,\"readable\":true,\"name\":"
                "\"N\\u0001\xef\xbf\xbd\\\\\\\"\",\"nameHex\":\"4e01ff5c22\",\"mediaType\":65,"
                "\"media\":\"unknown\",\"availableTracks\":1,\"expectedLayout\":false,"
                "\"entryCount\":1,\"writtenCount\":1,\"zeroTailCount\":0,\"notWrittenCount\":0,"
                "\"errorSectorCount\":1,\"verdict\":null}\n" +
                foldedAndNegative +
                "{\"file\":\"notes.txt\",\"imageCount\":1,\"verdict\":\"no image has an "
                "available track that starts inside the file: this is no D88 image\"}\n"
                "{\"file\":\"short.txt\",\"imageCount\":0,\"verdict\":\"shorter than one "
                "688-byte header: no D88 image\"}\n");
  // Parsed line by line: one object a line of the text, each naming its file.
  const std::vector<JsonValue> lines = JsonLines(result.out);
  // Takes off --json and keeps --brief and the files.
  arguments.erase(arguments.begin());
  const std::string text = Info(arguments).out;
  ASSERT_EQ(lines.size(), static_cast<size_t>(std::count(text.begin(), text.end(), '\n')));
  // `at` is the start of line k of the text. The file name with a colon and a space must stand
  // there, which works without decoding because these names need no escapes.
  for (size_t k = 0, at = 0; k < lines.size(); ++k, at = text.find('\n', at) + 1) {
    EXPECT_EQ(text.compare(at, lines[k]["file"].text.size() + 2, lines[k]["file"].text + ": "), 0)
        << k;
  }
}

// What --brief counts of an image agrees with the full --json report of the same file, field
// by field, and the text gives a line for each object.
void ExpectBriefAgreesWithTheFullReport(const std::string& full, const std::string& brief,
                                        const std::string& briefText) {
  JsonValue report;
  // The full report ends with a newline, which the parser would refuse, so it is cut off. ASSERT
  // leaves only this function, and the caller goes on to its next file.
  ASSERT_TRUE(!full.empty() && JsonReader(full.substr(0, full.size() - 1)).Read(&report));
  const std::vector<JsonValue> lines = JsonLines(brief);
  EXPECT_EQ(lines.size(),
            static_cast<size_t>(std::count(briefText.begin(), briefText.end(), '\n')));
  for (const JsonValue& line : lines) EXPECT_EQ(line["file"].Shown(), report["file"].Shown());
  // A file with a verdict of its own has a single line in the brief report, without any image, so
  // the rest does not apply.
  if (report["verdict"].kind != JsonValue::kNull) {
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["verdict"].Shown(), report["verdict"].Shown());
    EXPECT_EQ(lines[0]["imageCount"].Shown(), report["imageCount"].Shown());
    return;
  }
  const std::vector<JsonValue>& images = report["images"].items;
  // This must hold before the loop, which uses one index for both lists.
  ASSERT_EQ(lines.size(), images.size());
  for (size_t k = 0; k < images.size(); ++k) {
    const JsonValue &image = images[k], &line = lines[k];
    SCOPED_TRACE("image " + image["index"].text);
    // A folded group of images is one object in both reports, with lastIndex and repeats but
    // without counts.
    const bool repeats = image["repeats"].kind != JsonValue::kNull;
    for (const char* key : {"index", "offset", "lastIndex", "repeats", "readable", "name",
                            "nameHex", "mediaType", "media", "availableTracks", "verdict"}) {
      if (repeats || std::strcmp(key, "lastIndex") != 0) {
        EXPECT_EQ(line[key].Shown(), image[key].Shown()) << key;
      }
    }
    // Past this point the fields need a header that was read and described by itself.
    if (repeats || image["readable"].text != "true") continue;
    EXPECT_EQ(line["expectedLayout"].Shown(), image["expectedLayout"].Shown());
    const JsonValue& catalogue = image["catalogue"];
    int entries = 0, written = 0, zeroTail = 0;
    for (const JsonValue& entry : catalogue["entries"].items) {
      ++entries;
      written += entry["written"].text == "true" ? 1 : 0;
      // A file with a zero tail is counted among the written ones as well. For the fixture
      // damaged.d88 this gives 3 entries, 2 written, 1 of them with a zero tail, and 1 not
      // written.
      zeroTail += entry["written"].text == "true" && entry["zeroKiB"].text != "0" ? 1 : 0;
    }
    // A disk without a catalogue has null counts, and an empty catalogue has zeros; the two must
    // not be mixed up.
    const bool none = catalogue.kind == JsonValue::kNull;
    EXPECT_EQ(line["entryCount"].Shown(), none ? "null" : std::to_string(entries));
    EXPECT_EQ(line["writtenCount"].Shown(), none ? "null" : std::to_string(written));
    EXPECT_EQ(line["zeroTailCount"].Shown(), none ? "null" : std::to_string(zeroTail));
    EXPECT_EQ(line["notWrittenCount"].Shown(), none ? "null" : std::to_string(entries - written));
    unsigned long long errors = 0;
    for (const JsonValue& pair : image["sectorsByStatus"].items) {
      const std::string& status = pair.items.at(0).text;
      // Statuses are decimal here, so 16 is 0x10, which counts as no error just like 0. In
      // damaged.d88 the statuses 176 and 224 have one sector each, which makes two errors.
      if (status != "0" && status != "16") errors += std::stoull(pair.items.at(1).text);
    }
    EXPECT_EQ(line["errorSectorCount"].Shown(), std::to_string(errors));
  }
}

// Over the fuzz corpus, the regression inputs, the real images and the brief report's own
// fixtures.
TEST_F(InfoTest, BriefAgreesWithTheFullReport) {
  std::vector<std::filesystem::path> files;
  for (const std::string& folder :
       {std::string(D88_FUZZ_DIR) + "/corpus", std::string(D88_FUZZ_DIR) + "/regressions",
        std::string(D88_REAL_IMAGES)}) {
    if (!std::filesystem::is_directory(folder)) continue;  // the real images are kept outside
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::string extension = entry.path().extension().string();
      // The folders of fuzz inputs hold files of any name, and all of them are used; the folder of
      // real images is filtered by extension.
      if (folder != D88_REAL_IMAGES || extension == ".d88" || extension == ".d77") {
        files.push_back(entry.path());
      }
    }
  }
  // Guards against passing without having compared anything, should the folders not be found.
  ASSERT_GT(files.size(), 20u);
  for (const std::filesystem::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    // Each file is copied over the same name, so the tool sees a plain relative path whatever the
    // input is called.
    std::filesystem::copy_file(file, PathOf("image.d88"),
                               std::filesystem::copy_options::overwrite_existing);
    const ToolResult full = Info({"--json", "image.d88"});
    const ToolResult brief = Info({"--json", "--brief", "image.d88"});
    // Nothing is said about success: the two reports only have to end alike and give the same
    // messages.
    EXPECT_EQ(brief.exitStatus, full.exitStatus);
    EXPECT_EQ(brief.err, full.err);
    ExpectBriefAgreesWithTheFullReport(full.out, brief.out, Info({"--brief", "image.d88"}).out);
  }
  WriteBriefFixtures();
  for (const char* file : {"good.d88", "damaged.d88", "one.d88", "other.d88", "cut.d88",
                           "negative.d88", "folded.d88", "notes.txt", "short.txt"}) {
    SCOPED_TRACE(file);
    ExpectBriefAgreesWithTheFullReport(Info({"--json", file}).out,
                                       Info({"--json", "--brief", file}).out,
                                       Info({"--brief", file}).out);
  }
}

// An image file that fits d88info's room of 16 MiB is read whole, in one read, and described
// from memory: reads of single sectors, which would fail here, are never made. A file of
// 16 MiB is read as it goes, and the read of its entry's sector fails.
TEST_F(InfoTest, ReadsAFileOfUpTo16MiBWholeInOneRead) {
  if (std::getenv("D88EXTRACT_COMMAND") != nullptr) {
    GTEST_SKIP() << "the failing reads come from a library preloaded into the built tool";
  }
  constexpr int32_t kRoom = 16 * 1024 * 1024;
  struct Case {
    // The size the file is brought to, or 0 for the image as built. The last two cases lie on both
    // sides of the limit: one byte less than 16 MiB is read whole, 16 MiB is not.
    int32_t size;
    int status;
    std::string err;
  } cases[] = {
      {0, 0, ""},  // the disk alone
      {kRoom - 1, 0, ""},
      {kRoom, 1, "d88info: disk.d88: read error: Input/output error\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    ImageBuilder disk;
    // Sixty tracks take 688 + 60 * 5200 = 312688 bytes, so the rest of a large file is filling.
    // The second entry lies at track 40, far from the catalogue.
    disk.StandardTracks(60).Catalogue(0, 1, {{1, 2, 1}, {3, 40, 1}});
    // Without this the filling would count as further images or as bytes behind the last one.
    if (c.size > 0) disk.DiskSize(c.size);  // the bytes after its tracks lie inside it
    Bytes bytes = disk.Build();
    if (c.size > 0) bytes.resize(static_cast<size_t>(c.size));
    WriteImage(bytes);
    // The run without failing reads shows that the image is good and gives the output to compare
    // with.
    const ToolResult plain = Info({"disk.d88"});
    ASSERT_EQ(plain.exitStatus, 0);
    const ToolResult result =
        RunCommand(InfoCommand(), {"disk.d88"}, FailingReads("D88_FAIL_READS_OF=1024"));
    EXPECT_EQ(result.exitStatus, c.status);
    EXPECT_EQ(result.err, c.err);
    // Where the read fails, only the status and the message are checked, not what was printed
    // before.
    if (c.status == 0) {
      EXPECT_EQ(result.out, plain.out);
    }
  }
}

// A file whose size says nothing of what it gives, as a device, is read as it goes, not whole:
// /dev/zero has size 0 but gives a header of zeros at every read.
TEST_F(InfoTest, ReadsADeviceAsItGoes) {
  if (TargetIsWindows()) GTEST_SKIP() << "Windows has no /dev/zero";
  const std::string verdict =
      "image 0 has disk size 0: the same header repeats, so this is no D88 image";
  const ToolResult result = Info({"/dev/zero"});
  EXPECT_EQ(result.exitStatus, 0);
  // The device has no end, so the run stops only because the index does, at 64 images. The header
  // repeats itself, as its disk size is 0.
  EXPECT_EQ(result.out, "/dev/zero: 64 images\nverdict: " + verdict + "\n" +
                            TracklessImage("image 0: offset 0", 0, "") +
                            "images 1 to 63: offset 0 again, the same header as image 0\n");
  // The brief report of a file that is no D88 image is the verdict alone, without the image's
  // line.
  EXPECT_EQ(Info({"--brief", "/dev/zero"}).out, "/dev/zero: " + verdict + "\n");
}

// Counts the available tracks of each image straight from the bytes of the file.
std::vector<int> AvailableTracks(const Bytes& file) {
  std::vector<int> counts;
  uint64_t position = 0;
  // The walk ends at 64 images, past the largest signed 32-bit offset, or where no whole header is
  // left.
  while (counts.size() < 64 && position <= 0x7fffffff && position + 688 <= file.size()) {
    const uint8_t* header = file.data() + position;
    // The disk size is at byte 28 and the 164 track offsets of four bytes start at 32, which ends
    // the header at 32 + 656 = 688. Both are read as signed.
    int32_t size = ToSigned32(DecodeFixed32(header + 28));
    int count = 0;
    for (int t = 0; t < 164; ++t) {
      int32_t offset = ToSigned32(DecodeFixed32(header + 32 + 4 * t));
      // An offset equal to the size still counts as available; with a negative size none does.
      count += offset > 0 && offset <= size ? 1 : 0;
    }
    counts.push_back(count);
    // The size keeps its sign through the two casts. At 11088 a size of -11088 leads back to 0,
    // while -20000 wraps to a huge number that ends the loop.
    position += static_cast<uint64_t>(static_cast<int64_t>(size));
  }
  return counts;
}

TEST_F(InfoTest, ReadsRealImages) {
  // Images from other projects are kept beside the project, never in it; a clone on its own
  // has none to read.
  if (!std::filesystem::is_directory(D88_REAL_IMAGES)) {
    GTEST_SKIP() << D88_REAL_IMAGES << " is not there: these images are kept outside the project";
  }
  int images = 0;
  for (const auto& entry : std::filesystem::directory_iterator(D88_REAL_IMAGES)) {
    std::string extension = entry.path().extension().string();
    // The extension is compared as written, so names in capitals are passed over.
    if (extension != ".d88" && extension != ".d77") continue;
    SCOPED_TRACE(entry.path().filename().string());
    std::filesystem::copy_file(entry.path(), PathOf("real.d88"),
                               std::filesystem::copy_options::overwrite_existing);
    ToolResult result = Info({"real.d88"});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
    // The expected counts come from the bytes of the copy and not from the library, so an error in
    // the reader cannot hide in both.
    std::vector<int> expected = AvailableTracks(fixture::ReadBytes(PathOf("real.d88")));
    for (size_t i = 0; i < expected.size(); ++i) {
      char fragment[64];
      std::snprintf(fragment, sizeof fragment, ", %d available track%s\n", expected[i],
                    expected[i] == 1 ? "" : "s");
      // The fragment is looked for anywhere in the output and not at image i, so this alone does
      // not tell which image had the count.
      EXPECT_NE(result.out.find(fragment), std::string::npos) << "image " << i;
    }
    size_t trackLines = 0;
    // The newline in front keeps the words from being found inside another line, and at + 1 goes
    // on to the next one.
    for (size_t at = result.out.find("\n  track "); at != std::string::npos;
         at = result.out.find("\n  track ", at + 1)) {
      ++trackLines;
    }
    size_t total = 0;
    for (int count : expected) total += static_cast<size_t>(count);
    // The sum holds only while no image is folded and no track starts beyond the end of its file,
    // as such tracks are counted but not listed.
    EXPECT_EQ(trackLines, total);
    ++images;
  }
  // A folder that is there but holds no image with a known extension must fail, not pass unread.
  EXPECT_GT(images, 0);
}

}  // namespace
}  // namespace d88::test
