/*
 * Starts a program in a child process with its standard streams redirected and turns its end into
 * a ToolResult. Captured output goes to files in a scratch directory, read once the child is
 * reaped, so nothing has to drain it during the run. RunProgram prepares arguments and environment
 * before fork, waits for the marker if there is one, sends the signal if asked, then reaps; both
 * waits share one deadline.
 */
#include "tool_runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

extern char** environ;

namespace d88::test {

namespace {

using Clock = std::chrono::steady_clock;

// A run that takes longer has hung: it is killed, and the test fails instead of waiting.
constexpr int kDeadlineSeconds = 300;

// Waits for `child`, killing it at the deadline. The pauses grow from 0.1 ms, so that quick
// runs are not slowed down.
int WaitWithDeadline(pid_t child, Clock::time_point deadline,
                     const std::vector<std::string>& argv) {
  useconds_t pause = 100;
  int status = 0;
  // waitpid gives 0 while the child runs. The pause doubles from 100 to 6400 microseconds, then
  // stays at 10000.
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      std::string command;
      for (const std::string& word : argv) command += (command.empty() ? "" : " ") + word;
      ADD_FAILURE() << command << ": did not end within " << kDeadlineSeconds << " s";
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      break;
    }
    usleep(pause);
    pause = std::min<useconds_t>(pause * 2, 10000);
  }
  return status;
}

// Waits until `path` exists; false when the child ended first or the deadline passed. The
// child is not reaped.
bool WaitForPath(pid_t child, Clock::time_point deadline, const std::string& path) {
  while (!std::filesystem::exists(path)) {
    // Zeroed because si_pid tells the two cases apart: it is 0 while the child still runs. WNOWAIT
    // leaves the status for WaitWithDeadline to collect.
    siginfo_t ended{};
    waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOHANG | WNOWAIT);
    if (ended.si_pid != 0 || Clock::now() > deadline) return false;
    usleep(200);
  }
  return true;
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool IsLocaleSetting(const char* entry) {
  return std::strncmp(entry, "LC_", 3) == 0 || std::strncmp(entry, "LANG=", 5) == 0 ||
         std::strncmp(entry, "LANGUAGE=", 9) == 0;
}

std::vector<std::string> ChildEnvironment(const std::vector<std::string>& settings) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!IsLocaleSetting(*entry)) result.push_back(*entry);
  }
  // Wine stores the names of Windows files in the Unix locale's encoding; under C it cannot
  // store a name with a character beyond ASCII, which Windows itself would.
  result.push_back(TargetIsWindows() ? "LC_ALL=C.UTF-8" : "LC_ALL=C");
  for (const std::string& setting : settings) {
    // The key keeps its '=' so that HOME= does not match HOMEDIR=. A setting replaces an inherited
    // entry, the LC_ALL default or an earlier setting of that name. It must contain an '=', as an
    // empty key matches every entry.
    std::string key = setting.substr(0, setting.find('=') + 1);
    result.erase(std::remove_if(result.begin(), result.end(),
                                [&](const std::string& e) { return e.rfind(key, 0) == 0; }),
                 result.end());
    result.push_back(setting);
  }
  return result;
}

// The pointers lead into `strings`, which must outlive them and stay unchanged. execvpe finds the
// end of each list by its null.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

ScratchDirectory::ScratchDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "d88test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X characters, so it needs a writable, null-terminated
  // copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) std::abort();
  path_ = buffer.data();
}

