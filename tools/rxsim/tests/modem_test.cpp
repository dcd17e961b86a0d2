// The Hayes modem in front of the receiver: AT command lines, the dial
// script, data passing through, the escape with its guard time, hang-up.
#include "modem.h"
#include "test_support.h"

namespace rxsim::test {
namespace {

// Runs a modem and its receiver on a clock that moves only in advance(), so dial delays and guard
// times are exact and no test sleeps. A test sends bytes, moves the clock and takes what the modem
// has put out by then. Log events are kept in memory for the assertions.
class ModemBench {
 public:
  explicit ModemBench(ModemConfig cfg, Model m = demo_model())
      : model_(std::move(m)), start_(Time{} + std::chrono::hours(1)), now_(start_) {
    log_.set_start(start_);
    // The sink keeps a pointer to this bench, so a bench has to stay where it was built. It is set
    // before the receiver and the modem exist, so whatever they log from their constructors on is
    // kept.
    log_.set_sink([this](const nlohmann::ordered_json& e) { events_.push_back(e); });
    rx_ = std::make_unique<Receiver>(model_, log_, start_);
    modem_ = std::make_unique<Modem>(std::move(cfg), *rx_, log_);
  }
  // All bytes arrive at one instant, followed by one tick at that same time. The clock does not
  // move, so two sends in a row have no pause between them.
  void send(const std::string& s) {
    modem_->on_line_bytes(Bytes(s.begin(), s.end()), now_);
    modem_->on_tick(now_);
  }
  // Ticks every 10 ms, with a shorter last step so that the sum is exact: advance(25) ticks at 10,
  // 20 and 25.
  void advance(std::int64_t n) {
    for (std::int64_t t = 0; t < n; t += 10) {
      now_ += ms(std::min<std::int64_t>(10, n - t));
      modem_->on_tick(now_);
      collect();
    }
  }
  // Empties the buffer, so each call returns only what came since the last one.
  std::string take() {
    collect();
    std::string s;
    s.swap(got_);
    return s;
  }
  Modem& modem() { return *modem_; }
  Receiver& rx() { return *rx_; }
  Time now() const { return now_; }
  std::vector<nlohmann::ordered_json> events(const std::string& name) const {
    std::vector<nlohmann::ordered_json> out;
    for (const auto& e : events_)
      if (e["event"] == name) out.push_back(e);
    return out;
  }

