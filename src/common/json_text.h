#ifndef D88EXTRACT_COMMON_JSON_TEXT_H_
#define D88EXTRACT_COMMON_JSON_TEXT_H_

#include <cstddef>
#include <cstdio>

namespace d88 {

// Paths and names are bytes: what the user typed, or what a disk holds. JSON gives them as
// text where they are UTF-8 and, beside it, as hex where their bytes are needed exactly.

// The length of the well-formed UTF-8 sequence that `bytes` (`length` of them, at least one)
// start with: 1 to 4, or 0 where none starts there. Overlong forms, surrogates (U+D800 to
// U+DFFF), code points above U+10FFFF and sequences cut short are not well-formed.
size_t WellFormedUtf8Length(const unsigned char* bytes, size_t length);

// True when the `length` bytes of `text` are well-formed UTF-8 throughout.
bool IsUtf8(const char* text, size_t length);

// Writes the `length` bytes of `text` as a JSON string, in double quotes. A well-formed UTF-8
// sequence is written as it is, but for the quote and backslash (\" and \\), the control
// characters U+0000 to U+001F (\b \f \n \r \t, others as \u00xx) and U+007F (\u007f). Each
// byte that is not part of a well-formed sequence becomes one U+FFFD: a sequence cut short
// by the end or by a byte that cannot follow gives one U+FFFD for each of its bytes.
void PrintJsonString(std::FILE* out, const char* text, size_t length);

// Writes the `length` bytes of `bytes` as a JSON string of lower-case hex, two digits a byte.
void PrintJsonHex(std::FILE* out, const char* bytes, size_t length);

// Text that came from a disk, as the text reports show it: every byte outside printable ASCII,
// and the backslash and quote, which would make it ambiguous, as \xNN.
bool ShownAsItIs(unsigned char byte);
// Writes the `length` bytes of `text` so escaped into `escaped`, `size` bytes, which 4 a byte
// and one more always make enough.
void EscapeText(const char* text, size_t length, char* escaped, size_t size);

}  // namespace d88

#endif  // D88EXTRACT_COMMON_JSON_TEXT_H_
