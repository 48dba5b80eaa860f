#pragma once
// The crash report's texts: the fault's name, the log lines and the message. Formatting works
// in a caller's buffer without allocating or calling the C library, so a fatal-signal
// handler can use it.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "platform/FatalSignals.h"

namespace korvex::shell {

inline constexpr const char* kCrashCaption = "Korvex.exe - Application Error";
inline constexpr const char* kCrashMessage =
    "Unhandled exception in Korvex.exe. To assist in fixing this problem,\n"
    "please send the debuglog.txt file to the program author.\n\n"
    "Click on OK to terminate the program";

// What the report knows about a fault.
struct CrashFacts {
    const char* name = "EXCEPTION_UNKNOWN";
    uintptr_t address = 0;  // of the faulting instruction
    uintptr_t entry = 0;    // of the program's entry routine
    bool haveIntegerRegisters = false;
    uint64_t accumulator = 0;  // reported as "eax"
    bool haveControlRegisters = false;
    uint64_t instructionPointer = 0;  // reported as "eip"
};

// The name of a fatal signal in the exception vocabulary the log has always used.
// stackOverflow: the fault address lies at the stack's limit.
const char* FaultName(int signalNumber, int signalCode, bool stackOverflow);

// The report's log lines into out (NUL-terminated, cut to fit); the length written.
// Hexadecimal fields have at least 8 digits and more when the value needs them.
size_t FormatCrashReport(const CrashFacts& facts, const char* releaseDate, char* out, size_t capacity);

}  // namespace korvex::shell

namespace korvex::shell {

// Whether a fault address lies where the main thread's stack ends: within the guard gap
// below the lowest address the stack may grow to (stackTop - limit), or just above it.
// An unlimited stack (limit 0) never counts.
bool AddressAtStackLimit(uintptr_t address, uintptr_t stackTop, uint64_t limit);

// The report of the fatal-signal hook: the fault's name (a stack overflow when the fault lies
// at the stack's limit) and FormatCrashReport's lines. Signal-safe like FormatCrashReport.
size_t FormatFatalSignalReport(const platform::FatalSignalFacts& facts, char* out, size_t capacity);

// One line for an exception nothing caught: what() of a standard exception, the name of an
// allocation failure, or that its kind is unknown. Unlike the rest of the report, this
// allocates: it runs in the main loop, not in a signal handler.
std::string DescribeException(std::exception_ptr error);

}  // namespace korvex::shell
