/*
 * Turns a fatal signal into a logged report, a message on standard error and, when asked, a new
 * run of the same executable with the message option, then ends the process with status 255.
 * InstallCrashHandler gathers beforehand what the handler needs: the open log, strings copied to
 * fixed buffers, the executable's path and the stack's place. OnFatalSignal works from these
 * globals without using the heap itself; the report formatter runs inside it and must also keep to
 * async-signal-safe calls.
 */
#include "platform/FatalSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstring>

extern char** environ;

namespace korvex::platform {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGILL, SIGFPE, SIGBUS, SIGTRAP};

int gLogFd = -1;
uintptr_t gEntry = 0;
char gReleaseDate[32];
bool gShowBox = false;
FatalReportFormatter gFormatReport = nullptr;
char gMessage[512];
char gMessageOption[64];
char gExePath[4096];
uintptr_t gStackTop = 0;
uint64_t gStackLimit = 0;
volatile sig_atomic_t gReporting = 0;

// A stack overflow leaves no room on the normal stack, so the handler is given this one.
alignas(16) char gAltStack[256 * 1024];
char gReport[1024];

void WriteAll(int fd, const char* text, size_t length) {
    // write may take only part of the text; an error or 0 ends the loop, so a failing descriptor
    // is not retried for ever.
    while (length > 0) {
        ssize_t n = ::write(fd, text, length);
        if (n <= 0) return;
        text += n;
        length -= static_cast<size_t>(n);
    }
}

void WriteText(int fd, const char* text) {
    WriteAll(fd, text, std::strlen(text));
}

void StartMessageProcess() {
    if (!gShowBox || gExePath[0] == '\0') return;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // _Fork runs no pthread_atfork handlers and is async-signal-safe, which fork is not promised
    // to be.
    pid_t pid = ::_Fork();
#else
    pid_t pid = ::fork();
#endif
    if (pid == 0) {
        char* argv[] = {gExePath, gMessageOption, nullptr};
        ::execve(gExePath, argv, environ);
        ::_exit(127);
    }
}

void OnFatalSignal(int signalNumber, siginfo_t* info, void* context) {
    // A different fatal signal raised during the report ends the process here instead of starting
    // another report.
    if (gReporting) ::_exit(255);
    gReporting = 1;

    FatalSignalFacts facts;
    facts.signalNumber = signalNumber;
    facts.signalCode = info ? info->si_code : 0;
    facts.faultAddress = info ? reinterpret_cast<uintptr_t>(info->si_addr) : 0;
    facts.stackTop = gStackTop;
    facts.stackLimit = gStackLimit;
    facts.entryAddress = gEntry;
    facts.releaseDate = gReleaseDate;
    const ucontext_t* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    if (uc) {
        facts.haveRegisters = true;
        facts.accumulator = static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_RAX]);
        facts.instructionPointer = static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_RIP]);
    }
#elif defined(__i386__)
    if (uc) {
        facts.haveRegisters = true;
        facts.accumulator = static_cast<uint32_t>(uc->uc_mcontext.gregs[REG_EAX]);
        facts.instructionPointer = static_cast<uint32_t>(uc->uc_mcontext.gregs[REG_EIP]);
    }
#elif defined(__aarch64__)
    if (uc) {
        facts.haveRegisters = true;
        facts.accumulator = uc->uc_mcontext.regs[0];
        facts.instructionPointer = uc->uc_mcontext.pc;
    }
#else
    (void)uc;
#endif
    const size_t length = gFormatReport ? gFormatReport(facts, gReport, sizeof gReport) : 0;
    if (gLogFd >= 0) {
        WriteAll(gLogFd, gReport, length);
        ::close(gLogFd);
        gLogFd = -1;
    }
    WriteText(STDERR_FILENO, "korvex: ");
    WriteText(STDERR_FILENO, gMessage);
    WriteText(STDERR_FILENO, "\n");
    StartMessageProcess();
    ::_exit(255);
}

}  // namespace

bool InstallCrashHandler(const CrashHandlerConfig& config) {
    RemoveCrashHandler();
    // Without O_CREAT the log must exist already; O_CLOEXEC keeps it out of the message process.
    gLogFd = ::open(config.logPath.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    gEntry = config.entryAddress;
    std::strncpy(gReleaseDate, config.releaseDate ? config.releaseDate : "", sizeof gReleaseDate - 1);
    gReleaseDate[sizeof gReleaseDate - 1] = '\0';
    gShowBox = config.showMessageBox;
    gFormatReport = config.formatReport;
    std::strncpy(gMessage, config.message ? config.message : "", sizeof gMessage - 1);
    gMessage[sizeof gMessage - 1] = '\0';
    std::strncpy(gMessageOption, config.messageOption ? config.messageOption : "", sizeof gMessageOption - 1);
    gMessageOption[sizeof gMessageOption - 1] = '\0';
    // readlink adds no terminator; on failure the path stays empty and StartMessageProcess does
    // nothing.
    ssize_t n = ::readlink("/proc/self/exe", gExePath, sizeof gExePath - 1);
    gExePath[n > 0 ? n : 0] = '\0';

    // A local's address stands for the top of the stack, so the nearer to main this is called, the
    // closer it is.
    int here = 0;
    gStackTop = reinterpret_cast<uintptr_t>(&here);
    rlimit limit{};
    gStackLimit = (::getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
                      ? static_cast<uint64_t>(limit.rlim_cur)
                      : 0;

    stack_t alt{};
    alt.ss_sp = gAltStack;
    alt.ss_size = sizeof gAltStack;
    ::sigaltstack(&alt, nullptr);

    bool ok = gLogFd >= 0;
    for (int s : kSignals) {
        struct sigaction action {};
        action.sa_sigaction = OnFatalSignal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        // sigaction stands before && ok so that an earlier failure or a missing log does not keep
        // the remaining signals from being installed.
        ok = ::sigaction(s, &action, nullptr) == 0 && ok;
    }
    return ok;
}

void RemoveCrashHandler() {
    for (int s : kSignals) {
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        ::sigaction(s, &action, nullptr);
    }
    // Closed after the default actions are back, so a signal arriving now finds no handler that
    // would write to a closed descriptor.
    if (gLogFd >= 0) ::close(gLogFd);
    gLogFd = -1;
}

}  // namespace korvex::platform
