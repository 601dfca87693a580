#include "platform/platform.h"

#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace d88 {

namespace {

// The files being written, for removal on interrupt, are in `unfinishedWideNames` below, one
// a place, in use while its flag is set (d88conv split writes up to 64 at once). The handler
// reads a place only while its flag is set, and both change only under the lock.
constexpr size_t kMaxUnfinishedName = 1024;
constexpr int kMaxUnfinished = 64;  // the most any tool writes at once
volatile std::sig_atomic_t unfinishedPresent[kMaxUnfinished] = {};

// Names are bytes; on Windows each becomes the Unicode character of the same number, so that
// every byte gives the same name whatever the code page (0xE9 is "é"). The wide API is used
// for every output file for that reason.
struct WideName {
  explicit WideName(const char* name) {
    size_t i = 0;
    for (; name[i] != '\0' && i + 1 < kMaxUnfinishedName; ++i) {
      text[i] = static_cast<unsigned char>(name[i]);
    }
    text[i] = L'\0';
  }
  wchar_t text[kMaxUnfinishedName];
};

wchar_t unfinishedWideNames[kMaxUnfinished][kMaxUnfinishedName];
int unfinishedDescriptors[kMaxUnfinished];

// A free place for a file being written, or -1.
int FreeUnfinishedPlace() {
  for (int i = 0; i < kMaxUnfinished; ++i) {
    if (!unfinishedPresent[i]) return i;
  }
  return -1;
}

// The file is no longer removed on interrupt: the one of that name, or with a null name, of
// that descriptor.
void ForgetUnfinished(const char* name, int descriptor) {
  const WideName wide(name != nullptr ? name : "");
  for (int i = 0; i < kMaxUnfinished; ++i) {
    if (unfinishedPresent[i] && (name != nullptr ? wcscmp(unfinishedWideNames[i], wide.text) == 0
                                                 : unfinishedDescriptors[i] == descriptor)) {
      unfinishedPresent[i] = 0;
      return;
    }
  }
}

// Interrupts come on a thread of their own here, and the main thread goes on meanwhile. The
// lock keeps the handler out while the record of the unfinished file and the file system
// disagree; the handler never gives it back, so nothing is committed once it has run.
SRWLOCK interruptLock = SRWLOCK_INIT;

int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
      return EINVAL;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    default:
      return EIO;
  }
}

bool IdentifyHandle(HANDLE handle, FileIdentity* identity) {
  BY_HANDLE_FILE_INFORMATION information;
  if (GetFileInformationByHandle(handle, &information) == 0) return false;
  identity->volume = information.dwVolumeSerialNumber;
  identity->index = uint64_t{information.nFileIndexHigh} << 32 | information.nFileIndexLow;
  return true;
}

bool IdentifyPath(const wchar_t* path, DWORD flags, FileIdentity* identity) {
  HANDLE handle = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  bool known = IdentifyHandle(handle, identity);
  CloseHandle(handle);
  return known;
}

extern "C" void OnInterrupt(int signalNumber) {
  AcquireSRWLockExclusive(&interruptLock);
  for (int i = 0; i < kMaxUnfinished; ++i) {
    // The file was opened so that it can be deleted while open; it goes when it is closed.
    if (unfinishedPresent[i]) DeleteFileW(unfinishedWideNames[i]);
  }
  std::signal(signalNumber, SIG_DFL);
  std::raise(signalNumber);
}

// Holds SIGINT and SIGTERM back while the record of the unfinished file and the file system
// disagree, so that the handler never removes a finished file or misses an unfinished one.
class InterruptGuard {
 public:
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;
  InterruptGuard() { AcquireSRWLockExclusive(&interruptLock); }
  ~InterruptGuard() { ReleaseSRWLockExclusive(&interruptLock); }
};

bool CloseDescriptor(int descriptor, int* error) {
  if (_close(descriptor) == 0) return true;
  *error = errno;
  return false;
}

void RemoveName(const char* name) { DeleteFileW(WideName(name).text); }

bool RenameReplacing(const char* from, const char* to, int* error) {
  if (MoveFileExW(WideName(from).text, WideName(to).text, MOVEFILE_REPLACE_EXISTING)) return true;
  *error = ErrnoOf(GetLastError());
  return false;
}

}  // namespace

bool SeekFile(std::FILE* file, uint64_t position) {
  if (position > static_cast<uint64_t>(INT64_MAX)) return false;
  return _fseeki64(file, static_cast<int64_t>(position), SEEK_SET) == 0;
}

