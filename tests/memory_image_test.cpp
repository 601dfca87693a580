// The tools over an image handed to them as bytes, as the web page hands it over: what they
// say and write is what they say and write over a file of those bytes under the name their
// command line gives, and no file of that name is read (there is none, or another one).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/image_input.h"
#include "extract/run.h"
#include "fixture/d88_builder.h"
#include "fixture/defect_images.h"
#include "info/info.h"
#include "put/put.h"
#include "tool_runner.h"

namespace d88 {
namespace {

using fixture::Bytes;
namespace fs = std::filesystem;

D88File image;

using Tool = std::function<int(int, char**, const ImageInMemory*)>;

struct Outcome {
  int status;
  std::string out, err;
  std::map<std::string, Bytes> files;  // every file the run left, but the image
};

bool operator==(const Outcome& a, const Outcome& b) {
  return a.status == b.status && a.out == b.out && a.err == b.err && a.files == b.files;
}

std::ostream& operator<<(std::ostream& stream, const Outcome& outcome) {
  stream << "status " << outcome.status << "\nstdout:\n"
         << outcome.out << "stderr:\n"
         << outcome.err << "files:";
  for (const auto& [name, bytes] : outcome.files)
    stream << ' ' << name << " (" << bytes.size() << ')';
  return stream;
}

// Runs `tool` with `arguments` in `directory`, which holds `inputs`; the image is the file
// "disk.d88" there, or `memory`.
Outcome RunIn(const std::string& directory, const std::map<std::string, Bytes>& inputs,
              const Tool& tool, std::vector<std::string> arguments, const ImageInMemory* memory) {
  for (const auto& [name, bytes] : inputs)
    EXPECT_TRUE(fixture::WriteBytes(directory + "/" + name, bytes));
  const fs::path was = fs::current_path();
  fs::current_path(directory);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(&argument[0]);
  argv.push_back(nullptr);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  Outcome outcome;
  outcome.status = tool(static_cast<int>(arguments.size()), argv.data(), memory);
  std::fflush(stdout);
  std::fflush(stderr);
  outcome.out = ::testing::internal::GetCapturedStdout();
  outcome.err = ::testing::internal::GetCapturedStderr();
  fs::current_path(was);
  for (const auto& file : fs::recursive_directory_iterator(directory)) {
    const std::string name = fs::relative(file.path(), directory).generic_string();
    if (file.is_regular_file() && name != "disk.d88")
      outcome.files[name] = fixture::ReadBytes(file.path().string());
  }
  return outcome;
}

// The run over the file "disk.d88" beside `inputs`, and the run over the same bytes in memory
// where `inputs` are all there is; returns the latter.
Outcome ExpectSameOverMemory(const Bytes& bytes, const std::map<std::string, Bytes>& inputs,
                             const Tool& tool, const std::vector<std::string>& arguments,
                             const std::string& label) {
  test::ScratchDirectory overFile, overMemory;
  std::map<std::string, Bytes> withImage = inputs;
  withImage["disk.d88"] = bytes;
  const Outcome fromFile = RunIn(overFile.path(), withImage, tool, arguments, nullptr);
  const ImageInMemory memory = {bytes.data(), bytes.size()};
  const Outcome fromMemory = RunIn(overMemory.path(), inputs, tool, arguments, &memory);
  EXPECT_EQ(fromMemory, fromFile) << label;
  return fromMemory;
}

const Tool kExtract = [](int argc, char** argv, const ImageInMemory* memory) {
  return RunExtractor(image, argc, argv, memory);
};
const Tool kInfo = [](int argc, char** argv, const ImageInMemory* memory) {
  return RunInfo(image, argc, argv, memory);
};
const Tool kPut = [](int argc, char** argv, const ImageInMemory* memory) {
  return RunPut(image, argc, argv, stdout, stderr, memory);
};

// Each defect image and an image of two disks, through each tool as the page runs it.
TEST(MemoryImageTest, EachToolSaysAndWritesWhatItDoesOverTheFile) {
  fixture::ImageBuilder first, second;
  first.Name("SAMPLE A").StandardTracks(12).Catalogue(0, 1, {{1, 2, 1}, {3, 2, 4}});
  second.Name("SAMPLE B").StandardTracks(8).Catalogue(1, 16, {{2, 3, 2}});
  std::vector<fixture::DefectImage> images = fixture::DefectImages();
  images.push_back({"two disks", fixture::Concat({first.Build(), second.Build()})});
  const std::map<std::string, Bytes> file = {{"put.bin", Bytes(2000, 0x5a)}};
  int written = 0;
  for (const fixture::DefectImage& entry : images) {
    ExpectSameOverMemory(entry.bytes, {}, kExtract, {"d88extract", "disk.d88"}, entry.name);
    ExpectSameOverMemory(entry.bytes, {}, kInfo, {"d88info", "disk.d88"}, entry.name);
    ExpectSameOverMemory(entry.bytes, {}, kInfo, {"d88info", "--json", "--map", "disk.d88"},
                         entry.name);
    written += static_cast<int>(
        ExpectSameOverMemory(entry.bytes, file, kPut,
                             {"d88put", "-o", "out.d88", "disk.d88", "A000=put.bin"}, entry.name)
            .files.count("out.d88"));
  }
  EXPECT_GE(written, 2) << "too few images took the file, so the copy of the image went unseen";
}

// The name the command line gives an image in memory is only a name: a file of that name is
// neither read nor kept from being replaced, as it is not the image.
TEST(MemoryImageTest, AFileOfTheImagesNameIsAnotherFile) {
  fixture::ImageBuilder disk;
  disk.StandardTracks(12).Catalogue(0, 1, {{1, 2, 1}});
  const Bytes bytes = disk.Build();
  const ImageInMemory memory = {bytes.data(), bytes.size()};
  const Bytes other(100, 0x11);
  const Bytes put(1024, 0x22);
  test::ScratchDirectory scratch;
  // d88put writes OUTPUT where the image's name is OUTPUT's.
  const Outcome edited = RunIn(scratch.path(), {{"out.d88", other}, {"put.bin", put}}, kPut,
                               {"d88put", "-o", "out.d88", "out.d88", "A000=put.bin"}, &memory);
  EXPECT_EQ(edited.status, 0) << edited;
  // A000 is track 2, sector 1: its data follows the header, two tracks of five records and
  // its own record's header.
  Bytes expected = bytes;
  std::copy(put.begin(), put.end(), expected.begin() + 688 + 2 * 5 * (16 + 1024) + 16);
  EXPECT_EQ(edited.files.at("out.d88"), expected);
  // d88extract -d writes A000 where the image's name is A000.
  test::ScratchDirectory folder;
  const Outcome extracted =
      RunIn(folder.path(), {{"A000", other}}, kExtract, {"d88extract", "A000", "-d"}, &memory);
  EXPECT_EQ(extracted.status, 0) << extracted;
  EXPECT_EQ(extracted.files.at("A000"), disk.ExpectedFile(2, 1, 1));
}

// Each run in one process takes the entries its own command line asks for.
TEST(MemoryImageTest, ExtractorForgetsTheNamesAndDiskOfTheRunBefore) {
  fixture::ImageBuilder first, second;
  first.StandardTracks(4).Catalogue(0, 1, {{1, 2, 1}, {1, 2, 2}});
  second.StandardTracks(4).Catalogue(1, 1, {{1, 2, 3}});
  const Bytes bytes = fixture::Concat({first.Build(), second.Build()});
  const ImageInMemory memory = {bytes.data(), bytes.size()};
  test::ScratchDirectory scratch;
  RunIn(scratch.path(), {}, kExtract, {"d88extract", "disk.d88", "A001", "--disk", "0"}, &memory);
  const Outcome all = RunIn(scratch.path(), {}, kExtract, {"d88extract", "disk.d88"}, &memory);
  EXPECT_EQ(all.status, 0);
  EXPECT_EQ(all.err, "");
  EXPECT_EQ(all.files.size(), 3u) << all;
}

// The page runs d88extract again and again in one process: each run ends in the folder it
// started in, whatever folders it entered, one behind a symbolic link among them.
TEST(MemoryImageTest, ExtractorEndsWhereItStarted) {
  fixture::ImageBuilder disk;
  disk.StandardTracks(4).Catalogue(0, 1, {{1, 2, 1}});
  const Bytes bytes = disk.Build();
  const ImageInMemory memory = {bytes.data(), bytes.size()};
  const std::vector<std::vector<std::string>> commands = {
      {"d88extract", "disk.d88"},
      {"d88extract", "disk.d88", "-C", "out/deeper"},
      {"d88extract", "disk.d88", "-d", "-C", "elsewhere/inner"},
  };
  for (std::vector<std::string> arguments : commands) {
    SCOPED_TRACE(arguments.back());
    test::ScratchDirectory scratch;
    fs::create_directories(fs::path(scratch.path()) / "elsewhere/inner");
#ifndef _WIN32
    fs::create_directory_symlink("elsewhere/inner", fs::path(scratch.path()) / "FILES");
#endif
    const fs::path was = fs::current_path();
    fs::current_path(scratch.path());
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(&argument[0]);
    argv.push_back(nullptr);
    ::testing::internal::CaptureStdout();
    const int status =
        RunExtractor(image, static_cast<int>(arguments.size()), argv.data(), &memory);
    ::testing::internal::GetCapturedStdout();
    const fs::path after = fs::current_path();
    fs::current_path(was);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(fs::equivalent(after, scratch.path())) << after;
  }
}

}  // namespace
}  // namespace d88
