#include "platform/keys.h"

#include <cctype>

#include "platform/cp437.h"

namespace rx {

namespace key {
int alt(char letter) {
  // Scan codes of the letter keys, A to Z.
  static constexpr int kScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
  int c = std::toupper(static_cast<unsigned char>(letter));
  if (c < 'A' || c > 'Z') return 0;
  return 256 + kScan[c - 'A'];
}
}  // namespace key

KeyDecoder::KeyDecoder(int esc_delay_ms) : esc_delay_(esc_delay_ms) {
  const std::string e = "\x1b";
  struct Seq {
    const char* s;
    int code;
  };
  static const Seq kCommon[] = {
      // xterm and VT100 application mode
      {"OP", key::kF1}, {"OQ", key::kF2}, {"OR", key::kF3}, {"OS", key::kF4},
      {"[15~", key::kF5}, {"[17~", key::kF6}, {"[18~", key::kF7}, {"[19~", key::kF8},
      {"[20~", key::kF9}, {"[21~", key::kF10},
      // rxvt
      {"[11~", key::kF1}, {"[12~", key::kF2}, {"[13~", key::kF3}, {"[14~", key::kF4},
      // Linux console
      {"[[A", key::kF1}, {"[[B", key::kF2}, {"[[C", key::kF3}, {"[[D", key::kF4}, {"[[E", key::kF5},
      // cursor keys, normal and application mode
      {"[A", key::kUp}, {"[B", key::kDown}, {"[C", key::kRight}, {"[D", key::kLeft},
      {"OA", key::kUp}, {"OB", key::kDown}, {"OC", key::kRight}, {"OD", key::kLeft},
      {"[H", key::kHome}, {"[F", key::kEnd}, {"OH", key::kHome}, {"OF", key::kEnd},
      {"[1~", key::kHome}, {"[4~", key::kEnd}, {"[7~", key::kHome}, {"[8~", key::kEnd},
      {"[2~", key::kIns}, {"[3~", key::kDel}, {"[5~", key::kPgUp}, {"[6~", key::kPgDn},
      {"[Z", key::kShiftTab},
  };
  for (const auto& s : kCommon) seqs_[e + s.s] = s.code;
  // ESC + digit gives F1..F10; ESC + letter is Alt + letter.
  for (int d = 1; d <= 10; ++d) seqs_[e + char('0' + d % 10)] = key::F(d);
  for (char c = 'a'; c <= 'z'; ++c) {
    seqs_[e + c] = key::alt(c);
    seqs_[e + char(std::toupper(c))] = key::alt(c);
  }
}

void KeyDecoder::add_sequence(const std::string& seq, int code) {
  if (seq.size() >= 2 && seq[0] == '\x1b') seqs_[seq] = code;
}

void KeyDecoder::plain(uint8_t b, std::vector<int>& out) {
  if (b == 0x7f) {
    out.push_back(key::kBackspace);
  } else if (b < 0x80) {
    out.push_back(b);
  } else if ((b & 0xE0) == 0xC0) {
    state_ = State::kUtf8;
    utf8_ = b & 0x1F;
    utf8_left_ = 1;
  } else if ((b & 0xF0) == 0xE0) {
    state_ = State::kUtf8;
    utf8_ = b & 0x0F;
    utf8_left_ = 2;
  } else if ((b & 0xF8) == 0xF0) {
    state_ = State::kUtf8;
    utf8_ = b & 0x07;
    utf8_left_ = 3;
  }
  // A stray continuation byte is dropped.
}

void KeyDecoder::resolve_pending(std::vector<int>& out) {
  // ESC followed by bytes that start no known sequence: the Esc key, then the
  // rest as typed.
  std::string rest = buf_.substr(1);
  buf_.clear();
  state_ = State::kGround;
  out.push_back(key::kEsc);
  for (unsigned char c : rest) feed(c, since_, out);
}

void KeyDecoder::feed(uint8_t b, int64_t now, std::vector<int>& out) {
  switch (state_) {
    case State::kGround:
      if (b == 0x1b) {
        buf_.assign(1, char(b));
        since_ = now;
        state_ = State::kEscape;
      } else {
        plain(b, out);
      }
      return;

    case State::kUtf8:
      if ((b & 0xC0) != 0x80) {
        state_ = State::kGround;
        feed(b, now, out);
        return;
      }
      utf8_ = (utf8_ << 6) | (b & 0x3F);
      if (--utf8_left_ == 0) {
        state_ = State::kGround;
        int c = unicode_to_cp437(utf8_);
        if (c >= 0) out.push_back(c);
      }
      return;

    case State::kCsiSkip:
      if (b >= 0x40 && b <= 0x7e) {
        buf_.clear();
        state_ = State::kGround;
      }
      return;

    case State::kEscape: {
      buf_.push_back(char(b));
      auto it = seqs_.lower_bound(buf_);
      bool exact = it != seqs_.end() && it->first == buf_;
      bool longer = false;
      for (auto j = exact ? std::next(it) : it; j != seqs_.end(); ++j) {
        if (j->first.compare(0, buf_.size(), buf_) != 0) break;
        if (j->first.size() > buf_.size()) {
          longer = true;
          break;
        }
      }
      if (exact && !longer) {
        out.push_back(it->second);
        buf_.clear();
        state_ = State::kGround;
        return;
      }
      if (longer) return;  // wait for more (or for the ESC delay)
      if (buf_.size() >= 2 && buf_[1] == '[') {
        // Unknown CSI sequence (modifier variants and the like): swallow it.
        bool final_byte = buf_.size() > 2 && b >= 0x40 && b <= 0x7e;
        state_ = final_byte ? State::kGround : State::kCsiSkip;
        if (final_byte) buf_.clear();
        return;
      }
      if (buf_.size() == 2 && b == 0x1b) {
        // ESC ESC: the first is the Esc key, the second may start a sequence.
        out.push_back(key::kEsc);
        buf_.assign(1, char(b));
        since_ = now;
        return;
      }
      resolve_pending(out);
      return;
    }
  }
}

void KeyDecoder::expire(int64_t now, std::vector<int>& out) {
  if (state_ == State::kCsiSkip && now >= pending_deadline()) {
    buf_.clear();
    state_ = State::kGround;
    return;
  }
  if (state_ != State::kEscape || now < pending_deadline()) return;
  auto it = seqs_.find(buf_);
  if (it != seqs_.end()) {
    // A complete sequence that could have gone on (ESC O, ESC [ 1 ...).
    out.push_back(it->second);
    buf_.clear();
    state_ = State::kGround;
    return;
  }
  resolve_pending(out);
}

}  // namespace rx
