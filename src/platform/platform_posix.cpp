#include "platform/platform.h"

#include <fcntl.h>
#include <langinfo.h>
#include <limits.h>
#include <locale.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __APPLE__
#include <xlocale.h>
#endif

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace d88 {

namespace {

// The files being written, for removal on interrupt: one a place, in use while its flag is
// set (d88conv split writes up to 64 at once). The handler reads a place only while its flag
// is set, and both change only while the signals are blocked.
constexpr size_t kMaxUnfinishedName = 1024;
constexpr int kMaxUnfinished = 64;  // the most any tool writes at once
char unfinishedNames[kMaxUnfinished][kMaxUnfinishedName];
int unfinishedDescriptors[kMaxUnfinished];
volatile std::sig_atomic_t unfinishedPresent[kMaxUnfinished] = {};

extern "C" void OnInterrupt(int signalNumber) {
  for (int i = 0; i < kMaxUnfinished; ++i) {
    if (unfinishedPresent[i]) unlink(unfinishedNames[i]);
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
};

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
  for (int i = 0; i < kMaxUnfinished; ++i) {
    if (unfinishedPresent[i] && (name != nullptr ? std::strcmp(unfinishedNames[i], name) == 0
                                                 : unfinishedDescriptors[i] == descriptor)) {
      unfinishedPresent[i] = 0;
      return;
    }
  }
}

bool CloseDescriptor(int descriptor, int* error) {
  if (close(descriptor) == 0) return true;
  *error = errno;
  return false;
}

void RemoveName(const char* name) { unlink(name); }

bool RenameReplacing(const char* from, const char* to, int* error) {
  if (std::rename(from, to) == 0) return true;
  *error = errno;
  return false;
}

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
}  // namespace

bool SeekFile(std::FILE* file, uint64_t position) {
  if (position > static_cast<uint64_t>(static_cast<off_t>(~(uint64_t{1} << 63)))) return false;
  return fseeko(file, static_cast<off_t>(position), SEEK_SET) == 0;
}

size_t ReadFileAt(std::FILE* file, uint64_t position, uint8_t* buffer, size_t size, int* error) {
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
}

bool FileSizeOf(std::FILE* file, uint64_t* size) {
  struct stat status;
  if (fstat(fileno(file), &status) != 0) return false;
  *size = static_cast<uint64_t>(status.st_size);
  return true;
}

bool WriteAllAt(int descriptor, uint64_t offset, const uint8_t* data, size_t size, int* error) {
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
}

bool MakeDirectory(const char* name, int* error) {
  if (mkdir(name, 0777) == 0) return true;
  *error = errno;
  return false;
}

bool ChangeDirectory(const char* name, int* error) {
  if (chdir(name) == 0) return true;
  *error = errno;
  return false;
}

namespace {
int notedDirectory = -1;
}  // namespace

void NoteWorkingDirectory() {
  if (notedDirectory >= 0) close(notedDirectory);
#ifdef O_PATH
  const int flags = O_PATH | O_DIRECTORY | O_CLOEXEC;  // also where the folder may not be read
#else
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
  notedDirectory = open(".", flags);
}

void ReturnToNotedDirectory() {
  if (notedDirectory < 0) return;
  // Where it fails there is nowhere else to go: the run has ended, and its output is told.
  [[maybe_unused]] const int returned = fchdir(notedDirectory);
  close(notedDirectory);
  notedDirectory = -1;
}

bool ConsoleUsesUtf8() {
  locale_t user = newlocale(LC_CTYPE_MASK, "", locale_t{});
  if (user == locale_t{}) return LocaleNameSaysUtf8();
  const char* codeset = nl_langinfo_l(CODESET, user);
  bool utf8 =
      codeset != nullptr && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0);
  freelocale(user);
  return utf8;
}

void IgnoreBrokenPipe() { std::signal(SIGPIPE, SIG_IGN); }

void RemoveUnfinishedFileOnInterrupt() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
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
  int descriptor = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (descriptor < 0) {
    *error = errno;
    return -1;
  }
  std::memcpy(unfinishedNames[place], name, length + 1);
  unfinishedDescriptors[place] = descriptor;
  unfinishedPresent[place] = 1;
  return descriptor;
}

bool WriteAll(int descriptor, const uint8_t* data, size_t size, int* error) {
  while (size > 0) {
    ssize_t written = write(descriptor, data, size);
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
  (void)name;
  return true;
}

bool IsPathSeparator(char c) { return c == '/'; }

const char* LastPathSeparator(const char* path) { return std::strrchr(path, '/'); }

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

bool StandardInputIsTerminal() { return isatty(STDIN_FILENO) == 1; }

void ReadStandardInputAsBytes() {}

bool IdentifyStandardInput(FileIdentity* identity) {
  struct stat status;
  const int result = fstat(STDIN_FILENO, &status);
  return result == 0 && S_ISREG(status.st_mode) && IdentityOf(result, status, identity);
}

bool PathExists(const char* path) {
  struct stat status;
  return lstat(path, &status) == 0;
}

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

unsigned long ProcessId() { return static_cast<unsigned long>(getpid()); }

}  // namespace d88
