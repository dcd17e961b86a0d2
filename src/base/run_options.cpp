/*
 * Keeps one process-wide RunOptions, replaced whole and read by const reference.
 */
#include "base/run_options.h"

namespace rx {

namespace {
RunOptions& options() {
  static RunOptions o;
  return o;
}
}  // namespace

const RunOptions& run_options() { return options(); }

void set_run_options(const RunOptions& o) { options() = o; }

}  // namespace rx
