#include "e2e.h"

#include <algorithm>
#include <filesystem>

namespace d88::test {

void ExpectMessage(const std::string& actual, const std::string& before, const std::string& reason,
                   const std::string& after) {
  if (!TargetIsWindows()) {
    EXPECT_EQ(actual, before + reason + after);
    return;
  }
  EXPECT_EQ(actual.rfind(before, 0), 0u) << actual;
  EXPECT_GE(actual.size(), before.size() + after.size()) << actual;
  EXPECT_EQ(actual.compare(actual.size() - after.size(), after.size(), after), 0) << actual;
  const std::string expectedLines = before + after;
  EXPECT_EQ(std::count(actual.begin(), actual.end(), '\n'),
            std::count(expectedLines.begin(), expectedLines.end(), '\n'))
      << actual;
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
    if (entry.is_regular_file() && !entry.is_symlink()) {
      files[entry.path().filename().string()] = fixture::ReadBytes(entry.path().string());
    }
  }
  return files;
}

}  // namespace d88::test
