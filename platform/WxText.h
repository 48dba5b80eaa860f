#pragma once
// Text between the program (bytes, normally UTF-8; level texts may be Latin-1) and the toolkit.

#include <wx/string.h>

#include <string>

namespace korvex::platform {

inline wxString ToWx(const std::string& s) {
    wxString w = wxString::FromUTF8(s.data(), s.size());
    if (w.empty() && !s.empty()) w = wxString(s.data(), wxConvISO8859_1, s.size());
    return w;
}

inline std::string FromWx(const wxString& w) {
    const wxScopedCharBuffer b = w.utf8_str();
    return std::string(b.data(), b.length());
}

}  // namespace korvex::platform