 private:
  // Plays the part of the line's writer: takes what may leave now, with no limit on size, and
  // reports it to the modem as written.
  void collect() {
    const Bytes b = modem_->out().take(now_, SIZE_MAX);
    got_.append(b.begin(), b.end());
    modem_->on_written(modem_->out().consumed(), now_);
  }
  Model model_;
  EventLog log_;
  Time start_, now_;
  // Declared before the modem, which is given a reference to it, and so destroyed after it.
  std::unique_ptr<Receiver> rx_;
  std::unique_ptr<Modem> modem_;
  std::vector<nlohmann::ordered_json> events_;
  std::string got_;
};

// The tests' waits follow from these two times: 250 ms is enough for a dial result, 190 ms is not,
// and 1100 ms covers a guard time.
ModemConfig config(std::vector<std::string> script = {}) {
  ModemConfig c;
  c.dial_script = std::move(script);
  c.dial_delay_ms = 200;
  c.guard_ms = 1000;
  return c;
}

// Dials, waits for the result, returns it.
std::string dial(ModemBench& b) {
  b.send("ATDT5551234\r");
  // Nothing may come at once, neither a result nor an echo of the command.
  EXPECT_EQ(b.take(), "");
  b.advance(250);
  return b.take();
}

TEST(Modem, InitialisationStringsAreAnsweredOk) {
  ModemBench b(config());
  const std::string lines[] = {
      "AT&FS111=20S51=252S58=2S180=3S45=255S7=60&D2&C1V1E0Q0X12\r",
      "AT~&FS111=20S95=2S52=4S58=2S51=252S66=1S131=1S45=255S7=60V1X11E0Q0\r",
      "AT                                              \r",
      "at&f e0 s0=1\r",
  };
  for (const auto& l : lines) {
    b.send(l);
    EXPECT_EQ(b.take(), "\r\nOK\r\n") << l;
  }
  b.send("hello\r");  // not a command: ignored
  EXPECT_EQ(b.take(), "");
  // Four, not five: the ignored line is not logged as a command either.
  EXPECT_EQ(b.events("modem_command").size(), 4u);
}

TEST(Modem, DialScriptGivesOneResultPerAttempt) {
  ModemBench b(config({"BUSY", "NO CARRIER", "CONNECT 19200"}));
  EXPECT_EQ(dial(b), "\r\nBUSY\r\n");
  // A failed dial must fall back to command mode, or the next ATDT would not be read as a command.
  EXPECT_EQ(b.modem().state(), ModemState::Command);
  EXPECT_EQ(dial(b), "\r\nNO CARRIER\r\n");
  EXPECT_EQ(dial(b), "\r\nCONNECT 19200\r\n");
  EXPECT_EQ(b.modem().state(), ModemState::Online);
  EXPECT_EQ(b.modem().dial_attempts(), 3);
  const auto dials = b.events("dial");
  ASSERT_EQ(dials.size(), 3u);
  // Only the ATD is cut off; the T for tone dialling stays in the logged number.
  EXPECT_EQ(dials[0]["number"], "T5551234");
  EXPECT_EQ(dials[2]["result"], "CONNECT 19200");
}

TEST(Modem, ResultComesOnlyAfterTheDialDelay) {
  ModemBench b(config({"CONNECT 9600"}));
  b.send("ATDT1\r");
  b.advance(190);
  EXPECT_EQ(b.take(), "");
  // 190 + 20 = 210 ms, just past the delay of 200.
  b.advance(20);
  EXPECT_EQ(b.take(), "\r\nCONNECT 9600\r\n");
}

TEST(Modem, LastScriptEntryRepeatsAndEmptyScriptConnects) {
  ModemBench b(config({"NO ANSWER"}));
  EXPECT_EQ(dial(b), "\r\nNO ANSWER\r\n");
  EXPECT_EQ(dial(b), "\r\nNO ANSWER\r\n");
  ModemBench c(config());
  EXPECT_EQ(dial(c), "\r\nCONNECT 19200\r\n");
}

TEST(Modem, SilentDialIsAbandonedByTheNextCharacter) {
  ModemBench b(config({"SILENT", "CONNECT 19200"}));
  b.send("ATDT1\r");
  b.advance(5000);
  EXPECT_EQ(b.take(), "");
  EXPECT_EQ(b.modem().state(), ModemState::Dialing);
  b.send("AT\r");  // the PC gives up and initialises again
  // The character that ends the dial is not lost: the same AT is still read as a command and gets
  // its own OK.
  EXPECT_EQ(b.take(), "\r\nNO CARRIER\r\n\r\nOK\r\n");
  EXPECT_EQ(dial(b), "\r\nCONNECT 19200\r\n");
}

TEST(Modem, OnlineDataReachesTheReceiverAndItsAnswersComeBack) {
  ModemBench b(config());
  dial(b);
  b.send("$PKVTQ,PRT\r\n");
  EXPECT_EQ(b.take(), "$PKVTR,PRT,A,6\r\n");
}

TEST(Modem, EscapeWithGuardTimeThenHangUp) {
  ModemBench b(config());
  dial(b);
  b.advance(1100);  // guard time before
  b.send("+++");
  b.advance(900);
  EXPECT_EQ(b.take(), "") << "not before the guard time after";
  // 900 + 200 = 1100 ms of silence after the pluses, now more than the guard time of 1000.
  b.advance(200);
  EXPECT_EQ(b.take(), "\r\nOK\r\n");
  // The call is still up here; only ATH0 ends it.
  EXPECT_EQ(b.modem().state(), ModemState::OnlineCommand);
  b.send("ATH0\r");
  EXPECT_EQ(b.take(), "\r\nOK\r\n");
  EXPECT_EQ(b.modem().state(), ModemState::Command);
  ASSERT_EQ(b.events("hangup").size(), 1u);
  EXPECT_EQ(b.events("hangup")[0]["reason"], "ATH");
  // The receiver cannot be reached until the next call.
  b.send("$PKVTQ,PRT\r\n");
  EXPECT_EQ(b.take(), "");
  dial(b);
  b.send("$PKVTQ,PRT\r\n");
  EXPECT_EQ(b.take(), "$PKVTR,PRT,A,6\r\n");
}

TEST(Modem, EscapeRightAfterBytesIsJustData) {
  ModemBench b(config());
  dial(b);
  b.advance(1100);
  // The pluses come in the same send as the sentence, so the silence before them is zero, however
  // long the line was quiet earlier.
  b.send("$PKVTQ,PRT\r\n+++");  // no guard time before the pluses
  b.advance(1500);
  EXPECT_EQ(b.take(), "$PKVTR,PRT,A,6\r\n");
  EXPECT_EQ(b.modem().state(), ModemState::Online);
  b.advance(1100);
  b.send("+++$");  // a byte within the guard time after: data again
  b.advance(1500);
  EXPECT_EQ(b.modem().state(), ModemState::Online);
  EXPECT_TRUE(b.events("escape").empty());
}

TEST(Modem, OnlineCommandCanReturnOnline) {
  ModemBench b(config());
  dial(b);
  b.advance(1100);
  b.send("+++");
  b.advance(1100);
  // Discards the OK of the escape, so that the next take() shows only the answer to ATO.
  b.take();
  b.send("ATO\r");
  EXPECT_EQ(b.take(), "\r\nCONNECT 19200\r\n");
  b.send("$PKVTQ,PRT\r\n");
  EXPECT_EQ(b.take(), "$PKVTR,PRT,A,6\r\n");
}

TEST(Modem, DroppingDtrEndsTheCall) {
  // The two ways a pseudo-terminal's client shows it.
  const std::pair<const char*, void (Modem::*)(Time)> ways[] = {
      {"port closed", &Modem::on_dtr_drop},
      {"speed 0", &Modem::on_speed_zero},
  };
  for (const auto& [name, drop] : ways) {
    // A fresh bench for each way, as the first drop has already ended its call.
    ModemBench b(config());
    dial(b);
    (b.modem().*drop)(b.now());
    EXPECT_EQ(b.modem().state(), ModemState::Command) << name;
    EXPECT_EQ(b.events("hangup").back()["reason"], "dtr") << name;
    b.send("$PKVTQ,PRT\r\n");
    EXPECT_EQ(b.take(), "") << name;
  }
}

TEST(Modem, EachCallThatConnectsCanBringAnotherReceiver) {
  ModemBench b(config({"BUSY", "CONNECT 19200"}));
  const Model other = demo_model({{"type", 3}, {"rid", ""}});
  std::vector<int> calls;
  // Runs before the receiver gets any byte of the new call, so the first sentence already meets
  // the new model.
  b.modem().set_on_call([&](int n, Time) {
    calls.push_back(n);
    if (n == 2) b.rx().replace_model(other);
  });
  EXPECT_EQ(dial(b), "\r\nBUSY\r\n");
  EXPECT_TRUE(calls.empty()) << "a busy line is no call";
  EXPECT_EQ(dial(b), "\r\nCONNECT 19200\r\n");
  b.send("$PKVTQ,RID\r\n");
  EXPECT_EQ(b.take(), "$PKVTR,RID,J8,10,3.62,A,1.27\r\n");
  // Ends the first call; the modem has to be in command mode to dial again.
  b.modem().on_speed_zero(b.now());
  EXPECT_EQ(dial(b), "\r\nCONNECT 19200\r\n");
  b.send("$PKVTQ,RID\r\n");
  // With an empty rid the reply follows from the type: type 3 gives J5,00.
  EXPECT_EQ(b.take(), "$PKVTR,RID,J5,00,3.62,A,1.27\r\n");
  EXPECT_EQ(calls, (std::vector<int>{1, 2}));
  EXPECT_EQ(b.modem().calls(), 2);
  EXPECT_EQ(b.modem().dial_attempts(), 3);
}

TEST(Modem, EchoAndErrors) {
  ModemConfig c = config();
  c.echo = true;
  c.at_errors = 1;
  ModemBench b(c);
  b.send("AT\r");
  // The echo brings its own carriage return and the result starts with another, hence two in a
  // row.
  EXPECT_EQ(b.take(), "AT\r\r\nERROR\r\n");
  b.send("ATE0\r");
  // The command is echoed before it takes effect, so ATE0 itself still shows.
  EXPECT_EQ(b.take(), "ATE0\r\r\nOK\r\n");
  b.send("AT\r");
  EXPECT_EQ(b.take(), "\r\nOK\r\n");
}

TEST(Modem, HangupFaultDropsCarrierInTheMiddleOfATransfer) {
  Model m = demo_model();
  m.faults.hangup_after = *parse_block_fault("1");
  ModemBench b(config(), std::move(m));
  dial(b);
  // The length is hexadecimal: 5000 is 20480 bytes, three blocks of 8192, so a hang-up after the
  // first cuts the transfer short.
  b.send("$PKVTQ,BLK,A,5000\r\n");
  b.send(std::string(1, static_cast<char>(kNak)));
  const std::string frame = b.take();
  // 8192 bytes of data, three of header and one of checksum.
  ASSERT_EQ(frame.size(), 8196u);
  // The carrier drops on the ACK of block 1, not while the block is being sent.
  b.send(std::string(1, static_cast<char>(kAck)));
  EXPECT_EQ(b.take(), "\r\nNO CARRIER\r\n");
  EXPECT_EQ(b.modem().state(), ModemState::Command);
  EXPECT_EQ(b.events("hangup").back()["reason"], "fault");
  EXPECT_EQ(b.events("transfer_end").back()["result"], "hung_up");
}

}  // namespace
}  // namespace rxsim::test
