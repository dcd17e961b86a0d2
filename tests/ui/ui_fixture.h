// Common set-up of the user interface tests: a clean screen model, the
// terminal console kind (so boxes draw and wait for keys) without starting
// curses, no queued keys, standard frames and the framework's start-up
// attributes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/program.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "ui/attrs.h"
#include "ui/editor.h"
#include "ui/menu.h"
#include "ui/ui_state.h"
#include "support/console_state.h"

namespace rx::uitest {

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console_force(ConsoleKind::kTerminal);
    rxtest::reset_console();
  }
  void TearDown() override {
    flush_keys();
    set_private_label(false);
  }

  static Screen& scr() { return screen(); }
  // Characters of a screen row from col, n cells.
  static std::string text_at(int col, int row, int n) { return scr().row_text(row).substr(size_t(col - 1), size_t(n)); }
  static Cell at(int col, int row) { return scr().cell(col, row); }
  // Fills the whole screen with a pattern no drawing produces by itself.
  static void fill_pattern() {
    for (int r = 1; r <= 25; ++r)
      for (int c = 1; c <= 80; ++c) scr().set_cell(c, r, Cell{uint8_t('a' + (c + r) % 26), uint8_t((c * 7 + r) & 0xFF)});
  }
  static std::vector<Cell> all_cells() { return scr().gettext(1, 1, 80, 25); }

  UiState ui_;
};

}  // namespace rx::uitest
