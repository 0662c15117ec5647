#pragma once
// The project settings and the error catalogue of a ktbin folder as project.ini and errors.txt.
#include <cstdint>
#include <span>
#include <string>

#include "base/errors.h"

namespace kestro::sdk {

// Appends the settings of a ktcfg.kbn image to `ini`; false with `error` set when the file is
// damaged or holds settings that project.ini cannot say.
bool settings_text(std::span<const uint8_t> image, ErrorReporter& errors, std::string& ini,
                   std::string& error);

// A kte.kbn image as errors.txt; false with `error` set when the file is damaged or an entry
// cannot be written so that the assembler reads it back.
bool catalogue_text(std::span<const uint8_t> image, std::string& text, std::string& error);

}  // namespace kestro::sdk
