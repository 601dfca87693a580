#ifndef D88EXTRACT_COMMON_MESSAGES_H_
#define D88EXTRACT_COMMON_MESSAGES_H_

#include <d88/d88_file.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace d88 {

// Writes "PROGRAM: cannot open PATH: REASON" for the errno value `error` (ESPIPE: "cannot seek
// in it").
void PrintCannotOpen(std::FILE* err, const char* program, const char* path, int error);

// d88extract's open error: "ファイルをオープンできません" ("the file cannot be opened"), in
// UTF-8 where the console uses it and in Shift-JIS bytes elsewhere, then PrintCannotOpen's line.
void PrintOpenError(std::FILE* err, const char* program, const char* path, int error);

// The problems of a run, told on standard error one line each as "PROGRAM: ...", and counted.
class Problems {
 public:
  Problems(std::FILE* err, const char* program) : err_(err), program_(program) {}
  template <typename... Args>
  void Tell(const char* format, Args... args) {
    std::fprintf(err_, "%s: ", program_);
    std::fprintf(err_, format, args...);
    std::fputc('\n', err_);
    ++count_;
  }
  int Count() const { return count_; }

 private:
  std::FILE* err_;
  const char* program_;
  int count_ = 0;
};

// What a tool says before its work: where the command line cannot be used (`usable` false),
// the usage line on `err`, exit status 1; with --help, the usage line and `about` on `out`;
// with --version, "PROGRAM VERSION"; a standard output that cannot be written is told and
// gives exit status 1. `usage` is a format that takes the program's path, `argv0`, once or
// twice (a line for each form of the command).
// Returns the exit status, or -1 where the run goes on.
int AnswerCommandLine(const char* program, const char* usage, const char* about, const char* argv0,
                      bool usable, bool help, bool version, std::FILE* out, std::FILE* err);

// The name of a media type byte: 2D, 2DD, 2HD, 1D or 1DD, and "unknown" for any other; and
// the media as a line names it, its name or "media 0xNN".
const char* MediaName(int32_t type);
const char* DescribeMedia(int32_t type, char (&text)[16]);

// What a tool says of --disk N where the image file holds `count` disks and N is not among
// them: "--disk 5: the file holds disks 0 and 1 only" ("disk 0 only", "disks 0 to 2 only", "no
// disk"), into `text`.
void DescribeDiskBeyondFile(int32_t disk, int32_t count, char (&text)[64]);

// The words d88extract and d88info share for what the file as a whole and its images are:
// why a file is no D88 image (for a verdict other than kImages and kShorterThanHeader), that
// an image of disk size `diskSize` of which the file holds `bytesFromImage` is cut short, and
// the `count` bytes from `offset` after the last image are too few for one.
void DescribeNoD88Image(const FileVerdict& verdict, char* text, size_t size);
void DescribeCutShort(int32_t diskSize, uint64_t bytesFromImage, char* text, size_t size);
void DescribeTrailingBytes(int32_t count, uint64_t offset, char* text, size_t size);

}  // namespace d88

#endif  // D88EXTRACT_COMMON_MESSAGES_H_
