/*
 * Writes text to an optional log file and to a debug outlet, which is a replaceable sink or
 * standard error. The printf-style functions format through FormatShared into one static buffer,
 * then hand the result to the plain writers or copy it out. The file handle and the sink are
 * shared by the whole program.
 */
#include "ui/Log.h"

#include <cstdarg>

#include "ui/Version.h"

namespace korvex {

namespace {

std::FILE* gLogFile = nullptr;
DebugSink gDebugSink;

// The one formatting buffer of the text outlets (not re-entrant; GUI thread only).
char gFormatBuffer[kFormatBufferSize];

// The returned view points into gFormatBuffer, so it must be used or copied before the next
// formatting call overwrites it.
std::string_view FormatShared(const char* format, std::va_list args) {
    std::vsnprintf(gFormatBuffer, kFormatBufferSize, format, args);
    gFormatBuffer[kFormatBufferSize - 1] = '\0';
    return std::string_view(gFormatBuffer);
}

}  // namespace

bool LogOpen(const std::string& path) {
    // Closing first keeps a second open from leaking the earlier handle. If the new open fails, no
    // log is open.
    LogClose();
    gLogFile = std::fopen(path.c_str(), "wb");
    return gLogFile != nullptr;
}

void LogClose() {
    if (gLogFile) std::fclose(gLogFile);
    gLogFile = nullptr;
}

bool LogIsOpen() {
    return gLogFile != nullptr;
}

void WriteLogTitle() {
    LogWrite("\nKorvex debug log\n==================\n");
    LogPrintf("Release date: %s\n", kReleaseDate);
}

void LogWrite(std::string_view text) {
    if (!gLogFile) return;
    std::fwrite(text.data(), 1, text.size(), gLogFile);
    // Flushing on every write keeps the text out of the C library's buffer, where a crash would
    // lose it.
    std::fflush(gLogFile);
}

void LogPrintf(const char* format, ...) {
    if (!format || !gLogFile) return;
    std::va_list args;
    va_start(args, format);
    std::string_view text = FormatShared(format, args);
    va_end(args);
    LogWrite(text);
}

void DebugWrite(std::string_view text) {
    if (gDebugSink) {
        gDebugSink(text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stderr);
}

void DebugPrintf(const char* format, ...) {
    if (!format) return;
    std::va_list args;
    va_start(args, format);
    std::string_view text = FormatShared(format, args);
    va_end(args);
    DebugWrite(text);
}

void SetDebugSink(DebugSink sink) {
    gDebugSink = std::move(sink);
}

std::string FormatTextV(const char* format, std::va_list args) {
    if (!format) return {};
    // The copy frees the result from the shared buffer, so it outlives later formatting calls.
    return std::string(FormatShared(format, args));
}

std::string FormatText(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::string text = FormatTextV(format, args);
    va_end(args);
    return text;
}

}  // namespace korvex
