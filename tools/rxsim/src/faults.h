// Fault injection settings of the simulated receiver.
//
// Each fault comes from the command line or the model's "faults" object and
// is consumed as it fires, so "once" means once in the life of the process
// (a retried download then succeeds). Everything random draws from
// generators seeded by `seed`, so a run can be repeated.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rxsim {

// A fault tied to the k-th block of a transfer (k counts from 1 and does not
// wrap, unlike the block number byte). It fires `remaining` more times;
// -1 means every time.
struct BlockFault {
  int block = 0;
  int remaining = 0;

  bool armed() const { return block > 0 && remaining != 0; }
  bool fire(int k) {
    if (!armed() || k != block) return false;
    if (remaining > 0) --remaining;
    return true;
  }
};

// "K" (once), "K:always" or "K:N" (N times). Empty optional on bad text.
std::optional<BlockFault> parse_block_fault(std::string_view text);
std::string describe(const BlockFault& f);

enum class ScreenFaultKind { BadSum, Short, Silent, Length };

// A fault on screen replies: the next `remaining` replies to queries of
// `screen` (-1: any screen) are spoiled. For Length, `value` replaces the
// length prefix of screens 1 and 5 (or is put in front of other screens).
struct ScreenFault {
  ScreenFaultKind kind = ScreenFaultKind::BadSum;
  int screen = -1;
  int remaining = 1;
  int value = 0;
};

// "KIND,SCREEN[,COUNT[,VALUE]]" with KIND sum|short|silent|length, SCREEN a
// number or "any", COUNT a number (0 = always, default 1).
std::optional<ScreenFault> parse_screen_fault(std::string_view text);

struct Faults {
  BlockFault corrupt_sum;     // wrong 8-bit sum in block k
  BlockFault bad_complement;  // wrong complement byte in block k
  BlockFault skip_block;      // block k+1 sent in place of block k
  BlockFault dup_block;       // block k sent again after its ACK (as after a lost ACK)
  BlockFault short_frame;     // block k cut to half its length
  BlockFault noise;           // noise_bytes random bytes in front of block k
  BlockFault can_after;       // CAN CAN instead of the block after k
  BlockFault eot_after;       // EOT instead of the block after k (ends too early)
  BlockFault hangup_after;    // line hung up once block k is acknowledged
  int noise_bytes = 16;
  int fault_transfer = 0;     // 0: block faults apply to any transfer, n: only the n-th
  // Two data bytes of block k changed in opposite directions, so that the
  // 8-bit sum still matches: corruption the frame's check cannot see. Only
  // in the sum_swap_transfer-th transfer (0: as the other block faults).
  BlockFault sum_swap;
  int sum_swap_transfer = 0;
  int refuse_transfer = 0;  // n: the n-th transfer is refused (CAN CAN for its first NAK); 0: none
  // Deletion faults name the k-th deletion command the receiver carries
  // out (counted from 1).
  BlockFault delete_nak;   // carried out (and 'C' sent), but its ACK reaches the PC as NAK
  BlockFault delete_keep;  // ACK and 'C', but the file stays in the directory

  double corrupt_rate = 0.0;     // probability that a byte sent is corrupted
  double corrupt_rate_in = 0.0;  // probability that a byte heard is corrupted
  int silent_naks = 0;           // start NAKs ignored at the start of each transfer
  bool no_answer = false;        // hears everything, answers nothing
  int nak_commands = 0;          // first N checked commands answered with NAK
  int silent_prt = 0;            // first N port queries (PRT) left unanswered
  int reply_delay_ms = 0;        // extra delay before every answer
  int chatty_ms = -1;            // NMEA text every N ms (0: back to back; <0: off)
  bool chatty_in_transfer = false;
  std::vector<ScreenFault> screen;
  int hangup_downtime_ms = 500;  // pseudo-terminal mode: how long the device stays away
  std::uint64_t seed = 1;
};

}  // namespace rxsim
