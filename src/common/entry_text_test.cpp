/*
 * Pins the exact wording of status descriptions and listing lines, the latter by printing to a
 * temporary file and reading it back.
 */
#include "common/entry_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace d88 {
namespace {

TEST(EntryTextTest, DescribesEachImagingStatus) {
  struct Case {
    uint8_t status;
    std::string text;
  } cases[] = {
      {0xa0, "an ID CRC error"}, {0xb0, "a data CRC error"}, {0xe0, "no address mark"},
      {0xf0, "no data mark"},    {0x0d, "status 0x0d"},      {0xff, "status 0xff"},
      {0x00, "status 0x00"},
  };
  for (const Case& c : cases) {
    char buffer[24];
    EXPECT_EQ(DescribeStatus(c.status, buffer), c.text) << static_cast<int>(c.status);
  }
}

// The entry's number is not part of the line: 256 shows only through the name given, while track
// 163 prints as a3 and sector 171 as ab.
TEST(EntryTextTest, ListingLineGivesTrackSectorAndLengthInHex) {
  struct Case {
    const char* name;
    CatalogueEntry entry;  // number, length, track, sector
    std::string line;
  } cases[] = {
      {"A000", {0, 1, 2, 1}, "A000  trk:02 sec:01 size:01\n"},
      {"Z256", {256, 255, 163, 171}, "Z256  trk:a3 sec:ab size:ff\n"},
      {"", {3, 16, 0, 0}, "  trk:00 sec:00 size:10\n"},
  };
  for (const Case& c : cases) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    PrintListingLine(out, c.name, c.entry);
    // A stream must be repositioned between writing and reading; this also flushes the line.
    std::rewind(out);
    char line[64] = {};
    const size_t got = std::fread(line, 1, sizeof line - 1, out);
    std::fclose(out);
    EXPECT_EQ(std::string(line, got), c.line);
  }
}

}  // namespace
}  // namespace d88
