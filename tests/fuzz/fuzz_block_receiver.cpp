// The block protocol's receiving side: check_block on any frame, and the
// receiver state machine driven through any sequence of line and keyboard
// events, as a receiver on a noisy line (or a hostile one) would cause.
//
// Input: a set-up byte (block size, known or to be taken from the first
// frame, destination, first-block header reader; with the size unknown and
// an odd byte, 128-byte frames taken too), the expected size, then
// events. Besides raw frames from the
// input the events can be good frames built here (the next block, a
// repeat, a bad sum), so the fuzzer reaches the states after many good
// blocks without having to forge sums itself.
//
// Beyond not crashing: delivered data always lies inside the frame, is
// delivered in order, never goes past the expected size or the
// destination's capacity, and a finished transfer that says complete has
// all the bytes it expected.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_input.h"
#include "protocol/receiver.h"
#include "transfer/block_receiver.h"
#include "transfer/fast_buffer.h"
#include "transfer/transfer_status.h"

namespace {

constexpr int kSizes[] = {1024, 4096, 8192};

std::vector<uint8_t> good_frame(int block_number, int size, uint8_t fill) {
  std::vector<uint8_t> f(size_t(size) + 4);
  f[0] = size == rx::blk::kShortBlockSize ? rx::blk::kSoh : rx::blk::kStx;
  f[1] = uint8_t(block_number);
  f[2] = uint8_t(255 - f[1]);
  uint8_t sum = 0;
  for (int i = 0; i < size; ++i) {
    f[size_t(3 + i)] = uint8_t(fill + i);
    sum = uint8_t(sum + f[size_t(3 + i)]);
  }
  f.back() = sum;
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rxfuzz::FuzzInput in(data, size);
  const uint8_t setup_byte = in.byte();

  // check_block alone, on the first frame of the input.
  {
    rx::TransferStatus st;
    st.block_number = int8_t(in.byte());
    const int bs = kSizes[setup_byte % 3];
    const std::string frame = in.take(size_t(in.u16()) % 8300);
    uint8_t reply = 0;
    const int before = st.block_number;
    const int n = rx::check_block(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(frame.data()), frame.size()),
                                  bs, reply, st);
    RXFUZZ_CHECK(n == 0 || n == bs);
    RXFUZZ_CHECK(reply == rx::blk::kAck || reply == rx::blk::kNak);
    RXFUZZ_CHECK(n == 0 ? st.block_number == before : st.block_number == before + 1);
  }

  rx::ReceiverSetup setup;
  // The size the sender's frames have; the receiver may not know it yet and
  // have to take it from the first good frame.
  const int sender_size = kSizes[setup_byte % 3];
  setup.block_size = (setup_byte & 0x30) == 0x30 ? 0 : sender_size;
  setup.short_frames = setup.block_size == 0 && (setup_byte & 1);
  setup.to_memory = setup_byte & 4;
  setup.interactive = setup_byte & 8;
  setup.attempt = (setup_byte >> 4) % 30;
  if (setup_byte & 0x80) setup.capacity = int64_t(in.u16()) * 4;
  const bool fast_buffer = setup_byte & 0x40;
  // A receiver whose screen 10 has not been read: its record size is 0.
  const rx::Receiver receiver;
  rx::FastBufferDownload download;
  if (fast_buffer)
    setup.first_block = [&receiver, &download](std::span<const uint8_t> first, rx::TransferStatus& status) {
      rx::fast_buffer_expected_size(receiver, download, first, status);
    };
  rx::TransferStatus st;
  st.expected_bytes = fast_buffer ? 0 : int64_t(in.u16()) * 16 - 1;
  rx::BlockReceiver rcv(setup, st);

  int64_t now = 1000;
  rcv.start(now);
  int64_t delivered = 0;
  std::vector<uint8_t> frame;
  for (int events = 0; events < 400 && in.left() > 0 && rcv.state() != rx::ReceiverState::kDone; ++events) {
    const uint8_t op = in.byte();
    rx::Reaction r;
    switch (op % 10) {
      case 0: r = rcv.on_answer_started(); break;
      case 1:
        now += setup.t1_ms;
        r = rcv.on_startup_timeout(now);
        break;
      case 2: {
        const std::string raw = in.take(in.byte() % 64 == 63 ? size_t(in.u16()) % 8300 : in.byte());
        frame.assign(raw.begin(), raw.end());
        r = rcv.on_frame(frame);
        break;
      }
      case 3:
      case 4:
      case 5: {
        // The next block, the block just taken again, or the next with a
        // broken sum; a 128-byte one where those are taken.
        const int next = st.block_number + (op % 10 == 4 ? 0 : 1);
        const bool short_frame = setup.short_frames && (op & 0x40);
        frame = good_frame(next, short_frame ? rx::blk::kShortBlockSize : sender_size, in.byte());
        if (op % 10 == 5) frame.back() ^= 0x5A;
        if (op & 0x80) frame.resize(frame.size() - 1 - std::min<size_t>(in.byte(), frame.size() - 1));  // cut short
        r = rcv.on_frame(frame);
        break;
      }
      case 6: rcv.on_key(in.byte()); break;
      case 7: rcv.on_question_answer(char(in.byte())); break;
      case 8:
        if (op & 0x10) rcv.on_line_lost();
        else rcv.on_write_failed();
        break;
      case 9: r = rcv.on_frame(std::span<const uint8_t>(&op, 1)); break;
    }
    if (!r.data.empty()) {
      // Inside the frame, right after its header, in order.
      RXFUZZ_CHECK(r.data.data() >= frame.data() + 3);
      RXFUZZ_CHECK(r.data.data() + r.data.size() <= frame.data() + frame.size());
      RXFUZZ_CHECK(r.data_offset == delivered);
      delivered += int64_t(r.data.size());
    }
    RXFUZZ_CHECK(st.byte_count == delivered);
    // Once known, the block size is one the receiver sends and stays.
    RXFUZZ_CHECK(st.block_size == 0 || st.block_size == 1024 || st.block_size == 4096 || st.block_size == 8192);
    if (st.block_size != 0) RXFUZZ_CHECK(rcv.frame_length() == st.block_size + 4);
    if (st.expected_bytes > 0 && !fast_buffer) RXFUZZ_CHECK(delivered <= st.expected_bytes);
    if (setup.capacity >= 0) RXFUZZ_CHECK(delivered <= setup.capacity);
    if (rcv.state() == rx::ReceiverState::kEnding) {
      rcv.finish();
      RXFUZZ_CHECK(rcv.state() == rx::ReceiverState::kDone);
    }
  }
  if (rcv.state() == rx::ReceiverState::kDone && st.result == rx::kResultComplete && st.expected_bytes > 0 &&
      setup.capacity < 0)
    RXFUZZ_CHECK(st.byte_count >= st.expected_bytes);
  RXFUZZ_CHECK(st.result >= rx::kResultNone && st.result <= rx::kResultRetry);
  return 0;
}
