/*
 * Turns the facts of a fatal signal into the crash log's text. FormatFatalSignalReport picks the
 * address and the fault's name, then FormatCrashReport writes the lines through Out, a bounded
 * writer over the caller's buffer. That path keeps all its state on the stack. DescribeException
 * stands apart and serves C++ exceptions instead.
 */
#include "app/CrashReport.h"

#include <csignal>
#include <new>

namespace korvex::shell {

namespace {

// Appends to a fixed buffer and silently drops what does not fit. length_ stays below capacity_
// whenever there is any capacity, which keeps one byte free for the terminator; with capacity 0
// nothing is written.
class Out {
public:
    Out(char* buffer, size_t capacity) : buffer_(buffer), capacity_(capacity) {}
    void Text(const char* s) {
        while (*s) Char(*s++);
    }
    void Char(char c) {
        if (length_ + 1 < capacity_) buffer_[length_++] = c;
    }
    // Digits come out lowest first and are then written backwards: 0x1a3 is stored as 3, a, 1,
    // gets five zeros in front and reads 000001a3. The do loop gives zero one digit, so it prints
    // as 00000000. Sixteen digits hold any 64-bit value.
    void Hex(uint64_t v) {
        char digits[16];
        int n = 0;
        do {
            digits[n++] = "0123456789abcdef"[v & 0xF];
            v >>= 4;
        } while (v != 0);
        for (int pad = n; pad < 8; ++pad) Char('0');
        while (n > 0) Char(digits[--n]);
    }
    size_t Finish() {
        if (capacity_ > 0) buffer_[length_ < capacity_ ? length_ : capacity_ - 1] = '\0';
        return length_;
    }

private:
    char* buffer_;
    size_t capacity_;
    size_t length_ = 0;
};

}  // namespace

// stackOverflow matters only for SIGSEGV, and signalCode only for SIGILL.
const char* FaultName(int signalNumber, int signalCode, bool stackOverflow) {
    switch (signalNumber) {
        case SIGSEGV:
            return stackOverflow ? "EXCEPTION_STACK_OVERFLOW" : "EXCEPTION_ACCESS_VIOLATION";
        case SIGBUS:
            return "EXCEPTION_ACCESS_VIOLATION";
        case SIGTRAP:
            return "EXCEPTION_BREAKPOINT";
        case SIGILL:
            return signalCode == ILL_PRVOPC || signalCode == ILL_PRVREG ? "EXCEPTION_PRIV_INSTRUCTION"
                                                                        : "EXCEPTION_ILLEGAL_INSTRUCTION";
        default:
            return "EXCEPTION_UNKNOWN";
    }
}

size_t FormatCrashReport(const CrashFacts& f, const char* releaseDate, char* buffer, size_t capacity) {
    Out out(buffer, capacity);
    out.Text("\n\nUnhandled exception: ");
    out.Text(f.name);
    out.Text(" in Korvex version ");
    out.Text(releaseDate);
    const bool below = f.address < f.entry;
    // The values are unsigned, so the smaller is taken from the larger and the sign is written
    // separately: address 0x1000 with entry 0x1400 gives -0x00000400.
    const uint64_t distance = below ? f.entry - f.address : f.address - f.entry;
    out.Text("\nAddress: 0x");
    out.Hex(f.address);
    out.Text(" (Offset from WinMain: ");
    if (below) out.Char('-');
    out.Text("0x");
    out.Hex(distance);
    out.Text(" )");
    if (f.haveIntegerRegisters) {
        out.Text("\neax: ");
        out.Hex(f.accumulator);
    }
    if (f.haveControlRegisters) {
        out.Text("\neip: ");
        out.Hex(f.instructionPointer);
    }
    out.Text("\n(Winmain address: 0x");
    out.Hex(f.entry);
    out.Text(")\n\n");
    return out.Finish();
}

}  // namespace korvex::shell

namespace korvex::shell {

bool AddressAtStackLimit(uintptr_t address, uintptr_t stackTop, uint64_t limit) {
    // A limit as large as stackTop or larger would make the subtraction below wrap or reach zero.
    if (limit == 0 || limit >= stackTop) return false;
    constexpr uint64_t kGuardGap = 2u << 20;  // the kernel's gap below a growing stack, and some
    constexpr uint64_t kAbove = 64u << 10;
    const uintptr_t lowest = stackTop - static_cast<uintptr_t>(limit);
    // Clamped to 0 so that a low stack does not wrap. With stackTop 0x10000000 and a limit of
    // 0x800000, lowest is 0xf800000 and the accepted range runs from 0xf600000 to 0xf810000, both
    // ends included.
    const uintptr_t from = lowest > kGuardGap ? lowest - kGuardGap : 0;
    return address >= from && address <= lowest + kAbove;
}

size_t FormatFatalSignalReport(const platform::FatalSignalFacts& f, char* out, size_t capacity) {
    CrashFacts facts;
    facts.entry = f.entryAddress;
    facts.address = f.faultAddress;
    if (f.haveRegisters) {
        facts.haveIntegerRegisters = facts.haveControlRegisters = true;
        facts.accumulator = f.accumulator;
        facts.instructionPointer = f.instructionPointer;
        // The report gives the address of the instruction, not of the data it touched. Without
        // registers the fault address stays in its place.
        facts.address = static_cast<uintptr_t>(f.instructionPointer);
    }
    // Tested with f.faultAddress, because facts.address may by now hold the instruction pointer,
    // which says nothing about the stack.
    const bool overflow =
        f.signalNumber == SIGSEGV && AddressAtStackLimit(f.faultAddress, f.stackTop, f.stackLimit);
    facts.name = FaultName(f.signalNumber, f.signalCode, overflow);
    return FormatCrashReport(facts, f.releaseDate, out, capacity);
}

// Rethrowing is how the type behind an exception_ptr is found. bad_alloc must be caught before its
// base std::exception. A null pointer throws nothing and, like a type not derived from
// std::exception, ends at the last return.
std::string DescribeException(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        return "out of memory (std::bad_alloc)";
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return "an exception of unknown kind";
}

}  // namespace korvex::shell
