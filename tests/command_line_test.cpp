// The command line, the messages, the output folder and the exit status.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "e2e.h"

namespace d88::test {
namespace {

using fixture::Bytes;
using fixture::ImageBuilder;

const std::string kOpenErrorShiftJis =
    "\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xf0\x83\x49\x81\x5b\x83\x76\x83\x93\x82\xc5\x82\xab"
    "\x82\xdc\x82\xb9\x82\xf1\n";
const std::string kOpenErrorUtf8 = u8"ファイルをオープンできません\n";

class CommandLineTest : public EndToEndTest {
 protected:
  // Three empty disks: the run lists nothing, so the output is the banner alone.
  std::string WriteEmptyDisks() {
    ImageBuilder disk;
    disk.StandardTracks(2).Catalogue(0, 0, {});
    return WriteImage(fixture::Concat({disk.Build(), disk.Build(), disk.Build()}));
  }
};

TEST_F(CommandLineTest, NoArgumentShowsUsageWithTheProgramName) {
  std::vector<std::string> argv = ToolCommand();
  RunOptions options;
  options.workingDirectory = work_.path();
  ToolResult result = RunProgram(argv, options);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.out, "");
  // Under Wine the program sees its own path in the Windows form.
  ExpectMessage(result.err, "Usage: ", TargetIsWindows() ? "" : argv.back(), " [d88file] [-d]\n");
  EXPECT_TRUE(ListDirectory(work_.path()).empty());
}

TEST_F(CommandLineTest, UnopenableFileIsReportedInTheConsoleEncodingWithItsReason) {
  const std::string noFile = "No such file or directory";
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    std::string message, reason;
  } cases[] = {
      {{"missing.d88"}, {"LC_ALL=C"}, kOpenErrorShiftJis, noFile},
      {{"missing.d88"}, {"LC_ALL=C.UTF-8"}, kOpenErrorUtf8, noFile},
      {{"missing.d88"}, {"LANG=C.UTF-8"}, kOpenErrorUtf8, noFile},
      {{"missing.d88"}, {"LC_ALL=C", "LANG=C.UTF-8"}, kOpenErrorShiftJis, noFile},
      // Locales that are not installed still say what the terminal expects by their names.
      {{"missing.d88"}, {"LANG=xx_YY.utf8"}, kOpenErrorUtf8, noFile},
      {{"missing.d88"}, {"LC_CTYPE=xx_YY.Utf-8"}, kOpenErrorUtf8, noFile},
      {{"missing.d88"}, {"LANG=xx_YY.EUC-JP"}, kOpenErrorShiftJis, noFile},
      // The first argument is always the path; one that looks like an option gets a hint.
      {{"-d"}, {}, kOpenErrorShiftJis, noFile},
      {{"-d", "-d"}, {}, kOpenErrorShiftJis, noFile},
      {{"--json"}, {}, kOpenErrorShiftJis, noFile},
      {{"-C"}, {}, kOpenErrorShiftJis, noFile},
      {{"."}, {}, kOpenErrorShiftJis, "Is a directory"},  // a directory is no image file
  };
  const std::string hint =
      "d88extract: the image comes first: d88extract IMAGE [-d] [-C DIR] [--list] [--disk N] "
      "[NAME...]; d88extract --help tells more\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0] + (c.environment.empty() ? "" : " " + c.environment[0]));
    // On Windows the console's code page decides, not the POSIX locale variables.
    if (TargetIsWindows() && c.message == kOpenErrorUtf8) continue;
    std::vector<std::string> environment = c.environment;
    if (environment.size() == 1 && environment[0].rfind("LC_ALL=", 0) != 0) {
      environment.push_back("LC_ALL=");
    }
    ToolResult result = Run(c.arguments, environment);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    const bool looksLikeAnOption = c.arguments[0].size() > 1 && c.arguments[0][0] == '-';
    ExpectMessage(result.err, c.message + "d88extract: cannot open " + c.arguments[0] + ": ",
                  c.reason, looksLikeAnOption ? "\n" + hint : "\n");
    EXPECT_TRUE(ListDirectory(work_.path()).empty());
  }
}

