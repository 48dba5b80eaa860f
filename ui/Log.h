#pragma once
// The debug log (debuglog.txt) and the developer trace stream.
//
// Both printf-style outlets format into one shared 32 KiB buffer, so a formatted text longer
// than 32767 characters is cut there. Text that comes from a level (names, values) must be
// passed as an argument ("%s"), never as the format; LogWrite takes text verbatim.

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace korvex {

constexpr size_t kFormatBufferSize = 32768;

// Opens (truncating) the log file; false when it cannot be opened, in which case log output
// is discarded. Writes nothing by itself: see WriteLogTitle.
bool LogOpen(const std::string& path);
void LogClose();
bool LogIsOpen();

// The title and release-date lines every log starts with.
void WriteLogTitle();

void LogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogWrite(std::string_view text);

// Developer traces. They go to standard error unless a sink is installed (tests capture them).
void DebugPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void DebugWrite(std::string_view text);
using DebugSink = std::function<void(std::string_view)>;
void SetDebugSink(DebugSink sink);  // an empty sink restores standard error

// Formats like the outlets above: cut to kFormatBufferSize - 1 characters.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatTextV(const char* format, std::va_list args);

}  // namespace korvex
