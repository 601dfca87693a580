/*
 * Turns an outcome's kind alone into a string literal, which callers must not free.
 */
#include "info/entry_reason.h"

namespace d88 {

const char* NotWrittenReason(const EntryOutcome& outcome) {
  switch (outcome.kind) {
    case EntryOutcome::kNameRefused:
      return "name refused";
    case EntryOutcome::kFirstSectorMissing:
      return "first sector missing";
    // Kinds without a case, kWritten included, give null.
    default:
      return nullptr;
  }
}

}  // namespace d88
