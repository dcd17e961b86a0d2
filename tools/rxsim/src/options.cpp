/*
 * Turns the command line into an Options record, and a fault name with its value into a change to
 * a Faults record. The parser makes one pass over the arguments, stops at the first error, and
 * then checks that the options fit together. Fault options are only recognised in that pass and
 * kept as text; their values are parsed and range-checked when apply_fault runs on them. The name
 * sets decide whether an argument is consumed as a value, so they must agree with the branches of
 * apply_fault. Errors travel back as text, an empty string meaning success, and nothing is printed
 * here.
 */
#include "options.h"

#include <charconv>
#include <cstdlib>
#include <set>

#include "model.h"
#include "wire.h"

namespace rxsim {
namespace {

// The whole string must be the number: "12" passes, while "12x", " 12" and "+12" fail. On "12x"
// from_chars has already stored 12 in out before the end check fails, so callers that must keep
// the old value parse into a local first.
template <class T>
bool to_number(const std::string& s, T& out) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return !s.empty() && ec == std::errc() && p == s.data() + s.size();
}

// strtod leaves end at the first character it did not use, so comparing it with the end of the
// string rejects "0.5x". An empty string needs its own test, because there both pointers are equal
// although nothing was read.
bool to_double(const std::string& s, double& out) {
  char* end = nullptr;
  out = std::strtod(s.c_str(), &end);
  return !s.empty() && end == s.c_str() + s.size();
}

// Splits at commas, trims spaces around each item and drops empty items. "BUSY, NO CARRIER,,"
// gives "BUSY" and "NO CARRIER"; spaces inside an item stay.
std::vector<std::string> split_list(const std::string& s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const auto c = s.find(',', start);
    std::string item = s.substr(start, c == std::string::npos ? std::string::npos : c - start);
    while (!item.empty() && item.front() == ' ') item.erase(item.begin());
    while (!item.empty() && item.back() == ' ') item.pop_back();
    if (!item.empty()) out.push_back(item);
    // The last item has no comma after it, so the loop ends here, after that item has been stored,
    // and not at the top.
    if (c == std::string::npos) break;
    start = c + 1;
  }
  return out;
}

// Fault options: name -> whether it takes a value.
const std::set<std::string> kBlockFaults = {"corrupt-sum", "bad-complement", "skip-block", "dup-block",
                                            "short-frame", "noise", "can-after", "eot-after", "hangup-after"};
// A name listed here makes parse_options consume a value, but the meaning and range come from
// apply_fault. A new fault needs both, or it ends as an unknown option or an unknown fault.
const std::set<std::string> kValueFaults = {"noise-bytes", "fault-transfer", "corrupt-rate", "corrupt-rate-in",
                                            "silent-naks", "nak-commands", "silent-prt", "reply-delay-ms", "chatty",
                                            "screen-fault", "hangup-downtime-ms", "seed"};
// No value is read for these, so in "--no-answer x" the x is parsed as the next option.
const std::set<std::string> kFlagFaults = {"no-answer", "chatty-in-transfer"};
// Faults of their own kind, each taking a value.
const std::set<std::string> kMoreFaults = {"sum-swap", "sum-swap-transfer", "refuse-transfer", "delete-nak", "delete-keep"};

}  // namespace

