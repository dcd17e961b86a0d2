/*
 * Describes each screen by its number: how long it is, which fields need their byte order turned,
 * and where its record lives. The three answers have to agree: a length must fit the home array in
 * ScreenRecords, and the fields must lie within the length and match the offsets the decoders use.
 * Nothing here talks to the receiver.
 */
#include "protocol/screen_records.h"

#include "protocol/receiver.h"

namespace rx {

namespace {

// Only screens 4 and 70 differ by type. For screen 70 the 24 intervals grow from 2 to 4 bytes,
// which is the 48 bytes between 462 and 510.
constexpr ScreenInfo kCatalogue[] = {
    {1, 182, 182, true},   {2, 36, 36, false},   {4, 30, 38, false},  {5, 242, 242, true},
    {7, 34, 34, false},    {8, 62, 62, false},   {9, 54, 54, false},  {10, 36, 36, false},
    {45, 70, 70, false},   {70, 462, 510, false}, {99, 6, 6, false},
};

}  // namespace

const ScreenInfo* find_screen(int screen) {
  if (screen == 0) screen = 1;
  for (const ScreenInfo& s : kCatalogue)
    if (s.number == screen) return &s;
  return nullptr;
}

// Type 0, a receiver not yet identified, gets the common length here, although
// alloc_screen_buffers refuses it.
int screen_length(int screen, int receiver_type) {
  const ScreenInfo* s = find_screen(screen);
  if (!s || receiver_type > kTypeEight) return 0;
  return receiver_type == kTypeEight ? s->length_type8 : s->length_common;
}

// The list is emptied first, also when the answer is false. True with an empty list means a known
// screen made of single bytes.
bool reversed_fields(int screen, int type, std::vector<ByteField>& out) {
  out.clear();
  auto add = [&](std::initializer_list<ByteField> f) { out.insert(out.end(), f.begin(), f.end()); };
  switch (screen) {
    case 0:
    case 1:
      add({{2, 2}, {4, 4}, {8, 4}});
      // Twelve blocks of 12 bytes from offset 38, each with one 16-bit field at its byte 6: the
      // first is at 44, the last at 176.
      for (int k = 0; k < 12; ++k) out.push_back({uint16_t(38 + 12 * k + 6), 2});
      return true;
    case 2:
      add({{0, 2}, {2, 8}, {10, 8}, {18, 4}, {22, 2}, {24, 2}, {26, 2}, {28, 2}, {32, 4}});
      return true;
    case 4:
      if (type > kTypeEight) return false;
      if (type == kTypeEight)
        add({{0, 8}, {8, 8}, {16, 4}, {20, 4}, {34, 2}});
      else
        add({{0, 8}, {8, 8}, {16, 4}, {20, 2}});
      return true;
    case 5:
      add({{4, 2}, {6, 2}, {8, 2}, {10, 2}, {12, 4}, {16, 2}, {18, 4}, {22, 2}, {24, 2}});
      for (int k = 0; k < 12; ++k) {
        uint16_t b = uint16_t(122 + 10 * k);
        add({{b, 2}, {uint16_t(b + 2), 2}, {uint16_t(b + 4), 2}, {uint16_t(b + 6), 2}});
      }
      return true;
    case 7:
    case 99:
    case 80:  // known to the query, no multi-byte fields
      return true;
    case 8:
      add({{0, 2}, {2, 2}, {4, 2}, {6, 4}, {10, 4}, {14, 4}, {18, 4}, {22, 2}});
      return true;
    case 9:
      add({{28, 4}, {32, 4}});
      return true;
    case 10:
      add({{0, 2}, {2, 8}, {10, 2}, {12, 8}, {20, 2}, {22, 2}, {24, 4}, {28, 4}, {32, 2}, {34, 2}});
      return true;
    case 45:
      add({{4, 2}, {6, 2}, {8, 2}, {10, 2}, {14, 2}, {16, 2}, {34, 2}});
      return true;
    case 70:
      if (type > kTypeEight) return false;
      add({{0, 2}, {2, 2}, {4, 2}});
      // The three tables of 24 four-byte times lie end to end: 54 + 96 = 150, 150 + 96 = 246, 246
      // + 96 = 342. The intervals start at 342 in both layouts, and only their size depends on the
      // type.
      for (int i = 0; i < 24; ++i) {
        add({{uint16_t(54 + 4 * i), 4}, {uint16_t(150 + 4 * i), 4}, {uint16_t(246 + 4 * i), 4}});
        if (type == kTypeEight)
          out.push_back({uint16_t(342 + 4 * i), 4});
        else
          out.push_back({uint16_t(342 + 2 * i), 2});
      }
      return true;
    default:
      return false;
  }
}

// The span is a writable view into rcv, so it must not outlive it. It covers the whole array; the
// caller cuts it to the length for the receiver type.
std::span<uint8_t> screen_record(Receiver& rcv, int screen) {
  ScreenRecords& r = rcv.screens;
  switch (screen) {
    case 0:
    case 1: return r.tracking;
    case 2: return r.nav;
    case 4: return r.position_setup;
    case 5: return r.rtcm_status;
    case 7: return r.sv_select;
    case 8: return r.receiver_info;
    case 9: return r.project;
    case 10: return r.fast_buffer;
    case 45: return r.rtcm_setup;
    case 70: return r.session_table;
    case 99: return r.system;
    default: return {};
  }
}

bool alloc_screen_buffers(const Receiver& rcv) {
  const int type = rcv.type;
  return type >= 1 && type <= kTypeEight;
}

}  // namespace rx
