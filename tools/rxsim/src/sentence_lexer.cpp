/*
 * Cuts a byte stream into sentences that start with '$' and end at CR or LF, then splits off the
 * checksum. State and partial text survive between feed calls, so a sentence may arrive in pieces.
 * Bytes that lead to no sentence are counted in discarded_.
 */
#include "sentence_lexer.h"

#include <cctype>

#include "wire.h"

namespace rxsim {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

// The last star counts, so earlier ones stay in the body. Unless exactly two characters follow it,
// has_checksum is set but no comparison is made.
Sentence split_checksum(std::string raw) {
  Sentence s;
  s.raw = std::move(raw);
  const auto star = s.raw.rfind('*');
  if (star == std::string::npos) {
    s.body = s.raw;
    return s;
  }
  s.body = s.raw.substr(0, star);
  s.has_checksum = true;
  if (s.raw.size() == star + 3) {
    const int hi = hex_value(s.raw[star + 1]);
    const int lo = hex_value(s.raw[star + 2]);
    s.checksum_ok = hi >= 0 && lo >= 0 && (hi << 4 | lo) == xor_checksum(s.body);
  }
  return s;
}

std::optional<Sentence> SentenceLexer::feed(std::uint8_t byte) {
  switch (state_) {
    case LexState::Hunt:
      if (byte == '$') {
        state_ = LexState::Body;
        text_.clear();
      } else if (byte != '\r' && byte != '\n') {
        ++discarded_;
      }
      return std::nullopt;

    case LexState::Body:
      // Tested before the length, so a text of exactly kMaxLength still completes. The LF of a CR
      // LF pair is then skipped in Hunt.
      if (byte == '\r' || byte == '\n') {
        state_ = LexState::Hunt;
        if (text_.empty()) return std::nullopt;
        return split_checksum(std::move(text_));
      }
      if (byte == '$') {  // a new sentence begins: the partial one is lost
        discarded_ += text_.size() + 1;
        text_.clear();
        return std::nullopt;
      }
      if (byte < 0x20 || byte > 0x7E || text_.size() >= kMaxLength) {
        // The 2 stands for the '$' and the refused byte: 5 held characters count as 7.
        discarded_ += text_.size() + 2;
        text_.clear();
        state_ = LexState::Hunt;
        return std::nullopt;
      }
      text_ += static_cast<char>(byte);
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace rxsim
