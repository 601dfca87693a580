/*
 * Encodes arbitrary bytes for JSON and for text reports. WellFormedUtf8Length judges what starts
 * at one position, and both IsUtf8 and PrintJsonString step through their input by its result, so
 * they agree on what is valid. The hex writer and EscapeText go byte by byte and need no such
 * judgement.
 */
#include "common/json_text.h"

namespace d88 {

namespace {

bool IsContinuation(unsigned char byte) { return byte >= 0x80 && byte <= 0xbf; }

void PrintAsciiInJson(std::FILE* out, unsigned char byte) {
  static const char kHex[] = "0123456789abcdef";
  switch (byte) {
    case '"':
      std::fputs("\\\"", out);
      return;
    case '\\':
      std::fputs("\\\\", out);
      return;
    case '\b':
      std::fputs("\\b", out);
      return;
    case '\f':
      std::fputs("\\f", out);
      return;
    case '\n':
      std::fputs("\\n", out);
      return;
    case '\r':
      std::fputs("\\r", out);
      return;
    case '\t':
      std::fputs("\\t", out);
      return;
    default:
      break;
  }
  if (byte < 0x20 || byte == 0x7f) {
    std::fprintf(out, "\\u00%c%c", kHex[byte >> 4], kHex[byte & 15]);
  } else {
    std::fputc(byte, out);
  }
}

}  // namespace

size_t WellFormedUtf8Length(const unsigned char* bytes, size_t length) {
  const unsigned char lead = bytes[0];
  if (lead < 0x80) return 1;
  // The sequence's size, and the range of its second byte, which rules out the overlong
  // forms (E0, F0), the surrogates (ED) and what lies beyond U+10FFFF (F4).
  size_t size = 0;
  unsigned char low = 0x80, high = 0xbf;
  if (lead >= 0xc2 && lead <= 0xdf) {
    size = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    size = 3;
    low = lead == 0xe0 ? 0xa0 : 0x80;
    high = lead == 0xed ? 0x9f : 0xbf;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    size = 4;
    low = lead == 0xf0 ? 0x90 : 0x80;
    high = lead == 0xf4 ? 0x8f : 0xbf;
  } else {
    return 0;  // a continuation byte, C0, C1 or F5 to FF: no sequence starts with it
  }
  // The length is tested first, so that bytes[1] is not read when the sequence is cut short. The
  // narrowed range then decides the special leads: E0 9F fails because 9F is below A0.
  if (length < size || bytes[1] < low || bytes[1] > high) return 0;
  for (size_t i = 2; i < size; ++i) {
    if (!IsContinuation(bytes[i])) return 0;
  }
  return size;
}

bool IsUtf8(const char* text, size_t length) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
  for (size_t at = 0; at < length;) {
    const size_t size = WellFormedUtf8Length(bytes + at, length - at);
    if (size == 0) return false;
    at += size;
  }
  return true;
}

void PrintJsonString(std::FILE* out, const char* text, size_t length) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
  std::fputc('"', out);
  for (size_t at = 0; at < length;) {
    const size_t size = WellFormedUtf8Length(bytes + at, length - at);
    if (size == 0) {
      std::fputs("\xef\xbf\xbd", out);  // U+FFFD REPLACEMENT CHARACTER
      // Steps over one byte only, so the byte that broke a sequence is tried as a start itself: E6
      // 96 41 gives two U+FFFD and then the letter A.
      ++at;
    } else if (size == 1) {
      PrintAsciiInJson(out, bytes[at++]);
    } else {
      std::fwrite(bytes + at, 1, size, out);
      at += size;
    }
  }
  std::fputc('"', out);
}

void PrintJsonHex(std::FILE* out, const char* bytes, size_t length) {
  static const char kHex[] = "0123456789abcdef";
  std::fputc('"', out);
  for (size_t i = 0; i < length; ++i) {
    // Where char is signed, a byte such as 0xff would otherwise be a negative index into kHex.
    const unsigned char byte = static_cast<unsigned char>(bytes[i]);
    std::fputc(kHex[byte >> 4], out);
    std::fputc(kHex[byte & 15], out);
  }
  std::fputc('"', out);
}

bool ShownAsItIs(unsigned char byte) {
  return byte >= 0x20 && byte < 0x7f && byte != '\\' && byte != '"';
}

void EscapeText(const char* text, size_t length, char* escaped, size_t size) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
  size_t used = 0;
  // An escape takes four bytes and the terminator one, so a step needs five free, even for a byte
  // shown as it is. Text that does not fit is cut at a whole escape: with `size` 8, one escape
  // brings `used` to 4, and 4 + 4 < 8 ends the loop.
  for (size_t i = 0; i < length && used + 4 < size; ++i) {
    if (ShownAsItIs(bytes[i])) {
      escaped[used++] = static_cast<char>(bytes[i]);
    } else {
      used += static_cast<size_t>(std::snprintf(escaped + used, size - used, "\\x%02x", bytes[i]));
    }
  }
  // With `size` 0 the loop has not run either, so nothing is written.
  if (size > 0) escaped[used] = '\0';
}

}  // namespace d88
