// The simulated GPS receiver: hears sentences, answers queries, applies
// settings, sends screens and serves block transfers from its memory.
//
// Input is split into sentences by SentenceLexer; block protocol bytes
// (ACK, NAK, CAN) go to the BlockSender while a transfer runs. Answers are
// queued in out() with the reply delay of the fault settings. Time comes in
// as arguments, so the whole receiver runs in tests without a device.
#pragma once

#include <optional>
#include <random>
#include <string>

#include "block_sender.h"
#include "event_log.h"
#include "gps_time.h"
#include "model.h"
#include "out_queue.h"
#include "peer.h"
#include "sentence_lexer.h"

namespace rxsim {

struct ReceiverCounters {
  int sentences = 0;
  int checked = 0;       // sentences that carried a checksum
  int acks_sent = 0;     // ACK answers to commands
  int naks_sent = 0;     // NAK answers to commands
  int screens = 0;
  int transfers = 0;
  int deletions = 0;
};

class Receiver : public Peer {
 public:
  Receiver(Model& model, EventLog& log, Time start);

  // Behind a modem a change of the port rate leaves the receiver unable to
  // hear the modem until the next call.
  void set_behind_modem(bool on) { behind_modem_ = on; }
  // Another receiver behind the same port: its model from now on. The
  // faults stay the run's (what has fired stays fired). Call it between
  // sessions, after a line reset.
  void replace_model(const Model& m);

  void on_line_bytes(std::span<const std::uint8_t> bytes, Time now) override;
  void on_tick(Time now) override;
  std::optional<Time> next_deadline() const override;
  OutQueue& out() override { return out_; }
  void on_written(std::uint64_t position, Time now) override;
  void on_line_reset(Time now, const std::string& reason) override;
  // DTR dropped on a direct line: the session starts afresh.
  void on_speed_zero(Time now) override;
  bool take_line_hangup() override;
  std::optional<int> strict_rate() const override;
  int pace_rate(int requested) const override;

  GpsTime gps_now(Time now) const { return model_.time.plus(seconds_between(start_, now)); }
  const Model& model() const { return model_; }
  const BlockSender& sender() const { return sender_; }
  const ReceiverCounters& counters() const { return counters_; }
  bool deaf() const { return deaf_; }

  // The NMEA text the receiver sends when chatty (exposed for tests).
  std::string nmea_sentence(Time now) const;

 private:
  void handle_byte(std::uint8_t b, Time now);
  void handle_sentence(const Sentence& s, Time now);
  void handle_query(const std::string& word, const std::string& args, const Sentence& s, Time now);
  void handle_setting(const std::string& word, const std::string& args, const Sentence& s, Time now);
  void answer(std::uint8_t byte, const Sentence& s, const std::string& reason, Time now);
  void reply(Bytes bytes, Time now);
  void send_screen(int screen, Time now);
  void start_transfer(TransferRequest req, Time now);
  void check_sender(Time now);
  void after_rate_change(Time now);
  bool checksum_missing(const Sentence& s, Time now);

  Model& model_;
  EventLog& log_;
  Time start_;
  Time now_{};  // time of the event being handled (for the sender's output)
  std::mt19937_64 rng_;
  OutQueue out_;
  SentenceLexer lexer_;
  BlockSender sender_;
  ReceiverCounters counters_;
  std::uint64_t written_ = 0;
  bool behind_modem_ = false;
  bool deaf_ = false;
  bool hangup_ = false;
  int nak_left_ = 0;
  int silent_prt_left_ = 0;
  int transfer_no_ = 0;
  Time transfer_started_{};
  std::string pending_blk_;          // arguments of the BLK request being started
  std::optional<Time> deletion_due_; // when the 'C' of a deletion goes out
  int deletion_index_ = -1;
  int deletion_commands_ = 0;  // deletions carried out (or faked), for the deletion faults
  int chatty_ms_ = -1;
  std::optional<Time> chatty_due_;
  // A new port rate takes effect once the ACK that accepts it has left at
  // the old rate.
  std::optional<std::array<int, 4>> pending_bauds_;
  std::uint64_t pending_bauds_after_ = 0;
};

}  // namespace rxsim
