// Key codes and the decoder that turns terminal bytes into them.
//
// A key is the ASCII code of the key when it has one, otherwise 256 plus the
// PC keyboard scan code (F1 315 ... F10 324, Alt-A 286, PgUp 329 ...).
// Terminals send escape sequences for those keys; KeyDecoder is the state
// machine that recognises them, fed one byte at a time with the time of
// arrival so that a lone ESC can be told from the start of a sequence.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace rx {

namespace key {
constexpr int kBackspace = 8;
constexpr int kTab = 9;
constexpr int kEnter = 13;
constexpr int kCtrlT = 20;
constexpr int kEsc = 27;
constexpr int kShiftTab = 256 + 15;
constexpr int kF1 = 256 + 59;  // F1..F10 are consecutive: 315..324
constexpr int kF2 = kF1 + 1;
constexpr int kF3 = kF1 + 2;
constexpr int kF4 = kF1 + 3;
constexpr int kF5 = kF1 + 4;
constexpr int kF6 = kF1 + 5;
constexpr int kF7 = kF1 + 6;
constexpr int kF8 = kF1 + 7;
constexpr int kF9 = kF1 + 8;
constexpr int kF10 = kF1 + 9;
constexpr int kHome = 256 + 71;
constexpr int kUp = 256 + 72;
constexpr int kPgUp = 256 + 73;
constexpr int kLeft = 256 + 75;
constexpr int kRight = 256 + 77;
constexpr int kEnd = 256 + 79;
constexpr int kDown = 256 + 80;
constexpr int kPgDn = 256 + 81;
constexpr int kIns = 256 + 82;
constexpr int kDel = 256 + 83;

// Alt + letter (either case); 0 for a character that is not a letter.
int alt(char letter);
constexpr int F(int n) { return kF1 + n - 1; }  // F(1) .. F(10)
}  // namespace key

// How long after an ESC with nothing following it the ESC counts as the Esc
// key. A terminal sends the bytes of a key's sequence together (within a
// few milliseconds, even over ssh), but a person who types Esc and then a
// letter or digit (Alt-x or Fn where the desktop takes those keys for
// itself) needs a few hundred: 500 ms lets someone who looks for the second
// key still make it, and a lone Esc still closes a screen within half a
// second. RXLINK_ESCDELAY changes it (keyboard.h).
inline constexpr int kEscDelayMs = 500;

class KeyDecoder {
 public:
  explicit KeyDecoder(int esc_delay_ms = kEscDelayMs);

  // Adds a sequence (e.g. a terminfo capability) for a key.
  void add_sequence(const std::string& seq, int code);

  // Feeds one byte received at time now; decoded keys are appended to out.
  void feed(uint8_t byte, int64_t now, std::vector<int>& out);
  // Call when no byte arrived: resolves a pending ESC once its delay passed.
  void expire(int64_t now, std::vector<int>& out);

  bool pending() const { return !buf_.empty(); }
  // The time at which expire() will resolve the pending bytes.
  int64_t pending_deadline() const { return since_ + esc_delay_; }

 private:
  enum class State {
    kGround,    // no bytes pending
    kEscape,    // ESC seen, matching it against the sequence table
    kCsiSkip,   // an unknown CSI sequence: swallow it up to its final byte
    kUtf8,      // inside a multi-byte UTF-8 character
  };
  void resolve_pending(std::vector<int>& out);
  void plain(uint8_t byte, std::vector<int>& out);

  std::map<std::string, int> seqs_;
  State state_ = State::kGround;
  std::string buf_;
  int64_t since_ = 0;
  int esc_delay_;
  char32_t utf8_ = 0;
  int utf8_left_ = 0;
};

}  // namespace rx
