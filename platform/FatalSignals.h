#pragma once
// The crash report's hook: handlers for SIGSEGV, SIGILL, SIGFPE, SIGBUS and SIGTRAP that
// append a report to the debug log, show a message and end the process with status -1. What
// the report and the message say is the program's own: it hands them in with the config.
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

// What the handler knows about a fault.
struct FatalSignalFacts {
    int signalNumber = 0;
    int signalCode = 0;
    uintptr_t faultAddress = 0;  // of the access (si_addr)
    bool haveRegisters = false;
    uint64_t accumulator = 0;
    uint64_t instructionPointer = 0;
    uintptr_t stackTop = 0;   // near the main thread's stack top, taken at installation
    uint64_t stackLimit = 0;  // RLIMIT_STACK; 0 when unlimited
    uintptr_t entryAddress = 0;
    const char* releaseDate = "";
};

// Writes the report's log lines into out (NUL-terminated, cut to fit) and gives their length.
// It runs inside the signal handler: it must not allocate, lock or call the C library.
using FatalReportFormatter = size_t (*)(const FatalSignalFacts& facts, char* out, size_t capacity);

struct CrashHandlerConfig {
    std::string logPath;  // the report is appended to it
    FatalReportFormatter formatReport = nullptr;
    uintptr_t entryAddress = 0;
    const char* releaseDate = "";
    // Written to standard error after "<program>: ".
    const char* message = "";
    // Start the program again with this option to show the message in a box; otherwise the
    // message goes to standard error only.
    bool showMessageBox = true;
    const char* messageOption = "";
};

// Installs the handlers; false when the log cannot be opened for the report or a handler
// cannot be set (the others stay installed).
bool InstallCrashHandler(const CrashHandlerConfig& config);
// Restores the default handling and closes the report's descriptor.
void RemoveCrashHandler();

}  // namespace korvex::platform
