#include "platform/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#ifdef _WIN32
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <langinfo.h>
#include <limits.h>
#include <locale.h>
#ifdef __APPLE__
#include <xlocale.h>
#endif
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace d88 {

namespace {

// The file being written, for removal on interrupt. The handler reads it only while
// `unfinishedPresent` is set, and both change only while the signals are blocked.
constexpr size_t kMaxUnfinishedName = 1024;
char unfinishedName[kMaxUnfinishedName];
volatile std::sig_atomic_t unfinishedPresent = 0;

#ifdef _WIN32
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

wchar_t unfinishedWideName[kMaxUnfinishedName];

// Interrupts come on a thread of their own there, and the main thread goes on meanwhile. The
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
#endif

extern "C" void OnInterrupt(int signalNumber) {
#ifdef _WIN32
  AcquireSRWLockExclusive(&interruptLock);
#endif
  if (unfinishedPresent) {
#ifdef _WIN32
    // The file was opened so that it can be deleted while open; it goes when it is closed.
    DeleteFileW(unfinishedWideName);
#else
    unlink(unfinishedName);
#endif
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
#ifdef _WIN32
  InterruptGuard() { AcquireSRWLockExclusive(&interruptLock); }
  ~InterruptGuard() { ReleaseSRWLockExclusive(&interruptLock); }
#else
  InterruptGuard() {
    sigset_t interrupts;
    sigemptyset(&interrupts);
    sigaddset(&interrupts, SIGINT);
    sigaddset(&interrupts, SIGTERM);
    sigprocmask(SIG_BLOCK, &interrupts, &previous_);
  }
  ~InterruptGuard() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

 private:
  sigset_t previous_;
#endif
};

bool CloseDescriptor(int descriptor, int* error) {
#ifdef _WIN32
  if (_close(descriptor) == 0) return true;
#else
  if (close(descriptor) == 0) return true;
#endif
  *error = errno;
  return false;
}

void RemoveName(const char* name) {
#ifdef _WIN32
  DeleteFileW(WideName(name).text);
#else
  unlink(name);
#endif
}

bool RenameReplacing(const char* from, const char* to, int* error) {
#ifdef _WIN32
  if (MoveFileExW(WideName(from).text, WideName(to).text, MOVEFILE_REPLACE_EXISTING)) return true;
  *error = ErrnoOf(GetLastError());
  return false;
#else
  if (std::rename(from, to) == 0) return true;
  *error = errno;
  return false;
#endif
}

#ifndef _WIN32
// Where the C library cannot load the locale the user named (not installed, as is common in
// containers), the name still tells what the terminal expects: the first non-empty of
// LC_ALL, LC_CTYPE and LANG counts as UTF-8 when it says "UTF-8" or "utf8", in any case.
bool LocaleNameSaysUtf8() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value == nullptr || value[0] == '\0') continue;
    for (const char* p = value; *p != '\0'; ++p) {
      if (strncasecmp(p, "utf-8", 5) == 0 || strncasecmp(p, "utf8", 4) == 0) return true;
    }
    return false;
  }
  return false;
}
#endif
}  // namespace

bool SeekFile(std::FILE* file, uint64_t position) {
#ifdef _WIN32
  if (position > static_cast<uint64_t>(INT64_MAX)) return false;
  return _fseeki64(file, static_cast<int64_t>(position), SEEK_SET) == 0;
#else
  if (position > static_cast<uint64_t>(static_cast<off_t>(~(uint64_t{1} << 63)))) return false;
  return fseeko(file, static_cast<off_t>(position), SEEK_SET) == 0;
#endif
}

