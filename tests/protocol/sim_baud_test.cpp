// Baud polling against simulated receivers that hear only at their port's
// rate.
#include <gtest/gtest.h>

#include <memory>

#include "protocol/baud_poll.h"
#include "serial/port_setup.h"
#include "serial/sim_line.h"
#include "ui/box_notices.h"
#include "ui/ui_state.h"

namespace rx {
namespace {

using rxtest::SimLine;
using rxtest::SimReceiver;

// Runs poll_receiver_baud against simulated receivers pinned to one port rate and checks it from
// both ends. On the PC side that is the return value and the rate left in line_status; on the
// receiver side it is the simulator's log, where a query at the right rate appears as a sentence
// and one at a wrong rate as a baud_mismatch event. A simulator must report ready before a SimLine
// is opened on it.
class SimBaud : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!rxtest::sim_available()) GTEST_SKIP() << "rxlink-sim not built";
  }

 protected:
  rx::UiState ui_;
};

TEST_F(SimBaud, FindsTheReceiverAtEachRate) {
  std::vector<std::unique_ptr<SimReceiver>> sims;
  for (const BaudEntry& b : baud_table)
    sims.push_back(std::make_unique<SimReceiver>("", std::vector<std::string>{"--strict-baud", "--port-baud",
                                                                              std::to_string(b.rate)}));
  for (size_t i = 0; i < sims.size(); ++i) {
    const int32_t rate = baud_table[i].rate;
    ASSERT_TRUE(sims[i]->wait_ready()) << sims[i]->stderr_text();
    SimLine line(*sims[i], rate);
    BoxNotices notices(ui_.attrs(kAttrTerminal));
    EXPECT_TRUE(poll_receiver_baud(notices, rate, line.link())) << rate;
    EXPECT_EQ(line.link().line_status.baud, rate);
    EXPECT_EQ(sims[i]->sentences(), (std::vector<std::string>{"PKVTQ,PRT"})) << rate;
    // The poll starts at the right rate, so a mismatch here would mean it stepped away before
    // trying the current one.
    EXPECT_TRUE(sims[i]->events("baud_mismatch").empty()) << rate;
  }
}

// The receiver hears only at 19200 and never answers: every rate is tried
// once, upward with a wrap, and the starting rate is put back.
TEST_F(SimBaud, TriesEveryRateInOrderAndRestoresTheStart) {
  SimReceiver sim("", {"--strict-baud", "--port-baud", "19200", "--no-answer"});
  ASSERT_TRUE(sim.wait_ready()) << sim.stderr_text();
  {
    SimLine line(sim, 19200);
    BoxNotices notices(ui_.attrs(kAttrTerminal));
    EXPECT_FALSE(poll_receiver_baud(notices, 19200, line.link()));
    EXPECT_EQ(line.link().line_status.baud, 19200);
  }
  EXPECT_EQ(sim.sentences(), (std::vector<std::string>{"PKVTQ,PRT"}));
  std::vector<long> heard_at;
  for (const auto& l : sim.events("baud_mismatch")) heard_at.push_back(rxtest::json_number(l, "line_rate"));
  // Nine mismatches plus the query heard at 19200 make ten tries: up to 115200, round to 300,
  // ending at 9600, just below the start. Putting 19200 back sends no further query, or the
  // sentence list above would hold two.
  EXPECT_EQ(heard_at, (std::vector<long>{38400, 57600, 115200, 300, 600, 1200, 2400, 4800, 9600}));
}

// Found after stepping: the receiver at 300 is reached from 57600 through
// 115200 and the wrap.
TEST_F(SimBaud, FindsTheReceiverAfterTheWrap) {
  SimReceiver sim("", {"--strict-baud", "--port-baud", "300"});
  ASSERT_TRUE(sim.wait_ready()) << sim.stderr_text();
  SimLine line(sim, 57600);
  BoxNotices notices(ui_.attrs(kAttrTerminal));
  EXPECT_TRUE(poll_receiver_baud(notices, 57600, line.link()));
  EXPECT_EQ(line.link().line_status.baud, 300);
  std::vector<long> heard_at;
  for (const auto& l : sim.events("baud_mismatch")) heard_at.push_back(rxtest::json_number(l, "line_rate"));
  // 300 is missing because the query sent there was heard and answered, which ended the poll.
  EXPECT_EQ(heard_at, (std::vector<long>{57600, 115200}));
}

}  // namespace
}  // namespace rx
