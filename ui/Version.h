#pragma once

namespace korvex {

constexpr const char* kVersionText = "v0.295";
// The same without its "v", as --version prints it and the package carries it.
constexpr const char* kVersionNumber = "0.295";
// Release date of this version, in the compiler's __DATE__ layout ("Mmm dd yyyy").
constexpr const char* kReleaseDate = "Aug  4 2002";
constexpr const char* kProgramName = "Korvex";
constexpr const char* kMainWindowTitle = "Quenmire Level Editor (Korvex v0.295)";

}  // namespace korvex