size_t ReadFileAt(std::FILE* file, uint64_t position, uint8_t* buffer, size_t size, int* error) {
#ifdef _WIN32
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
#else
  const int descriptor = fileno(file);
  size_t done = 0;
  while (done < size) {
    if (position + done > static_cast<uint64_t>(~(uint64_t{1} << 63))) break;
    ssize_t got =
        pread(descriptor, buffer + done, size - done, static_cast<off_t>(position + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *error = errno;
      break;
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
#endif
}

bool FileSizeOf(std::FILE* file, uint64_t* size) {
#ifdef _WIN32
  struct _stat64 status;
  if (_fstat64(_fileno(file), &status) != 0) return false;
#else
  struct stat status;
  if (fstat(fileno(file), &status) != 0) return false;
#endif
  *size = static_cast<uint64_t>(status.st_size);
  return true;
}

bool WriteAllAt(int descriptor, uint64_t offset, const uint8_t* data, size_t size, int* error) {
#ifdef _WIN32
  if (_lseeki64(descriptor, static_cast<int64_t>(offset), SEEK_SET) < 0) {
    *error = errno;
    return false;
  }
  return WriteAll(descriptor, data, size, error);
#else
  while (size > 0) {
    ssize_t written = pwrite(descriptor, data, size, static_cast<off_t>(offset));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      *error = written < 0 ? errno : EIO;
      return false;
    }
    data += written;
    offset += static_cast<uint64_t>(written);
    size -= static_cast<size_t>(written);
  }
  return true;
#endif
}

bool MakeDirectory(const char* name, int* error) {
#ifdef _WIN32
  if (_mkdir(name) == 0) return true;
#else
  if (mkdir(name, 0777) == 0) return true;
#endif
  *error = errno;
  return false;
}

bool ChangeDirectory(const char* name, int* error) {
#ifdef _WIN32
  if (_chdir(name) == 0) return true;
#else
  if (chdir(name) == 0) return true;
#endif
  *error = errno;
  return false;
}

bool ConsoleUsesUtf8() {
#ifdef _WIN32
  return GetConsoleOutputCP() == CP_UTF8;
#else
  locale_t user = newlocale(LC_CTYPE_MASK, "", locale_t{});
  if (user == locale_t{}) return LocaleNameSaysUtf8();
  const char* codeset = nl_langinfo_l(CODESET, user);
  bool utf8 =
      codeset != nullptr && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0);
  freelocale(user);
  return utf8;
#endif
}

void IgnoreBrokenPipe() {
#ifndef _WIN32
  std::signal(SIGPIPE, SIG_IGN);
#endif
}

void RemoveUnfinishedFileOnInterrupt() {
#ifdef _WIN32
  // Ctrl+C and Ctrl+Break. Windows sends no SIGTERM from outside: a process ended from outside
  // (TerminateProcess, the Task Manager) runs no handler at all.
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGBREAK, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
#else
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
#endif
}

int CreateNewFile(const char* name, int* error) {
  size_t length = std::strlen(name);
  if (length >= kMaxUnfinishedName) {
    *error = ENAMETOOLONG;
    return -1;
  }
  InterruptGuard guard;
#ifdef _WIN32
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
  std::memcpy(unfinishedWideName, wide.text, sizeof wide.text);
#else
  int descriptor = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (descriptor < 0) {
    *error = errno;
    return -1;
  }
#endif
  std::memcpy(unfinishedName, name, length + 1);
  unfinishedPresent = 1;
  return descriptor;
}

bool WriteAll(int descriptor, const uint8_t* data, size_t size, int* error) {
  while (size > 0) {
#ifdef _WIN32
    unsigned piece = size > 0x40000000u ? 0x40000000u : static_cast<unsigned>(size);
    int written = _write(descriptor, data, piece);
#else
    ssize_t written = write(descriptor, data, size);
#endif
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
  unfinishedPresent = 0;
  return true;
}

bool CommitByRename(int descriptor, const char* from, const char* to, int* error) {
  InterruptGuard guard;
  if (!CloseDescriptor(descriptor, error)) return false;
  if (!RenameReplacing(from, to, error)) return false;
  unfinishedPresent = 0;
  return true;
}

void DiscardFile(int descriptor, const char* name) {
  InterruptGuard guard;
  int ignored = 0;
  if (descriptor >= 0) CloseDescriptor(descriptor, &ignored);
  RemoveName(name);
  unfinishedPresent = 0;
}

bool SystemAcceptsFileName(const char* name) {
#ifdef _WIN32
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p != 0; ++p) {
    if (*p < 0x20 || std::strchr("<>:\"|?*", *p) != nullptr) return false;
  }
#else
  (void)name;
#endif
  return true;
}

#ifdef _WIN32
bool IdentifyFile(const char* path, FileIdentity* identity) {
  // The image path comes from the command line, in the code page's characters.
  wchar_t wide[MAX_PATH];
  if (MultiByteToWideChar(CP_ACP, 0, path, -1, wide, MAX_PATH) == 0) return false;
  return IdentifyPath(wide, 0, identity);
}

bool IdentifyName(const char* name, FileIdentity* identity) {
  return IdentifyPath(WideName(name).text, FILE_FLAG_OPEN_REPARSE_POINT, identity);
}

#else
namespace {
bool IdentityOf(int statResult, const struct stat& status, FileIdentity* identity) {
  if (statResult != 0) return false;
  identity->volume = static_cast<uint64_t>(status.st_dev);
  identity->index = static_cast<uint64_t>(status.st_ino);
  return true;
}
}  // namespace

bool IdentifyFile(const char* path, FileIdentity* identity) {
  struct stat status;
  return IdentityOf(stat(path, &status), status, identity);
}

bool IdentifyName(const char* name, FileIdentity* identity) {
  struct stat status;
  return IdentityOf(lstat(name, &status), status, identity);
}
#endif

bool PathExists(const char* path) {
#ifdef _WIN32
  return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
#else
  struct stat status;
  return lstat(path, &status) == 0;
#endif
}

#ifdef _WIN32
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

#else
namespace {
FileKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::kRegular;
  if (S_ISDIR(mode)) return FileKind::kDirectory;
  if (S_ISCHR(mode)) return FileKind::kCharacterDevice;
  if (S_ISBLK(mode)) return FileKind::kBlockDevice;
  if (S_ISFIFO(mode)) return FileKind::kFifo;
  if (S_ISSOCK(mode)) return FileKind::kSocket;
  if (S_ISLNK(mode)) return FileKind::kSymbolicLink;
  return FileKind::kOther;
}

bool StatusOf(int statResult, const struct stat& facts, FileStatus* status, int* error) {
  *status = FileStatus{};
  if (statResult != 0) {
    if (errno == ENOENT) return true;
    *error = errno;
    return false;
  }
  status->kind = KindOf(facts.st_mode);
  status->mode = static_cast<uint32_t>(facts.st_mode & 07777);
  status->owner = static_cast<uint64_t>(facts.st_uid);
  status->group = static_cast<uint64_t>(facts.st_gid);
  return true;
}
}  // namespace

