#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "level/LevelDatabase.h"
#include "level/LevelLoad.h"
#include "level/LevelSave.h"
#include "level/SubObjects.h"
#include "testdata/DemoLevel.h"
#include "ui/Log.h"

namespace korvex::test {

uint16_t U16At(const std::vector<uint8_t>& bytes, size_t at) {
    if (at + 2 > bytes.size()) {
        ADD_FAILURE() << "read of 2 bytes at " << at << " past the end of " << bytes.size();
        return 0;
    }
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

uint32_t U32At(const std::vector<uint8_t>& bytes, size_t at) {
    if (at + 4 > bytes.size()) {
        ADD_FAILURE() << "read of 4 bytes at " << at << " past the end of " << bytes.size();
        return 0;
    }
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

float F32At(const std::vector<uint8_t>& bytes, size_t at) {
    const uint32_t word = U32At(bytes, at);
    float f;
    std::memcpy(&f, &word, sizeof f);
    return f;
}

void ExpectNear(const Vec3& actual, const Vec3& expected, float tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

DebugCapture::DebugCapture() {
    SetDebugSink([this](std::string_view s) { text.append(s); });
}

DebugCapture::~DebugCapture() {
    SetDebugSink({});
}

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "korvex-test-XXXXXX").string();
    char* made = ::mkdtemp(tmpl.data());
    if (!made) throw std::runtime_error("mkdtemp failed");
    path_ = made;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

namespace {

std::string ShellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace

CliResult RunCli(const std::string& cliPath, const TempDir& dir, const std::vector<std::string>& args) {
    std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY " + ShellQuote(cliPath);
    for (const std::string& a : args) cmd += " " + ShellQuote(a);
    const std::string errFile = dir.File("stderr.txt");
    cmd += " 2>" + ShellQuote(errFile);
    CliResult r;
    std::FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int raw = ::pclose(p);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.err = ReadText(errFile);
    return r;
}

MessageAnswer ScriptedUi::ShowMessageBox(const std::string& text, const std::string& caption,
                                         MessageButtons buttons) {
    messages.push_back({text, caption, buttons});
    if (buttons == MessageButtons::Ok) return MessageAnswer::Ok;
    if (answers.empty()) {
        ADD_FAILURE() << "unscripted question: " << caption << ": " << text;
        return MessageAnswer::Cancel;
    }
    MessageAnswer a = answers.front();
    answers.pop_front();
    return a;
}

MessageAnswer ScriptedUi::ShowMessageBoxWithoutOwner(const std::string& text, const std::string& caption,
                                                     MessageButtons buttons) {
    const MessageAnswer a = ShowMessageBox(text, caption, buttons);
    messages.back().owned = false;
    return a;
}

std::string ScriptedUi::ChooseFile(const std::string& initialDirectory, const std::string& defaultName,
                                   const std::string& title, const FileFilter& filter) {
    fileRequests.push_back({initialDirectory, defaultName, title, filter});
    if (files.empty()) {
        ADD_FAILURE() << "unscripted file dialog: " << title;
        return {};
    }
    std::string f = files.front();
    files.pop_front();
    return f;
}

std::string ScriptedUi::ChooseSaveFile(const std::string& initialDirectory, const std::string& defaultName,
                                       const std::string& title, const FileFilter& filter) {
    saveFileRequests.push_back({initialDirectory, defaultName, title, filter});
    if (saveFiles.empty()) {
        ADD_FAILURE() << "unscripted save-file dialog: " << title;
        return {};
    }
    std::string f = saveFiles.front();
    saveFiles.pop_front();
    return f;
}

bool ScriptedUi::RunExport3dsOptionsDialog(Export3dsOptionsChoice& choice) {
    export3dsOptionsShown.push_back(choice);
    if (export3dsOptions.empty()) {
        ADD_FAILURE() << "unscripted Export 3DS Options dialog";
        return false;
    }
    auto answer = std::move(export3dsOptions.front());
    export3dsOptions.pop_front();
    return answer(choice);
}

bool ScriptedUi::RunPositionDialog(const std::string& caption, float (&position)[3]) {
    positionCaptions.push_back(caption);
    if (positions.empty()) {
        ADD_FAILURE() << "unexpected Position dialog";
        return false;
    }
    const std::optional<Vec3> answer = positions.front();
    positions.pop_front();
    if (!answer) return false;
    position[0] = answer->x;
    position[1] = answer->y;
    position[2] = answer->z;
    return true;
}

bool ScriptedUi::RunInstancePropertiesDialog(InstancePropertiesChoice& choice) {
    instancePropertiesShown.push_back(choice);
    if (instanceProperties.empty()) {
        ADD_FAILURE() << "unexpected Instance Properties dialog";
        return false;
    }
    auto answer = std::move(instanceProperties.front());
    instanceProperties.pop_front();
    return answer(choice);
}

bool ScriptedUi::RunEditNameDialog(const std::string&,
                                   const std::function<std::string(const std::string&)>& rename) {
    while (true) {
        if (editNames.empty()) {
            ADD_FAILURE() << "unexpected Edit Name dialog";
            return false;
        }
        const std::optional<std::string> text = editNames.front();
        editNames.pop_front();
        if (!text) return false;
        const std::string refusal = rename(*text);
        if (refusal.empty()) return true;
        editNameRefusals.push_back(refusal);
    }
}

bool ScriptedUi::RunNamePromptDialog(std::string& text, const std::string& note) {
    namePromptTexts.push_back(text);
    namePromptNotes.push_back(note);
    if (namePrompts.empty()) {
        ADD_FAILURE() << "unexpected name prompt";
        return false;
    }
    const std::optional<std::string> answer = namePrompts.front();
    namePrompts.pop_front();
    if (!answer) return false;
    text = *answer;
    return true;
}

bool ScriptedUi::RunChoiceDialog(const std::string& caption, const std::string& prompt,
                                 const std::vector<std::string>& choices, size_t& chosen) {
    choicesShown.push_back({caption, prompt, choices});
    if (choiceAnswers.empty()) {
        ADD_FAILURE() << "unexpected choice: " << prompt;
        return false;
    }
    const std::optional<size_t> answer = choiceAnswers.front();
    choiceAnswers.pop_front();
    if (!answer || *answer >= choices.size()) return false;
    chosen = *answer;
    return true;
}

bool ScriptedUi::RunLoadOptionsDialog(LoadOptionsChoice& choice) {
    loadOptionsShown.push_back(choice);
    if (loadOptions.empty()) {
        ADD_FAILURE() << "unscripted load options dialog";
        return false;
    }
    auto answer = std::move(loadOptions.front());
    loadOptions.pop_front();
    return answer(choice);
}

Instance& AddPlacedInstance(LevelDatabase& level, const std::string& name, const Vec3& position,
                            float radius) {
    Model& model = level.models.Append(std::make_unique<Model>());
    model.vertices.resize(1);
    model.vertices[0].position = {radius, 0, 0};
    Instance& instance = level.instances.Append(std::make_unique<Instance>());
    instance.name = name;
    instance.model = &model;
    instance.position = position;
    UpdateBounds(instance);
    level.NameIndex[name] = instance.id;
    return instance;
}

EditResult RunEdit(EditController& edits, UiServices& ui, const std::vector<std::string>& words) {
    UiQuestions questions(ui);
    EditResult result = edits.RunLine(words, questions);
    if (result.Refused() && !result.refusal.text.empty()) questions.Tell(result.refusal);
    for (const EditMessage& note : result.notes) questions.Tell(note);
    return result;
}

bool LoadSmallDemo(Session& session) {
    DemoLevelFiles files = MakeDemoLevelFiles(DemoOptions{});
    session.level.levelName = files.levelName;
    if (!InitModelsFromMemory(session, {std::move(files.grf), std::move(files.pid), std::move(files.swp)}))
        return false;
    SetupSubObjects(session);
    session.levelState = LevelState::Loaded;
    return true;
}

bool ReloadSmallDemo(LevelDatabase& edited, Session& into) {
    std::string why;
    std::vector<uint8_t> grf = EditedGrfImage(edited, &why);
    if (grf.empty()) {
        ADD_FAILURE() << "the level cannot be saved: " << why;
        return false;
    }
    DemoLevelFiles files = MakeDemoLevelFiles(DemoOptions{});
    into.level.levelName = files.levelName;
    if (!InitModelsFromMemory(into, {std::move(grf), std::move(files.pid), std::move(files.swp)}))
        return false;
    SetupSubObjects(into);
    into.levelState = LevelState::Loaded;
    return true;
}

Instance& DemoEditing::Named(const std::string& name) {
    Instance* instance = FindInstanceByName(level, name);
    EXPECT_NE(instance, nullptr) << name;
    return *instance;
}

}  // namespace korvex::test
