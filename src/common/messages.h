#ifndef D88EXTRACT_COMMON_MESSAGES_H_
#define D88EXTRACT_COMMON_MESSAGES_H_

#include <cstdio>

namespace d88 {

// Writes "PROGRAM: cannot open PATH: REASON" for the errno value `error` (ESPIPE: "cannot seek
// in it").
void PrintCannotOpen(std::FILE* err, const char* program, const char* path, int error);

// d88extract's open error: "ファイルをオープンできません" ("the file cannot be opened"), in
// UTF-8 where the console uses it and in Shift-JIS bytes elsewhere, then PrintCannotOpen's line.
void PrintOpenError(std::FILE* err, const char* program, const char* path, int error);

}  // namespace d88

#endif  // D88EXTRACT_COMMON_MESSAGES_H_
