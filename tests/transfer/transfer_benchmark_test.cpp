// The line efficiency of a download: one 1 MiB file from rxlink-sim paced
// at 115200 baud (11520 bytes/s of payload at 10 bits a byte). Not part of
// the suite (disabled; each run lasts about 90 s): bench/transfer_efficiency.sh
// runs it and prints the figures. RXLINK_BENCH_BLOCKS chooses the block
// size codes (default "8 1": 8 K, then 1 K blocks).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "protocol/receiver.h"
#include "screens/transfer_window.h"
#include "transfer/download.h"
#include "transfer/file_list.h"
#include "transfer/file_table.h"
#include "transfer/transfer_sim.h"
#include "ui/box_notices.h"
#include "ui/ui_state.h"

namespace rx {
namespace {

TEST(TransferBenchmark, DISABLED_OneMebibyteAt115200) {
  rx::UiState ui;
  console_force(ConsoleKind::kHeadless);
  const char* env = std::getenv("RXLINK_BENCH_BLOCKS");
  std::istringstream codes(env ? env : "8 1");
  const double line_rate = 115200.0 / 10;
  for (int code; codes >> code;) {
    rxtest::TempDir out;
    rxtest::reset_run_state(out.path() + "/");
    Receiver rcv;
    TransferState xfer;
    rxtest::SimReceiver sim(rxtest::model_json(8, code,
                                               {rxtest::SimFile{.site = "BIG1", .words = 512 * 1024},
                                                rxtest::SimFile{.site = "ACTV", .words = 10, .active = true}}),
                            {"--baud", "115200"});
    ASSERT_TRUE(sim.ready());
    sim.connect(115200);
    ASSERT_TRUE(sim.identify(ui, rcv));
    BoxNotices notices(ui.attrs(kAttrFiles));
    ASSERT_EQ(read_file_table(rcv, xfer.table, notices, sim.com1()), kResultComplete);
    ASSERT_EQ(build_file_list(xfer, false), 2);

    const std::string path = out.file("bench");
    File f = open_download_file(path);
    TransferStatus st;
    st.target_name = "BIG1";
    const int64_t t0 = now_ms();
    TransferWindow view(ui);
    download_file(rcv, xfer, sim.com1(), {notices, &view}, 0, f, st);
    const double seconds = double(now_ms() - t0) / 1000.0;
    ASSERT_EQ(st.result, kResultComplete);
    ASSERT_EQ(st.byte_count, 1 << 20);
    EXPECT_TRUE(rxtest::slurp_file(path).substr(kFileHeaderSize) == sim.dump_file(0));
    const double efficiency = double(st.byte_count) / seconds / line_rate * 100.0;
    std::printf("transfer_efficiency block=%d bytes=%lld seconds=%.2f bytes_per_s=%.1f line=%.0f efficiency=%.2f%%\n",
                transfer_block_bytes(rcv), static_cast<long long>(st.byte_count), seconds,
                double(st.byte_count) / seconds, line_rate, efficiency);
    std::fflush(stdout);
    EXPECT_GE(efficiency, transfer_block_bytes(rcv) == 8192 ? 99.0 : 98.5);
  }
}

}  // namespace
}  // namespace rx
