// Splits the bytes the receiver hears into sentences.
//
// An explicit state machine fed one byte at a time: it hunts for '$',
// collects printable characters up to CR or LF, and then separates an
// optional "*HH" checksum. Any other control byte inside a sentence (a block
// protocol byte, noise) throws the partial sentence away, so binary traffic
// can never be taken for a command.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace rxsim {

struct Sentence {
  std::string raw;     // everything after '$' up to the line end
  std::string body;    // raw without the "*HH" suffix
  bool has_checksum = false;
  bool checksum_ok = false;
};

enum class LexState {
  Hunt,  // outside a sentence: waiting for '$'
  Body,  // inside a sentence: collecting characters until CR or LF
};

class SentenceLexer {
 public:
  static constexpr std::size_t kMaxLength = 250;

  std::optional<Sentence> feed(std::uint8_t byte);
  void reset() { state_ = LexState::Hunt; text_.clear(); }
  LexState state() const { return state_; }
  // Bytes that were not part of any complete sentence.
  std::size_t discarded() const { return discarded_; }

 private:
  LexState state_ = LexState::Hunt;
  std::string text_;
  std::size_t discarded_ = 0;
};

// Splits "*HH" off a sentence body and checks it.
Sentence split_checksum(std::string raw);

}  // namespace rxsim
