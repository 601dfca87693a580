/*
 * Checks the JSON writers and the UTF-8 test on byte strings at the edges of what is well-formed.
 * Printed runs a writer on a temporary file and returns the bytes it left; AsJson wraps that for
 * PrintJsonString. The main table expects a verdict and the JSON text for the same bytes, which
 * holds IsUtf8 and the writer to one notion of validity.
 */
#include "common/json_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace d88 {
namespace {

// Takes any callable that accepts a stream. Each chunk is appended with its count, so output
// longer than the chunk and zero bytes both survive.
template <typename Print>
std::string Printed(Print print) {
  std::FILE* out = std::tmpfile();
  print(out);
  std::rewind(out);
  std::string text;
  char chunk[256];
  for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, out)) > 0;) text.append(chunk, got);
  std::fclose(out);
  return text;
}

std::string AsJson(const std::string& bytes) {
  return Printed([&](std::FILE* out) { PrintJsonString(out, bytes.data(), bytes.size()); });
}

const std::string kFffd = "\xef\xbf\xbd";

// In the Shift-JIS case the second bytes 0x51 and 0x5b are also ASCII, so they come through as Q
// and [, while each byte from 0x80 up becomes a U+FFFD. The control bytes carry an explicit length
// of 11 because the first of them is zero, which would otherwise end the string.
TEST(JsonTextTest, WritesBytesAsJsonStrings) {
  struct Case {
    const char* what;
    std::string bytes;
    bool utf8;
    std::string json;  // between the quotes
  } cases[] = {
      {"plain ASCII", "A000 disk.d88", true, "A000 disk.d88"},
      {"quote and backslash", "a\"b\\c.d88", true, "a\\\"b\\\\c.d88"},
      {"control bytes", std::string("\x00\x01\b\t\n\f\r\x1f\x7f ~", 11), true,
       "\\u0000\\u0001\\b\\t\\n\\f\\r\\u001f\\u007f ~"},
      {"2-byte sequences", "\xc2\x80\xc3\xa9\xdf\xbf", true, "\xc2\x80\xc3\xa9\xdf\xbf"},
      {"3-byte sequences", "\xe0\xa0\x80\xe6\x96\xb0\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbf", true,
       "\xe0\xa0\x80\xe6\x96\xb0\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbf"},
      {"4-byte sequences", "\xf0\x90\x80\x80\xf3\xbf\xbf\xbf\xf4\x8f\xbf\xbf", true,
       "\xf0\x90\x80\x80\xf3\xbf\xbf\xbf\xf4\x8f\xbf\xbf"},
      // Not well-formed: one U+FFFD for each byte.
      {"overlong 2-byte", "\xc0\xaf\xc1\xbf", false, kFffd + kFffd + kFffd + kFffd},
      {"overlong 3-byte", "\xe0\x9f\xbf", false, kFffd + kFffd + kFffd},
      {"overlong 4-byte", "\xf0\x8f\xbf\xbf", false, kFffd + kFffd + kFffd + kFffd},
      {"surrogates", "\xed\xa0\x80\xed\xbf\xbf", false,
       kFffd + kFffd + kFffd + kFffd + kFffd + kFffd},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80\xf5\x80", false,
       kFffd + kFffd + kFffd + kFffd + kFffd + kFffd},
      {"3-byte cut short at the end", "x\xe6\x96", false, "x" + kFffd + kFffd},
      {"4-byte cut short at the end", "\xf0\x9f\x98", false, kFffd + kFffd + kFffd},
      {"cut short by another byte",
       "\xe6\x96"
       "A\xc3\xc3\xa9",
       false, kFffd + kFffd + "A" + kFffd + "\xc3\xa9"},
      {"lone continuation bytes",
       "\x80"
       "a\xbf\xbf",
       false, kFffd + "a" + kFffd + kFffd},
      {"0xFF and 0xFE",
       "\xff\xfe"
       "b",
       false, kFffd + kFffd + "b"},
      {"Shift-JIS", "\x83\x51\x81\x5b\x83\x80", false, kFffd + "Q" + kFffd + "[" + kFffd + kFffd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(IsUtf8(c.bytes.data(), c.bytes.size()), c.utf8);
    EXPECT_EQ(AsJson(c.bytes), "\"" + c.json + "\"");
  }
  EXPECT_EQ(AsJson(""), "\"\"");
  EXPECT_TRUE(IsUtf8("", 0));
  // The length bounds the reading: a sequence that goes on beyond it is cut short.
  const char* const cut = "x\xe6\x96\xb0";
  // The memory holds the whole sequence, but a length of 3 covers x and only two of its three
  // bytes.
  EXPECT_FALSE(IsUtf8(cut, 3));
  EXPECT_EQ(Printed([&](std::FILE* out) { PrintJsonString(out, cut, 3); }),
            "\"x" + kFffd + kFffd + "\"");
  // The same sequence without the x: two bytes are too few, three complete it.
  EXPECT_EQ(WellFormedUtf8Length(reinterpret_cast<const unsigned char*>(cut + 1), 2), 0U);
  EXPECT_EQ(WellFormedUtf8Length(reinterpret_cast<const unsigned char*>(cut + 1), 3), 3U);
}

TEST(JsonTextTest, WritesBytesAsHex) {
  // The explicit length keeps the leading zero byte, at which a plain literal would end.
  const std::string bytes("\x00\x09\x5c\xa0\xff", 5);
  EXPECT_EQ(Printed([&](std::FILE* out) { PrintJsonHex(out, bytes.data(), bytes.size()); }),
            "\"00095ca0ff\"");
  EXPECT_EQ(Printed([](std::FILE* out) { PrintJsonHex(out, "", 0); }), "\"\"");
}

}  // namespace
}  // namespace d88
