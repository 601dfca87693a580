#ifndef D88EXTRACT_TESTS_TOOL_RUNNER_H_
#define D88EXTRACT_TESTS_TOOL_RUNNER_H_

// Runs the built executable for real, in a directory of its own, and collects what it did.

#include <string>
#include <vector>

namespace d88::test {

struct ToolResult {
  int exitStatus = -1;  // -1 when ended by a signal
  int signal = 0;
  // From the moment RunOptions::marker appeared to the end of the run; -1 when it never did.
  long microsecondsFromMarker = -1;
  std::string out;
  std::string err;
};

// A fresh directory under the system's temporary directory, removed with everything in it.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct RunOptions {
  std::string workingDirectory;
  // Settings such as "LC_ALL=C.UTF-8"; the locale variables are otherwise cleared and LC_ALL
  // is C (C.UTF-8 for Windows targets under Wine), so that results do not depend on the
  // machine.
  std::vector<std::string> environment;
  std::string standardOutput;  // a file to write standard output to instead of capturing it
  std::string standardInput;   // a file to read standard input from (else /dev/null)
  bool terminalInput = false;  // standard input is a terminal (a pseudo-terminal no one types on)
  // Standard output is a pipe that no one reads any more (`tool --help | true`), with SIGPIPE
  // at its default, as a shell leaves it.
  bool closedPipeOutput = false;
  // A path whose appearance (a first output file, say) starts the clock for the interrupt
  // and for ToolResult::microsecondsFromMarker.
  std::string marker;
  // When not 0, this signal is sent to the tool that many microseconds after it started, or
  // after the marker appeared when there is one (unless the tool ended before).
  int interruptSignal = 0;
  long interruptAfterMicroseconds = 0;
};

// The command that runs the tool: the D88EXTRACT_COMMAND environment variable (words
// separated by spaces, for a runner such as wine), else the executable this build made.
std::vector<std::string> ToolCommand();
// The same for d88info, from D88INFO_COMMAND.
std::vector<std::string> InfoCommand();
// The same for d88put, from D88PUT_COMMAND.
std::vector<std::string> PutCommand();
// The same for d88new, from D88NEW_COMMAND.
std::vector<std::string> NewCommand();
// The same for d88conv, from D88CONV_COMMAND.
std::vector<std::string> ConvCommand();

// True when the commands run Windows executables (under Wine). Their text output then has
// CRLF line ends, which RunProgram turns into LF, so that the tests compare the same text.
bool TargetIsWindows();

// Runs the tool command followed by `arguments`.
ToolResult RunTool(const std::vector<std::string>& arguments, const RunOptions& options);

// Runs exactly `argv` (argv[0] included).
ToolResult RunProgram(const std::vector<std::string>& argv, const RunOptions& options);

// The names in a directory, sorted; "." and ".." left out.
std::vector<std::string> ListDirectory(const std::string& path);

}  // namespace d88::test

#endif  // D88EXTRACT_TESTS_TOOL_RUNNER_H_
