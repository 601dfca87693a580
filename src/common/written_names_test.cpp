#include "common/written_names.h"

#include <gtest/gtest.h>

namespace d88 {
namespace {

// Only names of a letter (any byte) and three digits from 000 to 256 are of the table's form.
TEST(WrittenNamesTest, NamesOfTheTablesForm) {
  struct Case {
    const char* name;
    bool parsed;
    int32_t letter, number;
  } cases[] = {
      {"A000", true, 'A', 0},
      {"a199", true, 'a', 199},
      {"\xff"
       "256",
       true, 0xff, 256},
      {"A257", false, 0, 0},
      {"A999", false, 0, 0},
      {"A00", false, 0, 0},
      {"A0001", false, 0, 0},
      {"", false, 0, 0},
      {"A0x0", false, 0, 0},
      {"A00/", false, 0, 0},
      {"A:00", false, 0, 0},
      {"AB00", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t letter = -1, number = -1;
    ASSERT_EQ(WrittenNames::Parse(c.name, &letter, &number), c.parsed);
    if (c.parsed) {
      EXPECT_EQ(letter, c.letter);
      EXPECT_EQ(number, c.number);
    }
  }
}

// A name written as no disk's file keeps the disk recorded before it; a disk's file takes its
// place; names of another form are not recorded; Forget begins afresh.
TEST(WrittenNamesTest, RecordsTheDiskWhoseFileEachNameHolds) {
  WrittenNames::Forget();
  WrittenNames::Record("A000", WrittenNames::kNoDisk);
  WrittenNames::Record("B001", 0);
  WrittenNames::Record("B001", WrittenNames::kNoDisk);
  WrittenNames::Record("C002", 5);
  WrittenNames::Record("C002", 63);
  WrittenNames::Record("A0001", 7);
  struct Case {
    const char* name;
    bool written;
    int32_t disk;
  } cases[] = {{"A000", true, WrittenNames::kNoDisk},
               {"B001", true, 0},
               {"C002", true, 63},
               {"a000", false, WrittenNames::kNoDisk},
               {"A001", false, WrittenNames::kNoDisk},
               {"A0001", false, WrittenNames::kNoDisk}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t letter = 0, number = 0;
    if (WrittenNames::Parse(c.name, &letter, &number)) {
      EXPECT_EQ(WrittenNames::Written(letter, number), c.written);
    }
    EXPECT_EQ(WrittenNames::DiskOf(c.name), c.disk);
  }
  EXPECT_FALSE(WrittenNames::Written('A', 1));  // "A0001" is not A000 nor A001
  // The last letter of a number is no other name's slot.
  WrittenNames::Record(
      "\xff"
      "000",
      2);
  EXPECT_TRUE(WrittenNames::Written(0xff, 0));
  EXPECT_FALSE(WrittenNames::Written(0, 1));
  WrittenNames::Forget();
  EXPECT_FALSE(WrittenNames::Written('A', 0));
  EXPECT_EQ(WrittenNames::DiskOf("B001"), WrittenNames::kNoDisk);
}

}  // namespace
}  // namespace d88
