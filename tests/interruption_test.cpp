// Runs ended by SIGINT or SIGTERM at varied moments while they write: no temporary or
// partial file is left behind, and every file in place is whole.

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "e2e.h"

namespace d88::test {
namespace {

using fixture::Bytes;
using fixture::Entry;
using fixture::ImageBuilder;

// Under Wine the disks stop at Z: where the file system folds case, the files of letter a
// would be refused as being those of A.
int Disks() { return TargetIsWindows() ? 26 : 64; }

class InterruptionTest : public EndToEndTest {
 protected:
  // 64 full disks, each with three files of 255 sectors (about 48 MB to write). `variant`
  // changes every data byte, so that the files of two variants differ everywhere. The disks
  // are copies of one that differ only in their letter.
  static Bytes LargeImage(int variant, std::map<std::string, Bytes>* files) {
    const std::vector<Entry> entries = {{255, 2, 1}, {255, 53, 1}, {255, 104, 1}};
    ImageBuilder builder;
    builder.StandardTracks(164);
    for (int t = 2; t < 164; ++t) {
      for (int r = 1; r <= 5; ++r) {
        for (uint8_t& byte : builder.SectorData(t, r)) byte ^= static_cast<uint8_t>(variant);
      }
    }
    builder.Catalogue(0, 1, entries);
    std::vector<Bytes> contents;
    for (const Entry& entry : entries) {
      contents.push_back(builder.ExpectedFile(entry.track, entry.sector, entry.length));
    }
    const Bytes disk = builder.Build();
    // The letter number is the last byte of sector 1 of track 1, the first record there.
    const size_t letterAt = fixture::ReadFixed32(disk, 32 + 4) + 16 + 1023;
    Bytes image;
    image.reserve(disk.size() * static_cast<size_t>(Disks()));
    for (int letter = 0; letter < Disks(); ++letter) {
      image.insert(image.end(), disk.begin(), disk.end());
      image[image.size() - disk.size() + letterAt] = static_cast<uint8_t>(letter);
      if ('A' + letter == '\\') continue;  // letter number 27 names no file
      for (size_t i = 0; i < entries.size(); ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "%c%03d", 'A' + letter, static_cast<int>(i));
        (*files)[name] = contents[i];
      }
    }
    return image;
  }

  // Times count from the moment FILES/A000 appears, the first file being written. With
  // `signal` 0 the run is complete.
  ToolResult RunMarked(int signal, long microseconds) {
    RunOptions options;
    options.workingDirectory = work_.path();
    options.marker = PathOf("FILES/A000");
    options.interruptSignal = signal;
    options.interruptAfterMicroseconds = microseconds;
    return RunTool({"disk.d88"}, options);
  }

  // Delays spread over the time a complete run takes to write its files, measured here, so
  // that most runs are cut off while they write on a fast or a slow machine alike.
  std::vector<long> DelaysWhileWriting() {
    ToolResult complete = RunMarked(0, 0);
    EXPECT_EQ(complete.exitStatus, 0) << HowItEnded(complete);
    std::vector<long> delays;
    for (long percent : {3, 15, 35, 60, 85}) {
      delays.push_back(complete.microsecondsFromMarker * percent / 100);
    }
    return delays;
  }

  static std::string HowItEnded(const ToolResult& result) {
    return "exit status " + std::to_string(result.exitStatus) + ", signal " +
           std::to_string(result.signal) + ", standard error: " + result.err;
  }

  // Windows has no SIGTERM from outside; Wine ends the process on it as TerminateProcess does,
  // which no program can catch. Its interrupt is Ctrl+C, which Wine makes of SIGINT.
  static std::vector<int> Signals() {
    if (TargetIsWindows()) return {SIGINT};
    return {SIGINT, SIGTERM};
  }

  // An interrupted run ends by the signal; a Windows program ends with status 3 instead, once
  // its handler has run.
  static bool Interrupted(const ToolResult& result, int signal) {
    if (result.signal != 0) {
      EXPECT_EQ(result.signal, signal);
      return true;
    }
    return TargetIsWindows() && result.exitStatus == 3;
  }

  // Every name in FILES holds one complete version of its file, and nothing else is there.
  void ExpectOnlyWholeFiles(const std::vector<const std::map<std::string, Bytes>*>& versions) {
    if (!std::filesystem::exists(PathOf("FILES"))) return;  // interrupted before it was made
    for (const std::string& name : ListDirectory(PathOf("FILES"))) {
      SCOPED_TRACE(name);
      Bytes bytes = fixture::ReadBytes(PathOf("FILES/" + name));
      bool whole = false;
      for (const auto* files : versions) {
        auto found = files->find(name);
        whole = whole || (found != files->end() && found->second == bytes);
      }
      EXPECT_TRUE(whole) << "a temporary, partial or unknown file";
    }
  }
};

TEST_F(InterruptionTest, LeavesNoTemporaryOrPartialFile) {
  std::map<std::string, Bytes> first;
  std::map<std::string, Bytes> second;
  Bytes firstImage = LargeImage(0, &first);
  Bytes secondImage = LargeImage(0x5a, &second);

  // Into an empty folder, where each file is created in place.
  WriteImage(firstImage);
  int interrupted = 0;
  int runs = 0;
  for (long delay : DelaysWhileWriting()) {
    for (int signal : Signals()) {
      SCOPED_TRACE(testing::Message() << "new files, signal " << signal << " after " << delay);
      std::filesystem::remove_all(PathOf("FILES"));
      ToolResult result = RunMarked(signal, delay);
      SCOPED_TRACE(HowItEnded(result));
      interrupted += Interrupted(result, signal);
      ++runs;
      ExpectOnlyWholeFiles({&first});
    }
  }

  // Over the files of the other variant, where each file but A000 replaces an existing one.
  ToolResult complete = Run({"disk.d88"});
  ASSERT_EQ(complete.exitStatus, 0);
  WriteImage(secondImage);
  std::filesystem::remove(PathOf("FILES/A000"));
  for (long delay : DelaysWhileWriting()) {
    for (int signal : Signals()) {
      SCOPED_TRACE(testing::Message() << "replacing, signal " << signal << " after " << delay);
      std::filesystem::remove(PathOf("FILES/A000"));
      ToolResult result = RunMarked(signal, delay);
      SCOPED_TRACE(HowItEnded(result));
      interrupted += Interrupted(result, signal);
      ++runs;
      for (const auto& file : first) {
        if (file.first == "A000") continue;
        EXPECT_TRUE(std::filesystem::exists(PathOf("FILES/" + file.first))) << file.first;
      }
      ExpectOnlyWholeFiles({&first, &second});
    }
  }
  EXPECT_GE(interrupted, runs / 4) << "too few runs were cut off to show anything";
  std::printf("%d of %d runs were interrupted\n", interrupted, runs);
}

}  // namespace
}  // namespace d88::test
