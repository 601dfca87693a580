/*
 * Helpers that the end-to-end tests share: they put an image into a scratch directory, run a tool
 * there and collect the files it leaves. Paths given to the fixture's methods are resolved against
 * that one directory, which is also where the tools run, so a name returned by WriteImage can be
 * passed on as an argument. The other helpers compare messages, build an image together with its
 * expected results, and feed a pipe from a second thread.
 */
#include "e2e.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>

namespace d88::test {

void ExpectMessage(const std::string& actual, const std::string& before, const std::string& reason,
                   const std::string& after) {
  if (!TargetIsWindows()) {
    EXPECT_EQ(actual, before + reason + after);
    return;
  }
  EXPECT_EQ(actual.rfind(before, 0), 0u) << actual;
  // Keeps the two ends from overlapping: with "x:\n" before and "\n" after, the text "x:\n" alone
  // would pass both of the other checks.
  EXPECT_GE(actual.size(), before.size() + after.size()) << actual;
  EXPECT_EQ(actual.compare(actual.size() - after.size(), after.size(), after), 0) << actual;
  const std::string expectedLines = before + after;
  // The reason may be any text on Windows, but an equal count of newlines means it adds no line.
  EXPECT_EQ(std::count(actual.begin(), actual.end(), '\n'),
            std::count(expectedLines.begin(), expectedLines.end(), '\n'))
      << actual;
}

LetterDisks FortyLetterDisks(bool folds) {
  std::vector<fixture::Bytes> disks;
  for (int letter = 0; letter < 40; ++letter) {
    fixture::ImageBuilder disk;
    // The sector varies with the letter so that names differing only in case come from different
    // sectors: A000 (0) from sector 1, a000 (32) from 1 + 32 % 5 = 3.
    disk.StandardTracks(4).Catalogue(static_cast<uint8_t>(letter), 1,
                                     {{1, 2, static_cast<uint8_t>(1 + letter % 5)}});
    disks.push_back(disk.Build());
  }
  LetterDisks result;
  result.image = fixture::Concat(disks);
  result.err =
      "d88extract: image 27, entry 000: the name \"\\000\" is no plain file name here; not "
      "written\n";
  fixture::ImageBuilder layout;
  layout.StandardTracks(4);
  auto name = [](int letter) { return std::string(1, static_cast<char>('A' + letter)) + "000"; };
  for (int letter = 0; letter < 40; ++letter) {
    if (letter == 27) continue;  // the backslash
    // Letters 32 to 39 are 'a' to 'h', each 32 above its capital. When case folds they add a
    // message and no file, leaving 31 files instead of 39.
    if (folds && letter >= 32) {
      result.err += "d88extract: image " + std::to_string(letter) + ", " + name(letter) +
                    ": cannot write it: " + name(letter - 32) +
                    " of an earlier disk is the same file here\n";
      continue;
    }
    result.files[name(letter)] = layout.ExpectedFile(2, 1 + letter % 5, 1);
  }
  return result;
}

PipeFeeder::PipeFeeder(const std::string& path, const fixture::Bytes& bytes, int repeat)
    : path_(path), bytes_(bytes) {
  made_ = mkfifo(path_.c_str(), 0600) == 0;
  if (!made_) return;
  // Set before the thread starts, as by default SIGPIPE would end the whole test program; ignored,
  // it turns a write without a reader into an error return.
  previousHandler_ = std::signal(SIGPIPE, SIG_IGN);
  writer_ = std::thread([this, repeat] {
    // Blocks until a reader opens the pipe, which is why this runs in a thread and not in the
    // constructor.
    int descriptor = open(path_.c_str(), O_WRONLY);
    if (descriptor < 0) return;
    // A pipe takes a little at a time; a reader that is gone ends the writing.
    for (int time = 0; time < repeat; ++time) {
      for (size_t done = 0; done < bytes_.size();) {
        const ssize_t wrote = write(descriptor, bytes_.data() + done, bytes_.size() - done);
        if (wrote <= 0) {
          close(descriptor);
          return;
        }
        done += static_cast<size_t>(wrote);
      }
    }
    close(descriptor);
  });
}

PipeFeeder::~PipeFeeder() {
  if (!made_) return;
  // Opening for reading without blocking returns at once and frees a writer still waiting in its
  // own open; joining first would wait forever for it.
  int release = open(path_.c_str(), O_RDONLY | O_NONBLOCK);
  writer_.join();
  if (release >= 0) close(release);
  // Restored only after the join, while no write of the thread can raise the signal any more.
  std::signal(SIGPIPE, previousHandler_);
}

EndToEndTest::EndToEndTest() = default;

std::string EndToEndTest::WriteImage(const fixture::Bytes& bytes, const std::string& name) {
  EXPECT_TRUE(fixture::WriteBytes(PathOf(name), bytes));
  return name;
}

ToolResult EndToEndTest::Run(const std::vector<std::string>& arguments,
                             const std::vector<std::string>& environment) {
  RunOptions options;
  options.workingDirectory = work_.path();
  options.environment = environment;
  return RunTool(arguments, options);
}

ToolResult EndToEndTest::RunCommand(std::vector<std::string> command,
                                    const std::vector<std::string>& arguments,
                                    const std::vector<std::string>& environment) {
  command.insert(command.end(), arguments.begin(), arguments.end());
  RunOptions options;
  options.workingDirectory = work_.path();
  options.environment = environment;
  return RunProgram(command, options);
}

std::map<std::string, fixture::Bytes> EndToEndTest::FilesIn(const std::string& directory) const {
  std::map<std::string, fixture::Bytes> files;
  for (const auto& entry : std::filesystem::directory_iterator(PathOf(directory))) {
    // is_regular_file follows symbolic links, so links are excluded by a test of their own; a link
    // left at an output name then shows up as a missing file.
    if (entry.is_regular_file() && !entry.is_symlink()) {
      files[entry.path().filename().string()] = fixture::ReadBytes(entry.path().string());
    }
  }
  return files;
}

}  // namespace d88::test
