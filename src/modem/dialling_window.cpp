/*
 * Builds the dialling form from fixed labels and fields bound by pointer to the caller's
 * variables, so a refresh shows their current values.
 */
#include "modem/dialling_window.h"

#include "ui/attrs.h"
#include "ui/dialog.h"
#include "ui/menu.h"

namespace rx {

WindowPtr build_dialling_window(std::array<char, 51>& name, std::array<char, 51>& number, int32_t& elapsed_s,
                                int16_t& attempt) {
  WindowPtr w = dialog_window(22, 56, 10, 15, kAttrCalling, {}, kPromptForm);
  MenuPage& p = *w->page;
  // The start columns differ so that each label ends in column 12: "Number:" is 7 long from 6,
  // "Wait Time:" 10 from 3.
  page_add_text(p, 2, 5, "Dialing:");
  page_add_text(p, 3, 6, "Number:");
  page_add_text(p, 4, 3, "Wait Time:");
  page_add_text(p, 5, 5, "Redials:");
  page_add_update(p, 2, 14, 20, 0, kTypeString, &name);
  page_add_update(p, 3, 14, 20, 0, kTypeString, &number);
  page_add_update(p, 4, 14, 2, 0, kTypeLong, &elapsed_s);
  page_add_update(p, 5, 14, 2, 0, kTypeInt, &attempt);
  return w;
}

}  // namespace rx