// An error from a K or number fault leaves its field as it was, since the result is stored only
// after the checks. Repeating a fault overwrites the earlier setting, except for screen faults,
// which add up.
std::string apply_fault(const std::string& name, const std::string& value, Faults& f) {
  if (kBlockFaults.count(name)) {
    auto bf = parse_block_fault(value);
    if (!bf) return "--" + name + " needs K, K:always or K:N (K >= 1)";
    // slots and names are parallel: entry i of one belongs to entry i of the other, so a new fault
    // goes into both at the same place, into kBlockFaults, and into the loop's count.
    BlockFault* slots[] = {&f.corrupt_sum, &f.bad_complement, &f.skip_block, &f.dup_block, &f.short_frame,
                           &f.noise, &f.can_after, &f.eot_after, &f.hangup_after};
    const char* names[] = {"corrupt-sum", "bad-complement", "skip-block", "dup-block", "short-frame",
                           "noise", "can-after", "eot-after", "hangup-after"};
    for (std::size_t i = 0; i < 9; ++i)
      if (name == names[i]) *slots[i] = *bf;
    return "";
  }
  // Both bounds are inclusive and also appear in the message. For noise-bytes with 1..100000, "0"
  // is refused and f keeps its old count.
  auto int_value = [&](int& out, int lo, int hi) -> std::string {
    int v = 0;
    if (!to_number(value, v) || v < lo || v > hi)
      return "--" + name + " needs a number " + std::to_string(lo) + ".." + std::to_string(hi);
    out = v;
    return "";
  };
  if (name == "noise-bytes") return int_value(f.noise_bytes, 1, 100000);
  // 0 is allowed because it stands for no particular transfer: Receiver::start_transfer then lets
  // the block faults act in each one.
  if (name == "fault-transfer") return int_value(f.fault_transfer, 0, 1000000);
  if (name == "sum-swap-transfer") return int_value(f.sum_swap_transfer, 0, 1000000);
  if (name == "refuse-transfer") return int_value(f.refuse_transfer, 0, 1000000);
  // These take the same K forms as the block faults but are chosen by name here instead of through
  // the table. For delete-nak and delete-keep, K counts deletions and not blocks.
  if (name == "sum-swap" || name == "delete-nak" || name == "delete-keep") {
    auto bf = parse_block_fault(value);
    if (!bf) return "--" + name + " needs K, K:always or K:N (K >= 1)";
    (name == "sum-swap" ? f.sum_swap : name == "delete-nak" ? f.delete_nak : f.delete_keep) = *bf;
    return "";
  }
  if (name == "silent-naks") return int_value(f.silent_naks, 0, 1000000);
  if (name == "nak-commands") return int_value(f.nak_commands, 0, 1000000);
  if (name == "silent-prt") return int_value(f.silent_prt, 0, 1000000);
  if (name == "reply-delay-ms") return int_value(f.reply_delay_ms, 0, 600000);
  // 0 is a setting of its own, meaning text without pause; it does not switch the chatter off.
  if (name == "chatty") return int_value(f.chatty_ms, 0, 3600000);
  if (name == "hangup-downtime-ms") return int_value(f.hangup_downtime_ms, 0, 600000);
  // Both ends count: 0 corrupts nothing and 1 corrupts each byte. The name picks the direction,
  // sent or heard.
  if (name == "corrupt-rate" || name == "corrupt-rate-in") {
    double v = 0;
    if (!to_double(value, v) || v < 0 || v > 1) return "--" + name + " needs a probability 0..1";
    (name == "corrupt-rate" ? f.corrupt_rate : f.corrupt_rate_in) = v;
    return "";
  }
  if (name == "seed") {
    if (!to_number(value, f.seed)) return "--seed needs a number";
    return "";
  }
  // Each use appends an entry, so several screen faults can be active together. Their order
  // matters, because Receiver::send_screen applies the first entry that matches and leaves the
  // rest for later queries.
  if (name == "screen-fault") {
    auto sf = parse_screen_fault(value);
    if (!sf) return "--screen-fault needs KIND,SCREEN[,COUNT[,VALUE]] (KIND sum|short|silent|length)";
    f.screen.push_back(*sf);
    return "";
  }
  // The flag faults ignore value; parse_options hands them over with an empty one.
  if (name == "no-answer") { f.no_answer = true; return ""; }
  if (name == "chatty-in-transfer") { f.chatty_in_transfer = true; return ""; }
  return "unknown fault --" + name;
}

