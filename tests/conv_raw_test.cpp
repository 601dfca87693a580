// d88conv raw and d88conv d88: the sectors of a disk in order and back, what raw loses and
// fills said, every refusal with nothing left behind, and the round trips through the tool.

#include <algorithm>
#include <filesystem>
#include <memory>

#include "e2e.h"
#include "fixture/raw_images.h"

namespace d88::test {
namespace {

using fixture::Bytes;
using fixture::ImageBuilder;
using fixture::Sector;
using fixture::UniformDisk;
using fixture::UniformRaw;

// Runs the raw and d88 subcommands of d88conv as a separate process and compares exit status, both
// output streams and the resulting files with what the fixtures predict. A test typically builds a
// disk with UniformDisk or ImageBuilder, writes it into the fixture's working directory, starts
// the tool through Conv, and sets the output file against UniformRaw or a freshly built disk. Left
// then lists what else the run put into that directory, so a refusal can be shown to have made
// nothing. The working directory is shared by all cases of one test: an output must be deleted
// before the next successful run, because the tool refuses to replace an existing file without
// --force.
class ConvRawTest : public EndToEndTest {
 protected:
  // Returns the result unjudged, so refusals and successes go through the same call. Tests that
  // need a changed environment call RunCommand directly with a third argument.
  ToolResult Conv(const std::vector<std::string>& arguments) {
    return RunCommand(ConvCommand(), arguments);
  }
  // The files of the working directory but the inputs: what a run left.
  std::vector<std::string> Left(const std::vector<std::string>& inputs) const {
    // Names in inputs are filtered out whether or not they exist: the pipe test passes three names
    // before all three pipes are made. An input that vanished is therefore not noticed here, which
    // is why callers also read the input back where its survival matters.
    std::vector<std::string> left;
    // Only the top level is walked; a subdirectory counts as one entry under its own name.
    for (const auto& entry : std::filesystem::directory_iterator(work_.path())) {
      const std::string name = entry.path().filename().string();
      if (std::find(inputs.begin(), inputs.end(), name) == inputs.end()) left.push_back(name);
    }
    // directory_iterator gives no fixed order, so without the sort a comparison with a literal
    // list could fail by chance.
    std::sort(left.begin(), left.end());
    return left;
  }
};

// Builds one sector whose ID agrees with its place on the disk. Track numbers count both sides, so
// track 3 becomes C 1, H 1. The size code n gives 128 << n bytes: 0 is 128, 1 is 256, 3 is 1024.
// The pattern depends on track and sector number, and it matches what UniformRaw holds at that
// place, so a sector put in the wrong position shows up in the comparison.
Sector MakeSector(int track, int r, int n) {
  Sector sector;
  sector.c = static_cast<uint8_t>(track / 2);
  sector.h = static_cast<uint8_t>(track % 2);
  sector.r = static_cast<uint8_t>(r);
  sector.n = static_cast<uint8_t>(n);
  sector.data = fixture::PatternData(track, r, 128 << n);
  return sector;
}

// Each case pairs an image with the raw bytes and the summary line expected from it. The byte
// count is tracks times sectors times size, as in 80 x 16 x 256 = 327680. In the single-sided case
// 79 is a range of track numbers, not a count: only 0, 2, ... 78 are used, which makes the 40
// tracks and 40960 bytes of the summary.
TEST_F(ConvRawTest, RawWritesTheSectorsInOrder) {
  // This disk differs in shape from disk 0 of the same file, which gives only 2 x 1 x 128 = 256
  // bytes. Taking the wrong disk would change the size, the name and the data at once.
  ImageBuilder named = UniformDisk(6, 3, 2);
  named.Name("SIDE B");
  ImageBuilder reversed;
  // Sectors go in as 4, 3, 2, 1, yet the expected output is the plain UniformRaw(4, 4, 0). The raw
  // image thus has to follow sector numbers, not the order in which the image stores them.
  for (int t = 0; t < 4; ++t) {
    for (int r = 4; r >= 1; --r) reversed.AddSector(t, MakeSector(t, r, 0));
  }
  struct Case {
    const char* what;
    Bytes image;
    std::vector<std::string> arguments;
    // Whole expected content of out.img, compared byte for byte.
    Bytes raw;
    std::string out;
  } cases[] = {
      {"2D",
       UniformDisk(80, 16, 1).Build(),
       {"raw", "disk.d88", "-o", "out.img"},
       UniformRaw(80, 16, 1),
       "out.img  disk 0 \"\", 80 tracks (two sides) of 16 sectors of 256 bytes, 327680 bytes\n"},
      {"single-sided, options first",
       UniformDisk(79, 1, 3, true).Build(),
       {"raw", "--output=out.img", "--", "disk.d88"},
       UniformRaw(79, 1, 3, true),
       "out.img  disk 0 \"\", 40 tracks (one side) of 1 sector of 1024 bytes, 40960 bytes\n"},
      {"one track",
       UniformDisk(1, 2, 0).Build(),
       {"raw", "disk.d88", "-o", "out.img"},
       UniformRaw(1, 2, 0),
       "out.img  disk 0 \"\", 1 track (one side) of 2 sectors of 128 bytes, 256 bytes\n"},
      {"sectors stored in reverse",
       reversed.Build(),
       {"raw", "disk.d88", "-oout.img"},
       UniformRaw(4, 4, 0),
       "out.img  disk 0 \"\", 4 tracks (two sides) of 4 sectors of 128 bytes, 2048 bytes\n"},
      {"disk 1 of 2",
       fixture::Concat({UniformDisk(2, 1, 0).Build(), named.Build()}),
       {"raw", "disk.d88", "--disk", "1", "-o", "out.img"},
       UniformRaw(6, 3, 2),
       "out.img  disk 1 \"SIDE B\", 6 tracks (two sides) of 3 sectors of 512 bytes, 9216 bytes\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteImage(c.image);
    // The previous case's output would make this run a refusal. Removing a file that is not there,
    // as in the first case, is no error.
    std::filesystem::remove(PathOf("out.img"));
    const ToolResult result = Conv(c.arguments);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(fixture::ReadBytes(PathOf("out.img")), c.raw);
    // A successful run may add out.img and nothing else, so a leftover temporary file fails the
    // case.
    EXPECT_EQ(Left({"disk.d88"}), std::vector<std::string>{"out.img"});
  }
}

// Each loss is said once, with how many sectors have it and the first; the data is kept.
TEST_F(ConvRawTest, RawSaysWhatItLoses) {
  // Starts from a new 4-track disk of 2 x 256 bytes for each case, so changes do not add up and
  // one summary line and one raw image serve the whole table. The parameter is a plain function
  // pointer: the lambdas passed to it cannot capture anything.
  const auto with = [](void (*change)(ImageBuilder&)) {
    ImageBuilder builder = UniformDisk(4, 2, 1);
    change(builder);
    return builder.Build();
  };
  struct Case {
    const char* what;
    Bytes image;
    std::string err;
  } cases[] = {
      {"errors", with([](ImageBuilder& b) {
         // Two sectors with different status bytes still share one line. It gives the count and
         // the status of the first, track 1 sector 2.
         b.SectorAt(1, 2).status = 0xa0;
         b.SectorAt(3, 1).status = 0xe0;
       }),
       "d88conv: disk.d88: 2 sectors imaged with errors (first: track 1, sector 2, status "
       "0xA0); their data is kept as read, the errors are lost\n"},
      {"a deleted mark", with([](ImageBuilder& b) { b.SectorAt(2, 1).deleted = 0x10; }),
       "d88conv: disk.d88: 1 sector with a deleted-data mark (first: track 2, sector 1); the "
       "marks are lost\n"},
      {"single density", with([](ImageBuilder& b) { b.SectorAt(0, 2).density = 0x40; }),
       "d88conv: disk.d88: 1 sector of single density (first: track 0, sector 2); the density "
       "is lost\n"},
      {"C/H unlike the track's", with([](ImageBuilder& b) {
         // Track 3 should carry C 1, H 1. Sector 2 is changed first here, but the message names
         // sector 1 with its C 9, so "first" means position on the disk and not the order of these
         // statements. One wrong field, C or H, is enough to count a sector.
         b.SectorAt(3, 2).h = 0;
         b.SectorAt(3, 1).c = 9;
       }),
       "d88conv: disk.d88: 2 sectors with C/H unlike the track's (first: track 3, sector 1, C 9 "
       "H 1); the IDs are lost\n"},
      {"all four", with([](ImageBuilder& b) {
         // One sector with every kind of loss is counted once under each, giving four lines in a
         // fixed order: errors, deleted mark, density, IDs. On track 0 the right C is 0, so C 1 is
         // the odd one.
         b.SectorAt(0, 1).status = 0xb0;
         b.SectorAt(0, 1).deleted = 0x10;
         b.SectorAt(0, 1).density = 0x40;
         b.SectorAt(0, 1).c = 1;
       }),
       "d88conv: disk.d88: 1 sector imaged with errors (first: track 0, sector 1, status 0xB0); "
       "their data is kept as read, the errors are lost\n"
       "d88conv: disk.d88: 1 sector with a deleted-data mark (first: track 0, sector 1); the "
       "marks are lost\n"
       "d88conv: disk.d88: 1 sector of single density (first: track 0, sector 1); the density "
       "is lost\n"
       "d88conv: disk.d88: 1 sector with C/H unlike the track's (first: track 0, sector 1, C 1 "
       "H 0); the IDs are lost\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteImage(c.image);
    std::filesystem::remove(PathOf("out.img"));
    const ToolResult result = Conv({"raw", "disk.d88", "-o", "out.img"});
    // A loss is told on standard error but does not fail the run; scripts that look only at the
    // exit status will not see it.
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.out,
              "out.img  disk 0 \"\", 4 tracks (two sides) of 2 sectors of 256 bytes, 2048 bytes\n");
    // None of the changes touches sector data, so the output equals that of the unchanged disk in
    // each case, including sectors imaged with errors.
    EXPECT_EQ(fixture::ReadBytes(PathOf("out.img")), UniformRaw(4, 2, 1));
  }
}

// Shows that --fill keeps every sector at its proper offset when some are missing, and that the
// same disk is refused without it.
TEST_F(ConvRawTest, FillPutsTheByteWhereSectorsAreMissing) {
  ImageBuilder builder = UniformDisk(3, 4, 1);
  // The track is emptied first because AddSector adds to what is there. It then gets sectors 3 and
  // 1 only, stored in that order, so 2 and 4 are missing; the highest number on this track is 3,
  // and the need for a sector 4 comes from the other tracks.
  builder.ClearTrack(2);
  builder.AddSector(2, MakeSector(2, 3, 1)).AddSector(2, MakeSector(2, 1, 1));
  WriteImage(builder.Build());
  // Pairs each accepted spelling with its value and with the form the message uses. Decimal and
  // hexadecimal are both taken, with 0x or 0X and digits of either case, while the message shows
  // two upper-case hexadecimal digits whatever was typed.
  const struct {
    const char* text;
    uint8_t byte;
    const char* shown;
  } fills[] = {{"0x07", 0x07, "0x07"}, {"7", 0x07, "0x07"},    {"0X7", 0x07, "0x07"},
               {"0xAb", 0xab, "0xAB"}, {"0xfF", 0xff, "0xFF"}, {"0", 0x00, "0x00"}};
  for (const auto& fill : fills) {
    SCOPED_TRACE(fill.text);
    Bytes raw = UniformRaw(3, 4, 1);
    // Eight sectors of tracks 0 and 1 come first, then sector 1 of track 2, so sector 2 covers
    // bytes 2304 to 2559. The next line does the same for sector 4, from byte 2816 to the end at
    // 3072. Sector 3 between them keeps its pattern.
    std::fill(raw.begin() + (2 * 4 + 1) * 256, raw.begin() + (2 * 4 + 2) * 256, fill.byte);
    std::fill(raw.begin() + (2 * 4 + 3) * 256, raw.end(), fill.byte);
    std::filesystem::remove(PathOf("out.img"));
    const ToolResult result = Conv({"raw", "disk.d88", "--fill", fill.text, "-o", "out.img"});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, std::string("d88conv: track 2: sector 2 missing, filled with ") +
                              fill.shown + "\nd88conv: track 2: sector 4 missing, filled with " +
                              fill.shown + "\n");
    EXPECT_EQ(result.out,
              "out.img  disk 0 \"\", 3 tracks (two sides) of 4 sectors of 256 bytes, 3072 bytes\n");
    EXPECT_EQ(fixture::ReadBytes(PathOf("out.img")), raw);
  }
  // One sector missing is told too.
  ImageBuilder one = UniformDisk(3, 4, 1);
  one.ClearTrack(1);
  // Here the gap is inside the track: 1, 2 and 4 are present, and sector 4 must not move up into
  // the place of 3.
  for (int r : {1, 2, 4}) one.AddSector(1, MakeSector(1, r, 1));
  WriteImage(one.Build(), "one.d88");
  std::filesystem::remove(PathOf("out.img"));
  const ToolResult filled = Conv({"raw", "one.d88", "--fill", "0", "-o", "out.img"});
  EXPECT_EQ(filled.exitStatus, 0);
  EXPECT_EQ(filled.err, "d88conv: track 1: sector 3 missing, filled with 0x00\n");
  // Needed for the last check of this test, which lists only disk.d88 as an input.
  std::filesystem::remove(PathOf("one.d88"));
  // Without --fill the track differs.
  std::filesystem::remove(PathOf("out.img"));
  // With no fill byte, 2 sectors on track 2 against 4 on track 0 is a difference in shape, and the
  // run stops. The old out.img is gone by now, so the refusal cannot come from an existing output.
  const ToolResult result = Conv({"raw", "disk.d88", "-o", "out.img"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err,
            "d88conv: disk.d88: track 0 holds 4 sectors of 256 bytes, track 2 holds 2 of 256\n");
  EXPECT_EQ(Left({"disk.d88"}), std::vector<std::string>{});
}

// Compared byte for byte after each command-line error, so a change to the tool's usage text has
// to be made here as well. It is a char array: joining it to a string literal with + needs a
// std::string on one side, hence the conversions in the tables.
const char kUsage[] =
    "Usage: d88conv split IMAGE [-o PREFIX] [--force]\n"
    "       d88conv join -o OUTPUT [--force] IMAGE...\n"
    "       d88conv raw IMAGE [--disk N] [--fill BYTE] -o OUTPUT [--force]\n"
    "       d88conv d88 RAW --geometry G [--name NAME] [--media M] -o OUTPUT\n"
    "                   [--force]\n";

// Covers refusals caused by the image's content, by the choice of files and by the command line.
// Each must give exit status 1, an empty standard output, no new file and an unchanged image.
TEST_F(ConvRawTest, RawRefusalsLeaveNothing) {
  // Replaces one track of a uniform disk by the sectors listed, which lets a case spoil a single
  // track while the others still set the expected shape.
  const auto withTrack = [](int tracks, int sectors, int n, int track,
                            const std::vector<Sector>& list) {
    ImageBuilder builder = UniformDisk(tracks, sectors, n);
    builder.ClearTrack(track);
    for (const Sector& sector : list) builder.AddSector(track, sector);
    return builder.Build();
  };
  // Track 0 gets 26 sectors of 128 bytes and track 1 gets 16 of 256, a mixed layout that one
  // uniform raw image cannot describe.
  ImageBuilder differing = UniformDisk(1, 26, 0);
  for (int r = 1; r <= 16; ++r) differing.AddSector(1, MakeSector(1, r, 1));
  // Tracks 4 and 5 remain after the gap. That is what makes it an error: a disk that merely ends
  // early, such as the one-track disk converted above, is accepted.
  ImageBuilder absent = UniformDisk(6, 2, 1);
  absent.ClearTrack(3);
  // The size code still says 256 bytes while the data is 200 long, so the two statements of length
  // disagree.
  Sector length = MakeSector(1, 2, 1);
  length.data.resize(200);
  // Size code 7 means 128 << 7 = 16384 bytes, one step above the largest size the raw form takes,
  // 8192.
  Sector huge = MakeSector(0, 1, 7);
  Sector endsTrack = MakeSector(0, 1, 1);
  // A record count of 0 gives a track that is present but holds no sector. The tool words this
  // differently from an absent track, so the cases below need both kinds.
  endsTrack.recordCount = 0;
  ImageBuilder empty;
  empty.AddSector(0, endsTrack);
  Bytes cutShort = UniformDisk(2, 2, 1).Build();
  const uint32_t diskSize = fixture::ReadFixed32(cutShort, 28);
  // Takes the last ten bytes of sector 2 on track 1, while the size field at offset 28 still
  // states the full length. The file therefore ends before the disk that its header describes.
  cutShort.resize(cutShort.size() - 10);
  fixture::PutFixed32(cutShort, 28, diskSize);
  const Bytes good = UniformDisk(2, 2, 1).Build();
  const Bytes three = fixture::Concat({good, good, good});

  // The cases marked "filled" fix the limits of --fill: it supplies sector numbers that are
  // missing and excuses nothing else. With 2 sectors of 256 bytes on track 0, the valid numbers
  // are 1 to 2, so sector 0, a second sector 1, a 512-byte sector or a data length of 200 still
  // stops the run.
  struct Case {
    const char* what;
    Bytes image;
    std::vector<std::string> arguments;
    std::string err;
  } cases[] = {
      {"several disks",
       three,
       {"raw", "disk.d88", "-o", "out.img"},
       "d88conv: disk.d88 holds 3 disks: say which with --disk N\n"},
      {"two disks",
       fixture::Concat({good, good}),
       {"raw", "disk.d88", "-o", "out.img"},
       "d88conv: disk.d88 holds 2 disks: say which with --disk N\n"},
      {"a disk beyond",
       three,
       {"raw", "disk.d88", "--disk", "3", "-o", "out.img"},
       "d88conv: disk.d88: --disk 3: the file holds disks 0 to 2 only\n"},
      {"shapes differ",
       differing.Build(),
       {"raw", "disk.d88", "-o", "out.img"},
       "d88conv: disk.d88: track 0 holds 26 sectors of 128 bytes, track 1 holds 16 of 256\n"},
      {"shapes differ, disk 2",
       fixture::Concat({good, good, differing.Build()}),
       {"raw", "disk.d88", "--disk=2", "-o", "out.img"},
       "d88conv: disk.d88 disk 2: track 0 holds 26 sectors of 128 bytes, track 1 holds 16 of "
       "256\n"},
      {"a disk without a track",
       fixture::Concat({good, ImageBuilder().Build()}),
       {"raw", "disk.d88", "--disk", "1", "-o", "out.img"},
       "d88conv: disk.d88 disk 1: no track is available: no raw image\n"},
      {"a track absent",
       absent.Build(),
       {"raw", "disk.d88", "-o", "out.img"},
       "d88conv: disk.d88: track 3 is absent, but tracks after it are there\n"},
      {"the first track holds none",
       withTrack(2, 2, 1, 0, {endsTrack}),
       {"raw", "disk.d88", "-o", "out.img"},
       "d88conv: disk.d88: track 0 holds no sector, track 1 holds 2 sectors of 256 bytes\n"},
      {"a track holds none",
       withTrack(2, 2, 1, 1, {endsTrack}),
       {"raw", "disk.d88", "-o", "out.img"},
       "d88conv: disk.d88: track 0 holds 2 sectors of 256 bytes, track 1 holds no sector\n"},
      {"no sector",
       empty.Build(),
       {"raw", "disk.d88", "--fill", "0", "-o", "out.img"},
       "d88conv: disk.d88: the tracks hold no sector: no raw image\n"},
      {"two sizes",
       withTrack(2, 2, 1, 1, {MakeSector(1, 1, 1), MakeSector(1, 2, 2)}),
       {"raw", "disk.d88", "-o", "out.img"},
       "d88conv: disk.d88: track 1 holds sectors of 256 and of 512 bytes (sector 2)\n"},
      {"another size, filled",
       withTrack(2, 2, 1, 1, {MakeSector(1, 1, 2)}),
       {"raw", "disk.d88", "--fill", "0xE5", "-o", "out.img"},
       "d88conv: disk.d88: track 1: sector 1 holds 512 bytes, but most sectors hold 256\n"},
      {"sector 0, filled",
       withTrack(2, 2, 1, 1, {MakeSector(1, 0, 1), MakeSector(1, 1, 1)}),
       {"raw", "disk.d88", "--fill", "229", "-o", "out.img"},
       "d88conv: disk.d88: track 1: sector number 0 lies outside 1 to 2\n"},
      {"a duplicate, filled",
       withTrack(2, 2, 1, 1, {MakeSector(1, 1, 1), MakeSector(1, 1, 1)}),
       {"raw", "disk.d88", "--fill", "229", "-o", "out.img"},
       "d88conv: disk.d88: track 1 holds sector 1 twice\n"},
      {"a data length, filled",
       withTrack(2, 2, 1, 1, {MakeSector(1, 1, 1), length}),
       {"raw", "disk.d88", "--fill", "229", "-o", "out.img"},
       "d88conv: disk.d88: track 1: sector 2 has data length 200, not 256\n"},
      {"size code 7",
       withTrack(2, 1, 0, 0, {huge}),
       {"raw", "disk.d88", "-o", "out.img"},
       "d88conv: disk.d88: track 0: sector 1 has size code 7; a raw image takes 0 to 6 (128 to "
       "8192 bytes)\n"},
      {"cut short",
       cutShort,
       {"raw", "disk.d88", "-o", "out.img"},
       "d88conv: disk.d88: track 1: the file ends inside the data of sector 2\n"},
      {"no track",
       ImageBuilder().Build(),
       {"raw", "disk.d88", "-o", "out.img"},
       "d88conv: disk.d88: no image has an available track that starts inside the file: this is "
       "no D88 image\n"},
      {"shorter than a header",
       Bytes(100, 1),
       {"raw", "disk.d88", "-o", "out.img"},
       "d88conv: disk.d88: shorter than one 688-byte header: no D88 image\n"},
      {"the output is the image",
       good,
       {"raw", "disk.d88", "-o", "./disk.d88", "--force"},
       "d88conv: ./disk.d88 is the image file itself; the image is never changed\n"},
      {"no image file",
       good,
       {"raw", "none.d88", "-o", "out.img"},
       "d88conv: cannot open none.d88: No such file or directory\n"},
      {"-o missing",
       good,
       {"raw", "disk.d88"},
       std::string("d88conv: -o OUTPUT is missing\n") + kUsage},
      {"IMAGE missing",
       good,
       {"raw", "-o", "out.img"},
       std::string("d88conv: IMAGE is missing\n") + kUsage},
      {"two IMAGEs",
       good,
       {"raw", "disk.d88", "b.d88", "-o", "out.img"},
       std::string("d88conv: raw takes one IMAGE: disk.d88 and b.d88\n") + kUsage},
      {"--fill 256",
       good,
       {"raw", "disk.d88", "--fill", "256", "-o", "out.img"},
       std::string("d88conv: --fill takes a byte 0 to 255, as 229 or 0xE5: 256\n") + kUsage},
      {"--fill 0x100",
       good,
       {"raw", "disk.d88", "--fill", "0x100", "-o", "out.img"},
       std::string("d88conv: --fill takes a byte 0 to 255, as 229 or 0xE5: 0x100\n") + kUsage},
      {"--fill 0x",
       good,
       {"raw", "disk.d88", "--fill", "0x", "-o", "out.img"},
       std::string("d88conv: --fill takes a byte 0 to 255, as 229 or 0xE5: 0x\n") + kUsage},
      {"--fill 0xG",
       good,
       {"raw", "disk.d88", "--fill", "0xG", "-o", "out.img"},
       std::string("d88conv: --fill takes a byte 0 to 255, as 229 or 0xE5: 0xG\n") + kUsage},
      {"--fill twice",
       good,
       {"raw", "disk.d88", "--fill", "1", "--fill=2", "-o", "out.img"},
       std::string("d88conv: --fill is given twice: 1 and 2\n") + kUsage},
      {"--disk 64",
       good,
       {"raw", "disk.d88", "--disk", "64", "-o", "out.img"},
       std::string("d88conv: --disk takes a disk number 0 to 63: 64\n") + kUsage},
      {"-o twice",
       good,
       {"raw", "disk.d88", "-o", "a.img", "-ob.img"},
       std::string("d88conv: -o OUTPUT is given twice: a.img and b.img\n") + kUsage},
      {"unknown option",
       good,
       {"raw", "disk.d88", "--bogus", "-o", "out.img"},
       std::string("d88conv: unknown option --bogus\n") + kUsage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The image is written afresh even for cases that fail on the command line, so each case
    // begins with the same kind of directory and the comparison at the end has its input.
    WriteImage(c.image);
    const ToolResult result = Conv(c.arguments);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    // Here the system's own reason is handed to ExpectMessage separately instead of comparing one
    // whole text. The branch depends on the wording of the case's title, so renaming that case
    // would send it to the exact comparison.
    if (std::string(c.what) == "no image file") {
      ExpectMessage(result.err, "d88conv: cannot open none.d88: ", "No such file or directory",
                    "\n");
    } else {
      EXPECT_EQ(result.err, c.err);
    }
    // No case deletes out.img beforehand, because none may create it. A file left by one case
    // would also show up in the cases after it.
    EXPECT_EQ(Left({"disk.d88"}), std::vector<std::string>{});
    // Matters most where the output is ./disk.d88 with --force: another spelling of the same path
    // must be recognised, and --force does not permit overwriting the input.
    EXPECT_EQ(fixture::ReadBytes(PathOf("disk.d88")), c.image);
  }
}

// An existing OUTPUT is replaced only with --force.
TEST_F(ConvRawTest, AnExistingOutputIsReplacedOnlyWithForce) {
  WriteImage(UniformDisk(2, 2, 1).Build());
  // Three known bytes make it visible whether a refused run touched the file at all.
  WriteImage(Bytes{1, 2, 3}, "out.img");
  const ToolResult refused = Conv({"raw", "disk.d88", "-o", "out.img"});
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_EQ(refused.err, "d88conv: out.img exists; give --force to replace it\n");
  EXPECT_EQ(fixture::ReadBytes(PathOf("out.img")), (Bytes{1, 2, 3}));
  const ToolResult replaced = Conv({"raw", "disk.d88", "-o", "out.img", "--force"});
  EXPECT_EQ(replaced.exitStatus, 0);
  EXPECT_EQ(fixture::ReadBytes(PathOf("out.img")), UniformRaw(2, 2, 1));

  // The second half reuses out.img from the first, now 1024 bytes of raw data, as the existing
  // output for d88. The input has the 327680 bytes that 2D asks for, so the existing file is the
  // only ground for refusal.
  WriteImage(UniformRaw(80, 16, 1), "in.img");
  const ToolResult d88Refused = Conv({"d88", "in.img", "--geometry", "2D", "-o", "out.img"});
  EXPECT_EQ(d88Refused.exitStatus, 1);
  EXPECT_EQ(d88Refused.err, "d88conv: out.img exists; give --force to replace it\n");
  EXPECT_EQ(fixture::ReadBytes(PathOf("out.img")), UniformRaw(2, 2, 1));
  const ToolResult d88Replaced =
      Conv({"d88", "in.img", "--geometry", "2D", "-o", "out.img", "--force"});
  EXPECT_EQ(d88Replaced.exitStatus, 0);
  EXPECT_EQ(fixture::ReadBytes(PathOf("out.img")), UniformDisk(80, 16, 1).Build());
  EXPECT_EQ(Left({"disk.d88", "in.img"}), std::vector<std::string>{"out.img"});
}

// The disk made is the fixture's uniform disk of that geometry, byte for byte.
TEST_F(ConvRawTest, D88MakesTheDiskOfTheGeometry) {
  struct Case {
    std::vector<std::string> arguments;
    // Here tracks is the range of track numbers given to the fixture. For two heads it is
    // cylinders times 2; for one head it is cylinders times 2 less 1, as only even numbers are
    // used: 35 cylinders end at track 68, hence 69.
    int tracks, sectors, n;
    bool singleSided;
    // Media byte expected in the header. It follows the preset unless --media is given: geometry
    // 2HD with --media 2D keeps 77 cylinders of 8 x 1024 but is marked and reported as 2D. The
    // free form 35,1,16,256 without --media comes out as 2D.
    uint8_t media;
    // The name is stored as typed, but the summary line escapes the quote and the backslash as
    // \x22 and \x5c. The size in that line includes the headers: for 2D it is 688 + 80 x 16 x (16
    // + 256) = 348848.
    std::string name, out;
  } cases[] = {
      {{"--geometry", "2D"},
       80,
       16,
       1,
       false,
       0x00,
       "",
       "out.d88  disk 0 \"\" 2D, 40 cylinders, 2 heads, 16 sectors of 256 bytes, 348848 bytes\n"},
      {{"--geometry=2DD", "--name", "SIXTEEN BYTES 16"},
       160,
       16,
       1,
       false,
       0x10,
       "SIXTEEN BYTES 16",
       "out.d88  disk 0 \"SIXTEEN BYTES 16\" 2DD, 80 cylinders, 2 heads, 16 sectors of 256 "
       "bytes, 697008 bytes\n"},
      {{"--geometry", "2HD"},
       154,
       8,
       3,
       false,
       0x20,
       "",
       "out.d88  disk 0 \"\" 2HD, 77 cylinders, 2 heads, 8 sectors of 1024 bytes, 1281968 "
       "bytes\n"},
      {{"--geometry", "2DD-8x512"},
       160,
       8,
       2,
       false,
       0x10,
       "",
       "out.d88  disk 0 \"\" 2DD, 80 cylinders, 2 heads, 8 sectors of 512 bytes, 676528 bytes\n"},
      {{"--geometry", "2DD-9x512"},
       160,
       9,
       2,
       false,
       0x10,
       "",
       "out.d88  disk 0 \"\" 2DD, 80 cylinders, 2 heads, 9 sectors of 512 bytes, 761008 bytes\n"},
      {{"--geometry", "2HD-26x256"},
       154,
       26,
       1,
       false,
       0x20,
       "",
       "out.d88  disk 0 \"\" 2HD, 77 cylinders, 2 heads, 26 sectors of 256 bytes, 1089776 "
       "bytes\n"},
      {{"--geometry", "2HD-18x512"},
       160,
       18,
       2,
       false,
       0x20,
       "",
       "out.d88  disk 0 \"\" 2HD, 80 cylinders, 2 heads, 18 sectors of 512 bytes, 1521328 "
       "bytes\n"},
      {{"--geometry", "5x1024", "--media", "2DD"},
       80,
       5,
       3,
       false,
       0x10,
       "",
       "out.d88  disk 0 \"\" 2DD, 40 cylinders, 2 heads, 5 sectors of 1024 bytes, 416688 "
       "bytes\n"},
      {{"--geometry", "35,1,16,256"},
       69,
       16,
       1,
       true,
       0x00,
       "",
       "out.d88  disk 0 \"\" 2D, 35 cylinders, 1 head, 16 sectors of 256 bytes, 153008 bytes\n"},
      {{"--geometry", "2D", "--name", "A\"B\\C"},
       80,
       16,
       1,
       false,
       0x00,
       "A\"B\\C",
       "out.d88  disk 0 \"A\\x22B\\x5cC\" 2D, 40 cylinders, 2 heads, 16 sectors of 256 bytes, "
       "348848 bytes\n"},
      {{"--geometry", "2HD", "--media", "2D"},
       154,
       8,
       3,
       false,
       0x00,
       "",
       "out.d88  disk 0 \"\" 2D, 77 cylinders, 2 heads, 8 sectors of 1024 bytes, 1281968 "
       "bytes\n"},
  };
  for (const Case& c : cases) {
    // Relies on each case having at least two arguments. Where the geometry is joined with =, the
    // trace shows --name instead.
    SCOPED_TRACE(c.arguments[1]);
    // The input is made to fit the geometry exactly, for example 154 x 8 x 1024 = 1261568 bytes
    // for 2HD, since any other size is refused.
    WriteImage(UniformRaw(c.tracks, c.sectors, c.n, c.singleSided), "in.img");
    std::filesystem::remove(PathOf("out.d88"));
    std::vector<std::string> arguments = {"d88", "in.img", "-o", "out.d88"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const ToolResult result = Conv(arguments);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, c.out);
    ImageBuilder expected = UniformDisk(c.tracks, c.sectors, c.n, c.singleSided);
    expected.MediaType(c.media).Name(c.name);
    EXPECT_EQ(fixture::ReadBytes(PathOf("out.d88")), expected.Build());
    EXPECT_EQ(Left({"in.img"}), std::vector<std::string>{"out.d88"});
  }
}

// Uses one raw image of 327680 bytes for all cases, which is right for 2D and wrong for the other
// geometries tried. The command-line cases must fail before that size matters.
TEST_F(ConvRawTest, D88RefusalsLeaveNothing) {
  // Closes each size message. 655360 stands for two presets, since 160 x 16 x 256 and 160 x 8 x
  // 512 are equal; a size alone cannot pick the geometry, which is why --geometry has no default.
  const std::string sizes =
      "the presets take 327680 (2D), 409600 (5x1024), 655360 (2DD, 2DD-8x512), 737280 "
      "(2DD-9x512), 1025024 (2HD-26x256), 1261568 (2HD), 1474560 (2HD-18x512)\n";
  const std::string geometry =
      "d88conv: --geometry takes 2D, 2DD, 2HD, 2DD-8x512, 2DD-9x512, 2HD-26x256, 2HD-18x512, "
      "5x1024 or C,H,S,SIZE: ";
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    // Empty marks the one case whose output is the raw image itself; its message is filled in at
    // the comparison below.
    std::string err;
  } cases[] = {
      {"a size of another preset",
       {"--geometry", "2DD"},
       "d88conv: in.img holds 327680 bytes, not the 655360 of --geometry 2DD (80 x 2 x 16 x "
       "256); " +
           sizes},
      {"a size of none",
       {"--geometry", "1,1,1,128"},
       "d88conv: in.img holds 327680 bytes, not the 128 of --geometry 1,1,1,128 (1 x 1 x 1 x "
       "128); " +
           sizes},
      {"no geometry",
       {},
       std::string("d88conv: --geometry G is missing: presets share sizes, so none is guessed\n") +
           kUsage},
      {"an unknown geometry", {"--geometry", "3D"}, geometry + "3D\n" + kUsage},
      {"C 83",
       {"--geometry", "83,1,16,256"},
       "d88conv: --geometry C,H,S,SIZE: C (cylinders) takes 1 to 82: 83,1,16,256\n" +
           std::string(kUsage)},
      {"H 3",
       {"--geometry", "40,3,16,256"},
       "d88conv: --geometry C,H,S,SIZE: H (heads) takes 1 or 2: 40,3,16,256\n" +
           std::string(kUsage)},
      {"S 0",
       {"--geometry", "40,2,0,256"},
       "d88conv: --geometry C,H,S,SIZE: S (sectors a track) takes 1 to 255: 40,2,0,256\n" +
           std::string(kUsage)},
      {"SIZE 300",
       {"--geometry", "40,2,16,300"},
       "d88conv: --geometry C,H,S,SIZE: SIZE takes 128, 256, 512, 1024, 2048, 4096 or 8192: "
       "40,2,16,300\n" +
           std::string(kUsage)},
      {"a name of 17 bytes",
       {"--geometry", "2D", "--name", "SEVENTEEN BYTES 1"},
       "d88conv: --name takes at most 16 bytes: SEVENTEEN BYTES 1\n" + std::string(kUsage)},
      {"another media",
       {"--geometry", "2D", "--media", "1D"},
       "d88conv: --media takes 2D, 2DD or 2HD: 1D\n" + std::string(kUsage)},
      {"--geometry twice",
       {"--geometry", "2D", "--geometry", "2DD"},
       "d88conv: --geometry is given twice: 2D and 2DD\n" + std::string(kUsage)},
      {"the output is the raw image", {"--geometry", "2D", "-o", "in.img", "--force"}, ""},
  };
  // Written once, before the loop, because no refused run may alter it. Each pass checks that it
  // still has its original bytes.
  WriteImage(UniformRaw(80, 16, 1), "in.img");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> arguments = {"d88", "in.img"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    // Adds the usual output unless the case brings its own. Only a separate -o is recognised, so a
    // new case written as -oNAME or --output=NAME would end up with two outputs.
    if (std::find(arguments.begin(), arguments.end(), "-o") == arguments.end()) {
      arguments.insert(arguments.end(), {"-o", "out.d88"});
    }
    const ToolResult result = Conv(arguments);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err.empty()
                              ? "d88conv: in.img is the raw image itself; it is never replaced\n"
                              : c.err);
    EXPECT_EQ(Left({"in.img"}), std::vector<std::string>{});
    EXPECT_EQ(fixture::ReadBytes(PathOf("in.img")), UniformRaw(80, 16, 1));
  }
  // Both missing parts are told in one run, RAW first, followed by the usage text once.
  const ToolResult missing = Conv({"d88", "-o", "out.d88"});
  EXPECT_EQ(missing.exitStatus, 1);
  EXPECT_EQ(missing.err,
            "d88conv: RAW is missing\n"
            "d88conv: --geometry G is missing: presets share sizes, so none is guessed\n" +
                std::string(kUsage));
  const ToolResult none = Conv({"d88", "none.img", "--geometry", "2D", "-o", "out.d88"});
  EXPECT_EQ(none.exitStatus, 1);
  ExpectMessage(none.err, "d88conv: cannot open none.img: ", "No such file or directory", "\n");
  std::filesystem::create_directory(PathOf("folder"));
  const ToolResult folder = Conv({"d88", "folder", "--geometry", "2D", "-o", "out.d88"});
  EXPECT_EQ(folder.exitStatus, 1);
  EXPECT_EQ(folder.out, "");
  // Only the start of the message is compared; the reason given for a directory is left open.
  EXPECT_EQ(folder.err.rfind("d88conv: cannot open folder: ", 0), 0u) << folder.err;
  // The folder has to go before the final listing. This call removes a directory only when it is
  // empty and throws otherwise, so a file written into it would also fail the test.
  std::filesystem::remove(PathOf("folder"));
  EXPECT_EQ(Left({"in.img"}), std::vector<std::string>{});
}

// Through a pipe the size is known only at the end: a wrong one still leaves nothing.
TEST_F(ConvRawTest, D88CountsTheBytesOfAPipe) {
  if (TargetIsWindows()) GTEST_SKIP() << "POSIX named pipes";
  // 4 tracks x 2 sectors x 256 bytes = 2048. The three geometries ask for exactly that, for 3072
  // and for 1024, so the input is once right, once too short and once too long.
  const Bytes raw = UniformRaw(4, 2, 1);
  const std::string presets =
      "the presets take 327680 (2D), 409600 (5x1024), 655360 (2DD, 2DD-8x512), 737280 "
      "(2DD-9x512), 1025024 (2HD-26x256), 1261568 (2HD), 1474560 (2HD-18x512)\n";
  const struct {
    const char* pipe;
    const char* geometry;
    std::string err;
  } cases[] = {
      {"pipe0", "2,2,2,256", ""},
      {"pipe1", "2,2,3,256",
       "d88conv: pipe1 holds 2048 bytes, not the 3072 of --geometry 2,2,3,256 (2 x 2 x 3 x "
       "256); " +
           presets},
      {"pipe2", "2,2,1,256",
       "d88conv: pipe2 holds 2048 bytes, not the 1024 of --geometry 2,2,1,256 (2 x 2 x 1 x "
       "256); " +
           presets},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.geometry);
    ToolResult result;
    {
      // The feeder must live while the tool reads, so the run happens inside this block and result
      // is declared outside it to outlast the feeder. The pipe's name stays in the directory
      // afterwards; each case has its own, and the listing below leaves out all three.
      PipeFeeder pipe(PathOf(c.pipe), raw);
      ASSERT_TRUE(pipe.made());
      result = Conv({"d88", c.pipe, "--geometry", c.geometry, "-o", "out.d88"});
    }
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.exitStatus, c.err.empty() ? 0 : 1);
    if (c.err.empty()) {
      EXPECT_EQ(fixture::ReadBytes(PathOf("out.d88")), UniformDisk(4, 2, 1).Build());
      // Otherwise the listing would show it, and the next case would be refused for an existing
      // output instead of for its size.
      std::filesystem::remove(PathOf("out.d88"));
    }
    EXPECT_EQ(Left({"pipe0", "pipe1", "pipe2"}), std::vector<std::string>{});
  }
}

