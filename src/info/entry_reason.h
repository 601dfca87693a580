#ifndef D88EXTRACT_INFO_ENTRY_REASON_H_
#define D88EXTRACT_INFO_ENTRY_REASON_H_

#include <d88/catalogue.h>

namespace d88 {

// Why d88extract writes no file for an entry, in d88info's words: "name refused" or "first
// sector missing"; null where it writes one.
const char* NotWrittenReason(const EntryOutcome& outcome);

}  // namespace d88

#endif  // D88EXTRACT_INFO_ENTRY_REASON_H_