// Options are handled in the order typed, so a later scalar option replaces an earlier one. On an
// error o keeps what was set up to that point. argc must be at least 1, as the program name is
// skipped.
std::string parse_options(int argc, char** argv, Options& o) {
  std::vector<std::string> a(argv + 1, argv + argc);
  for (std::size_t i = 0; i < a.size(); ++i) {
    std::string opt = a[i];
    std::string inline_value;
    bool has_inline = false;
    if (opt.rfind("--", 0) == 0) {
      // The first '=' separates name and value, so a value may contain more of them:
      // "--link=/tmp/a=b" gives the option "--link" with the value "/tmp/a=b".
      const auto eq = opt.find('=');
      if (eq != std::string::npos) {
        inline_value = opt.substr(eq + 1);
        opt = opt.substr(0, eq);
        has_inline = true;
      }
    }
    const std::string name = opt.rfind("--", 0) == 0 ? opt.substr(2) : opt;
    // An inline value wins; otherwise the next argument is consumed by advancing i, which keeps
    // the main loop from reading it again as an option. That argument is taken whatever it looks
    // like, even if it begins with dashes.
    auto value = [&](std::string& out) -> bool {
      if (has_inline) { out = inline_value; return true; }
      if (i + 1 >= a.size()) return false;
      out = a[++i];
      return true;
    };
    // Returns the error text so that each branch can pass it straight on; the message uses opt,
    // which no longer holds the inline value.
    auto need = [&](std::string& out) -> std::string {
      return value(out) ? "" : opt + " needs a value";
    };
    std::string v;
    if (opt == "-h" || opt == "--help") {
      o.help = true;
    } else if (opt == "--version") {
      o.version = true;
    } else if (name == "link") {
      if (auto e = need(o.link); !e.empty()) return e;
    } else if (name == "tcp") {
      if (auto e = need(v); !e.empty()) return e;
      int p = 0;
      // Port 0 is valid and leaves tcp_port engaged. Later checks ask whether the optional is set,
      // not whether its number is nonzero.
      if (!to_number(v, p) || p < 0 || p > 65535) return "--tcp needs a port 0..65535";
      o.tcp_port = p;
    } else if (name == "model") {
      if (auto e = need(o.model_path); !e.empty()) return e;
    } else if (name == "demo") {
      o.demo = true;
    } else if (name == "print-model") {
      o.print_model = true;
    } else if (name == "dump-file") {
      if (auto e = need(v); !e.empty()) return e;
      int n = 0;
      if (!to_number(v, n) || n < 0) return "--dump-file needs an entry index";
      o.dump_file_index = n;
      if (!value(o.dump_out)) return "--dump-file needs N OUT";
    } else if (name == "dump-request") {
      if (auto e = need(o.dump_request); !e.empty()) return e;
      if (!value(o.dump_out)) return "--dump-request needs REQUEST OUT";
    } else if (name == "dump-almanac") {
      if (auto e = need(o.dump_almanac); !e.empty()) return e;
    } else if (name == "log") {
      if (auto e = need(o.log_path); !e.empty()) return e;
    } else if (name == "ready-file") {
      if (auto e = need(o.ready_file); !e.empty()) return e;
    } else if (name == "baud" || name == "port-baud") {
      if (auto e = need(v); !e.empty()) return e;
      int b = 0;
      // A negative code marks a rate that is not supported, so a number such as 14400 is refused
      // although it parses.
      if (!to_number(v, b) || baud_code_of(b) < 0) return opt + " needs one of 300 600 1200 2400 4800 9600 19200 38400 57600 115200";
      if (name == "baud") o.baud = b;
      else o.port_baud = b;
    } else if (name == "packing") {
      if (auto e = need(v); !e.empty()) return e;
      const auto comma = v.find(',');
      int bytes = 0, interval = 0;
      // "1024,50" gives 1024 bytes and 50 ms. The text after the first comma has to be one whole
      // number, so "1024,50,7" is refused. Both numbers are checked before either is stored.
      if (comma == std::string::npos || !to_number(v.substr(0, comma), bytes) ||
          !to_number(v.substr(comma + 1), interval) || bytes < 1 || bytes > 65536 || interval < 0 || interval > 60000)
        return "--packing needs BYTES,MS (1..65536 bytes, 0..60000 ms)";
      o.packing_bytes = static_cast<std::size_t>(bytes);
      o.packing_ms = interval;
    } else if (name == "strict-baud") {
      o.strict_baud = true;
    } else if (name == "no-checksum-required") {
      // The optional stays unset when the option is absent, which keeps "not given" distinct from
      // an explicit choice.
      o.require_checksum = false;
    } else if (name == "delete-ms") {
      if (auto e = need(v); !e.empty()) return e;
      int d = 0;
      if (!to_number(v, d) || d < 0) return "--delete-ms needs milliseconds";
      o.delete_ms = d;
    } else if (name == "max-seconds" || name == "exit-after-idle") {
      if (auto e = need(v); !e.empty()) return e;
      double s = 0;
      if (!to_double(v, s) || s < 0) return opt + " needs seconds";
      (name == "max-seconds" ? o.max_seconds : o.exit_after_idle) = s;
    } else if (name == "modem") {
      o.modem = true;
    } else if (name == "call-model") {
      if (auto e = need(v); !e.empty()) return e;
      // Repeating the option adds a receiver, so the order on the command line is the order of the
      // calls.
      o.call_models.push_back(v);
    } else if (name == "dial-script") {
      if (auto e = need(v); !e.empty()) return e;
      o.modem_cfg.dial_script = split_list(v);
    } else if (name == "dial-delay-ms" || name == "guard-ms" || name == "modem-errors" || name == "connect-rate" ||
               name == "dial-timeout-ms") {
      if (auto e = need(v); !e.empty()) return e;
      int n = 0;
      if (!to_number(v, n) || n < 0) return opt + " needs a number";
      if (name == "dial-delay-ms") o.modem_cfg.dial_delay_ms = n;
      else if (name == "guard-ms") o.modem_cfg.guard_ms = n;
      else if (name == "modem-errors") o.modem_cfg.at_errors = n;
      else if (name == "dial-timeout-ms") o.modem_cfg.dial_timeout_ms = n;
      else { o.modem_cfg.connect_rate = n; o.connect_rate_set = true; }
    } else if (name == "modem-echo") {
      o.modem_cfg.echo = true;
    } else if (kBlockFaults.count(name) || kValueFaults.count(name) || kMoreFaults.count(name)) {
      if (auto e = need(v); !e.empty()) return e;
      o.fault_args.push_back(name + "=" + v);
    } else if (kFlagFaults.count(name)) {
      // The trailing '=' gives flag faults the same "name=value" form as the others, with nothing
      // after it.
      o.fault_args.push_back(name + "=");
    } else {
      // No value has been consumed on this path, so a[i] is still the argument as typed, including
      // any "=value" part.
      return "unknown option " + a[i];
    }
  }
  // Help and version work without a model, so the checks between options are skipped. A bad option
  // met during the pass has already been reported by then.
  if (o.help || o.version) return "";
  // dump_file_index counts by being set, so directory entry 0 is a dump as well. When dumping, the
  // checks between the line options below are left out.
  const bool dumping = o.print_model || o.dump_file_index || !o.dump_request.empty() || !o.dump_almanac.empty();
  if (!o.demo && o.model_path.empty()) return "give --model FILE or --demo";
  // Having neither was caught above, so equality here means both were given: with --demo and a
  // path, both sides are false. With just one of them the sides differ.
  if (!o.demo == o.model_path.empty()) return "give either --model FILE or --demo, not both";
  if (!dumping && o.tcp_port && !o.link.empty()) return "give either --link or --tcp, not both";
  if (!dumping && o.packing_bytes > 0 && !o.tcp_port) return "--packing needs --tcp";
  if (!o.call_models.empty() && !o.modem) return "--call-model needs --modem";
  return "";
}

