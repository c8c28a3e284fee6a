// The Setup page's entries and defaults, each in one place: the mode choices' texts (also the
// results file's and the setup file's) and the calibration constants' default.
#pragma once

#include <cstdint>
#include <string>

#include "TextFormat.h"

namespace qtx {

// The entries of the mode choices.
inline const std::string SINGLE_ENDED_MODE_TEXT = "Single-ended";
inline const std::string DIFFERENTIAL_MODE_TEXT = "Differential";

// The calibration constant that connect and Clear put in, and its field's text ("0x0800").
constexpr uint16_t CALIB_CONST_DEFAULT = 0x0800;
inline std::string CalibConstDefaultText() { return FormatRegister16(CALIB_CONST_DEFAULT); }

} // namespace qtx
