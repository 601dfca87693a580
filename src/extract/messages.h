#ifndef D88EXTRACT_EXTRACT_MESSAGES_H_
#define D88EXTRACT_EXTRACT_MESSAGES_H_

#include <cstdio>

namespace d88 {

// Writes "ファイルをオープンできません" ("the file cannot be opened"): in UTF-8 where the
// console uses it, otherwise in the Shift-JIS bytes of the original tool.
void PrintOpenError(std::FILE* err);

}  // namespace d88

#endif  // D88EXTRACT_EXTRACT_MESSAGES_H_
