// d88info over fixture images of the expected layout and of others, and over real images.

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "e2e.h"
#include "image/coding.h"

namespace d88::test {
namespace {

using fixture::Bytes;
using fixture::ImageBuilder;
using fixture::Sector;

class InfoTest : public EndToEndTest {
 protected:
  ToolResult Info(const std::vector<std::string>& arguments) {
    return RunCommand(InfoCommand(), arguments);
  }
};

TEST_F(InfoTest, DescribesADiskOfTheExpectedLayout) {
  ImageBuilder disk;
  disk.Name(std::string("N\x01\xff\\\"", 5)).MediaType(0x20).StandardTracks(3);
  disk.Catalogue(1, 1, {{1, 2, 1}, {2, 1, 5}});
  WriteImage(disk.Build());
  ToolResult result = Info({"disk.d88"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "");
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

TEST_F(InfoTest, TellsWhyAnotherLayoutHasNothingToExtract) {
  ImageBuilder other;
  for (int t = 0; t < 2; ++t) {
    for (int r = 1; r <= 2; ++r) {
      Sector sector;
      sector.c = 0;
      sector.h = static_cast<uint8_t>(t);
      sector.r = static_cast<uint8_t>(r);
      sector.n = 1;
      sector.data = fixture::PatternData(t, r, 256);
      other.AddSector(t, sector);
    }
  }
  ImageBuilder broken;  // the expected layout but for one sector
  broken.StandardTracks(4).Catalogue(0, 1, {{1, 2, 1}});
  broken.SectorData(3, 4).resize(512);
  WriteImage(fixture::Concat({other.Build(), broken.Build()}));
  ToolResult result = Info({"disk.d88"});
  EXPECT_EQ(result.exitStatus, 0);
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
  disk.Name("J").StandardTracks(2).Catalogue(27, 1, {{1, 0, 2}});
  ImageBuilder empty;
  empty.DiskSize(688);
  WriteImage(fixture::Concat({disk.Build(), empty.Build()}));
  ToolResult result = Info({"--json", "disk.d88"});
  EXPECT_EQ(result.exitStatus, 0);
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
  disk.StandardTracks(6).Catalogue(0, 1, {{2, 2, 1}, {1, 2, 9}, {4, 5, 4}});
  WriteImage(disk.Build());
  ToolResult text = Info({"disk.d88"});
  EXPECT_EQ(text.exitStatus, 0);
  const std::string listing =
      "A000  trk:02 sec:01 size:02\n"
      "A001  trk:02 sec:09 size:01\n"
      "      not written: first sector missing\n"
      "A002  trk:05 sec:04 size:04\n"
      "      the last 2 KiB are zeros: its sectors ran out\n";
  EXPECT_EQ(text.out.substr(text.out.size() - listing.size()), listing);
  ToolResult json = Info({"--json", "disk.d88"});
  EXPECT_NE(json.out.find(
                "\"name\":\"A000\",\"nameHex\":\"41303030\",\"track\":2,\"sector\":1,\"length\":2,"
                "\"written\":true,\"zeroKiB\":0,\"suspectSectors\":0}"),
            std::string::npos);
  EXPECT_NE(
      json.out.find(
          "\"length\":1,\"written\":false,\"zeroKiB\":0,\"suspectSectors\":0,\"reason\":\"first "
          "sector missing\"}"),
      std::string::npos);
  EXPECT_NE(json.out.find("\"length\":4,\"written\":true,\"zeroKiB\":2,\"suspectSectors\":0}"),
            std::string::npos);
}

// In the text report a name's bytes outside printable ASCII are written as \xNN, as in the disk
// name. JSON has a real string (U+FFFD for a byte that is not UTF-8) and the bytes in hex; the
// letter is its one byte, also where it is 0 and the names are empty.
TEST_F(InfoTest, ListingLinesArePlainAscii) {
  struct Case {
    uint8_t letterNumber;
    std::string line, letter, name;
  } cases[] = {
      {168, "\n\\xe9000  trk:02 sec:01 size:01\n",
       "\"letter\":\"\xef\xbf\xbd\",\"letterHex\":\"e9\",",
       "\"name\":\"\xef\xbf\xbd"
       "000\",\"nameHex\":\"e9303030\","},
      {191, "\n  trk:02 sec:01 size:01\n", "\"letter\":\"\\u0000\",\"letterHex\":\"00\",",
       "\"name\":\"\",\"nameHex\":\"\","},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.letterNumber);
    ImageBuilder disk;
    disk.StandardTracks(4).Catalogue(c.letterNumber, 1, {{1, 2, 1}});
    WriteImage(disk.Build());
    ToolResult text = Info({"disk.d88"});
    EXPECT_EQ(text.exitStatus, 0);
    EXPECT_NE(text.out.find(c.line), std::string::npos) << text.out;
    for (char ch : text.out) {
      const auto byte = static_cast<unsigned char>(ch);
      EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte < 0x7f));
    }
    ToolResult json = Info({"--json", "disk.d88"});
    EXPECT_NE(json.out.find(c.letter), std::string::npos) << json.out;
    EXPECT_NE(json.out.find(c.name), std::string::npos) << json.out;
  }
}

// The JSON string after "KEY": in `json`, decoded as jq -r decodes it. d88info escapes only
// \" \\ \b \f \n \r \t and \u0000 to \u007f.
std::string JsonString(const std::string& json, const std::string& key) {
  const std::string start = "\"" + key + "\":\"";
  size_t at = json.find(start);
  if (at == std::string::npos) return "(no " + key + ")";
  std::string value;
  for (at += start.size(); at < json.size() && json[at] != '"'; ++at) {
    if (json[at] != '\\') {
      value += json[at];
      continue;
    }
    const char escape = json[++at];
    const std::string simple = "bfnrt", meant = "\b\f\n\r\t";
    if (escape == 'u') {
      value += static_cast<char>(std::stoi(json.substr(at + 1, 4), nullptr, 16));
      at += 4;
    } else {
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
  disk.Name("\"\\\x83\x51\x81\x5b\x83\x80\x01").StandardTracks(2).Catalogue(0, 1, {});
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
    WriteImage(disk.Build(), c.path);
    ToolResult text = Info({c.path});
    EXPECT_EQ(text.exitStatus, 0);
    EXPECT_EQ(text.out.substr(0, text.out.find('\n')), c.text + ": 1 image");
    EXPECT_NE(text.out.find("name \"\\x22\\x5c\\x83Q\\x81[\\x83\\x80\\x01\","), std::string::npos)
        << text.out;
    ToolResult json = Info({"--json", c.path});
    EXPECT_EQ(json.exitStatus, 0);
    EXPECT_EQ(json.out.substr(0, json.out.find(",\"imageCount\":")), "{\"file\":" + c.json);
    if (c.json.find("fileHex") == std::string::npos) {
      EXPECT_EQ(JsonString(json.out, "file"), c.path);  // jq -r .file gives back the path
    }
    EXPECT_NE(json.out.find("\"name\":\"\\\"\\\\\xef\xbf\xbdQ\xef\xbf\xbd[\xef\xbf\xbd\xef\xbf\xbd"
                            "\\u0001\",\"nameHex\":\"225c8351815b838001\","),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("\"letter\":\"A\",\"letterHex\":\"41\","), std::string::npos);
  }
}

TEST_F(InfoTest, FileThatIsNoD88ImageGetsAPlainVerdict) {
  ImageBuilder trackless;
  trackless.DiskSize(688);
  struct Case {
    Bytes bytes;
    std::string verdict;
  } cases[] = {
      {Bytes(100, 7), "shorter than one 688-byte header: no D88 image"},
      {Bytes(2000, 0), "image 0 has disk size 0: the same header repeats, so this is no D88 image"},
      {trackless.Build(),
       "no image has an available track that starts inside the file: this is no D88 image"},
      // A text file: every track offset is within its huge disk size, but beyond the file.
      {Bytes(2400, 'A'),
       "no image has an available track that starts inside the file: this is no D88 image"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.verdict);
    WriteImage(c.bytes);
    ToolResult result = Info({"disk.d88"});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_NE(result.out.find("\nverdict: " + c.verdict + "\n"), std::string::npos);
    // One verdict, and no track lines that would list nothing.
    EXPECT_EQ(result.out.find("verdict:"), result.out.rfind("verdict:")) << result.out;
    EXPECT_EQ(result.out.find("\n  track"), std::string::npos) << result.out;
    EXPECT_NE(Info({"--json", "disk.d88"}).out.find("\"verdict\":\"" + c.verdict + "\""),
              std::string::npos);
  }
  ImageBuilder good;
  good.StandardTracks(2).Catalogue(0, 1, {});
  WriteImage(good.Build());
  EXPECT_EQ(Info({"disk.d88"}).out.find("verdict"), std::string::npos);
}

// An image that the file does not hold whole, or whose size cannot be, gets a verdict of its
// own; its tracks that start beyond the file are counted, not listed.
TEST_F(InfoTest, TellsOfImagesCutShortOrOfNegativeSize) {
  ImageBuilder whole, cut, negative;
  whole.StandardTracks(2);
  cut.StandardTracks(4);  // tracks at 688, 5888, 11088 and 16288 of its 21488 bytes
  negative.StandardTracks(2).DiskSize(-20000);  // the next header would lie before the file
  Bytes file = fixture::Concat({whole.Build(), cut.Build()});
  file.resize(11088 + 8000);
  WriteImage(file);
  ToolResult text = Info({"disk.d88"});
  EXPECT_EQ(text.exitStatus, 0);
  EXPECT_NE(text.out.find(", 4 available tracks\n"
                          "verdict: image 1: disk size 21488, but the file holds only 8000 bytes "
                          "from its offset: cut short; 2 available tracks start at or beyond the "
                          "end of the file (the first: track 2)\n"
                          "  track   0: 0/0/1/3 0/0/2/3 0/0/3/3 0/0/4/3 0/0/5/3\n"
                          "  track   1: "),
            std::string::npos)
      << text.out;
  EXPECT_EQ(text.out.find("  track   2"), std::string::npos);
  EXPECT_EQ(text.out.find("verdict:"), text.out.rfind("verdict:"));  // image 0 is whole
  ToolResult json = Info({"--json", "disk.d88"});
  EXPECT_NE(json.out.find("\"verdict\":\"disk size 21488, but the file holds only 8000 bytes "
                          "from its offset: cut short; 2 available tracks start at or beyond the "
                          "end of the file (the first: track "
                          "2)\",\"shortTrackTable\":false,\"tracksBeyondFile\":[2,3],"),
            std::string::npos)
      << json.out;

  WriteImage(fixture::Concat({whole.Build(), negative.Build()}));
  text = Info({"disk.d88"});
  EXPECT_NE(
      text.out.find("disk size -20000, 0 available tracks\n"
                    "verdict: image 1: disk size -20000 is negative: no track is available\n"),
      std::string::npos)
      << text.out;
}

// Bytes after the last image too few for a header are told in a note after the images, and in
// JSON as trailingBytes; zeros there are padding.
TEST_F(InfoTest, TellsOfBytesAfterTheLastImage) {
  ImageBuilder disk;
  disk.StandardTracks(2).Catalogue(0, 1, {});  // 11088 bytes
  const Bytes image = disk.Build();
  Bytes tail(100, 0);
  tail[99] = 'x';
  WriteImage(fixture::Concat({image, tail}));
  ToolResult text = Info({"disk.d88"});
  EXPECT_EQ(text.exitStatus, 0);
  const std::string note =
      "  catalogue: letter \"A\" (letter number 0)\n"
      "note: 100 bytes after the last image (from offset 11088) are too few for an image; "
      "ignored\n";
  EXPECT_EQ(text.out.substr(text.out.size() - note.size()), note) << text.out;
  EXPECT_EQ(text.out.find("verdict"), std::string::npos) << text.out;
  ToolResult json = Info({"--json", "disk.d88"});
  const std::string trailing = "[]}}],\"trailingBytes\":{\"offset\":11088,\"count\":100}}\n";
  EXPECT_EQ(json.out.substr(json.out.size() - trailing.size()), trailing) << json.out;

  WriteImage(fixture::Concat({image, Bytes(1, 1)}));
  text = Info({"disk.d88"});
  EXPECT_NE(text.out.find("\nnote: 1 byte after the last image (from offset 11088) is too few for "
                          "an image; ignored\n"),
            std::string::npos)
      << text.out;
  json = Info({"--json", "disk.d88"});
  EXPECT_NE(json.out.find(",\"trailingBytes\":{\"offset\":11088,\"count\":1}}\n"),
            std::string::npos);

  WriteImage(fixture::Concat({image, Bytes(100, 0)}));
  EXPECT_EQ(Info({"disk.d88"}).out.find("note:"), std::string::npos);
  json = Info({"--json", "disk.d88"});
  EXPECT_NE(json.out.find("],\"trailingBytes\":null}\n"), std::string::npos) << json.out;
}

// Track 1 starting one byte early leaves track 0's records running one byte into it, where
// track 0 holds five sectors or one.
TEST_F(InfoTest, NotesARunPastTheNextTrackInBytes) {
  for (int32_t sectors : {5, 1}) {
    ImageBuilder disk;
    Sector sector;
    sector.data = Bytes(1024, 0);
    for (int32_t r = 1; r <= sectors; ++r) {
      sector.r = static_cast<uint8_t>(r);
      disk.AddSector(0, sector).AddSector(1, sector);
    }
    disk.TrackOffset(1, 688 + sectors * (16 + 1024) - 1);
    WriteImage(disk.Build());
    EXPECT_NE(
        Info({"disk.d88"})
            .out.find("\n  note: the records of track 0 run 1 byte past the start of track 1's\n"),
        std::string::npos)
        << sectors << " sectors";
  }
}

// Good disks followed by a junk header whose negative disk size leads back into the file are
// still a file of images: the junk header gets a verdict of its own, the file none.
TEST_F(InfoTest, JunkHeaderAfterGoodDisksIsNoFileVerdict) {
  ImageBuilder disk;
  disk.StandardTracks(2).Catalogue(0, 1, {{1, 0, 2}});
  const Bytes good = disk.Build();
  ImageBuilder junk;
  junk.DiskSize(-static_cast<int32_t>(good.size()));  // back to the good disk's header
  WriteImage(fixture::Concat({good, junk.Build()}));
  ToolResult text = Info({"disk.d88"});
  EXPECT_EQ(text.exitStatus, 0);
  EXPECT_EQ(text.out.find("no D88 image"), std::string::npos) << text.out;
  EXPECT_EQ(text.out.rfind("disk.d88: 64 images\nimage 0: offset 0,", 0), 0u) << text.out;
  EXPECT_NE(
      text.out.find("disk size -11088, 0 available tracks\n"
                    "verdict: image 1: disk size -11088 is negative: no track is available\n"),
      std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("\nA000  trk:00 sec:02 size:01\n"), std::string::npos);
  EXPECT_NE(Info({"--json", "disk.d88"}).out.find("\"imageCount\":64,\"verdict\":null,"),
            std::string::npos);
}

// A header that leads back to itself repeats to the 64th image; the repeats are told once.
// Records of one ID in a row, and tracks that start where an earlier one does, are folded too.
TEST_F(InfoTest, FoldsRepetition) {
  ImageBuilder disk;
  disk.StandardTracks(2);
  WriteImage(fixture::Concat({disk.Build(), Bytes(2000, 0)}));
  ToolResult text = Info({"disk.d88"});
  EXPECT_EQ(text.exitStatus, 0);
  const std::string repeats = "images 2 to 63: offset 11088 again, the same header as image 1\n";
  EXPECT_EQ(text.out.substr(text.out.size() - repeats.size()), repeats) << text.out;
  EXPECT_EQ(text.out.find("image 2:"), std::string::npos);
  ToolResult json = Info({"--json", "disk.d88"});
  const std::string jsonRepeats =
      "},{\"index\":2,\"lastIndex\":63,\"offset\":11088,\"repeats\":1}],\"trailingBytes\":null}\n";
  EXPECT_EQ(json.out.substr(json.out.size() - jsonRepeats.size()), jsonRepeats) << json.out;

  ImageBuilder runs;
  Sector same;
  same.r = 1;
  same.data = Bytes(16, 0xe5);
  Sector other = same;
  other.r = 2;
  for (const Sector& sector : {same, same, same, other, same}) runs.AddSector(0, sector);
  runs.AddSector(2, other).AddSector(2, other).TrackOffset(1, 688).TrackOffset(3, 688);
  // Of the same ID, but imaged with other errors: not one sector repeated.
  Sector error = other;
  for (uint8_t status : {uint8_t{0x02}, uint8_t{0x03}}) {
    error.status = status;
    runs.AddSector(4, error);
  }
  WriteImage(runs.Build());
  text = Info({"disk.d88"});
  EXPECT_NE(text.out.find("  track   0: 0/0/1/3*3 0/0/2/3 0/0/1/3\n"
                          "  track   1: as track 0 (the same start)\n"
                          "  track   2: 0/0/2/3*2\n"
                          "  track   3: as track 0 (the same start)\n"
                          "  track   4: 0/0/2/3:02 0/0/2/3:03\n"),
            std::string::npos)
      << text.out;
  json = Info({"--json", "disk.d88"});
  EXPECT_NE(json.out.find("\"tracks\":[{\"track\":0,\"sectors\":[[0,0,1,3,3],[0,0,2,3],[0,0,1,3]]},"
                          "{\"track\":1,\"sameAs\":0},{\"track\":2,\"sectors\":[[0,0,2,3,2]]},"
                          "{\"track\":3,\"sameAs\":0},{\"track\":4,\"sectors\":[[0,0,2,3],"
                          "[0,0,2,3]],\"marks\":[\":02\",\":03\"]}]"),
            std::string::npos)
      << json.out;
}

// The longest listing: 65,536 records of IDs that change at every record, and one after them
// that the listing never reaches, as its counts end no track before.
TEST_F(InfoTest, ListsTheRecordsOfTheLongestTrack) {
  ImageBuilder disk;
  Sector sector;
  for (uint32_t i = 0; i <= 65536; ++i) {
    sector.r = static_cast<uint8_t>(i == 65536 ? 3 : 1 + i % 2);
    sector.recordCount = i % 2 == 0 ? 0xfffe : 0xffff;
    sector.status = i == 65535 ? 0xff : 0x00;
    disk.AddSector(0, sector);
  }
  WriteImage(disk.Build());
  ToolResult text = Info({"disk.d88"});
  EXPECT_EQ(text.exitStatus, 0);
  const size_t line = text.out.find("  track   0:");
  ASSERT_NE(line, std::string::npos);
  const std::string track = text.out.substr(line, text.out.find('\n', line) + 1 - line);
  EXPECT_EQ(std::count(track.begin(), track.end(), ' '), 5 + 65536) << track.substr(0, 80);
  const std::string end = " 0/0/1/3 0/0/2/3:FF\n";
  EXPECT_EQ(track.substr(track.size() - end.size()), end);
  EXPECT_NE(text.out.find("sectors by status: 00 65535, FF 1\n"), std::string::npos);
}

// --map: what each layout sector of each disk holds, by d88put's rule for free sectors, with
// the sectors imaged with an error marked.
TEST_F(InfoTest, MapsEachDisksSectors) {
  ImageBuilder disk;
  disk.StandardTracks(4).Catalogue(0, 1, {{2, 2, 1}});
  for (int r = 1; r <= 5; ++r) disk.SectorData(3, r).assign(1024, 0xe5);
  // Imaged with an error, or with a deleted mark: formatted, but never free.
  disk.SectorAt(3, 5).status = 0xb0;
  disk.SectorAt(3, 4).deleted = 0x10;
  disk.SectorData(2, 4).resize(100);  // too short to be the layout's sector
  WriteImage(disk.Build());
  ToolResult text = Info({"--map", "disk.d88"});
  EXPECT_EQ(text.exitStatus, 0);
  const std::string map =
      "  map (0-9 a-z entry number modulo 36, C catalogue, . free, # data no entry lists, ! "
      "imaged with an error, blank no sector):\n"
      "    track   0: #####\n"
      "    track   1: C####\n"
      "    track   2: 00# #\n"
      "    track   3: ...#!\n";
  EXPECT_EQ(text.out.substr(text.out.size() - map.size()), map) << text.out;
  EXPECT_EQ(Info({"disk.d88"}).out.find("map"), std::string::npos);
  ToolResult json = Info({"--json", "--map", "disk.d88"});
  EXPECT_NE(json.out.find(",\"map\":[[{\"use\":\"unlisted\"},"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("[{\"use\":\"entry\",\"disk\":0,\"entry\":0},{\"use\":\"entry\","
                          "\"disk\":0,\"entry\":0},{\"use\":\"unlisted\"},{\"use\":\"absent\"},"),
            std::string::npos);
  EXPECT_NE(json.out.find("{\"use\":\"free\"},{\"use\":\"unlisted\"},{\"use\":\"unlisted\","
                          "\"status\":176}]]}],\"trailingBytes\":null}"),
            std::string::npos)
      << json.out;
}

TEST_F(InfoTest, ReportsUsageUnknownOptionsAndUnopenableFiles) {
  std::vector<std::string> argv = InfoCommand();
  // Under Wine the program sees its own path in the Windows form.
  const std::string program = TargetIsWindows() ? "" : argv.back();
  const std::string usage = " [--json] [--map] IMAGE...\n";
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
    EXPECT_EQ(result.out, "");
    ExpectMessage(result.err, c.before, c.reason, c.after);
  }
}

// Standard output that cannot be written fails the run, with the reason: for a report that
// fits the stream's buffer, for several that overflow it before the end, and for --help.
TEST_F(InfoTest, FailedWriteToStandardOutputSaysWhy) {
  ImageBuilder disk;
  disk.StandardTracks(40).Catalogue(0, 1, {{1, 2, 1}});
  WriteImage(disk.Build(), "disk.d88");
  const std::vector<std::vector<std::string>> cases = {
      {"disk.d88"}, {"--map", "disk.d88", "disk.d88", "disk.d88", "disk.d88"}, {"--help"}};
  for (const std::vector<std::string>& arguments : cases) {
    SCOPED_TRACE(arguments[0] + " " + std::to_string(arguments.size()));
    RunOptions options;
    options.workingDirectory = work_.path();
    options.standardOutput = "/dev/full";
    std::vector<std::string> argv = InfoCommand();
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ToolResult result = RunProgram(argv, options);
    EXPECT_EQ(result.exitStatus, 1);
    ExpectMessage(result.err, "d88info: cannot write to standard output",
                  ": No space left on device", "\n");
  }
}

TEST_F(InfoTest, TakesOptionsAnywhereAndSeveralImages) {
  ImageBuilder disk;
  disk.StandardTracks(2).Catalogue(0, 1, {{1, 0, 1}});
  WriteImage(disk.Build(), "one.d88");
  WriteImage(disk.Build(), "two.d88");
  ToolResult one = Info({"--json", "one.d88"});
  ToolResult two = Info({"two.d88", "--json"});
  ASSERT_EQ(one.exitStatus, 0);
  ASSERT_EQ(two.exitStatus, 0);
  ToolResult both = Info({"one.d88", "--json", "two.d88"});
  EXPECT_EQ(both.exitStatus, 0);
  EXPECT_EQ(both.out, one.out + two.out);  // one JSON document a line, one a file
  ToolResult text = Info({"--", "one.d88", "missing.d88"});
  EXPECT_EQ(text.exitStatus, 1);  // the others are still described
  EXPECT_EQ(text.out, Info({"one.d88"}).out);

  ToolResult help = Info({"disk.d88", "--help"});
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_NE(help.out.find(" [--json] [--map] IMAGE...\n"), std::string::npos);
  EXPECT_NE(help.out.find("See d88info(1).\n"), std::string::npos);
  ToolResult version = Info({"--version"});
  EXPECT_EQ(version.exitStatus, 0);
  EXPECT_EQ(version.out, "d88info 2.0.0\n");
}

// Counts the available tracks of each image straight from the bytes of the file.
std::vector<int> AvailableTracks(const Bytes& file) {
  std::vector<int> counts;
  uint64_t position = 0;
  while (counts.size() < 64 && position <= 0x7fffffff && position + 688 <= file.size()) {
    const uint8_t* header = file.data() + position;
    int32_t size = ToSigned32(DecodeFixed32(header + 28));
    int count = 0;
    for (int t = 0; t < 164; ++t) {
      int32_t offset = ToSigned32(DecodeFixed32(header + 32 + 4 * t));
      count += offset > 0 && offset <= size ? 1 : 0;
    }
    counts.push_back(count);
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
    if (extension != ".d88" && extension != ".d77") continue;
    SCOPED_TRACE(entry.path().filename().string());
    std::filesystem::copy_file(entry.path(), PathOf("real.d88"),
                               std::filesystem::copy_options::overwrite_existing);
    ToolResult result = Info({"real.d88"});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
    std::vector<int> expected = AvailableTracks(fixture::ReadBytes(PathOf("real.d88")));
    for (size_t i = 0; i < expected.size(); ++i) {
      char fragment[64];
      std::snprintf(fragment, sizeof fragment, ", %d available track%s\n", expected[i],
                    expected[i] == 1 ? "" : "s");
      EXPECT_NE(result.out.find(fragment), std::string::npos) << "image " << i;
    }
    size_t trackLines = 0;
    for (size_t at = result.out.find("\n  track "); at != std::string::npos;
         at = result.out.find("\n  track ", at + 1)) {
      ++trackLines;
    }
    size_t total = 0;
    for (int count : expected) total += static_cast<size_t>(count);
    EXPECT_EQ(trackLines, total);
    ++images;
  }
  EXPECT_GT(images, 0);
}

}  // namespace
}  // namespace d88::test
