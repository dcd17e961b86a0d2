// Reading and writing receiver models as JSON.
//
// The format mirrors Model (see README.md for every key). Unknown keys are
// refused so that a misspelt key does not silently fall back to a default.
// Times are either {"week": W, "sow": S} or a calendar text
// "YYYY-MM-DD hh:mm:ss" on the GPS time scale.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "model.h"

namespace rxsim {

// Fills `m` from JSON text; returns "" or what is wrong. The model is
// normalised afterwards (normalise()).
std::string load_model_text(const std::string& text, Model& m);
std::string load_model_file(const std::string& path, Model& m);
// The built-in model of --demo.
const std::string& demo_model_text();
// The whole normalised model, with the values the simulator computed
// (addresses, block size, free memory).
nlohmann::ordered_json model_to_json(const Model& m);

}  // namespace rxsim
