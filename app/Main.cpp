// The viewer's entry: the start-up sequence, the main loop (the frame's idle pass) and the
// shutdown sequence.
#include <wx/app.h>
#include <wx/evtloop.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/CrashReport.h"
#include "app/LevelChoice.h"
#include "app/MainFrame.h"
#include "app/TerrainActions.h"
#include "app/WxUi.h"
#include "edit/EditController.h"
#include "level/KnownValues.h"
#include "level/LevelClose.h"
#include "platform/FatalSignals.h"
#include "platform/MessageBoxes.h"
#include "render/Renderer.h"
#include "ui/Log.h"
#include "ui/StatusLine.h"
#include "ui/Version.h"

namespace korvex::shell {

namespace {

CommandLine gCommandLine;
// 1 until the toolkit has started (no display, for one).
int gExitCode = 1;

// Everything of one run that is not a window.
struct Program {
    Program() : session(ui, Settings(SettingsFile())), renderer(session) {}

    WxUi ui;
    Session session;
    Renderer renderer;              // joins the session's level observers
    EditController edits{session};  // and so does the edit controller
    TerrainActions later{renderer};
    KnownValues knownValues;
    RecoveryKeeper recovery{session, RecoveryDirectory(), GetTime};
    MainFrame* frame = nullptr;  // owned by the toolkit
    std::unique_ptr<ViewerShell> shell;
};

OptionFlags OptionsOf(const RenderFlags& flags) {
    OptionFlags o;
    o.DisplayFPS = flags.DisplayFPS;
    o.DisplayLocation = flags.DisplayLocation;
    o.TerrainShadows = flags.TerrainShadows;
    o.ObjectShadows = flags.ObjectShadows;
    o.Fog = flags.Fog;
    o.DrawTerrainInsts = flags.DrawTerrainInsts;
    o.AlternatePickingHack = flags.AlternatePickingHack;
    return o;
}

// Toolkit assertions go to the developer trace instead of stopping the loop with a box.
void TraceAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                 const wxString& msg) {
    DebugPrintf("\nwx assertion %s failed in %s (%s:%d): %s", static_cast<const char*>(cond.utf8_str()),
                static_cast<const char*>(func.utf8_str()), static_cast<const char*>(file.utf8_str()), line,
                static_cast<const char*>(msg.utf8_str()));
}

class KorvexApp : public wxApp {
public:
    bool OnInit() override;
    int OnRun() override;
    void OnUnhandledException() override;
    int FilterEvent(wxEvent& event) override;

private:
    void OpenStartLevel();
    void Shutdown();
    static void OnEndSignal(int);

