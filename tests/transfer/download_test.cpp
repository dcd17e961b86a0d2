// Target files and the downloaded file's header, without a receiver.
#include "transfer/download.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <string>

#include "base/run_options.h"
#include "block_peer.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "protocol/bytes.h"
#include "protocol/command.h"
#include "protocol/screen_records.h"
#include "transfer/file_list.h"
#include "transfer/file_table.h"

namespace rx {
namespace {

class TargetFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    console_force(ConsoleKind::kHeadless);
    flush_keys();
  }
  std::string make(const std::string& name, const std::string& content, mode_t mode = 0644) {
    const std::string p = dir_.file(name);
    std::ofstream(p) << content;
    chmod(p.c_str(), mode);
    return p;
  }
  rxtest::TempDir dir_;
};

TEST(OutputPath, IsDirectoryAndName) {
  EXPECT_EQ(build_output_path("SITE1.096", ""), "SITE1.096");
  EXPECT_EQ(build_output_path("SITE1.096", "data/"), "data/SITE1.096");
}

TEST_F(TargetFiles, AccessStates) {
  EXPECT_EQ(file_access_state(dir_.file("none")), 0);
  EXPECT_EQ(file_access_state(make("rw", "x")), 1);
  EXPECT_EQ(file_access_state(make("ro", "x", 0444)), 2);
  EXPECT_EQ(file_access_state(dir_.path()), 2);
}

TEST_F(TargetFiles, Prepare) {
  struct Case {
    const char* what;
    std::function<std::string()> target;
    bool silent;
    int want;
    const char* content_after;  // nullptr: the file must not exist
    const char* message;
  };
  const Case cases[] = {
      {"new file", [&] { return dir_.file("new"); }, false, 1, "", ""},
      {"existing, silent: emptied", [&] { return make("old1", "data"); }, true, 1, "", ""},
      {"existing, no one to answer: left alone", [&] { return make("old2", "data"); }, false, 0, "data",
       "exists. [O]verwrite it or [A]bort operation?"},
      {"write protected", [&] { return make("ro", "data", 0444); }, false, 0, "data", "is write protected."},
      {"write protected, silent", [&] { return make("ro2", "data", 0444); }, true, 0, "data", ""},
      {"directory missing", [&] { return dir_.file("no/such"); }, false, 0, nullptr, "ERROR: Unable to open file"},
  };
  for (const Case& c : cases) {
    const std::string path = c.target();
    testing::internal::CaptureStderr();
    EXPECT_EQ(prepare_target_file(path, c.silent, nullptr), c.want) << c.what;
    const std::string err = testing::internal::GetCapturedStderr();
    if (*c.message) EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
    else EXPECT_EQ(err, "") << c.what;
    if (c.content_after) EXPECT_EQ(rxtest::slurp(path), c.content_after) << c.what;
    else EXPECT_FALSE(file_exists(path)) << c.what;
  }
}

TEST_F(TargetFiles, OpenFailureEndsTheProgramWithStatus1) {
  const std::string path = dir_.file("no/such/RP101A24.065");
  EXPECT_EXIT(open_download_file(path), testing::ExitedWithCode(1), "Fatal file error while attempting to open file");
}

TEST_F(TargetFiles, HeaderIsTheImageOfAMemoryHoldingOneFile) {
  reset_protocol_state();
  auto& md = memory_descriptor();
  for (size_t i = 0; i < md.size(); ++i) md[i] = uint8_t(i + 1);
  // Entry 2 as the receiver sent it, then in host order as after a read.
  std::array<uint8_t, 80> wire{};
  for (size_t i = 0; i < wire.size(); ++i) wire[i] = uint8_t(0xA0 + i);
  const uint8_t start[4] = {0x00, 0x01, 0x23, 0x45};
  std::copy(start, start + 4, wire.begin());
  file_table() = FileTable{};
  file_table().count = 3;
  std::copy(wire.begin(), wire.end(), file_entry(2).bytes().begin());
  convert_file_entry(file_entry(2).bytes());
  EXPECT_EQ(file_entry(2).start_address(), 0x00012345u);
  file_entry(2).set_session('Q');

  File f;
  ASSERT_TRUE(f.open(dir_.file("h"), File::Mode::kWrite));
  ASSERT_TRUE(write_file_header(f, 2));
  f.close();
  const std::string h = rxtest::slurp(dir_.file("h"));
  ASSERT_EQ(h.size(), kFileHeaderSize);
  for (size_t i = 0; i < 150; ++i) EXPECT_EQ(uint8_t(h[i]), uint8_t(i + 1)) << i;
  EXPECT_EQ(h.substr(150, 19), std::string(19, '\0'));
  EXPECT_EQ(h[169], 1);
  std::string want(wire.begin(), wire.end());
  want.replace(0, 4, std::string("\0\0\x0F\xAA", 4));
  want[24] = 'Q';
  EXPECT_TRUE(h.substr(170, 80) == want);
  EXPECT_EQ(h.substr(250), std::string(7920, '\0'));
  // The table itself is unchanged.
  EXPECT_EQ(file_entry(2).start_address(), 0x00012345u);
}

}  // namespace
}  // namespace rx