bool StatusOfName(const char* path, FileStatus* status, int* error) {
  struct stat facts;
  const int result = lstat(path, &facts);
  return StatusOf(result, facts, status, error);
}

bool StatusOfFile(const char* path, FileStatus* status, int* error) {
  struct stat facts;
  const int result = stat(path, &facts);
  return StatusOf(result, facts, status, error);
}

bool ReadSymbolicLink(const char* path, char* text, size_t size, int* error) {
  const ssize_t length = readlink(path, text, size - 1);
  if (length < 0) {
    *error = errno;
    return false;
  }
  if (static_cast<size_t>(length) == size - 1) {  // it may hold more
    *error = ENAMETOOLONG;
    return false;
  }
  text[length] = '\0';
  return true;
}

bool ResolvePath(const char* path, char* resolved, size_t size, int* error) {
  char whole[PATH_MAX];
  if (realpath(path, whole) == nullptr) {
    *error = errno;
    return false;
  }
  const size_t length = std::strlen(whole);
  if (length >= size) {
    *error = ENAMETOOLONG;
    return false;
  }
  std::memcpy(resolved, whole, length + 1);
  return true;
}

bool TakeAttributes(int descriptor, const FileStatus& status, int* error) {
  const uid_t owner = static_cast<uid_t>(status.owner);
  const gid_t group = static_cast<gid_t>(status.group);
  // The owner only root may give; the group an owner may, where it is one of the user's.
  // Where neither may be set the file stays the user's, as any new file is.
  const bool owned = fchown(descriptor, owner, group) == 0 ||
                     fchown(descriptor, static_cast<uid_t>(-1), group) == 0;
  (void)owned;
  if (fchmod(descriptor, static_cast<mode_t>(status.mode)) == 0) return true;
  *error = errno;
  return false;
}
#endif

unsigned long ProcessId() {
#ifdef _WIN32
  return static_cast<unsigned long>(_getpid());
#else
  return static_cast<unsigned long>(getpid());
#endif
}

}  // namespace d88