size_t ReadFileAt(std::FILE* file, uint64_t position, uint8_t* buffer, size_t size, int* error) {
  if (!SeekFile(file, position)) {
    *error = errno != 0 ? errno : EIO;
    return 0;
  }
  size_t done = std::fread(buffer, 1, size, file);
  if (done < size && std::ferror(file)) {
    *error = errno != 0 ? errno : EIO;
    std::clearerr(file);
  }
  return done;
}

bool FileSizeOf(std::FILE* file, uint64_t* size) {
  struct _stat64 status;
  if (_fstat64(_fileno(file), &status) != 0) return false;
  *size = static_cast<uint64_t>(status.st_size);
  return true;
}

bool WriteAllAt(int descriptor, uint64_t offset, const uint8_t* data, size_t size, int* error) {
  if (_lseeki64(descriptor, static_cast<int64_t>(offset), SEEK_SET) < 0) {
    *error = errno;
    return false;
  }
  return WriteAll(descriptor, data, size, error);
}

bool MakeDirectory(const char* name, int* error) {
  if (_mkdir(name) == 0) return true;
  *error = errno;
  return false;
}

bool ChangeDirectory(const char* name, int* error) {
  if (_chdir(name) == 0) return true;
  *error = errno;
  return false;
}

namespace {
wchar_t notedDirectory[32768];
bool directoryNoted = false;
}  // namespace

void NoteWorkingDirectory() {
  const DWORD length = GetCurrentDirectoryW(32768, notedDirectory);
  directoryNoted = length > 0 && length < 32768;
}

void ReturnToNotedDirectory() {
  if (directoryNoted) SetCurrentDirectoryW(notedDirectory);
  directoryNoted = false;
}

bool ConsoleUsesUtf8() { return GetConsoleOutputCP() == CP_UTF8; }

// Windows has no SIGPIPE: a write to a closed pipe fails as any other write does.
void IgnoreBrokenPipe() {}

void RemoveUnfinishedFileOnInterrupt() {
  // Ctrl+C and Ctrl+Break. Windows sends no SIGTERM from outside: a process ended from outside
  // (TerminateProcess, the Task Manager) runs no handler at all.
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGBREAK, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
}

int CreateNewFile(const char* name, int* error) {
  size_t length = std::strlen(name);
  if (length >= kMaxUnfinishedName) {
    *error = ENAMETOOLONG;
    return -1;
  }
  InterruptGuard guard;
  const int place = FreeUnfinishedPlace();
  if (place < 0) {
    *error = EMFILE;
    return -1;
  }
  // Shared for deletion, so that an interrupt can remove the file while it is open.
  WideName wide(name);
  HANDLE handle =
      CreateFileW(wide.text, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    *error = ErrnoOf(GetLastError());
    return -1;
  }
  int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (descriptor < 0) {
    CloseHandle(handle);
    DeleteFileW(wide.text);
    *error = EMFILE;
    return -1;
  }
  std::memcpy(unfinishedWideNames[place], wide.text, sizeof wide.text);
  unfinishedDescriptors[place] = descriptor;
  unfinishedPresent[place] = 1;
  return descriptor;
}

bool WriteAll(int descriptor, const uint8_t* data, size_t size, int* error) {
  while (size > 0) {
    unsigned piece = size > 0x40000000u ? 0x40000000u : static_cast<unsigned>(size);
    int written = _write(descriptor, data, piece);
    if (written < 0) {
      if (errno == EINTR) continue;
      *error = errno;
      return false;
    }
    if (written == 0) {
      *error = EIO;
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

bool CommitNewFile(int descriptor, int* error) {
  InterruptGuard guard;
  if (!CloseDescriptor(descriptor, error)) return false;
  ForgetUnfinished(nullptr, descriptor);
  return true;
}

bool CommitByRename(int descriptor, const char* from, const char* to, int* error) {
  InterruptGuard guard;
  if (!CloseDescriptor(descriptor, error)) return false;
  if (!RenameReplacing(from, to, error)) return false;
  ForgetUnfinished(from, descriptor);
  return true;
}

void DiscardFile(int descriptor, const char* name) {
  InterruptGuard guard;
  int ignored = 0;
  if (descriptor >= 0) CloseDescriptor(descriptor, &ignored);
  RemoveName(name);
  ForgetUnfinished(name, descriptor);
}

bool SystemAcceptsFileName(const char* name) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p != 0; ++p) {
    if (*p < 0x20 || std::strchr("<>:\"|?*", *p) != nullptr) return false;
  }
  return true;
}

bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }

