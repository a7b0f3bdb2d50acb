// The operating-system layer of the reference host, on whichever platform
// the tests run: UTF-8 file names, reads at offsets beyond 4 GB in the
// 32-bit builds, the end of a file, and libraries that are never looked up
// in the system's search path.
#include "reference/system.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;
using tqhost::sys::InputFile;

// The UTF-8 form of a path, as the host keeps every path.
std::string Utf8(const fs::path &path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// A directory of its own under the temporary directory, removed at the end.
class SystemFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::u8string name = u8"tq-system-test-\u00fc-";
    const std::string suffix = std::to_string(reinterpret_cast<uintptr_t>(this));
    dir_ = fs::temp_directory_path() / (name + std::u8string(suffix.begin(), suffix.end()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  fs::path dir_;
};

TEST_F(SystemFiles, NamesAreUtf8AndReadsStopAtTheEnd) {
  const fs::path file = dir_ / u8"\u00f1ame-\u65e5\u672c.txt";
  std::ofstream(file, std::ios::binary) << "0123456789";
  const std::string path = Utf8(file);

  EXPECT_TRUE(tqhost::sys::Exists(path));
  EXPECT_FALSE(tqhost::sys::IsDirectory(path));
  EXPECT_TRUE(tqhost::sys::IsDirectory(Utf8(dir_)));
  EXPECT_FALSE(tqhost::sys::Exists(path + ".missing"));

  std::string error;
  std::unique_ptr<InputFile> input = InputFile::Open(path, &error);
  ASSERT_NE(input, nullptr) << error;
  EXPECT_EQ(input->size(), 10);
  EXPECT_TRUE(input->seekable());
  char buffer[16] = {0};
  EXPECT_EQ(input->ReadAt(6, buffer, sizeof buffer), 4);
  EXPECT_EQ(std::string(buffer, 4), "6789");
  EXPECT_EQ(input->ReadAt(10, buffer, sizeof buffer), 0);
  EXPECT_EQ(input->ReadAt(1000, buffer, sizeof buffer), 0);
  EXPECT_EQ(input->ReadAt(0, buffer, 3), 3);
  EXPECT_EQ(std::string(buffer, 3), "012");

  EXPECT_EQ(InputFile::Open(Utf8(dir_), &error), nullptr);
  EXPECT_EQ(error, "is a directory");
  EXPECT_EQ(InputFile::Open(path + ".missing", &error), nullptr);
  EXPECT_EQ(error, "No such file or directory");
}

TEST_F(SystemFiles, OffsetsBeyondFourGigabytes) {
  // A sparse file with one marker near its start and another 4 GB further
  // on: a read that dropped the offset's high half would find the first.
  constexpr int64_t kHigh = (int64_t{1} << 32) + 10;
  const fs::path file = dir_ / "large.bin";
  {
    std::ofstream out(file, std::ios::binary);
    out.seekp(10);
    out << "LOW!";
    out.seekp(static_cast<std::streamoff>(kHigh));
    out << "HIGH";
    if (!out.flush()) GTEST_SKIP() << "no room for a sparse 4 GB file here";
  }
  std::string error;
  std::unique_ptr<InputFile> input = InputFile::Open(Utf8(file), &error);
  ASSERT_NE(input, nullptr) << error;
  EXPECT_EQ(input->size(), kHigh + 4);
  char buffer[8] = {0};
  EXPECT_EQ(input->ReadAt(kHigh, buffer, sizeof buffer), 4);
  EXPECT_EQ(std::string(buffer, 4), "HIGH");
  EXPECT_EQ(input->ReadAt(10, buffer, 4), 4);
  EXPECT_EQ(std::string(buffer, 4), "LOW!");
}

TEST(SystemLibraries, BareNamesAreNeverLookedUpInTheSearchPath) {
  // A library that every process of the platform has loaded already: found
  // at once if the name were looked up, absent from the working directory.
#if defined(_WIN32)
  const char *system = "kernel32.dll";
#else
  const char *system = "libc.so.6";
#endif
  std::string error;
  void *library = tqhost::sys::LoadLibraryFile(system, &error);
  if (library != nullptr) tqhost::sys::UnloadLibrary(library);
  EXPECT_EQ(library, nullptr);
  EXPECT_FALSE(error.empty());
}

}  // namespace
