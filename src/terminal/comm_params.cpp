#include "terminal/comm_params.h"

#include <array>
#include <cstdlib>

#include "serial/port_setup.h"
#include "serial/uart.h"
#include "terminal/choice_menu.h"
#include "terminal/port_box.h"
#include "ui/attrs.h"
#include "ui/boxes.h"
#include "ui/dialog.h"
#include "ui/menu.h"

namespace rx {

namespace {

// The groups of the menu's items, by item number.
enum Group { kPort, kBaud, kParity, kDataBits, kStopBits, kDuplex, kNone };
Group group_of(int item) {
  if (item < 1) return kNone;
  if (item <= 2) return kPort;
  if (item <= 12) return kBaud;
  if (item <= 15) return kParity;
  if (item <= 17) return kDataBits;
  if (item <= 19) return kStopBits;
  if (item <= 21) return kDuplex;
  return kNone;
}

constexpr std::array<const char*, 2> kPortTexts{"COM1", "COM2"};
constexpr std::array<const char*, 3> kParityTexts{"NONE", "ODD ", "EVEN"};
constexpr std::array<const char*, 2> kDataTexts{"7", "8"};
constexpr std::array<const char*, 2> kStopTexts{"1", "2"};
constexpr std::array<const char*, 2> kDuplexTexts{"HALF", "FULL"};

// The item texts in item order.
const char* item_text(int item) {
  switch (group_of(item)) {
    case kPort: return kPortTexts[size_t(item - 1)];
    case kBaud: return baud_table[size_t(item - 3)].text;
    case kParity: return kParityTexts[size_t(item - 13)];
    case kDataBits: return kDataTexts[size_t(item - 16)];
    case kStopBits: return kStopTexts[size_t(item - 18)];
    case kDuplex: return kDuplexTexts[size_t(item - 20)];
    default: return "";
  }
}

// Right, left, up and down of each item. Up and Down run through all the
// items as one list, from the foot of a column into the next one; Right
// and Left step across the columns.
struct Links {
  int right, left, up, down;
};
Links links_of(int item) {
  static constexpr std::array<Links, 21> kLinks{{
      {3, 20, 21, 2},   {4, 21, 1, 3},    {13, 1, 12, 4},   {14, 2, 3, 5},    {15, 2, 4, 6},
      {15, 2, 5, 7},    {15, 2, 6, 8},    {15, 2, 7, 9},    {15, 2, 8, 10},   {15, 2, 9, 11},
      {15, 2, 10, 12},  {15, 2, 11, 13},  {16, 3, 15, 14},  {17, 4, 13, 15},  {17, 5, 14, 16},
      {18, 13, 17, 17}, {19, 14, 16, 18}, {20, 16, 19, 19}, {21, 17, 18, 20}, {1, 18, 19, 21},
      {2, 19, 20, 1},
  }};
  return kLinks[size_t(item - 1)];
}

}  // namespace

void CommWork::load(const Link& link) {
  const LineStatus& ls = link.line_status;
  port = int16_t(link.index() + 1);
  baud = ls.baud;
  parity = ls.parity;
  data_bits = ls.data_bits;
  stop_bits = ls.stop_bits;
  duplex = ls.duplex_text;
}

void CommWork::choose(int item) {
  const std::string text = item_text(item);
  switch (group_of(item)) {
    case kPort: port = int16_t(text[3] - '0'); break;
    case kBaud: baud = int32_t(std::atol(text.c_str())); break;
    case kParity: parity = text[0]; break;
    case kDataBits: data_bits = int16_t(std::atoi(text.c_str())); break;
    case kStopBits: stop_bits = int16_t(std::atoi(text.c_str())); break;
    case kDuplex: duplex = text; break;
    default: break;
  }
}

Link& CommWork::apply(CommParams& cp, Ports& ports) const {
  const int p = port - 1;
  // A port that could not be opened before (at start-up, or an adapter
  // plugged in since) is tried again when its settings are applied.
  if (p == cp.active_port && !port_open(ports.at(p))) com_open(ports.at(p));
  Link& link = switch_port(cp, ports, p);
  const int parity_code = parity == 'E' ? 2 : parity == 'O' ? 1 : 0;
  port_setup(link, baud, data_bits, stop_bits, parity_code, !duplex.empty() && duplex[0] == 'F' ? 1 : 0);
  return link;
}

WindowPtr build_comm_params_window(UiState& ui, CommWork& work) {
  WindowPtr w = dialog_window(10, 70, 5, 23, ui.attrs(kAttrCommParams), {3, 17}, kSelectionMenu);
  MenuPage& p = *w->page;
  page_add_text(p, 2, 3, "Communication Parameters: COM1:038400:n,8,1  Full Duplex");
  page_add_update(p, 2, 32, 1, 0, kTypeInt, &work.port);
  page_add_update(p, 2, 34, 6, -1, kTypeLong, &work.baud);
  page_add_update(p, 2, 41, 1, 0, kTypeChar, &work.parity);
  page_add_update(p, 2, 43, 1, 0, kTypeInt, &work.data_bits);
  page_add_update(p, 2, 45, 1, 0, kTypeInt, &work.stop_bits);
  page_add_update(p, 2, 48, 4, 0, kTypeString, &work.duplex);
  page_add_text(p, 5, 2, "COMM Port  BAUD Rate  Parity  Data Bits  Stop Bits  Duplex");
  page_add_text(p, 18, 3, " <ENTER> - Chosen      <F10> - Accept      <Esc> - Abort");
  // Each item refers to the working-copy variable of its group.
  struct Column {
    int first, last, col;
    const void* setting;
  };
  const Column columns[] = {{1, 2, 4, &work.port},         {3, 12, 14, &work.baud},
                            {13, 15, 24, &work.parity},    {16, 17, 36, &work.data_bits},
                            {18, 19, 47, &work.stop_bits}, {20, 21, 55, &work.duplex}};
  for (const Column& c : columns)
    for (int item = c.first; item <= c.last; ++item)
      page_add_item(p, 7 + item - c.first, c.col, TextRef::c_str(item_text(item)), c.setting);
  for (int item = 1; item <= 21; ++item) {
    const Links l = links_of(item);
    page_link_item(p, item, l.right, l.left, l.up, l.down);
  }
  return w;
}

Link& comm_params_menu(UiState& ui, CommParams& cp, Ports& ports, Link& link, UiWindow* caller, const ShowHelp& help) {
  CommWork work;
  work.load(link);
  Link* held = &link;
  WindowPtr w = build_comm_params_window(ui, work);
  const bool applied = run_choice_menu(ui, caller, *w, "Communication Parameters Menu",
                                       [&](int item) { work.choose(item); }, [&] { held = &work.apply(cp, ports); },
                                       help);
  window_free(w);
  // A new port or rate that cannot be opened is said with the device, its
  // variable and the system's reason.
  if (applied) check_port_open(ui, *held, caller);
  return *held;
}

}  // namespace rx