const char* LastPathSeparator(const char* path) {
  const char* slash = std::strrchr(path, '/');
  const char* backslash = std::strrchr(path, '\\');
  if (backslash != nullptr && (slash == nullptr || backslash > slash)) slash = backslash;
  return slash;
}

bool IdentifyFile(const char* path, FileIdentity* identity) {
  // The image path comes from the command line, in the code page's characters.
  wchar_t wide[MAX_PATH];
  if (MultiByteToWideChar(CP_ACP, 0, path, -1, wide, MAX_PATH) == 0) return false;
  return IdentifyPath(wide, 0, identity);
}

bool IdentifyName(const char* name, FileIdentity* identity) {
  return IdentifyPath(WideName(name).text, FILE_FLAG_OPEN_REPARSE_POINT, identity);
}

// _isatty would say so of any character device, the NUL device among them: a console is the
// one that takes a console mode.
bool StandardInputIsTerminal() {
  HANDLE handle = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  return GetFileType(handle) == FILE_TYPE_CHAR && GetConsoleMode(handle, &mode) != 0;
}

void ReadStandardInputAsBytes() { _setmode(_fileno(stdin), _O_BINARY); }

bool IdentifyStandardInput(FileIdentity* identity) {
  HANDLE handle = GetStdHandle(STD_INPUT_HANDLE);
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return false;
  if (GetFileType(handle) != FILE_TYPE_DISK) return false;
  return IdentifyHandle(handle, identity);
}

bool PathExists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

namespace {
bool IsMissing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Opens `path` for nothing but its facts; kNone where no entry has that name.
bool StatusOfPath(const char* path, DWORD flags, FileStatus* status, int* error) {
  *status = FileStatus{};
  HANDLE handle =
      CreateFileW(WideName(path).text, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD failure = GetLastError();
    if (IsMissing(failure)) return true;
    *error = ErrnoOf(failure);
    return false;
  }
  const DWORD type = GetFileType(handle);
  BY_HANDLE_FILE_INFORMATION information;
  bool known = true;
  if (type == FILE_TYPE_CHAR) {
    status->kind = FileKind::kCharacterDevice;
  } else if (type == FILE_TYPE_PIPE) {
    status->kind = FileKind::kFifo;
  } else if (type != FILE_TYPE_DISK) {
    status->kind = FileKind::kOther;
  } else if (GetFileInformationByHandle(handle, &information) == 0) {
    *error = ErrnoOf(GetLastError());
    known = false;
  } else {
    const DWORD attributes = information.dwFileAttributes;
    status->kind = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? FileKind::kSymbolicLink
                   : (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0   ? FileKind::kDirectory
                                                                    : FileKind::kRegular;
    status->mode = (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
  }
  CloseHandle(handle);
  return known;
}
}  // namespace

bool StatusOfName(const char* path, FileStatus* status, int* error) {
  return StatusOfPath(path, FILE_FLAG_OPEN_REPARSE_POINT, status, error);
}

bool StatusOfFile(const char* path, FileStatus* status, int* error) {
  return StatusOfPath(path, 0, status, error);
}

bool ReadSymbolicLink(const char*, char*, size_t, int* error) {
  *error = ENOSYS;
  return false;
}

// The final path of the file, in the wide form "\\?\C:\...", taken back to bytes one
// character each, as WideName makes them characters again.
bool ResolvePath(const char* path, char* resolved, size_t size, int* error) {
  HANDLE handle =
      CreateFileW(WideName(path).text, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    *error = ErrnoOf(GetLastError());
    return false;
  }
  wchar_t wide[kMaxUnfinishedName];
  const DWORD length = GetFinalPathNameByHandleW(handle, wide, kMaxUnfinishedName, 0);
  const DWORD failure = GetLastError();
  CloseHandle(handle);
  if (length == 0) {
    *error = ErrnoOf(failure);
    return false;
  }
  if (length >= kMaxUnfinishedName || length >= size) {
    *error = ENAMETOOLONG;
    return false;
  }
  for (DWORD i = 0; i < length; ++i) {
    if (wide[i] > 0xff) {
      *error = EILSEQ;
      return false;
    }
    resolved[i] = static_cast<char>(wide[i]);
  }
  resolved[length] = '\0';
  return true;
}

bool TakeAttributes(int, const FileStatus&, int*) { return true; }

unsigned long ProcessId() { return static_cast<unsigned long>(_getpid()); }

}  // namespace d88
