// Command line of rxlink-sim.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "faults.h"
#include "modem.h"

namespace rxsim {

struct Options {
  std::string link;
  std::optional<int> tcp_port;
  std::string model_path;
  bool demo = false;
  bool print_model = false;
  std::optional<int> dump_file_index;
  std::string dump_request;
  std::string dump_almanac;
  std::string dump_out;
  std::string log_path;
  std::string ready_file;
  int baud = 0;                      // pacing (and the receiver's port rate)
  std::optional<int> port_baud;      // the receiver's port rate only
  bool strict_baud = false;
  std::size_t packing_bytes = 0;     // TCP: packets of this many bytes (0: none)
  int packing_ms = 0;                // TCP: a part-filled packet goes after this
  std::optional<bool> require_checksum;
  std::optional<int> delete_ms;
  double max_seconds = 600;
  double exit_after_idle = 0;
  bool modem = false;
  std::vector<std::string> call_models;  // the receiver of call 1, 2, ... (the last repeats)
  ModemConfig modem_cfg;
  bool connect_rate_set = false;

  // Faults given on the command line, applied over the model's.
  std::vector<std::string> fault_args;  // "name=value" as typed, applied in order
  bool help = false;
  bool version = false;
};

// Parses argv; returns "" or the error to show with the usage.
std::string parse_options(int argc, char** argv, Options& o);
// Applies one "name=value" fault to f; returns "" or the error.
std::string apply_fault(const std::string& name, const std::string& value, Faults& f);
std::string usage_text();

}  // namespace rxsim
