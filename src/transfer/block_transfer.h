// Block transfers from the receiver: the request sentence and the receiving
// loop around the BlockReceiver state machine (block_receiver.h).
//
// Every bulk read goes the same way: the caller clears a TransferStatus,
// sets the target name and the expected bytes, opens the destination,
// sends the block request for the memory stretch and calls receive_blocks,
// then closes the destination and looks at status.result. The destination
// is either an open file (data appended) or a memory buffer (data copied,
// never past its end). Interactive transfers show the transfer status
// window (transfer_window.h) and let the operator continue, skip the file
// or abort all with any key; a memory read without the window stops at any
// key. At the end of every transfer the line is drained and both rings are
// emptied, so the next command starts clean.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "serial/link.h"
#include "transfer/block_receiver.h"
#include "transfer/transfer_params.h"
#include "transfer/transfer_status.h"
#include "transfer/transfer_view.h"

namespace rx {

struct Receiver;

// The block size of transfers from the identified receiver rcv: 1024 for
// receiver types 1 to 7 (they have that one size), the size screen 4 set
// for a TYPE-08; 0 when it is not known (no receiver identified yet, or a
// TYPE-08 whose screen 4 has not been read): a transfer then takes the
// size from its first frame.
int transfer_block_bytes(const Receiver& rcv);

// The arguments of a block request: start word address and byte count in
// upper-case hexadecimal, "%lX,%lX\r\n".
std::string block_request_args(uint64_t word_address, uint64_t bytes);

// Sends "$PKVTQ,BLK," + args twice, 100 ms apart, after draining the line.
void send_block_request(std::string_view args, Link& link);

// The error limits of a read into memory (file table, almanac, a check
// read): a memory read gives up soon, its caller tries again.
inline constexpr TransferParams kMemoryReadLimits{5, 5, 20};

// Receives the requested blocks into file (appending) or memory, in blocks
// of rcv's size (transfer_block_bytes). The outcome is status.result.
// limits: the error limits, the transfer parameters
// (TransferState::params) for a transfer into a file, kMemoryReadLimits
// for one into memory. A view in reports selects the interactive form:
// the view shows the progress, and a key asks continue, skip or abort.
// attempt counts the earlier attempts at the same data (0..29): at an
// error limit the transfer ends with 6 (retry) while it is 28 or less and
// with 4 from 29 on.
// A write error on the file ends the transfer as a local abort (three
// CANs, result 4) with the message " ERROR: Cannot write file <path> ".
// Taken blocks are written in stretches of up to 32 KB, the last before
// the EOT is answered; so a write error can come after the ACK of the
// blocks it concerns, but the transfer then never ends as complete.
// noise: the connection's noise state (LineNoise), kept from transfer to
// transfer of a call; null for a transfer that stands alone. confirm_all:
// every block needs a second identical copy (ReceiverSetup).
void receive_blocks(const Receiver& rcv, const TransferParams& limits, Link& link, File* file, TransferReports reports,
                    std::span<uint8_t> memory, TransferStatus& status, int attempt = 0,
                    const FirstBlockHook& first_block = {}, LineNoise* noise = nullptr, bool confirm_all = false);

// The terminal's download from any XMODEM sender into file, with the
// status window: checksum mode (started with NAK), 128-byte SOH frames
// taken besides frames of 1024, 4096 or 8192 bytes, the block size from
// the first such frame. The file keeps the sender's padding. limits: the
// transfer parameters.
void receive_xmodem(const TransferParams& limits, Link& link, File* file, TransferReports reports,
                    TransferStatus& status);

// Headless runs: while a transfer runs, a progress line on standard error
// once a minute (name, bytes of the expected bytes with the percentage,
// bytes per second of this transfer, file k of n when the file is one of
// a series), so a journal shows that a long transfer is alive; this is its
// text.
std::string transfer_progress_line(const TransferStatus& status, int64_t elapsed_ms);

// Headless runs: one line on standard error per finished transfer attempt
// (name, bytes, status word; for a resumed download, the byte of the file's
// data it resumed from: "RP101A24.065: 43200 bytes, COMPLETE (resumed from
// byte 20480)").
void report_transfer_attempt(const TransferStatus& status);

}  // namespace rx