// An image that cannot be read whole gives no raw image.
TEST_F(ConvRawTest, RawOfAnImageThatFailsToReadWritesNothing) {
  if (std::getenv("D88CONV_COMMAND") != nullptr) {
    GTEST_SKIP() << "the failing reads come from a library preloaded into the built tool";
  }
  // The image is 688 + 160 x 16 x 272 = 697008 bytes, so 131072 lies well inside it and the
  // failure strikes an image that is otherwise whole.
  WriteImage(UniformDisk(160, 16, 1).Build());
  const ToolResult result =
      RunCommand(ConvCommand(), {"raw", "disk.d88", "-o", "out.img"}, FailingReadsFrom(131072));
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "d88conv: disk.d88: read error: Input/output error\n");
  EXPECT_EQ(Left({"disk.d88"}), std::vector<std::string>{});
  // The headers read, but no sector of 1024 bytes: found while the image is written.
  WriteImage(UniformDisk(80, 5, 3).Build());
  // The value 1024 has to equal the sector size of the disk just written, 128 << 3; a disk with
  // another sector size would not bring about this failure. The message differs from the one above
  // because this error turns up at a later stage.
  const ToolResult sectors = RunCommand(ConvCommand(), {"raw", "disk.d88", "-o", "out.img"},
                                        FailingReads("D88_FAIL_READS_OF=1024"));
  EXPECT_EQ(sectors.exitStatus, 1);
  EXPECT_EQ(sectors.out, "");
  EXPECT_EQ(sectors.err, "d88conv: cannot read disk.d88: Input/output error\n");
  // Writing had already begun in this run, so an empty listing means that the partial output was
  // taken away again.
  EXPECT_EQ(Left({"disk.d88"}), std::vector<std::string>{});
}