    std::unique_ptr<Program> program_;
};

bool KorvexApp::OnInit() {
    if (gCommandLine.crashMessage) {
        platform::ShowMessageBox(nullptr, kCrashMessage, kCrashCaption, MessageButtons::Ok,
                                 platform::MessageIcon::Error);
        return false;
    }
    gExitCode = 0;
    wxSetAssertHandler(TraceAssert);
    SetAppName("korvex");
    SetExitOnFrameDelete(false);
    program_ = std::make_unique<Program>();
    Program& p = *program_;
    const bool unattended = !gCommandLine.screenshot.empty();
    p.ui.SetUnattended(unattended);

    p.frame = new MainFrame(p.session, p.renderer, p.ui, p.later);
    if (!p.frame->HasCanvas()) {
        p.ui.ShowMessageBox("Can't Find A Suitable PixelFormat.", "ERROR", MessageButtons::Ok);
        p.frame->Destroy();
        p.frame = nullptr;
        program_.reset();
        return false;
    }
    p.shell = std::make_unique<ViewerShell>(p.session, *p.frame, p.edits, p.later);
    p.edits.context().knownValues = &p.knownValues;
    p.shell->recovery = &p.recovery;
    p.frame->AttachShell(p.shell.get());
    p.ui.Attach(p.frame);
    SetTopWindow(p.frame);
    // A desktop logout (SIGTERM) or Ctrl+C in the terminal that started the viewer (SIGINT)
    // writes the recovery copy of unsaved changes, then asks the viewer to end as Exit does:
    // the level's save prompt, then the normal shutdown, which writes the settings. The
    // toolkit runs the handler from its loop (a dialog's too), not in the signal.
    SetSignalHandler(SIGTERM, &KorvexApp::OnEndSignal);
    SetSignalHandler(SIGINT, &KorvexApp::OnEndSignal);
    p.frame->RestoreWindowPlacement();
    p.frame->TryInitGl();  // the canvas may take its context only on the first idle pass
    if (unattended) p.frame->TakeScreenshot(gCommandLine.screenshot, gCommandLine.frames);

    p.shell->SetMouseLook(false);
    ApplyOptions(p.session.flags, p.session.settings.ReadOptions(), p.session.settings.LoadSelectionColour());
    p.shell->state.KeyState.fill(false);
    p.knownValues.Load(KnownValuesFile(), p.ui);

    // Unsaved changes that a crash or a killed program left come before the level asked for.
    CallAfter([this] {
        if (program_->ui.Unattended() || !OfferRecovery(program_->session, RecoveryDirectory())) {
            if (!gCommandLine.level.empty() || gCommandLine.demo) OpenStartLevel();
        }
    });
    return true;
}

int KorvexApp::FilterEvent(wxEvent& event) {
    // Anything the user or the window system does may change the view; the idle pass and the
    // main window's own wake-up do not.
    const wxEventType type = event.GetEventType();
    if (program_ && program_->frame && type != wxEVT_IDLE && type != wxEVT_TIMER && type != wxEVT_UPDATE_UI)
        program_->frame->NoteEvent();
    return Event_Skip;
}

// An exception nothing expected ends the run (the toolkit returns from its loop after this):
// its text goes to the log and the terminal, and the status says the run failed.
void KorvexApp::OnUnhandledException() {
    const std::string what = DescribeException(std::current_exception());
    LogPrintf("\n *** Unhandled exception: %s ***\n", what.c_str());
    std::fprintf(stderr, "korvex: unhandled exception: %s\n", what.c_str());
    gExitCode = 3;
    // The run ends without its shutdown: keep the unsaved changes for the next start, if the
    // state left allows it.
    if (program_) {
        try {
            program_->recovery.WriteNow();
        } catch (...) {
            LogPrintf("\n *** No recovery copy could be written ***\n");
        }
    }
}

void KorvexApp::OnEndSignal(int) {
    auto* app = static_cast<KorvexApp*>(wxTheApp);
    if (!app || !app->program_ || !app->program_->frame) return;
    if (app->program_->shell) app->program_->shell->OnEndSignal();
    app->program_->frame->RequestExitWhenIdle();
}

void KorvexApp::OpenStartLevel() {
    Program& p = *program_;
    std::string swp;
    if (gCommandLine.demo) {
        std::string error;
        auto demo = EnsureDemoLevel(DemoDirectory(), &error);
        if (!demo) {
            p.ui.ShowMessageBox("Could not write the demo level: " + error, "ERROR", MessageButtons::Ok);
            if (p.ui.Unattended()) p.frame->PostQuit(1);
            return;
        }
        swp = *demo;
    } else {
        swp = SwpChoiceForLevelFile(gCommandLine.level);
    }
    PresetLevelUi preset(p.ui, swp, true);
    const LevelFileSources siblings = SiblingSources();
    p.shell->LoadLevel(&preset, &siblings);
}

int KorvexApp::OnRun() {
    if (!program_) return gExitCode;
    wxApp::OnRun();
    gExitCode = program_->frame->ExitCode();
    Shutdown();
    return gExitCode;
}

void KorvexApp::Shutdown() {
    Program& p = *program_;
    p.edits.history().ClearUndoHistory();
    p.session.selection.Clear();
    p.session.level.NameIndex.clear();
    p.session.level.MagnetList.clear();
    // The level's textures and lists are GL objects: the context must still be current.
    p.frame->MakeCurrent();
    KillModels(p.session);
    p.session.settings.WriteOptions(OptionsOf(p.session.flags));

    LogPrintf("\n\n    KillGLWindow\n    ============\n");
    p.frame->CloseConsole();
    if (p.frame->GlReady()) p.renderer.ReleaseGL();
    p.ui.Attach(nullptr);
    p.frame->AttachShell(nullptr);
    p.shell.reset();
    p.frame->Destroy();
    p.frame = nullptr;
    // The toolkit deletes the window (and with it the context) after this returns.
}

}  // namespace

int KorvexMain(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    auto cl = ParseCommandLine(args, &error);
    if (!cl) {
        std::fprintf(stderr, "korvex: %s\n%s", error.c_str(), kUsage);
        return 2;
    }
    if (cl->help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (cl->version) {
        std::printf("korvex %s\n", kVersionNumber);
        return 0;
    }
    if (!cl->level.empty() && SwpChoiceForLevelFile(cl->level).empty()) {
        std::fprintf(stderr, "korvex: '%s' is not a level's .swp, .grf, .scn or .pid file\n",
                     cl->level.c_str());
        return 2;
    }
    gCommandLine = *cl;
    if (gCommandLine.crashMessage) {
        wxEntry(argc, argv);
        return 0;
    }

    LogOpen(StartDirectoryFile("debuglog.txt"));
    WriteLogTitle();
    platform::CrashHandlerConfig crash;
    crash.logPath = StartDirectoryFile("debuglog.txt");
    crash.entryAddress = reinterpret_cast<uintptr_t>(&KorvexMain);
    crash.releaseDate = kReleaseDate;
    crash.formatReport = FormatFatalSignalReport;
    crash.message = kCrashMessage;
    crash.messageOption = kCrashMessageOption;
    // Nobody is there to press OK in an unattended run.
    crash.showMessageBox = gCommandLine.screenshot.empty();
    platform::InstallCrashHandler(crash);

    if (wxEntry(argc, argv) != 0 && gExitCode == 0) gExitCode = 1;
    platform::RemoveCrashHandler();
    LogClose();
    return gExitCode;
}

}  // namespace korvex::shell

wxIMPLEMENT_APP_NO_MAIN(korvex::shell::KorvexApp);

int main(int argc, char** argv) {
    return korvex::shell::KorvexMain(argc, argv);
}