// An image read from a pipe cannot be indexed: that is an error, not an empty image.
TEST_F(CommandLineTest, PipeIsNoImageFile) {
  if (TargetIsWindows()) GTEST_SKIP() << "POSIX named pipes";
  ImageBuilder disk;
  disk.StandardTracks(2).Catalogue(0, 1, {{1, 0, 1}});
  const Bytes bytes = disk.Build();  // fits the pipe's buffer, so the writer never waits
  ToolResult result;
  {
    // The tool may close the pipe before anything is written to it.
    PipeFeeder pipe(PathOf("pipe.d88"), bytes);
    ASSERT_TRUE(pipe.made());
    result = Run({"pipe.d88"});
  }
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            kOpenErrorShiftJis + "d88extract: cannot open pipe.d88: cannot seek in it\n");
  EXPECT_EQ(ListDirectory(work_.path()), std::vector<std::string>{"pipe.d88"});
}

// "-" reads the image from standard input, a pipe or a file, whole, up to 256 MiB.
TEST_F(CommandLineTest, DashReadsTheImageFromStandardInput) {
  ImageBuilder disk;
  disk.StandardTracks(4).Catalogue(0, 1, {{1, 2, 1}});
  const Bytes bytes = disk.Build();
  WriteImage(bytes);
  constexpr uint64_t kLimit = uint64_t{256} << 20;
  for (uint64_t size : {kLimit, kLimit + 1}) {
    std::ofstream(PathOf(std::to_string(size))).close();
    std::filesystem::resize_file(PathOf(std::to_string(size)), size);  // zeros, held sparse
  }
  const std::string tooLarge =
      "d88extract: -: standard input holds more than 256 MiB; nothing extracted\n";
  const Bytes mebibyte(1 << 20, 0);
  struct Case {
    std::string input;  // "|": the image through a pipe, "|257": 257 MiB of zeros through one
    std::string out, err;
    int status;
  } cases[] = {
      {"|", "\n[-] -> FILES\nA000  trk:02 sec:01 size:01\n", "", 0},
      {"|257", "", tooLarge, 1},
      {"disk.d88", "\n[-] -> FILES\nA000  trk:02 sec:01 size:01\n", "", 0},
      {"/dev/null", "\n[-] -> FILES\n",
       "d88extract: -: holds no disk image (it is shorter than one header)\n", 0},
      {std::to_string(kLimit), "\n[-] -> FILES\n",
       "d88extract: -: image 0 has disk size 0: the same header repeats, so this is no D88 "
       "image\n",
       0},
      {std::to_string(kLimit + 1), "", tooLarge, 1},
      {"/dev/zero", "", tooLarge, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const bool piped = c.input[0] == '|';
    if (piped && TargetIsWindows()) continue;  // POSIX named pipes
    std::filesystem::remove_all(PathOf("FILES"));
    RunOptions options;
    options.workingDirectory = work_.path();
    options.standardInput = piped ? PathOf("pipe") : c.input[0] == '/' ? c.input : PathOf(c.input);
    ToolResult result;
    {
      std::unique_ptr<PipeFeeder> pipe;
      if (c.input == "|") pipe = std::make_unique<PipeFeeder>(PathOf("pipe"), bytes);
      if (c.input == "|257") pipe = std::make_unique<PipeFeeder>(PathOf("pipe"), mebibyte, 257);
      result = RunTool({"-"}, options);
    }
    std::filesystem::remove(PathOf("pipe"));
    EXPECT_EQ(result.exitStatus, c.status);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(std::filesystem::exists(PathOf("FILES")), c.status == 0);
    if (c.out.find("A000") != std::string::npos) {
      EXPECT_EQ(fixture::ReadBytes(PathOf("FILES/A000")), disk.ExpectedFile(2, 1, 1));
    }
  }
}

// A file named "-" is read as ./-; a terminal gives no image; and the file that standard
// input reads is never replaced.
TEST_F(CommandLineTest, StandardInputIsNeverATerminalNorReplaced) {
  ImageBuilder disk;
  disk.StandardTracks(4).Catalogue(0, 1, {{1, 2, 1}});
  const Bytes bytes = disk.Build();
  WriteImage(bytes, "-");
  ToolResult named = Run({"./-", "-d"});
  EXPECT_EQ(named.exitStatus, 0);
  EXPECT_EQ(named.out, "\n[./-]\nA000  trk:02 sec:01 size:01\n");
  std::filesystem::remove(PathOf("A000"));

  RunOptions options;
  options.workingDirectory = work_.path();
  // Under Wine an inherited file handle has no identity to compare, and the pseudo-terminal
  // is POSIX's.
  if (TargetIsWindows()) return;
  WriteImage(bytes, "A000");
  options.standardInput = PathOf("A000");
  ToolResult itself = RunTool({"-", "-d"}, options);
  EXPECT_EQ(itself.exitStatus, 1);
  EXPECT_EQ(itself.err,
            "d88extract: image 0, A000: cannot write it: it is the image file being read\n");
  EXPECT_EQ(fixture::ReadBytes(PathOf("A000")), bytes);

  options.standardInput.clear();
  options.terminalInput = true;
  ToolResult terminal = RunTool({"-"}, options);
  EXPECT_EQ(terminal.exitStatus, 1);
  EXPECT_EQ(terminal.out, "");
  EXPECT_EQ(terminal.err,
            "d88extract: -: standard input is a terminal, not an image; pipe one in, as in zcat "
            "disk.d88.gz | d88extract -\n");
  EXPECT_EQ(ListDirectory(work_.path()), (std::vector<std::string>{"-", "A000"}));

  // A folder opens, but its reads fail.
  options.terminalInput = false;
  options.standardInput = work_.path();
  ToolResult unreadable = RunTool({"-"}, options);
  EXPECT_EQ(unreadable.exitStatus, 1);
  EXPECT_EQ(unreadable.out, "");
  EXPECT_EQ(unreadable.err,
            "d88extract: -: cannot read standard input: Is a directory; nothing extracted\n");
  EXPECT_EQ(ListDirectory(work_.path()), (std::vector<std::string>{"-", "A000"}));
}

TEST_F(CommandLineTest, HelpAndVersionUnlessAFileHasThatName) {
  ToolResult help = Run({"--help"});
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out.rfind("Usage: ", 0), 0u);
  EXPECT_NE(help.out.find(" IMAGE [-d] [-C DIR] [--list] [--disk N] [NAME...]\n"),
            std::string::npos);
  for (const char* option : {"\n  IMAGE ", "\n  -d ", "\n  -C DIR ", "\n  -t, --list ",
                             "\n  --disk N ", "\n  NAME... "}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  ToolResult version = Run({"--version", "-d"});
  EXPECT_EQ(version.exitStatus, 0);
  EXPECT_EQ(version.out, "d88extract 2.1.0\n");
  EXPECT_TRUE(ListDirectory(work_.path()).empty());

  // A file of that name is the image, as the first argument always is.
  ImageBuilder disk;
  disk.StandardTracks(4).Catalogue(0, 1, {{1, 2, 1}});
  WriteImage(disk.Build(), "--help");
  ToolResult extracted = Run({"--help"});
  EXPECT_EQ(extracted.exitStatus, 0);
  EXPECT_EQ(extracted.out, "\n[--help] -> FILES\nA000  trk:02 sec:01 size:01\n");
}

// -d counts wherever it stands after the image. The run does the same whatever else the
// command line holds; each argument it does not use gets a line, and the exit status says that
// not all was done.
TEST_F(CommandLineTest, DashDCountsAnywhereAfterTheImageAndOtherArgumentsAreIgnored) {
  std::string image = WriteEmptyDisks();
  const std::string usage = "d88extract IMAGE [-d] [-C DIR] [--list] [--disk N] [NAME...]";
  const std::string operand = ": ignored (one image a run: " + usage + ")\n";
  const std::string option = ": ignored (no such option: " + usage + ")\n";
  struct Case {
    std::vector<std::string> extra;
    bool intoCurrent;
    std::string err;
  } cases[] = {
      {{}, false, ""},
      {{"-d"}, true, ""},
      {{"-d", "-d"}, true, ""},
      {{"-D"}, false, "d88extract: -D" + option},
      {{"d"}, false, "d88extract: d" + operand},
      {{"-d "}, false, "d88extract: -d " + option},
      {{"--d"}, false, "d88extract: --d" + option},
      {{"-dd"}, false, "d88extract: -dd" + option},
      {{"--help"}, false, "d88extract: --help" + option},
      {{"-d", "x"}, true, "d88extract: x" + operand},
      {{"x", "-d"}, true, "d88extract: x" + operand},
      {{"--", "-d"}, false, "d88extract: -d" + operand},
      {{"-"}, false, "d88extract: -" + operand},
      {{"A257"}, false, "d88extract: A257" + operand},
      {{"b.d88", "c.d88"}, false, "d88extract: b.d88" + operand + "d88extract: c.d88" + operand},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra.empty() ? "(none)" : c.extra[0]);
    std::filesystem::remove_all(PathOf("FILES"));
    std::vector<std::string> arguments = {image};
    arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
    ToolResult result = Run(arguments);
    EXPECT_EQ(result.exitStatus, c.err.empty() ? 0 : 1);
    EXPECT_EQ(result.err, c.err);
    if (c.intoCurrent) {
      EXPECT_EQ(result.out, "\n[disk.d88]\n");
      EXPECT_FALSE(std::filesystem::exists(PathOf("FILES")));
    } else {
      EXPECT_EQ(result.out, "\n[disk.d88] -> FILES\n");
      EXPECT_TRUE(std::filesystem::is_directory(PathOf("FILES")));
    }
  }
}

