/*
 * Words what the tools say about their command line, files that cannot be opened, and disks and
 * images. The Print functions and AnswerCommandLine write to the streams they are given, while the
 * Describe functions only produce text, mostly in the caller's buffer, and leave the writing to
 * the caller.
 */
#include "common/messages.h"

#include <cerrno>
#include <cstring>

#include "common/output_file.h"
#include "common/version.h"
#include "platform/platform.h"

namespace d88 {

namespace {

// Spelled as byte escapes, so that the output does not depend on the character set the compiler
// uses.
constexpr const char kOpenErrorShiftJis[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xf0\x83\x49\x81\x5b\x83\x76\x83\x93\x82\xc5\x82\xab"
    "\x82\xdc\x82\xb9\x82\xf1\n";
constexpr const char kOpenErrorUtf8[] =
    "\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab\xe3\x82\x92\xe3\x82\xaa\xe3\x83\xbc\xe3"
    "\x83\x97\xe3\x83\xb3\xe3\x81\xa7\xe3\x81\x8d\xe3\x81\xbe\xe3\x81\x9b\xe3\x82\x93\n";

}  // namespace

void PrintCannotOpen(std::FILE* err, const char* program, const char* path, int error) {
  const char* reason = error == ESPIPE ? "cannot seek in it" : std::strerror(error);
  std::fprintf(err, "%s: cannot open %s: %s\n", program, path, reason);
}

void PrintOpenError(std::FILE* err, const char* program, const char* path, int error) {
  // The error code came in as an argument, so whatever this write does to errno cannot change the
  // reason given next.
  std::fputs(ConsoleUsesUtf8() ? kOpenErrorUtf8 : kOpenErrorShiftJis, err);
  PrintCannotOpen(err, program, path, error);
}

int AnswerCommandLine(const char* program, const char* usage, const char* about, const char* argv0,
                      bool usable, bool help, bool version, std::FILE* out, std::FILE* err) {
  // argv[0] may be null when a program is started with no arguments at all.
  const char* shown = argv0 != nullptr ? argv0 : program;
  // An unusable command line wins over --help, and --help over --version.
  if (!usable) {
    // A usage format with a single %s ignores the second argument, which printf allows.
    std::fprintf(err, usage, shown, shown);
    return 1;
  }
  if (help) {
    std::fprintf(out, usage, shown, shown);
    std::fputs(about, out);
  } else if (version) {
    std::fprintf(out, "%s %s\n", program, kVersion);
  } else {
    return -1;
  }
  // Reached only after help or version text; the exit status then hangs on whether FinishListing
  // succeeds.
  return FinishListing(out, err, program, nullptr) ? 0 : 1;
}

const char* MediaName(int32_t type) {
  switch (type) {
    case 0x00:
      return "2D";
    case 0x10:
      return "2DD";
    case 0x20:
      return "2HD";
    case 0x30:
      return "1D";
    case 0x40:
      return "1DD";
    default:
      return "unknown";
  }
}

const char* DescribeMedia(int32_t type, char (&text)[16]) {
  const char* name = MediaName(type);
  // This word must stay the same as MediaName's default, or unknown types would lose their number.
  if (std::strcmp(name, "unknown") != 0) return name;
  // The mask keeps the number to two digits, so the text takes at most 10 characters and fits.
  std::snprintf(text, sizeof text, "media 0x%02x", static_cast<unsigned>(type & 0xff));
  return text;
}

void DescribeDiskBeyondFile(int32_t disk, int32_t count, char (&text)[64]) {
  // `last` is used only from two disks up: a count of 2 gives "0 and 1", a count of 3 "0 to 2".
  // The longest text, with an 11-character disk number and a 10-digit last disk, has 61 characters
  // and fits.
  const int n = static_cast<int>(disk), last = static_cast<int>(count - 1);
  if (count <= 0) {
    std::snprintf(text, sizeof text, "--disk %d: the file holds no disk", n);
  } else if (count == 1) {
    std::snprintf(text, sizeof text, "--disk %d: the file holds disk 0 only", n);
  } else {
    std::snprintf(text, sizeof text, "--disk %d: the file holds disks 0 %s %d only", n,
                  count == 2 ? "and" : "to", last);
  }
}

void DescribeNoD88Image(const FileVerdict& verdict, char* text, size_t size) {
  // A disk size of 0 leads to the same offset again, hence its own wording.
  if (verdict.kind == FileVerdict::kSizeLeadsBack) {
    std::snprintf(
        text, size, "image %d has disk size %d: %s, so this is no D88 image",
        static_cast<int>(verdict.image), static_cast<int>(verdict.diskSize),
        verdict.diskSize == 0 ? "the same header repeats" : "the next image would lie before it");
  } else {
    std::snprintf(text, size,
                  "no image has an available track that starts inside the file: this is no D88 "
                  "image");
  }
}

void DescribeCutShort(int32_t diskSize, uint64_t bytesFromImage, char* text, size_t size) {
  std::snprintf(text, size,
                "disk size %d, but the file holds only %llu bytes from its offset: cut short",
                static_cast<int>(diskSize), static_cast<unsigned long long>(bytesFromImage));
}

void DescribeTrailingBytes(int32_t count, uint64_t offset, char* text, size_t size) {
  // The noun and the verb both follow the count: "1 byte ... is", "2 bytes ... are".
  std::snprintf(text, size,
                "%d byte%s after the last image (from offset %llu) %s too few for an image; "
                "ignored",
                static_cast<int>(count), count == 1 ? "" : "s",
                static_cast<unsigned long long>(offset), count == 1 ? "is" : "are");
}

}  // namespace d88
