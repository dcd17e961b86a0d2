/*
 * Shows a block transfer's progress in a framed window whose rows are bound to the fields of v_.
 * Each refresh first copies the TransferStatus into v_ and then has the window read it again. open
 * saves the screen and must come before update and tick, which return at once while no window
 * exists; close puts the saved screen back.
 */
#include "screens/transfer_window.h"

#include <algorithm>

#include "base/strformat.h"
#include "base/timer.h"
#include "platform/console.h"
#include "platform/keys.h"
#include "ui/attr_menu.h"
#include "ui/attrs.h"
#include "ui/cursor.h"
#include "ui/dialog.h"
#include "protocol/field_checks.h"

namespace rx {

namespace {

constexpr char kNote[] = " Note: Hit keyboard to interrupt! ";

// Pins a count too large for its row at 2147483647 instead of letting it wrap to a negative
// number.
int32_t clamp32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Blocks needed for the expected bytes (taken as an unsigned number).
int32_t blocks_for(int64_t expected, int block_size) {
  // A size that went negative in 32 bits is read as its unsigned value, so -1 counts as 4294967295
  // bytes.
  const uint32_t e = uint32_t(expected);
  if (e == 0 || block_size <= 0) return 0;
  // Rounds up, so a part block counts as a whole one: 1025 bytes in blocks of 128 give 1152 / 128
  // = 9. The 64-bit sum cannot wrap.
  return clamp32((int64_t(e) + block_size - 1) / block_size);
}

}  // namespace

// The fields keep pointers into v, so v must stay in place for as long as the window exists.
WindowPtr build_transfer_status_window(UiState& ui, TransferWindowValues& v) {
  WindowPtr w = dialog_window(15, 64, 6, 20, ui.attrs(kAttrTransferStatus), {}, kPromptForm);
  MenuPage& p = *w->page;
  page_add_text(p, 2, 3, "           Protocol:");
  page_add_text(p, 3, 3, "        Target File:");
  page_add_text(p, 4, 3, "          File Size:");
  page_add_text(p, 5, 3, "       Total Blocks:");
  // The two colons fall on columns 26 and 29, between the two-digit values at 24, 27 and 30.
  page_add_text(p, 6, 3, "      Transfer Time:   :  :");
  page_add_text(p, 7, 3, "          Completed:");
  page_add_text(p, 8, 3, "         Byte Count:");
  page_add_text(p, 9, 3, "       Block Number:");
  page_add_text(p, 10, 3, " Consecutive Errors:");
  page_add_text(p, 11, 3, " Total Block Errors:");
  page_add_text(p, 12, 3, "   Recovered Blocks:");
  page_add_text(p, 13, 3, "           Messages:");
  page_add_update(p, 2, 24, 9, 0, kTypeString, &v.protocol);
  page_add_update(p, 3, 24, 12, 0, kTypeString, &v.target);
  page_add_update(p, 4, 24, -10, 0, kTypeLong, &v.file_size);
  page_add_update(p, 5, 24, -10, 0, kTypeLong, &v.total_blocks);
  page_add_update(p, 6, 24, 2, -1, kTypeInt, &v.hours);
  page_add_update(p, 6, 27, 2, -1, kTypeInt, &v.minutes);
  page_add_update(p, 6, 30, 2, -1, kTypeInt, &v.seconds);
  page_add_update(p, 7, 24, 5, 0, kTypeString, &v.percent);
  page_add_update(p, 8, 24, -10, 0, kTypeLong, &v.byte_count);
  page_add_update(p, 9, 24, -10, 0, kTypeLong, &v.block_number);
  page_add_update(p, 10, 24, -5, 0, kTypeInt, &v.consecutive);
  page_add_update(p, 11, 24, -5, 0, kTypeInt, &v.total);
  page_add_update(p, 12, 24, -5, 0, kTypeInt, &v.recovered);
  page_add_update(p, 13, 24, 22, 0, kTypeString, &v.message);
  page_add_update(p, 14, 3, 34, 0, kTypeString, kNote);
  return w;
}

// An owner that leaves without calling close still gets its screen back.
TransferWindow::~TransferWindow() {
  if (is_open()) close();
}

void TransferWindow::common(TransferStatus& st) {
  split_elapsed(st.start_time, v_.hours, v_.minutes, v_.seconds);
  const uint32_t expected = uint32_t(st.expected_bytes);
  if (expected > 0) {
    // Multiplies before dividing and drops the fraction: 1536 of 2000 bytes give 76. The cap
    // matters when more bytes than expected are counted, as 2048 of 2000 would give 102.
    const int64_t pct = std::min<int64_t>(100, std::max<int64_t>(0, st.byte_count) * 100 / int64_t(expected));
    v_.percent = strprintf("%ld%%", long(pct));
    // Written back to the caller's status, and only while the size is known; otherwise
    // transfer_time keeps its earlier text.
    st.transfer_time = strprintf("%02d:%02d:%02d", v_.hours, v_.minutes, v_.seconds);
  } else {
    v_.percent = "      ";
  }
}

void TransferWindow::copy_counts(TransferStatus& st, int recovered) {
  v_.target = st.target_name;
  v_.file_size = clamp32(st.expected_bytes);
  v_.total_blocks = st.total_blocks;
  v_.byte_count = clamp32(st.byte_count);
  v_.block_number = st.block_number;
  v_.consecutive = st.consecutive_errors;
  v_.total = st.total_errors;
  v_.recovered = int16_t(std::clamp(recovered, 0, int(INT16_MAX)));
}

void TransferWindow::open(TransferStatus& st, int recovered) {
  // Closing first keeps an earlier window of this object out of the screen saved below.
  if (is_open()) close();
  v_ = TransferWindowValues{};
  common(st);
  // Must precede copy_counts, which takes the total from the status.
  st.total_blocks = blocks_for(st.expected_bytes, st.block_size);
  v_.message = "Awaiting Start";
  Screen& s = screen();
  before_ = s.info();
  attrs_before_ = menu_attrs();
  if (parent_) window_save_cursor(*parent_);
  v_.protocol = std::string(protocol_name(st.protocol));
  copy_counts(st, recovered);
  window_ = build_transfer_status_window(ui_, v_);
  // The area has to be saved before window_draw, or close would bring back the window itself.
  saved_ = save_screen_area(window_->outer_left, window_->outer_top, window_->outer_right, window_->outer_bottom,
                            "Transfer Status Window");
  window_draw(true, *window_);
  console_cursor(false);
  notify(TransferWindowEvent::kDrawn);
}

void TransferWindow::update(TransferStatus& st, int recovered) {
  if (!is_open()) return;
  common(st);
  // Any result outside 1 to 6 takes the ordinary refresh at the end.
  const bool finished = st.result >= 1 && st.result <= 6;
  if (finished) {
    // The window shows the last counts (100 % for a complete file) before
    // the outcome comes over it in its box; its message row stays.
    copy_counts(st, recovered);
    window_refresh(*window_);
    // Set only after the refresh, so the message row keeps its last text while the box shows the
    // outcome.
    v_.message = std::string(result_outcome_text(st.result));
    const AttrSet& a = *window_->attrs;
    msg_box_put(false, 10, 28, v_.message, a.error);
    notify(TransferWindowEvent::kOutcomeShown);
    msg_box_wait(a.error_delay);
    msg_box_put(true, 10, 28, v_.message, a.error);
    return;
  }
  v_.message = st.message;
  redraw(st, recovered);
  notify(TransferWindowEvent::kRefreshed);
}

void TransferWindow::tick(TransferStatus& st, int recovered) {
  // Once a result is set, the clock stops here too, since common is not reached.
  if (!is_open() || st.result != kResultNone) return;
  common(st);
  v_.message = st.message;
  redraw(st, recovered);
  notify(TransferWindowEvent::kTicked);
}

void TransferWindow::redraw(TransferStatus& st, int recovered) {
  // A negative block number means nothing has started yet. This overrides the message the caller
  // has just put in v_, so callers set theirs before calling redraw.
  if (st.block_number < 0) v_.message = "Awaiting Start";
  // The name is taken again at the first block, in case the protocol in the status differs from
  // the one open saw.
  if (st.block_number == 1) v_.protocol = std::string(protocol_name(st.protocol));
  // Covers a size that becomes known only after open. A total that is already set is kept.
  if (st.total_blocks == 0 && uint32_t(st.expected_bytes) > 0 && st.block_size > 0)
    st.total_blocks = blocks_for(st.expected_bytes, st.block_size);
  copy_counts(st, recovered);
  window_refresh(*window_);
}

void TransferWindow::close() {
  if (!is_open()) return;
  cursor_restore(ui_);
  restore_screen_area(saved_);
  window_free(window_);
  // A parent window takes the screen over again; without one, the console state and menu colours
  // saved by open are put back.
  if (parent_) {
    window_activate(nullptr, parent_);
  } else {
    screen().restore(before_);
    set_menu_attrs(attrs_before_.normal, attrs_before_.selection, attrs_before_.prompt, attrs_before_.active_prompt,
                   attrs_before_.box, attrs_before_.error);
  }
}

void TransferWindow::take_key(int key) {
  if (key == key::alt('a') && window_) attr_menu(35, 1, *window_);
}

}  // namespace rx
