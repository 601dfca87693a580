/*
 * Creates, fills and finishes output files so that an interrupt can remove the one still
 * unfinished, and wraps other calls that differ between Windows and POSIX, such as positioned
 * reads, directory changes and file identity. RemoveUnfinishedFileOnInterrupt installs the
 * handler. CreateNewFile then records the name in a single static slot, WriteAll fills the file,
 * and CommitNewFile, CommitByRename or DiscardFile clears the slot. There is one slot, so a file
 * must be committed or discarded before the next is created, or the handler loses track of it.
 */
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
constexpr size_t kMaxUnfinishedName = 128;
char unfinishedName[kMaxUnfinishedName];
volatile std::sig_atomic_t unfinishedPresent = 0;

// Works from static storage, since a signal handler must not allocate. Restoring the default
// action before raising the signal again makes the process end by that signal, so its parent sees
// the true cause. On POSIX the raised signal stays blocked until the handler returns.
extern "C" void OnInterrupt(int signalNumber) {
  if (unfinishedPresent) {
#ifdef _WIN32
    _unlink(unfinishedName);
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
  // Interrupts come on another thread there; a guard that does nothing still reads as one.
  InterruptGuard() {}
  ~InterruptGuard() {}
#else
  InterruptGuard() {
    sigset_t interrupts;
    sigemptyset(&interrupts);
    sigaddset(&interrupts, SIGINT);
    sigaddset(&interrupts, SIGTERM);
    // The old mask is kept and put back, so signals the caller had already blocked stay blocked
    // afterwards.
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

int RemoveName(const char* name) {
#ifdef _WIN32
  return _unlink(name);
#else
  return unlink(name);
#endif
}

// Windows reasons other than a denied access are all reported as EIO.
bool RenameReplacing(const char* from, const char* to, int* error) {
#ifdef _WIN32
  if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING)) return true;
  *error = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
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
  // The order is the precedence of the variables. The first non-empty one decides even when it
  // says no: LC_ALL=C with LANG=en_US.UTF-8 gives false.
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
  // A larger value would turn negative in the cast below.
  if (position > static_cast<uint64_t>(INT64_MAX)) return false;
  return _fseeki64(file, static_cast<int64_t>(position), SEEK_SET) == 0;
#else
  if (position > static_cast<uint64_t>(static_cast<off_t>(~(uint64_t{1} << 63)))) return false;
  return fseeko(file, static_cast<off_t>(position), SEEK_SET) == 0;
#endif
}

// On POSIX pread leaves the stream position alone and bypasses the stream's buffer, while Windows
// moves the position. Asking for 300 bytes at 1000 of a 1200-byte file gets 200, then 0, and
// returns 200 with *error untouched.
size_t ReadFileAt(std::FILE* file, uint64_t position, uint8_t* buffer, size_t size, int* error) {
#ifdef _WIN32
  if (!SeekFile(file, position)) {
    *error = errno != 0 ? errno : EIO;
    return 0;
  }
  size_t done = std::fread(buffer, 1, size, file);
  if (done < size && std::ferror(file)) {
    *error = errno != 0 ? errno : EIO;
    // Clears the error flag so that a later short read is not taken for a failure.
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

bool MakeDirectory(const char* name, int* error) {
#ifdef _WIN32
  if (_mkdir(name) == 0) return true;
#else
  if (mkdir(name, 0777) == 0) return true;
#endif
  *error = errno;
  return false;
}

// The slot keeps a name as given, so a relative one is looked up from the directory current at the
// interrupt. Changing directory while a file is unfinished would make the handler miss it.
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
  // The codeset string belongs to the locale object, so it is compared before this frees it.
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
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
#else
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // Both signals are held back while the handler runs, so a second one cannot cut the removal
  // short.
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
#endif
}

int CreateNewFile(const char* name, int* error) {
  size_t length = std::strlen(name);
  // The terminator needs a place too: 127 bytes fit, 128 are refused before anything is created.
  if (length >= kMaxUnfinishedName) {
    *error = ENAMETOOLONG;
    return -1;
  }
  // Taken before the open, so no signal can fall between the file appearing and its name being
  // recorded.
  InterruptGuard guard;
#ifdef _WIN32
  int descriptor = _open(name, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
  int descriptor = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
#endif
  if (descriptor < 0) {
    *error = errno;
    return -1;
  }
  std::memcpy(unfinishedName, name, length + 1);
  unfinishedPresent = 1;
  return descriptor;
}

bool WriteAll(int descriptor, const uint8_t* data, size_t size, int* error) {
  while (size > 0) {
#ifdef _WIN32
    // _write returns an int, so a piece is at most 1 GiB; 2.5 GiB takes at least three calls.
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
    // Without this a call that makes no progress would loop forever.
    if (written == 0) {
      *error = EIO;
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

// Closing can report a late write error; the file then stays recorded and is still removed on
// interrupt.
bool CommitNewFile(int descriptor, int* error) {
  InterruptGuard guard;
  if (!CloseDescriptor(descriptor, error)) return false;
  unfinishedPresent = 0;
  return true;
}

// Closes first, so that a late write error leaves `to` untouched. After a failed rename `from`
// still exists and stays recorded, but its descriptor is already closed.
bool CommitByRename(int descriptor, const char* from, const char* to, int* error) {
  InterruptGuard guard;
  if (!CloseDescriptor(descriptor, error)) return false;
  if (!RenameReplacing(from, to, error)) return false;
  unfinishedPresent = 0;
  return true;
}

// Closes before removing because Windows refuses to delete a file that _open holds. Errors are
// dropped, and the slot is cleared even if the removal failed.
void DiscardFile(int descriptor, const char* name) {
  InterruptGuard guard;
  int ignored = 0;
  if (descriptor >= 0) CloseDescriptor(descriptor, &ignored);
  RemoveName(name);
  unfinishedPresent = 0;
}

bool SystemAcceptsFileName(const char* name) {
#ifdef _WIN32
  // Read as unsigned, so bytes from 0x80 up do not count as negative and fail the control
  // character test.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p != 0; ++p) {
    if (*p < 0x20 || std::strchr("<>:\"|?*", *p) != nullptr) return false;
  }
#else
  (void)name;
#endif
  return true;
}

#ifdef _WIN32
namespace {
// Takes over the handle and closes it whether or not the query succeeds.
bool IdentifyHandle(HANDLE handle, FileIdentity* identity) {
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION information;
  bool known = GetFileInformationByHandle(handle, &information) != 0;
  CloseHandle(handle);
  if (!known) return false;
  identity->volume = information.dwVolumeSerialNumber;
  // Widened before the shift, which would otherwise overflow 32 bits: high 1 and low 2 give
  // 0x100000002.
  identity->index = uint64_t{information.nFileIndexHigh} << 32 | information.nFileIndexLow;
  return true;
}
HANDLE OpenForIdentity(const char* name, DWORD flags) {
  // Access 0 asks for attributes only, full sharing tolerates other openers, and backup semantics
  // lets directories be opened.
  return CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}
}  // namespace

bool IdentifyFile(const char* path, FileIdentity* identity) {
  return IdentifyHandle(OpenForIdentity(path, 0), identity);
}

bool IsSameFile(const char* name, const FileIdentity& identity) {
  FileIdentity other;
  return IdentifyHandle(OpenForIdentity(name, FILE_FLAG_OPEN_REPARSE_POINT), &other) &&
         other.volume == identity.volume && other.index == identity.index;
}
#else
bool IdentifyFile(const char* path, FileIdentity* identity) {
  struct stat status;
  if (stat(path, &status) != 0) return false;
  identity->volume = static_cast<uint64_t>(status.st_dev);
  identity->index = static_cast<uint64_t>(status.st_ino);
  return true;
}

// Uses lstat where IdentifyFile uses stat, so a symbolic link leading to the identified file does
// not count as that file.
bool IsSameFile(const char* name, const FileIdentity& identity) {
  struct stat status;
  return lstat(name, &status) == 0 && static_cast<uint64_t>(status.st_dev) == identity.volume &&
         static_cast<uint64_t>(status.st_ino) == identity.index;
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