TEST_F(CommandLineTest, BannerNamesThePathAsGiven) {
  std::filesystem::create_directory(PathOf("sub"));
  WriteEmptyDisks();
  std::filesystem::rename(PathOf("disk.d88"), PathOf("sub/my disk.d88"));
  ToolResult result = Run({"./sub/my disk.d88"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, "\n[./sub/my disk.d88] -> FILES\n");
}

TEST_F(CommandLineTest, FileWithoutImagesStillCreatesTheFolder) {
  for (size_t size : {size_t{0}, size_t{687}}) {
    SCOPED_TRACE(size);
    std::filesystem::remove_all(PathOf("FILES"));
    WriteImage(Bytes(size, 0x55), "short.d88");
    ToolResult result = Run({"short.d88"});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, "\n[short.d88] -> FILES\n");
    EXPECT_EQ(result.err,
              "d88extract: short.d88: holds no disk image (it is shorter than one header)\n");
    EXPECT_TRUE(ListDirectory(PathOf("FILES")).empty());
  }
}

TEST_F(CommandLineTest, ExistingFolderIsUsedAgain) {
  std::string image = WriteEmptyDisks();
  std::filesystem::create_directory(PathOf("FILES"));
  fixture::WriteBytes(PathOf("FILES/keep"), {1, 2, 3});
  for (int run = 0; run < 2; ++run) {
    ToolResult result = Run({image});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
  }
  EXPECT_EQ(ListDirectory(PathOf("FILES")), std::vector<std::string>{"keep"});
}