// d88 -> raw -> d88 of a uniform disk gives it back; raw -> d88 -> raw the same bytes; and a
// disk of the catalogue layout, through raw and back with 5x1024, the same files.
TEST_F(ConvRawTest, RoundTripsThroughTheTool) {
  ImageBuilder named = UniformDisk(160, 16, 1);
  // A raw image carries neither name nor media type. The way back must supply both, through --name
  // GAMES and the 2DD preset, or b.d88 would differ from the original in its header.
  named.Name("GAMES").MediaType(0x10);
  WriteImage(named.Build());
  // These steps are asserted because each reads the file made by the one before; going on after a
  // failure would only add misleading errors.
  ASSERT_EQ(Conv({"raw", "disk.d88", "-o", "a.img"}).exitStatus, 0);
  ASSERT_EQ(
      Conv({"d88", "a.img", "--geometry", "2DD", "--name", "GAMES", "-o", "b.d88"}).exitStatus, 0);
  EXPECT_EQ(fixture::ReadBytes(PathOf("b.d88")), named.Build());
  ASSERT_EQ(Conv({"raw", "b.d88", "-o", "c.img"}).exitStatus, 0);
  EXPECT_EQ(fixture::ReadBytes(PathOf("c.img")), fixture::ReadBytes(PathOf("a.img")));

  WriteImage(Bytes(3000, 0x41), "one.txt");
  // 70000 bytes need 69 KiB, shown in the listing as hexadecimal 45, and the 3000 bytes before
  // them take 3 KiB. With five 1 KiB sectors to a track, the first file fills sectors 1 to 3 of
  // track 2 and the second starts at sector 4.
  WriteImage(Bytes(70000, 0x42), "two.bin");
  ASSERT_EQ(RunCommand(NewCommand(), {"-o", "new.d88", "one.txt", "two.bin"}).exitStatus, 0);
  ASSERT_EQ(Conv({"raw", "new.d88", "-o", "new.img"}).exitStatus, 0);
  ASSERT_EQ(Conv({"d88", "new.img", "--geometry", "5x1024", "-o", "back.d88"}).exitStatus, 0);
  std::filesystem::create_directory(PathOf("a"));
  std::filesystem::create_directory(PathOf("b"));
  // Each disk is extracted into its own folder; in a shared one the second run would overwrite the
  // A000 and A001 of the first.
  const ToolResult first = Run({"new.d88", "-C", "a"});
  const ToolResult second = Run({"back.d88", "-C", "b"});
  EXPECT_EQ(first.exitStatus, 0);
  EXPECT_EQ(second.exitStatus, 0);
  const std::string listing = "A000  trk:02 sec:01 size:03\nA001  trk:02 sec:04 size:45\n";
  EXPECT_EQ(first.out, "\n[new.d88] -> a/FILES\n" + listing);
  EXPECT_EQ(second.out, "\n[back.d88] -> b/FILES\n" + listing);
  const std::map<std::string, Bytes> files = FilesIn("a/FILES");
  // Asserted because at() in the next check throws when an entry is missing.
  ASSERT_EQ(files.size(), 2u);
  // The extracted file is whole KiB long, 69 x 1024 = 70656 bytes, so only its first 70000 can be
  // held against the input. The rest is covered by the comparison of both folders that follows.
  EXPECT_EQ(Bytes(files.at("A001").begin(), files.at("A001").begin() + 70000), Bytes(70000, 0x42));
  EXPECT_EQ(FilesIn("b/FILES"), files);
}

}  // namespace
}  // namespace d88::test
