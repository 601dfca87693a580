#include "extract/extractor.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <string>

#include "fixture/d88_builder.h"

namespace d88 {
namespace {

using fixture::Bytes;
using fixture::ImageBuilder;

// Keeps written files in memory, and fails for the names it is told to.
class FakeWriter : public FileWriter {
 public:
  bool WriteFile(const char* name, const uint8_t* data, size_t size, int* error) override {
    if (failing.count(name) != 0) {
      *error = ENOSPC;
      return false;
    }
    files[name] = Bytes(data, data + size);
    return true;
  }
  std::map<std::string, int> failing;
  std::map<std::string, Bytes> files;
};

class ExtractorTest : public ::testing::Test {
 protected:
  void Open(const ImageBuilder& builder) {
    bytes_ = builder.Build();
    ASSERT_TRUE(image_.OpenMemory(bytes_.data(), bytes_.size()));
    ASSERT_TRUE(image_.SelectImage(0));
    out_ = std::tmpfile();
    err_ = std::tmpfile();
  }
  void TearDown() override {
    if (out_ != nullptr) std::fclose(out_);
    if (err_ != nullptr) std::fclose(err_);
    image_.Open(nullptr);
  }
  static std::string Contents(std::FILE* stream) {
    std::string text;
    std::rewind(stream);
    for (int c; (c = std::fgetc(stream)) != EOF;) text.push_back(static_cast<char>(c));
    return text;
  }

  Bytes bytes_;
  D88File image_;
  FakeWriter writer_;
  std::FILE* out_ = nullptr;
  std::FILE* err_ = nullptr;
};

TEST_F(ExtractorTest, FailedWriteIsReportedAndTheWalkGoesOn) {
  ImageBuilder builder;
  builder.StandardTracks(6).Catalogue(0, 1, {{1, 2, 1}, {2, 3, 1}, {1, 4, 2}});
  Open(builder);
  writer_.failing["A001"] = 1;
  Extractor extractor(image_, writer_, out_, err_);
  extractor.ExtractImage();
  EXPECT_EQ(extractor.WriteFailures(), 1);
  EXPECT_EQ(Contents(err_),
            "d88extract: image 0, A001: cannot write it: No space left on device\n");
  EXPECT_EQ(Contents(out_),
            "A000  trk:02 sec:01 size:01\nA001  trk:03 sec:01 size:02\n"
            "A002  trk:04 sec:02 size:01\n");
  EXPECT_EQ(writer_.files.size(), 2u);
  EXPECT_EQ(writer_.files["A002"], builder.ExpectedFile(4, 2, 1));
}

TEST_F(ExtractorTest, ExtractFileRefusesWhatIsNoPlainNameOrDoesNotFitTheBuffer) {
  ImageBuilder builder;
  builder.StandardTracks(2);
  Open(builder);
  Extractor extractor(image_, writer_, out_, err_);
  struct Case {
    const char* name;
    int32_t skip, length;
  } cases[] = {
      {"", 0, 1024}, {"a/b", 0, 1024},      {"a\\b", 0, 1024},     {"ok", -1, 1024},
      {"ok", 0, -1}, {"ok", 1, 400 * 1024}, {"ok", 400 * 1024, 1}, {"ok", INT32_MAX, INT32_MAX},
      {"ok", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " " << c.skip << " " << c.length);
    EXPECT_FALSE(extractor.ExtractFile(c.name, 0, 0, 0, 1, 3, c.skip, c.length));
  }
  EXPECT_TRUE(writer_.files.empty());
  EXPECT_EQ(extractor.WriteFailures(), 0);
}

TEST_F(ExtractorTest, ExtractFileWritesTheBytesAfterTheSkippedOnes) {
  ImageBuilder builder;
  builder.StandardTracks(2);
  Open(builder);
  Extractor extractor(image_, writer_, out_, err_);
  ASSERT_TRUE(extractor.ExtractFile("x", 0, 0, 0, 1, 3, 1000, 2000));
  Bytes run = builder.ExpectedFile(0, 1, 3);
  EXPECT_EQ(writer_.files["x"], Bytes(run.begin() + 1000, run.begin() + 3000));
}

}  // namespace
}  // namespace d88
