#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fixture/d88_builder.h"
#include "put/put.h"

namespace d88 {
namespace {

D88File image;

std::string ReadAll(std::FILE* file) {
  std::string text;
  std::rewind(file);
  for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
  return text;
}

// What one run of d88put says on standard error, run in this process.
std::string ErrorsOf(std::vector<std::string> arguments) {
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  if (out == nullptr || err == nullptr) return "no temporary file";
  RunPut(image, static_cast<int>(argv.size()), argv.data(), out, err);
  const std::string said = ReadAll(err);
  std::fclose(out);
  std::fclose(err);
  return said;
}

// The web page runs d88put again and again in one process: a run tells the refusals of its own
// requests only, not those a run before it left.
TEST(PutRunTest, ARunTellsOnlyItsOwnRefusals) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() /
      ("d88put-run-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  std::filesystem::create_directories(dir);
  fixture::ImageBuilder disk;
  disk.StandardTracks(4).Catalogue(0, 1, {{1, 2, 1}});
  const std::string path = (dir / "disk.d88").string(), file = (dir / "f.bin").string();
  ASSERT_TRUE(fixture::WriteBytes(path, disk.Build()));
  ASSERT_TRUE(fixture::WriteBytes(file, {1, 2, 3}));
  EXPECT_EQ(ErrorsOf({"d88put", "--dry-run", path, "A000=" + file, "A000=" + file}),
            "d88put: A000: asked for twice\n");
  EXPECT_EQ(ErrorsOf({"d88put", "--dry-run", path, "A000=" + file}), "");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace d88