// Where FILES cannot be used, nothing is written anywhere: the user's own A000 in the current
// directory stays as it is.
TEST_F(CommandLineTest, FolderThatCannotBeUsedStopsTheRun) {
  ImageBuilder disk;
  disk.StandardTracks(4).Catalogue(0, 1, {{1, 2, 1}});
  WriteImage(disk.Build());
  struct Case {
    const char* what;
    std::string reason;
  } cases[] = {{"a file", "Not a directory"}, {"a dangling link", "No such file or directory"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (TargetIsWindows() && c.reason != "Not a directory") continue;
    std::filesystem::remove(PathOf("FILES"));
    if (c.reason == "Not a directory") {
      fixture::WriteBytes(PathOf("FILES"), {1, 2, 3});
    } else {
      std::filesystem::create_symlink("nowhere", PathOf("FILES"));
    }
    fixture::WriteBytes(PathOf("A000"), {7});
    ToolResult result = Run({"disk.d88"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    ExpectMessage(result.err, "d88extract: cannot use directory FILES: ", c.reason,
                  "; nothing extracted\n");
    EXPECT_EQ(fixture::ReadBytes(PathOf("A000")), (Bytes{7}));
    EXPECT_EQ(ListDirectory(work_.path()), (std::vector<std::string>{"A000", "FILES", "disk.d88"}));
  }
}

TEST_F(CommandLineTest, FailedWriteToStandardOutputFailsTheRun) {
  std::string image = WriteEmptyDisks();
  RunOptions options;
  options.workingDirectory = work_.path();
  options.standardOutput = "/dev/full";
  std::vector<std::string> argv = ToolCommand();
  argv.push_back(image);
  ToolResult result = RunProgram(argv, options);
  EXPECT_EQ(result.exitStatus, 1);
  ExpectMessage(result.err, "d88extract: cannot write to standard output",
                ": No space left on device", "\n");
}

// Every tool: --help fits 80 columns when run by its bare name, and --help or --version to a
// standard output that cannot be written (a full disk, a pipe no one reads) fails the run.
TEST_F(CommandLineTest, HelpAndVersionOfEveryToolMustReachStandardOutput) {
  struct Tool {
    std::string name;
    std::vector<std::string> command;
  } tools[] = {{"d88extract", ToolCommand()},
               {"d88info", InfoCommand()},
               {"d88put", PutCommand()},
               {"d88new", NewCommand()},
               {"d88conv", ConvCommand()}};
  for (const Tool& tool : tools) {
    SCOPED_TRACE(tool.name);
    ToolResult help = RunCommand(tool.command, {"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_GE(std::count(help.out.begin(), help.out.end(), '\n'), 3) << help.out;
    // Under Wine the program sees its own path in the Windows form, which is not known here.
    if (!TargetIsWindows()) {
      std::string text = help.out;
      const std::string path = tool.command.back();
      for (size_t at; (at = text.find(path)) != std::string::npos;) {
        text.replace(at, path.size(), tool.name);
      }
      std::istringstream lines(text);
      for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
    }
    for (const char* argument : {"--help", "--version"}) {
      for (bool closedPipe : {false, true}) {
        SCOPED_TRACE(std::string(argument) + (closedPipe ? " to a closed pipe" : " to /dev/full"));
        RunOptions options;
        options.workingDirectory = work_.path();
        options.standardOutput = closedPipe ? "" : "/dev/full";
        options.closedPipeOutput = closedPipe;
        std::vector<std::string> argv = tool.command;
        argv.push_back(argument);
        ToolResult result = RunProgram(argv, options);
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.exitStatus, 1);
        // d88info names no reason.
        const std::string told = tool.name + ": cannot write to standard output";
        EXPECT_EQ(result.err.compare(0, told.size(), told), 0) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
      }
    }
  }
  EXPECT_TRUE(ListDirectory(work_.path()).empty());
}

}  // namespace
}  // namespace d88::test