// The text is returned exactly as laid out between the raw string marks. Defaults and limits in it
// are written by hand, for example the 600 seconds that Options::max_seconds also holds, so a
// change to one has to be carried over to the other.
std::string usage_text() {
  return R"(usage: rxlink-sim (--demo | --model FILE) [--link PATH | --tcp PORT] [options]

A simulated GPS receiver (and optionally a Hayes modem in front of it) on a
pseudo-terminal or a TCP port, for rxlink's tests, demos and training.

line
  --link PATH            symlink to the pseudo-terminal (rxlink: RXLINK_COM2=PATH)
  --tcp PORT             listen on 127.0.0.1:PORT instead (0: any free port)
  --baud N               pace output (and input) at N baud, 10 bits a byte;
                         also sets the receiver's port to N
  --port-baud N          the receiver's port rate, without pacing
  --strict-baud          hear the PC only while the line's rate equals the port's
  --packing BYTES,MS     TCP: hand the bytes over as a device server packs them,
                         BYTES to a packet, a part-filled one after MS
  --ready-file PATH      written once the line is ready ("ready ..." also on stdout)
  --log PATH             one JSON line per event
  --max-seconds S        end after S seconds (default 600)
  --exit-after-idle S    end after S seconds without a byte from the PC
receiver
  --no-checksum-required accept settings, deletions and RIN without "*HH"
  --delete-ms MS         time from a deletion's ACK to its 'C' (default from the model)
modem
  --modem                a Hayes modem in front of the receiver
  --call-model FILE      the receiver answering the next call: the first one
                         given answers call 1, the next call 2, and so on,
                         the last repeating (default: --model or --demo)
  --dial-script LIST     result per dial, e.g. "BUSY,NO CARRIER,CONNECT 19200"
                         (the last repeats; SILENT gives no result)
  --dial-delay-ms MS     time from the dial to its result (default 500)
  --dial-timeout-ms MS   a SILENT dial says NO CARRIER after this (default 60000)
  --guard-ms MS          escape guard time around "+++" (default 1000)
  --connect-rate N       rate of the default "CONNECT N" (default: --baud or 19200)
  --modem-echo           echo command characters
  --modem-errors N       answer the first N command lines with ERROR
faults (K counts blocks of a transfer from 1; K, K:always or K:N)
  --corrupt-sum K        wrong checksum in block K
  --bad-complement K     wrong complement byte in block K
  --skip-block K         block K+1 sent in place of block K
  --dup-block K          block K sent again after its ACK (as after a lost ACK)
  --short-frame K        block K cut to half its length
  --noise K              random bytes in front of block K (--noise-bytes N, default 16)
  --can-after K          CAN CAN instead of the block after K
  --eot-after K          EOT instead of the block after K
  --hangup-after K       hang the line up once block K is acknowledged
  --hangup-downtime-ms MS  how long the pseudo-terminal stays away (default 500)
  --fault-transfer N     block faults only in the N-th transfer (default: any)
  --sum-swap K           two data bytes of block K changed so that its 8-bit sum still matches
  --sum-swap-transfer N  the swap only in the N-th transfer (default: as --fault-transfer)
  --refuse-transfer N    the N-th transfer refused: CAN CAN for its first NAK
  --delete-nak K         the K-th deletion carried out, its ACK reaching the PC as NAK
  --delete-keep K        the K-th deletion acknowledged and confirmed, the file kept
  --corrupt-rate R       corrupt each byte sent with probability R
  --corrupt-rate-in R    corrupt each byte heard with probability R
  --silent-naks N        ignore the first N start NAKs of each transfer
  --no-answer            hear everything, answer nothing
  --nak-commands N       answer the first N checked commands with NAK
  --silent-prt N         leave the first N port queries (PRT) unanswered
  --reply-delay-ms MS    hold back every answer by MS
  --chatty MS            send NMEA text every MS (0: without pause)
  --chatty-in-transfer   keep talking during block transfers
  --screen-fault F       F = KIND,SCREEN[,COUNT[,VALUE]]: sum|short|silent|length
  --seed N               seed of every random choice (default 1)
tools
  --print-model          print the normalised model as JSON and exit
  --dump-file N OUT      write the data of directory entry N and exit
  --dump-request REQ OUT write the data a request returns, e.g. "BLK,A,50" or
                         "RIN,00010,F,00000,0000000,00000,0000000", and exit
  --dump-almanac OUT     write the 2240 almanac bytes and exit
  --version              print the version and exit
)";
}

}  // namespace rxsim
