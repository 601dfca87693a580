// One small image for each defect that imaging programs and damaged dumps leave: what d88info
// diagnoses, and what d88extract says, for each.

#include <algorithm>

#include "e2e.h"
#include "fixture/defect_images.h"

namespace d88::test {
namespace {

// Each case names a fixture image, which is written as disk.d88 in the test's working directory
// and then read by d88info and by d88extract. The report of d88info is searched for chosen lines,
// while d88extract's standard error has to match in full, so a stray warning fails the case too.
// Both tools have to exit with 0, as damage on a disk is no failure of the run.
class DefectTest : public EndToEndTest {};

TEST_F(DefectTest, EachDefectIsDiagnosed) {
  // The figures follow from sectors of 1024 bytes plus a 16-byte header: a track of five takes
  // 5200, and 688 + 6 * 5200 gives the disk size 31888. Cut at 12228, the file ends 1140 bytes
  // into track 2 (from 11088), so one sector is whole and tracks 3 to 5 are gone.
  struct Case {
    std::string name;
    std::vector<std::string> info;  // lines of d88info's report, each whole
    std::string err;                // d88extract's standard error
  } cases[] = {
      {"data-crc-error",
       {"  track   2: 1/0/1/3 1/0/2/3:B0 1/0/3/3 1/0/4/3 1/0/5/3",
        "  health: not write-protected, sectors by status: 00 29, B0 1",
        "      imaged with errors: sector 2 of 2 (trk:02 sec:02), a data CRC error; its bytes may "
        "be wrong"},
       "d88extract: image 0, A000: sector 2 of 2 (trk:02 sec:02) was imaged with a data CRC "
       "error; its bytes may be wrong\n"},
      {"id-crc-error",
       {"  track   2: 1/0/1/3:A0 1/0/2/3 1/0/3/3 1/0/4/3 1/0/5/3",
        "  health: not write-protected, sectors by status: 00 29, A0 1"},
       "d88extract: image 0, A000: sector 1 of 2 (trk:02 sec:01) was imaged with an ID CRC error; "
       "its bytes may be wrong\n"},
      // A deleted-data mark with a clean status is no damage.
      {"deleted-data",
       {"  track   2: 1/0/1/3:del 1/0/2/3 1/0/3/3 1/0/4/3 1/0/5/3",
        "  health: not write-protected, sectors by status: 00 29, 10 1"},
       ""},
      {"single-density", {"  track   2: 1/0/1/3 1/0/2/3 1/0/3/3:sd 1/0/4/3 1/0/5/3"}, ""},
      {"short-track-table",
       {"  track table: 160 entries, as the first track starts at offset 672; entries 160 to 163 "
        "are its first record's bytes, not tracks",
        "  track 159: 79/1/5/3"},
       "d88extract: image 0, A000: only 1 of its 2 KiB was found; the rest is zeros\n"
       "d88extract: image 0, A000: its run reaches track 160, which is sector data in this "
       "image's 160-track table, not a track\n"},
      {"overlapping-tracks",
       {"  note: the records of track 3 run 2080 bytes past the start of track 4's"},
       ""},
      {"write-protected", {"  health: write-protected, sectors by status: 00 30"}, ""},
      {"truncated",
       {"verdict: image 0: disk size 31888, but the file holds only 12228 bytes from its "
        "offset: cut short; 3 available tracks start at or beyond the end of the file (the "
        "first: track 3)",
        "      the last 1 KiB is zeros: its sectors ran out"},
       "d88extract: disk.d88: image 0: disk size 31888, but the file holds only 12228 bytes from "
       "its offset: cut short; any disk after it is lost\n"
       "d88extract: image 0, A000: only 1 of its 2 KiB was found; the rest is zeros\n"},
  };
  const std::vector<fixture::DefectImage> images = fixture::DefectImages();
  // The loop walks the cases, not the images, so a fixture added without a case would go unnoticed
  // but for this count.
  ASSERT_EQ(images.size(), sizeof cases / sizeof cases[0]);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto image =
        std::find_if(images.begin(), images.end(),
                     [&c](const fixture::DefectImage& d) { return d.name == c.name; });
    ASSERT_NE(image, images.end());
    WriteImage(image->bytes);
    ToolResult info = RunCommand(InfoCommand(), {"disk.d88"});
    EXPECT_EQ(info.exitStatus, 0);
    for (const std::string& line : c.info) {
      // The newline on either side makes the match a whole line: "sectors by status: 00 29" alone
      // would not pass for "00 29, B0 1".
      EXPECT_NE(info.out.find("\n" + line + "\n"), std::string::npos) << line << "\n" << info.out;
    }
    // Holds for every case, but matters for the 160-entry table: its last track is 159, and the
    // bytes after it must not be listed as a track.
    EXPECT_EQ(info.out.find("track 160"), std::string::npos);
    ToolResult extract = Run({"disk.d88", "-d"});
    EXPECT_EQ(extract.exitStatus, 0);
    EXPECT_EQ(extract.err, c.err);
  }
}

}  // namespace
}  // namespace d88::test
