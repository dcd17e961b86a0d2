// The rates a PC serial port runs at. The line driver accepts only these,
// the baud poll steps through them, and a rate's position in the table is
// the receiver's baud code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace rx {

// The ten supported rates; a rate's position is also the receiver's baud
// code (0 = 300 ... 5 = 9600 ... 9 = 115200).
struct BaudEntry {
  const char* text;  // six characters, right-aligned
  int32_t rate;
};
inline constexpr std::array<BaudEntry, 10> baud_table{{{"   300", 300},
                                                      {"   600", 600},
                                                      {"  1200", 1200},
                                                      {"  2400", 2400},
                                                      {"  4800", 4800},
                                                      {"  9600", 9600},
                                                      {" 19200", 19200},
                                                      {" 38400", 38400},
                                                      {" 57600", 57600},
                                                      {"115200", 115200}}};

// 1 + the position of the rate in baud_table, or 0 when it is not a table
// rate.
constexpr int baud_table_index(int32_t rate) {
  for (size_t i = 0; i < baud_table.size(); ++i)
    if (baud_table[i].rate == rate) return int(i) + 1;
  return 0;
}

// How many of the table's rates, from the first, a receiver type has baud
// codes for: types 1 and 2 stop at 38400.
constexpr size_t receiver_baud_codes(int receiver_type) {
  return receiver_type == 1 || receiver_type == 2 ? 8 : baud_table.size();
}

}  // namespace rx