ScratchDirectory::~ScratchDirectory() {
  // With an error code, a failed removal is not thrown; an exception leaving a destructor would
  // end the program.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

namespace {

// The far end of a new pseudo-terminal, as a shell's standard input is; -1 where none can be
// made.
int OpenTerminal() {
  // The controller stays open on success: closing its last descriptor hangs up the terminal, and
  // reads would end or fail instead of waiting.
  const int controller = posix_openpt(O_RDWR | O_NOCTTY);
  if (controller < 0 || grantpt(controller) != 0 || unlockpt(controller) != 0) return -1;
  const char* name = ptsname(controller);
  return name != nullptr ? open(name, O_RDWR | O_NOCTTY) : -1;
}

// Splits at white space with no quoting, so "wine a.exe" gives two words and no word can hold a
// space. An empty variable counts as unset.
std::vector<std::string> Command(const char* variable, const char* built) {
  std::vector<std::string> words;
  const char* configured = std::getenv(variable);
  std::istringstream in(configured != nullptr && *configured != '\0' ? configured : built);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

}  // namespace

std::vector<std::string> ToolCommand() { return Command("D88EXTRACT_COMMAND", D88EXTRACT_BINARY); }

std::vector<std::string> InfoCommand() { return Command("D88INFO_COMMAND", D88INFO_BINARY); }

std::vector<std::string> PutCommand() { return Command("D88PUT_COMMAND", D88PUT_BINARY); }
std::vector<std::string> NewCommand() { return Command("D88NEW_COMMAND", D88NEW_BINARY); }
std::vector<std::string> ConvCommand() { return Command("D88CONV_COMMAND", D88CONV_BINARY); }

bool TargetIsWindows() {
  // The last word is the program when a runner such as wine comes first. Only this one command is
  // asked, and RunProgram applies the answer to whatever it runs.
  const std::string program = ToolCommand().back();
  return program.size() > 4 && program.compare(program.size() - 4, 4, ".exe") == 0;
}

ToolResult RunTool(const std::vector<std::string>& arguments, const RunOptions& options) {
  std::vector<std::string> argv = ToolCommand();
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return RunProgram(argv, options);
}

ToolResult RunProgram(const std::vector<std::string>& argvStrings, const RunOptions& options) {
  ScratchDirectory streams;
  std::string outPath =
      options.standardOutput.empty() ? streams / "stdout" : options.standardOutput;
  std::string errPath = streams / "stderr";
  std::vector<std::string> argvCopy = argvStrings;
  std::vector<std::string> environment = ChildEnvironment(options.environment);
  std::vector<char*> argv = Pointers(argvCopy);
  std::vector<char*> envp = Pointers(environment);

  pid_t child = fork();
  if (child == 0) {
    // Opened before chdir, so relative names count from the caller's directory; a relative program
    // path with a slash is resolved afterwards, from workingDirectory.
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = options.terminalInput
                 ? OpenTerminal()
                 : open(options.standardInput.empty() ? "/dev/null" : options.standardInput.c_str(),
                        O_RDONLY);
    // _exit skips the exit handlers and buffered output that fork copied from the parent. 126
    // reports a failed setup, 127 below a failed exec.
    if (out < 0 || err < 0 || in < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    int closedPipe[2];
    if (options.closedPipeOutput) {
      if (pipe(closedPipe) != 0) _exit(126);
      // This is the pipe's only read end, so writing to the pipe raises SIGPIPE. The signal is
      // reset below because an ignored one stays ignored across exec.
      close(closedPipe[0]);
      dup2(closedPipe[1], 1);
      signal(SIGPIPE, SIG_DFL);
    }
    if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) {
      _exit(126);
    }
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  ToolResult result;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(kDeadlineSeconds);
  const bool marked = !options.marker.empty() && WaitForPath(child, deadline, options.marker);
  const Clock::time_point markedAt = Clock::now();
  if (options.interruptSignal != 0 && (marked || options.marker.empty())) {
    usleep(static_cast<useconds_t>(options.interruptAfterMicroseconds));
    // A child that has already ended is not yet reaped, so its process ID cannot belong to another
    // process.
    kill(child, options.interruptSignal);
  }
  int status = WaitWithDeadline(child, deadline, argvStrings);
  if (marked) {
    result.microsecondsFromMarker = static_cast<long>(
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - markedAt).count());
  }
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  if (options.standardOutput.empty()) result.out = ReadWhole(outPath);
  result.err = ReadWhole(errPath);
  if (TargetIsWindows()) {
    for (std::string* text : {&result.out, &result.err}) {
      // Each search starts from the beginning, so CR CR LF shrinks to LF; a CR with no LF after it
      // stays.
      for (size_t at; (at = text->find("\r\n")) != std::string::npos;) text->erase(at, 1);
    }
  }
  return result;
}

std::vector<std::string> ListDirectory(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified. Names sort by byte value, so "B" comes before "a".
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace d88::test
