/*
 * Pins the exact words for two kinds and null for kWritten.
 */
#include "info/entry_reason.h"

#include <gtest/gtest.h>

#include <string>

namespace d88 {
namespace {

TEST(EntryReasonTest, NamesWhyNoFileIsWritten) {
  // The std::string makes the comparison one of characters, not of addresses.
  EXPECT_EQ(std::string(NotWrittenReason({EntryOutcome::kNameRefused, 0})), "name refused");
  EXPECT_EQ(std::string(NotWrittenReason({EntryOutcome::kFirstSectorMissing, 0})),
            "first sector missing");
  EXPECT_EQ(NotWrittenReason({EntryOutcome::kWritten, 0}), nullptr);
  // A nonzero second field still gives null.
  EXPECT_EQ(NotWrittenReason({EntryOutcome::kWritten, 3}), nullptr);
}

}  // namespace
}  // namespace d88
