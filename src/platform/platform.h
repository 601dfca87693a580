#ifndef D88EXTRACT_PLATFORM_PLATFORM_H_
#define D88EXTRACT_PLATFORM_PLATFORM_H_

// The one place that talks to the operating system beyond standard C++: directories, file
// creation and replacement, interrupts, and what the console can show. Errors come back as
// errno values so that callers can name the reason with std::strerror.

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace d88 {

// Seeks `file` to an absolute position that may lie beyond what `long` holds on some hosts.
bool SeekFile(std::FILE* file, uint64_t position);

// Reads up to `size` bytes of `file` from `position` on, whatever its stream position. Returns
// the number read: fewer at the end of the file, or where a read failed, with *error set to
// the errno value then (it is left alone otherwise).
size_t ReadFileAt(std::FILE* file, uint64_t position, uint8_t* buffer, size_t size, int* error);
// The size of an open file, in bytes.
bool FileSizeOf(std::FILE* file, uint64_t* size);
// Writes all `size` bytes at `offset` of a file made by CreateNewFile.
bool WriteAllAt(int descriptor, uint64_t offset, const uint8_t* data, size_t size, int* error);
// Creates a directory; an existing one is reported as an error too (EEXIST).
bool MakeDirectory(const char* name, int* error);
bool ChangeDirectory(const char* name, int* error);
// Notes the working directory, so that ReturnToNotedDirectory can go back to it whatever the
// run entered since (a folder behind a symbolic link among them). Where it cannot be noted,
// going back does nothing.
void NoteWorkingDirectory();
void ReturnToNotedDirectory();

// True when text for the user should be written in UTF-8: the C library's resolution of
// LC_ALL, LC_CTYPE and LANG on POSIX hosts, the console output code page on Windows.
// The process's own locale is left as it was.
bool ConsoleUsesUtf8();

// A closed pipe on standard output then shows as a write error instead of killing the run.
void IgnoreBrokenPipe();

// On SIGINT or SIGTERM, removes the output file that is being written (if any) and ends the
// process with the usual status for that signal.
void RemoveUnfinishedFileOnInterrupt();

// Output names are bytes. On Windows every byte is taken as the Unicode character of the same
// number (0xE9 gives "é"), so that a name means the same whatever the code page.
// Creates `name` for writing; it must not exist yet, not even as a dangling symbolic link.
// The new file is removed if the run is interrupted before CommitNewFile or
// CommitByRename. Returns a descriptor, or -1 with *error set.
int CreateNewFile(const char* name, int* error);

bool WriteAll(int descriptor, const uint8_t* data, size_t size, int* error);

// Closes a file made by CreateNewFile; once closed it is no longer removed on interrupt.
bool CommitNewFile(int descriptor, int* error);

// Closes a file made by CreateNewFile under the name `from` and renames it over `to`,
// replacing whatever entry `to` held (a symbolic link itself is replaced, never followed).
bool CommitByRename(int descriptor, const char* from, const char* to, int* error);

// Closes (if `descriptor` is not -1) and removes an unfinished file.
void DiscardFile(int descriptor, const char* name);

// True when `name` can be a plain file name on this system. Windows refuses <>:"|?* and
// the control characters (a colon would even address a stream of another file).
bool SystemAcceptsFileName(const char* name);

// True for a character that ends a folder's name in a path: a slash, or on Windows a slash
// or a backslash.
bool IsPathSeparator(char c);

// The last character of `path` that ends a folder's name, or null: a slash, or on Windows a
// slash or a backslash.
const char* LastPathSeparator(const char* path);

// What makes a file the same file whatever its name: device and inode on POSIX hosts, volume
// serial number and file index on Windows.
struct FileIdentity {
  uint64_t volume;
  uint64_t index;
};
inline bool operator==(const FileIdentity& a, const FileIdentity& b) {
  return a.volume == b.volume && a.index == b.index;
}
// The identity of the file that `path` names (following symbolic links, as opening does).
bool IdentifyFile(const char* path, FileIdentity* identity);
// The identity of the directory entry `name` itself (a symbolic link is not followed).
bool IdentifyName(const char* name, FileIdentity* identity);
// True when `path` names an entry of the file system (a symbolic link counts, even dangling).
bool PathExists(const char* path);
// What a path names, as the tools judge a file to replace.
enum class FileKind {
  kNone,  // no entry has that name
  kRegular,
  kDirectory,
  kCharacterDevice,
  kBlockDevice,
  kFifo,
  kSocket,
  kSymbolicLink,
  kOther
};
struct FileStatus {
  FileKind kind = FileKind::kNone;
  uint32_t mode = 0;  // the permission bits (07777); on Windows 0444 for a read-only file
  uint64_t owner = 0;
  uint64_t group = 0;
};
// The entry `path` names itself: a symbolic link is not followed (on Windows, any reparse
// point counts as a link). A name that leads nowhere gives kNone and true; other failures
// false, with the errno value.
bool StatusOfName(const char* path, FileStatus* status, int* error);
// The same for the file `path` leads to, following symbolic links as opening does.
bool StatusOfFile(const char* path, FileStatus* status, int* error);
// What the symbolic link `path` holds, as text. False, with the errno value, when it cannot
// be read (on Windows it never can).
bool ReadSymbolicLink(const char* path, char* text, size_t size, int* error);
// The path of the file that `path` leads to, with every symbolic link resolved.
bool ResolvePath(const char* path, char* resolved, size_t size, int* error);
// Gives the file made by CreateNewFile the owner and group of `status` where the process
// may set them, then its permission bits (nothing to do on Windows).
bool TakeAttributes(int descriptor, const FileStatus& status, int* error);

// Standard input as the tools read an image from it: whether it is a terminal, and made to
// give bytes as they are (Windows would otherwise turn CR LF into LF and stop at Ctrl+Z).
bool StandardInputIsTerminal();
void ReadStandardInputAsBytes();
// The identity of the file standard input reads, where it is one (not a pipe or a terminal).
bool IdentifyStandardInput(FileIdentity* identity);

// A number that differs between processes running at the same time.
unsigned long ProcessId();

}  // namespace d88

#endif  // D88EXTRACT_PLATFORM_PLATFORM_H_
