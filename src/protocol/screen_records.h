// The receiver's screens: the catalogue and the records they land in.
//
// A screen is a fixed binary record the receiver sends in answer to the
// screen query. The catalogue gives, per screen, how many data bytes the
// query asks for (per receiver type where the layout differs; for screens
// 0/1 and 5 the reply carries its own length and the value is the record's
// capacity) and which multi-byte fields are turned from the receiver's byte
// order into host order after reception.
//
// Each screen has one home in ScreenRecords (a Receiver's screens,
// protocol/receiver.h). A successful query overwrites it; a failed one
// leaves it as it was, so the screens keep showing the last good values.
// The records are sized for the larger layout, so the screen 4 and 70
// records of any receiver type fit without allocation.
//
// Also here, because the screen decoders fill them and the transfer code
// reads them: the block size of the block transfer (from screen 4 of a
// TYPE-08 receiver) and the memory descriptor (from screen 8).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace rx {

struct Receiver;

// Receiver types: 0 unknown, 1..8 TYPE-01..TYPE-08. Up to 7 (0 included)
// the common layouts apply, 8 has its own, anything greater is refused.
inline constexpr int kTypeEight = 8;

struct ByteField {
  uint16_t offset;
  uint8_t size;
};

struct ScreenInfo {
  int number;
  int length_common;  // data bytes for receiver types up to 7
  int length_type8;   // data bytes for TYPE-08
  bool length_prefixed;
};

// The catalogue entry of a screen (0 is served as 1), or null.
const ScreenInfo* find_screen(int screen);
// Data bytes of a screen for a receiver type; 0 for an unknown screen or a
// refused type.
int screen_length(int screen, int receiver_type);
// The fields to turn into host order; false for a screen the query does not
// know or a type its layout refuses.
bool reversed_fields(int screen, int receiver_type, std::vector<ByteField>& out);

struct ScreenRecords {
  std::array<uint8_t, 182> tracking{};        // screen 0/1
  std::array<uint8_t, 36> nav{};              // screen 2
  std::array<uint8_t, 38> position_setup{};   // screen 4 (30 bytes used below TYPE-08)
  std::array<uint8_t, 242> rtcm_status{};     // screen 5
  std::array<uint8_t, 34> sv_select{};        // screen 7
  std::array<uint8_t, 62> receiver_info{};    // screen 8
  std::array<uint8_t, 54> project{};          // screen 9
  std::array<uint8_t, 36> fast_buffer{};      // screen 10
  std::array<uint8_t, 70> rtcm_setup{};       // screen 45
  std::array<uint8_t, 510> session_table{};   // screen 70 (462 bytes used below TYPE-08)
  std::array<uint8_t, 6> system{};            // screen 99
};

// The receiver-type dependent records (screen 4 and the session table of
// screen 70) are sized for the larger TYPE-08 layout, so nothing needs
// allocating: what is left of the step is the check that the identified
// type (rcv.type) is 1..8, whose layouts are known.
bool alloc_screen_buffers(const Receiver& rcv);
// The whole home of a screen's record in rcv.screens (empty for an
// unknown screen).
std::span<uint8_t> screen_record(Receiver& rcv, int screen);

// Offsets in the screen 8 record used outside its decoder.
inline constexpr size_t kInfoIdent = 24;    // identification text, 20 characters
inline constexpr size_t kInfoOptions = 44;  // option characters, 14
inline constexpr size_t kInfoConfig = 58;   // configuration code, 3

// Block size of the block transfer and the frame length beside it; 0 until
// screen 4 of a TYPE-08 receiver has been decoded.
struct TransferBlockSize {
  int16_t block_size = 0;    // 1024, 4096 or 8192
  int16_t frame_length = 0;  // block size + 4
};

// The 150-byte image of the receiver's memory layout written at the head of
// every downloaded file, built each time screen 8 is decoded.
inline constexpr size_t kMemoryDescriptorSize = 150;

}  // namespace rx
