#include "common/read_stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

namespace d88 {
namespace {

// A file is read to its end or to one byte past the capacity, never further than the buffer's
// capacity + 1 bytes, and its size is given as the system gives it.
TEST(ReadStreamTest, ReadsToTheEndOrOneBytePastTheCapacity) {
  constexpr size_t kCapacity = 8;
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("read_stream_test_" + std::to_string(getpid()));
  struct Case {
    size_t bytes;
    size_t got;
    bool more;
  } cases[] = {{0, 0, false}, {7, 7, false}, {8, 8, false}, {9, 8, true}, {20, 8, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::ofstream(path, std::ios::binary) << std::string(c.bytes, 'x');
    uint8_t buffer[kCapacity + 2] = {};
    StreamRead read;
    int error = 0;
    ASSERT_TRUE(ReadStream(path.c_str(), buffer, kCapacity, &read, &error));
    EXPECT_EQ(read.got, c.got);
    EXPECT_EQ(read.more, c.more);
    EXPECT_TRUE(read.sized);
    EXPECT_EQ(read.size, c.bytes);
    EXPECT_EQ(buffer[kCapacity + 1], 0);  // past the room the buffer has
  }
  std::filesystem::remove(path);
  StreamRead read;
  uint8_t buffer[kCapacity + 1];
  int error = 0;
  EXPECT_FALSE(ReadStream(path.c_str(), buffer, kCapacity, &read, &error));
  EXPECT_EQ(error, ENOENT);
  EXPECT_FALSE(
      ReadStream(std::filesystem::temp_directory_path().c_str(), buffer, kCapacity, &read, &error));
  EXPECT_EQ(error, EISDIR);
}

}  // namespace
}  // namespace d88
