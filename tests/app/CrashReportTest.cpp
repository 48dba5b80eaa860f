/*
 * Checks the crash report from its parts up to a real crash. The formatter, the naming of signals
 * and the stack-limit test are called directly with made-up facts. After that, child processes
 * install the handler and raise signals, and the parent reads the exit status and the log they
 * leave behind. The text of exceptions is checked last.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <new>
#include <stdexcept>

#include "app/CrashReport.h"
#include "platform/FatalSignals.h"
#include "support/TestSupport.h"
#include "ui/Log.h"
#include "ui/Version.h"

namespace korvex::shell {
namespace {

// Uses the returned length rather than the terminator, so a wrong length shows up in the
// comparison.
std::string Format(const CrashFacts& facts) {
    char buffer[512];
    size_t n = FormatCrashReport(facts, "Aug  4 2002", buffer, sizeof buffer);
    return std::string(buffer, n);
}

// The offset is address minus entry: 0x401234 - 0x401000 = 0x234. Register lines appear only when
// their flag is set.
TEST(CrashReport, LogLinesGiveTheOffsetFromTheEntryWithItsSign) {
    CrashFacts f;
    f.name = "EXCEPTION_ACCESS_VIOLATION";
    f.entry = 0x401000;
    f.address = 0x401234;
    f.haveIntegerRegisters = true;
    f.accumulator = 0x2a;
    f.haveControlRegisters = true;
    f.instructionPointer = 0x401234;
    EXPECT_EQ(Format(f),
              "\n\nUnhandled exception: EXCEPTION_ACCESS_VIOLATION in Korvex version Aug  4 2002"
              "\nAddress: 0x00401234 (Offset from WinMain: 0x00000234 )"
              "\neax: 0000002a\neip: 00401234"
              "\n(Winmain address: 0x00401000)\n\n");

    // Now the address lies below the entry, 0x400ff0 - 0x401000 = -0x10, and must print with a
    // minus sign instead of wrapping to a huge number.
    f.address = 0x400ff0;
    f.haveIntegerRegisters = f.haveControlRegisters = false;
    EXPECT_EQ(Format(f),
              "\n\nUnhandled exception: EXCEPTION_ACCESS_VIOLATION in Korvex version Aug  4 2002"
              "\nAddress: 0x00400ff0 (Offset from WinMain: -0x00000010 )"
              "\n(Winmain address: 0x00401000)\n\n");
}

TEST(CrashReport, WideAddressesKeepAllTheirDigitsAndShortBuffersAreCut) {
    CrashFacts f;
    f.entry = 0x55550000ull;
    f.address = 0x7fff12345678ull;
    EXPECT_NE(Format(f).find("Address: 0x7fff12345678 "), std::string::npos);
    char small[16];
    EXPECT_LE(FormatCrashReport(f, "x", small, sizeof small), sizeof small);
    // Sixteen bytes hold 15 characters, two line ends and "Unhandled exc", plus the terminator.
    EXPECT_EQ(std::string(small), std::string("\n\nUnhandled exc"));
}

TEST(CrashReport, SignalsAreNamedAsExceptions) {
    EXPECT_STREQ(FaultName(SIGSEGV, SEGV_MAPERR, false), "EXCEPTION_ACCESS_VIOLATION");
    EXPECT_STREQ(FaultName(SIGSEGV, SEGV_MAPERR, true), "EXCEPTION_STACK_OVERFLOW");
    EXPECT_STREQ(FaultName(SIGBUS, BUS_ADRERR, false), "EXCEPTION_ACCESS_VIOLATION");
    EXPECT_STREQ(FaultName(SIGTRAP, TRAP_BRKPT, false), "EXCEPTION_BREAKPOINT");
    EXPECT_STREQ(FaultName(SIGILL, ILL_ILLOPC, false), "EXCEPTION_ILLEGAL_INSTRUCTION");
    EXPECT_STREQ(FaultName(SIGILL, ILL_PRVOPC, false), "EXCEPTION_PRIV_INSTRUCTION");
    EXPECT_STREQ(FaultName(SIGFPE, FPE_INTDIV, false), "EXCEPTION_UNKNOWN");
}

// The stack grows down from top, so its limit is top - limit. A fault just below or just above
// that edge counts as overflow; one near the top or near address zero does not, and a limit of 0
// matches nothing.
TEST(CrashReport, StackOverflowIsAFaultAtTheStacksLimit) {
    const uintptr_t top = 0x7fff00000000ull;
    const uint64_t limit = 8u << 20;
    EXPECT_TRUE(AddressAtStackLimit(top - limit - 4096, top, limit));
    EXPECT_TRUE(AddressAtStackLimit(top - limit + 100, top, limit));
    EXPECT_FALSE(AddressAtStackLimit(top - 4096, top, limit));
    EXPECT_FALSE(AddressAtStackLimit(16, top, limit));
    EXPECT_FALSE(AddressAtStackLimit(top - limit, top, 0));
}

// Runs body in a child process with the handler installed; its exit status and the log.
std::pair<int, std::string> CrashChild(void (*body)()) {
    korvex::test::TempDir dir;
    const std::string log = dir.File("debuglog.txt");
    // The signal must end a process of its own, not the test run. The child leaves through _exit,
    // which runs no destructors, so the directory object it shares with the parent is not torn
    // down twice.
    pid_t pid = fork();
    if (pid == 0) {
        LogOpen(log);
        WriteLogTitle();
        platform::CrashHandlerConfig config;
        config.logPath = log;
        config.entryAddress = reinterpret_cast<uintptr_t>(&CrashChild);
        config.releaseDate = kReleaseDate;
        config.formatReport = FormatFatalSignalReport;
        config.message = kCrashMessage;
        config.showMessageBox = false;
        // Status 3 means the handler could not be installed and 4 that the body returned without
        // crashing, so neither can be mistaken for the handler's own status.
        if (!platform::InstallCrashHandler(config)) _exit(3);
        body();
        _exit(4);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal gives a value below -1000, out of reach of the exit codes 0 to
    // 255.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1000 - WTERMSIG(status), korvex::test::ReadText(log)};
}

TEST(CrashReport, AFatalSignalAppendsTheReportAndEndsWithStatusMinusOne) {
    struct Case {
        void (*body)();
        const char* name;
    };
    const Case cases[] = {
        {[] { raise(SIGSEGV); }, "EXCEPTION_ACCESS_VIOLATION"},
        {[] { raise(SIGTRAP); }, "EXCEPTION_BREAKPOINT"},
        {[] { raise(SIGILL); }, "EXCEPTION_ILLEGAL_INSTRUCTION"},
        {[] { raise(SIGFPE); }, "EXCEPTION_UNKNOWN"},
        {[] { raise(SIGBUS); }, "EXCEPTION_ACCESS_VIOLATION"},
    };
    for (const Case& c : cases) {
        auto [status, log] = CrashChild(c.body);
        // Only the low eight bits of an exit status reach the parent, so -1 arrives as 255.
        EXPECT_EQ(status, 255) << c.name;
        const std::string start =
            "\nKorvex debug log\n==================\nRelease date: Aug  4 2002\n"
            "\n\nUnhandled exception: " +
            std::string(c.name) + " in Korvex version Aug  4 2002\nAddress: 0x";
        // The log title must still stand before the report, which shows that the handler appends
        // to the log. The comparison stops at "0x" because the addresses differ between runs.
        EXPECT_EQ(log.substr(0, start.size()), start);
        EXPECT_NE(log.find("\n(Winmain address: 0x"), std::string::npos);
        ASSERT_GE(log.size(), 3u);
        EXPECT_EQ(log.substr(log.size() - 3), ")\n\n");
    }
}

TEST(DescribeException, SaysWhatTheExceptionWas) {
    EXPECT_EQ(DescribeException(std::make_exception_ptr(std::runtime_error("the disk went away"))),
              "the disk went away");
    EXPECT_EQ(DescribeException(std::make_exception_ptr(std::bad_alloc())), "out of memory (std::bad_alloc)");
    EXPECT_EQ(DescribeException(std::make_exception_ptr(42)), "an exception of unknown kind");
}

}  // namespace
}  // namespace korvex::shell
