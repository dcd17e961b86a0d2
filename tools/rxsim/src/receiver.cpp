/*
 * Simulates the receiver's side of the line: bytes from the PC become sentences, and these become
 * replies, model changes or block transfers. Bytes pass from handle_byte to the lexer, or to the
 * sender when they steer a running transfer; a finished sentence goes through the common checks
 * and then to the query or the setting handler. Output is collected in one queue, whose byte
 * positions tell on_written when a given answer has left. Work that needs time, such as the end of
 * a deletion or NMEA text, is done by on_tick, and next_deadline says when it is due. The host
 * passes in the time and has to report written bytes, because rate changes and unpaced chatter
 * wait for that.
 */
#include "receiver.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>

#include "fast_buffer.h"
#include "memory_image.h"
#include "screens.h"
#include "settings.h"

namespace rxsim {
namespace {

using nlohmann::json;

// Empty fields are kept, and the result has at least one element: "A,,B" gives three, and an empty
// string gives one empty field. handle_sentence relies on this when it reads parts[0] unchecked.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const auto pos = s.find(sep, start);
    out.push_back(s.substr(start, pos == std::string::npos ? std::string::npos : pos - start));
    if (pos == std::string::npos) break;
    start = pos + 1;
  }
  return out;
}

// Twelve digits are 48 bits, so the block request can double an address and add a count without
// overflowing 64 bits. A "0x" prefix is refused, since parsing stops at the x.
std::optional<std::uint64_t> parse_hex(const std::string& s) {
  if (s.empty() || s.size() > 12) return std::nullopt;
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// Leading zeros are fine, as in "05" for 5, and a minus sign is accepted, so callers that need an
// index check for negative values themselves.
std::optional<int> parse_int(const std::string& s) {
  int v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

std::string checksum_state(const Sentence& s) {
  if (!s.has_checksum) return "none";
  return s.checksum_ok ? "ok" : "bad";
}

}  // namespace

// The sender keeps a reference to model.faults, and its callbacks capture this, so the model must
// outlive the receiver and the receiver must stay at its address. The 1 added to the product gives
// seed 0 the nonzero start value 1.
Receiver::Receiver(Model& model, EventLog& log, Time start)
    : model_(model),
      log_(log),
      start_(start),
      now_(start),
      rng_(model.faults.seed * 0x9E3779B97F4A7C15ull + 1),
      sender_(
          [this](Bytes b) {
            // The sender passes no time, so now_ stands in; on_line_bytes, on_tick and
            // on_line_reset set it before they call the sender. The position returned is what the
            // sender later compares with the bytes written.
            return out_.push(now_ + ms(model_.faults.reply_delay_ms), std::move(b));
          },
          model.faults, rng_,
          [this](const std::string& kind, int block) {
            log_.log(now_, "fault", {{"kind", kind}, {"block", block}, {"transfer", transfer_no_}});
          }),
      nak_left_(model.faults.nak_commands),
      silent_prt_left_(model.faults.silent_prt),
      chatty_ms_(model.faults.chatty_ms) {
  // A positive chatty_ms_ is a period, 0 means text without pause, and a negative value means off.
  // The first sentence comes one full period after the start.
  if (chatty_ms_ > 0) chatty_due_ = start + ms(chatty_ms_);
}

void Receiver::on_line_bytes(std::span<const std::uint8_t> bytes, Time now) {
  now_ = now;
  // After a rate change behind a modem the PC's bytes no longer match the port, so they are logged
  // and dropped until a line reset or a new model.
  if (deaf_) {
    log_.log(now, "ignored", {{"bytes", bytes.size()}, {"reason", "port rate changed behind the modem"}});
    return;
  }
  for (auto b : bytes) handle_byte(b, now);
}

void Receiver::handle_byte(std::uint8_t b, Time now) {
  // During a transfer just these three bytes steer the sender. The others still reach the lexer,
  // so the PC can break into a transfer with a new sentence.
  if (sender_.active() && (b == kAck || b == kNak || b == kCan)) {
    sender_.on_byte(b, now);
    check_sender(now);
    return;
  }
  if (auto s = lexer_.feed(b)) handle_sentence(*s, now);
}

// Called after each step that may end a transfer. A hang-up request is collected first, so it is
// not lost when the transfer has not finished.
void Receiver::check_sender(Time now) {
  if (sender_.take_hangup_request()) hangup_ = true;
  if (!sender_.take_finished()) return;
  const auto& st = sender_.stats();
  const auto& rq = sender_.request();
  log_.log(now, "transfer_end",
           {{"transfer", transfer_no_}, {"kind", rq.kind}, {"result", to_string(sender_.outcome())},
            {"blocks", st.blocks_acked}, {"total_blocks", sender_.total_blocks()},
            {"frames", st.frames_sent}, {"acks", st.acks}, {"naks", st.naks}, {"stale", st.stale},
            {"cans", st.cans}, {"start_naks", st.start_naks}, {"start_naks_ignored", st.start_naks_ignored},
            {"eots", st.eots_sent}, {"eot_acked", st.eot_acked}, {"bytes", st.bytes_acked},
            {"faults", st.faults_fired}, {"seconds", seconds_between(transfer_started_, now)}});
  // Once the transfer is over, the same block request counts as a new one and not as a repeat.
  pending_blk_.clear();
}

void Receiver::answer(std::uint8_t byte, const Sentence& s, const std::string& reason, Time now) {
  if (byte == kAck) ++counters_.acks_sent;
  else ++counters_.naks_sent;
  json f = {{"text", printable(s.raw)}, {"answer", byte == kAck ? "ACK" : "NAK"}};
  if (!reason.empty()) f["reason"] = reason;
  log_.log(now, "command", f);
  reply(Bytes{byte}, now);
}

// OutQueue keeps the order of pushes, so a delayed reply also holds back what is pushed after it.
// With a delay of 200 ms, an answer made at 1000 ms leaves at 1200 ms at the earliest.
void Receiver::reply(Bytes bytes, Time now) {
  out_.push(now + ms(model_.faults.reply_delay_ms), std::move(bytes));
}

// True means that the NAK has been queued and the caller must stop. A wrong checksum never gets
// this far, as handle_sentence has already refused it.
bool Receiver::checksum_missing(const Sentence& s, Time now) {
  if (s.has_checksum || !model_.require_checksum) return false;
  answer(kNak, s, "checksum missing", now);
  return true;
}

void Receiver::handle_sentence(const Sentence& s, Time now) {
  ++counters_.sentences;
  if (s.has_checksum) ++counters_.checked;
  log_.log(now, "sentence", {{"text", printable(s.raw)}, {"checksum", checksum_state(s)}});
  // The check follows the log entry and the counters, so a silent receiver still records what it
  // heard.
  if (model_.faults.no_answer) return;

  const auto parts = split(s.body, ',');
  if (parts[0] != "PKVTQ" && parts[0] != "PKVTS") return;  // not for this receiver
  // This comes before a running transfer is ended, so a garbled sentence draws a NAK but does not
  // stop the blocks.
  if (s.has_checksum && !s.checksum_ok) {
    answer(kNak, s, "bad checksum", now);
    return;
  }
  const std::string word = parts.size() > 1 ? parts[1] : "";
  // The first comma stands at index 5, so a search from 6 finds the one after the command word. In
  // "PKVTQ,BLK,A,50" that is index 9, which leaves "A,50"; a sentence without arguments gives an
  // empty string.
  const auto first_comma = s.body.find(',', 6);
  const std::string args = first_comma == std::string::npos ? "" : s.body.substr(first_comma + 1);

  // The PC sends each block request twice; the repeat of a request that is
  // still waiting for its start is the same request.
  if (sender_.active()) {
    if (parts[0] == "PKVTQ" && word == "BLK" && sender_.state() == SenderState::AwaitStart && args == pending_blk_) {
      log_.log(now, "request_repeat", {{"args", args}});
      return;
    }
    // Another sentence replaces the transfer. check_sender has to run before the new command,
    // because it clears pending_blk_ and would otherwise wipe the value a new block request
    // stores.
    sender_.abort(SenderOutcome::Superseded);
    check_sender(now);
  }
  // Only sentences with a checksum use up this count. The NAK is sent before the command is looked
  // at, so the model stays unchanged.
  if (s.has_checksum && nak_left_ > 0) {
    --nak_left_;
    log_.log(now, "fault", {{"kind", "nak_command"}, {"left", nak_left_}});
    answer(kNak, s, "fault", now);
    return;
  }
  if (parts[0] == "PKVTQ") handle_query(word, args, s, now);
  else handle_setting(word, args, s, now);
}

// Queries are answered with data and no ACK, apart from RIN, which is acknowledged before its
// transfer. Malformed or unknown queries are logged and get no answer.
void Receiver::handle_query(const std::string& word, const std::string& args, const Sentence& s, Time now) {
  if (word == "PRT" && silent_prt_left_ > 0) {
    --silent_prt_left_;
    log_.log(now, "fault", {{"kind", "silent_prt"}, {"left", silent_prt_left_}});
  } else if (word == "PRT") {
    Bytes b;
    append(b, strfmt("$PKVTR,PRT,%c,%d\r\n", model_.port, model_.port_code()));
    reply(std::move(b), now);
    log_.log(now, "reply", {{"kind", "PRT"}});
  } else if (word == "RID") {
    Bytes b;
    append(b, "$PKVTR,RID," + model_.rid + "\r\n");
    reply(std::move(b), now);
    log_.log(now, "reply", {{"kind", "RID"}});
  } else if (word == "SCRN") {
    const auto n = parse_int(args);
    // The number must fill exactly two characters: "05" is accepted, "5" is not.
    if (!n || args.size() != 2) {
      log_.log(now, "error", {{"what", "bad screen query"}, {"text", printable(s.raw)}});
      return;
    }
    send_screen(*n, now);
  } else if (word == "BLK") {
    const auto a = split(args, ',');
    const auto addr = a.size() == 2 ? parse_hex(a[0]) : std::nullopt;
    const auto count = a.size() == 2 ? parse_hex(a[1]) : std::nullopt;
    if (!addr || !count) {
      log_.log(now, "error", {{"what", "bad block request"}, {"text", printable(s.raw)}});
      return;
    }
    TransferRequest req;
    req.kind = "BLK";
    // An address above 32 bits is cut by this cast, but the range check below uses the uncut value
    // and refuses the request.
    req.address = static_cast<std::uint32_t>(*addr);
    req.bytes = *count;
    req.block_size = model_.block_size();
    const MemoryImage image(model_);
    // Addresses count 16-bit words and the length counts bytes, both in hex. "A,50" starts at byte
    // 20 and runs for 80 bytes, so the image must hold at least 100.
    const std::uint64_t begin = *addr * 2;
    if (*addr > 0xFFFFFFFFull || begin + *count > image.size_bytes()) {
      // A refused request still starts a transfer, so the PC is turned down by the sender and not
      // left waiting in silence.
      req.refuse = true;
      log_.log(now, "error", {{"what", "block request outside memory"}, {"address", *addr}, {"bytes", *count}});
    }
    // The image is built anew for each read, so blocks come from the model as it stands at that
    // moment.
    req.read = [this, begin](std::uint64_t off, std::span<std::uint8_t> out) {
      MemoryImage(model_).read(begin + off, out);
    };
    pending_blk_ = args;
    start_transfer(std::move(req), now);
  } else if (word == "RIN") {
    if (checksum_missing(s, now)) return;
    const auto rq = parse_ring_request(args);
    if (!rq) {
      answer(kNak, s, "bad ring request", now);
      return;
    }
    // The shared pointer is copied into the read callback, which keeps the selected records alive
    // after this function returns, for as long as the sender holds the request.
    auto payload = std::make_shared<RingPayload>(model_.fast, *rq);
    // The ACK is queued before the transfer starts, so it leaves ahead of any block.
    answer(kAck, s, "", now);
    TransferRequest req;
    req.kind = "RIN";
    req.bytes = payload->size();
    req.block_size = model_.block_size();
    req.read = [payload](std::uint64_t off, std::span<std::uint8_t> out) { payload->read(off, out); };
    log_.log(now, "ring_request", {{"interval_tenths", rq->interval_tenths}, {"partial", rq->partial},
                                   {"start_week", rq->start_week}, {"start_tenths", rq->start_tenths},
                                   {"end_week", rq->end_week}, {"end_tenths", rq->end_tenths},
                                   {"records", payload->selected().size()}, {"bytes", payload->size()}});
    start_transfer(std::move(req), now);
  } else if (word == "DRP") {
    log_.log(now, "drop", json::object());
  } else {
    log_.log(now, "unsupported", {{"text", printable(s.raw)}});
  }
}

// A setting is applied to the model first and answered afterwards, since the result decides
// between ACK and NAK. File deletion returns early with its own answer; the other commands share
// the steps at the end.
void Receiver::handle_setting(const std::string& word, const std::string& args, const Sentence& s, Time now) {
  const GpsTime gps = gps_now(now);
  // Copied before any command runs, because a speed change writes the new rates straight into the
  // model.
  const std::array<int, 4> old_bauds = model_.bauds;
  SettingResult r;
  int screen = -1;
  if (word == "SCRN") {
    if (checksum_missing(s, now)) return;
    // The form is two characters, a comma, then the fields: "05,1,2" addresses screen 5 with
    // "1,2".
    if (args.size() < 3 || args[2] != ',' || !parse_int(args.substr(0, 2))) {
      answer(kNak, s, "bad screen number", now);
      return;
    }
    screen = *parse_int(args.substr(0, 2));
    r = apply_screen_setting(model_, screen, std::string_view(args).substr(3), gps);
  } else if (word == "FIL" && args.rfind("D,", 0) == 0) {
    if (checksum_missing(s, now)) return;
    const auto index = parse_int(args.substr(2));
    if (!index || *index < 0 || static_cast<std::size_t>(*index) >= model_.files.size()) {
      answer(kNak, s, "no such file", now);
      return;
    }
    // One deletion runs at a time. The next is refused until on_tick has sent the 'C' for this one
    // or a line reset has dropped it.
    if (deletion_due_) {
      answer(kNak, s, "deletion in progress", now);
      return;
    }
    // A copy, because delete_file changes the list while the log entries below still need the
    // file's details.
    const ReceiverFile f = model_.files[static_cast<std::size_t>(*index)];
    ++deletion_commands_;
    // Both faults are asked for each deletion that passed the checks, so their K counts the same
    // commands. Refused deletions do not count.
    const bool keep = model_.faults.delete_keep.fire(deletion_commands_);
    const bool spoil = model_.faults.delete_nak.fire(deletion_commands_);
    if (!keep) {
      delete_file(model_, *index);
      ++counters_.deletions;
    }
    if (spoil) {
      // Taken and carried out, but the ACK reaches the PC as NAK.
      log_.log(now, "fault", {{"kind", "delete_nak"}, {"deletion", deletion_commands_}});
      answer(kNak, s, "fault", now);
    } else {
      answer(kAck, s, "", now);
    }
    // The delay is added because the deletion time runs from when the answer leaves: with 200 ms
    // and 3000 ms the 'C' is due after 3200 ms. It is set for both deletion faults too, so a kept
    // file is still confirmed.
    deletion_due_ = now + ms(model_.faults.reply_delay_ms + model_.delete_ms);
    deletion_index_ = *index;
    if (keep) {
      log_.log(now, "fault", {{"kind", "delete_keep"}, {"deletion", deletion_commands_}, {"index", *index},
                              {"site", printable(f.site)}});
      return;
    }
    log_.log(now, "deletion", {{"index", *index}, {"serial", f.serial}, {"site", printable(f.site)},
                               {"session", std::string(1, f.session)}, {"size_words", f.size_words},
                               {"files_left", model_.files.size()}});
    return;
  } else if (word == "SPD") {
    r = apply_speed(model_, args);
  } else {
    r = apply_direct_command(model_, word, args, gps);
  }
  if (!r.accepted) {
    answer(kNak, s, r.reason, now);
    return;
  }
  // The new rates are put aside and the old ones restored, so strict_rate and pace_rate keep
  // reporting the old rate while the answer is on its way.
  if (r.port_rate_changed) {
    // The answer still goes out at the old rate.
    pending_bauds_ = model_.bauds;
    model_.bauds = old_bauds;
  }
  answer(kAck, s, "", now);
  // Taken after the ACK is queued, so the position includes it. If 120 bytes had been pushed
  // before, the switch waits until 121 are written.
  if (pending_bauds_) pending_bauds_after_ = out_.pushed();
  json f = {{"command", word}, {"fields", r.fields}};
  if (screen >= 0) f["screen"] = screen;
  log_.log(now, "setting", f);
  if (r.memory_cleared) log_.log(now, "memory_reset", {{"files_left", model_.files.size()}});
  if (r.file_closed) log_.log(now, "file_closed", {{"files", model_.files.size()}});
  // Chatter that is already on keeps its own period; the one-second period is just for a receiver
  // that was quiet.
  if (r.action == "nmea_on" && chatty_ms_ < 0) {
    chatty_ms_ = 1000;
    chatty_due_ = now + ms(chatty_ms_);
  } else if (r.action == "nmea_off") {
    chatty_ms_ = -1;
    chatty_due_.reset();
  }
}

// on_written calls this once the model holds the new rates, so the log shows the rate now in
// force.
void Receiver::after_rate_change(Time now) {
  log_.log(now, "port_rate", {{"port", std::string(1, model_.port)}, {"rate", model_.port_rate()},
                              {"code", model_.port_code()}});
  // The modem in front keeps the old rate, so nothing more gets through on
  // this call.
  if (behind_modem_) deaf_ = true;
}

// An unknown screen is counted and logged but gets no reply. The check also guards the dereference
// of the record below.
void Receiver::send_screen(int screen, Time now) {
  ++counters_.screens;
  if (!screen_known(screen)) {
    log_.log(now, "screen", {{"screen", screen}, {"error", "unknown screen"}});
    return;
  }
  const auto running_s = std::chrono::duration_cast<std::chrono::seconds>(now - start_).count();
  const auto record = screen_record(model_, screen, gps_now(now), running_s);
  Bytes framed = frame_screen_reply(screen, *record);
  json f = {{"screen", screen}, {"bytes", framed.size()}};
  for (auto& sf : model_.faults.screen) {
    // A remaining count of 0 is used up and a negative one never runs out. A negative screen
    // matches any query, and a fault set for screen 1 also hits screen 0, but not the other way
    // round.
    if (sf.remaining == 0 || (sf.screen >= 0 && sf.screen != screen && !(sf.screen == 1 && screen == 0))) continue;
    if (sf.remaining > 0) --sf.remaining;
    switch (sf.kind) {
      case ScreenFaultKind::BadSum:
        // The addition wraps from 255 to 0, so the byte differs from the right one in each case.
        framed.back() = static_cast<std::uint8_t>(framed.back() + 1);
        f["fault"] = "sum";
        break;
      case ScreenFaultKind::Short:
        framed.erase(framed.end() - 3);  // the last data byte is lost
        f["fault"] = "short";
        break;
      case ScreenFaultKind::Silent:
        f["fault"] = "silent";
        framed.clear();
        break;
      case ScreenFaultKind::Length:
        // Screens that carry a length get it overwritten; the others get two bytes put in front.
        // The high byte comes first, so 300 is sent as 1 and 44.
        if (screen_length_prefixed(screen)) {
          framed[0] = static_cast<std::uint8_t>(sf.value >> 8);
          framed[1] = static_cast<std::uint8_t>(sf.value);
        } else {
          framed.insert(framed.begin(), {static_cast<std::uint8_t>(sf.value >> 8), static_cast<std::uint8_t>(sf.value)});
        }
        f["fault"] = "length";
        f["length"] = sf.value;
        break;
    }
    // One fault per reply: the first match ends the search, and later entries keep their counts
    // for other queries.
    break;
  }
  log_.log(now, "screen", f);
  if (!framed.empty()) reply(std::move(framed), now);
}

void Receiver::start_transfer(TransferRequest req, Time now) {
  // Refused transfers are numbered as well, which matters when choosing N for the faults tied to a
  // transfer.
  ++transfer_no_;
  ++counters_.transfers;
  transfer_started_ = now;
  const int fault_transfer = model_.faults.fault_transfer;
  const bool faults = fault_transfer == 0 || fault_transfer == transfer_no_;
  if (model_.faults.refuse_transfer == transfer_no_) req.refuse = true;
  const int bs = req.block_size;
  // Rounds up: with 128-byte blocks, 257 bytes make 3 blocks and 0 bytes make none. This and the
  // log entry come before the request is moved into the sender.
  const auto blocks = (req.bytes + static_cast<std::uint64_t>(bs) - 1) / static_cast<std::uint64_t>(bs);
  log_.log(now, "transfer_start", {{"transfer", transfer_no_}, {"kind", req.kind}, {"address", req.address},
                                   {"bytes", req.bytes}, {"blocks", blocks}, {"block_size", bs},
                                   {"faults", faults}, {"refused", req.refuse}});
  sender_.start(std::move(req), faults, now);
  const int swap_transfer = model_.faults.sum_swap_transfer;
  // The swap can have a transfer of its own. With fault-transfer 2 and sum-swap-transfer 3, the
  // third transfer may swap bytes while the other block faults stay off.
  sender_.allow_sum_swap(swap_transfer == 0 ? faults : swap_transfer == transfer_no_);
}

void Receiver::on_tick(Time now) {
  now_ = now;
  sender_.on_tick(now);
  check_sender(now);
  if (deletion_due_ && now >= *deletion_due_) {
    deletion_due_.reset();
    // Pushed without the reply delay, which is already part of the due time.
    out_.push(now, Bytes{'C'});
    log_.log(now, "deletion_done", {{"index", deletion_index_}});
  }
  const bool quiet_for_transfer = sender_.active() && !model_.faults.chatty_in_transfer;
  // The due time moves on even when a transfer keeps the text back, and missed periods are
  // skipped. Due at 1000 ms with a period of 1000, a tick at 3500 sends one sentence and sets
  // 4000.
  if (chatty_ms_ > 0 && chatty_due_ && now >= *chatty_due_) {
    if (!quiet_for_transfer) {
      Bytes b;
      append(b, nmea_sentence(now));
      out_.push(now, std::move(b));
    }
    while (*chatty_due_ <= now) *chatty_due_ += ms(chatty_ms_);
  }
  // An empty queue is not enough, as the host may have taken bytes it has not written yet. Waiting
  // for both keeps one sentence under way at a time, so the queue cannot grow without end.
  if (chatty_ms_ == 0 && !quiet_for_transfer && out_.empty() && written_ >= out_.pushed()) {
    Bytes b;
    append(b, nmea_sentence(now));
    out_.push(now, std::move(b));
  }
}

// The earliest of the pending times, or none. Chatter without pause has no entry here, because
// on_written drives it.
std::optional<Time> Receiver::next_deadline() const {
  std::optional<Time> t = sender_.deadline();
  auto take = [&t](std::optional<Time> c) { if (c && (!t || *c < *t)) t = c; };
  take(deletion_due_);
  if (chatty_ms_ > 0) take(chatty_due_);
  return t;
}

void Receiver::on_written(std::uint64_t position, Time now) {
  // The position never goes back, even if a smaller one is reported.
  written_ = std::max(written_, position);
  if (pending_bauds_ && written_ >= pending_bauds_after_) {
    model_.bauds = *pending_bauds_;
    pending_bauds_.reset();
    after_rate_change(now);
  }
  sender_.on_written(written_);
  // The line may have just run empty, so on_tick gets the chance to queue the next sentence at
  // once.
  if (chatty_ms_ == 0) on_tick(now);
}

void Receiver::on_line_reset(Time now, const std::string& reason) {
  now_ = now;
  sender_.abort(SenderOutcome::LineReset);
  check_sender(now);
  lexer_.reset();
  out_.clear();
  // The dropped bytes are reported as written, so a rate change waiting for its ACK takes effect
  // now. deaf_ is cleared after this, because that change may have set it.
  on_written(out_.pushed(), now);
  deaf_ = false;
  // The file was removed when the command came in, so just the 'C' is lost; the log entry marks it
  // as not sent.
  if (deletion_due_) {
    deletion_due_.reset();
    log_.log(now, "deletion_done", {{"index", deletion_index_}, {"sent", false}});
  }
  log_.log(now, "line_reset", {{"reason", reason}});
}

// The faults keep their address and their used-up counts, and those in m are ignored. A waiting
// rate change belongs to the old model, so it is dropped.
void Receiver::replace_model(const Model& m) {
  Faults faults = std::move(model_.faults);  // the sender holds a reference to them
  model_ = m;
  model_.faults = std::move(faults);
  pending_bauds_.reset();
  deaf_ = false;
}

void Receiver::on_speed_zero(Time now) {
  log_.log(now, "hangup", {{"reason", "dtr"}});
  on_line_reset(now, "dtr");
}

// Reading clears the request, so one hang-up is reported once.
bool Receiver::take_line_hangup() {
  const bool h = hangup_;
  hangup_ = false;
  return h;
}

std::optional<int> Receiver::strict_rate() const {
  // No value means that the line's rate does not matter.
  if (!model_.strict_baud) return std::nullopt;
  return model_.port_rate();
}

int Receiver::pace_rate(int requested) const {
  // A direct line runs at the receiver's port rate once pacing is asked for.
  return requested > 0 ? model_.port_rate() : 0;
}

std::string Receiver::nmea_sentence(Time now) const {
  // Subtracting the offset turns GPS time into the UTC that the sentence carries.
  const GpsTime gps = gps_now(now).plus(-static_cast<double>(model_.tracking.utc_offset));
  const Calendar c = to_calendar(gps);
  // Writes whole degrees followed by minutes: -33.8568 degrees becomes "3351.4080" with 'S'. The
  // sign is read before fabs removes it, and deg_width pads longitude to three digits, so 7.5
  // gives "00730.0000".
  auto angle = [](double rad, int deg_width, char pos, char neg, char& hemi) {
    double deg = rad * 180.0 / M_PI;
    hemi = deg < 0 ? neg : pos;
    deg = std::fabs(deg);
    const int d = static_cast<int>(deg);
    return strfmt("%0*d%07.4f", deg_width, d, (deg - d) * 60.0);
  };
  char ns = 'N', ew = 'E';
  const std::string lat = angle(model_.nav.lat_rad, 2, 'N', 'S', ns);
  const std::string lon = angle(model_.nav.lon_rad, 3, 'E', 'W', ew);
  // hdop is held in tenths, so 12 is printed as 1.2.
  const std::string body = strfmt("GPGGA,%02d%02d%05.2f,%s,%c,%s,%c,1,%02d,%.1f,%.1f,M,0.0,M,,", c.hour, c.minute,
                                  c.second, lat.c_str(), ns, lon.c_str(), ew, model_.nav.sats,
                                  model_.nav.hdop / 10.0, static_cast<double>(model_.nav.alt_m));
  return checked_sentence(body);
}

}  // namespace rxsim
