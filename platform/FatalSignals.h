#pragma once
// The crash report's hook: handlers for SIGSEGV, SIGILL, SIGFPE, SIGBUS and SIGTRAP that
// append the report to the debug log, show the message and end the process with status -1.
//
// The handler runs on its own signal stack (so a stack overflow is reported too) and uses
// only async-signal-safe calls: write, close, fork, execve and _exit, with the log lines
// formatted by hand into a static buffer. Not async-signal-safe in the strict sense: fork
// still runs the C library's at-fork handlers where the library has no _Fork. The message
// box is shown by a fresh copy of the program (so no toolkit code runs in the handler); the
// faulting process ends at once without waiting for it, so any pointer grab it held goes
// away. The log's own stream is not closed (its buffer is always flushed, and closing a
// stream is not signal-safe): the report goes through a descriptor of its own.

#include <cstdint>
#include <string>

namespace korvex::platform {

struct CrashHandlerConfig {
    std::string logPath;  // the report is appended to it
    uintptr_t entryAddress = 0;
    const char* releaseDate = "";
    // Start the program again with the crash-message option to show the box; otherwise the
    // message goes to standard error only.
    bool showMessageBox = true;
};

// Installs the handlers; false when the log cannot be opened for the report or a handler
// cannot be set (the others stay installed).
bool InstallCrashHandler(const CrashHandlerConfig& config);
// Restores the default handling and closes the report's descriptor.
void RemoveCrashHandler();

}  // namespace korvex::platform
