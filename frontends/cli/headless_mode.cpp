#include "frontends/cli/headless_mode.h"

#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

#include "app/startup.h"
#include "chat/commands.h"
#include "chat/conversations.h"
#include "chat/messages.h"
#include "chat/state.h"
#include "frontends/headless/headless.h"
#include "protocol/codepage.h"
#include "ui/chat_view.h"
#include "ui/event_json.h"
#include "ui/ids.h"
#include "ui/transcript.h"
#include "ui/windows.h"

namespace {

HeadlessDriver* Driver = nullptr;
// The InputLine's text limit.
constexpr std::size_t kInputLineCharacters = 1024;

// What goes to standard output waits here. The transcript's lines come a batch of received
// packets at a time and go out at once, a write a batch; events wait until the program has
// handled what came in (or there are many of them).
std::string Pending;
constexpr std::size_t kPendingLimit = 64 * 1024;
bool WriteAtOnce = false;  // a script's answers share standard output: keep the order

void Flush() {
    if (Pending.empty()) return;
    std::fwrite(Pending.data(), 1, Pending.size(), stdout);
    std::fflush(stdout);
    Pending.clear();
}

// Transcript lines as UTF-8 (their control characters are visible escapes already, so
// that a terminal or a reader of lines sees each as one line).
void EchoLine(const char* bytes, std::size_t count) {
    Pending += Cp866ToUtf8(std::string_view(bytes, count));
    Flush();
}

// Every event, as it happens, one JSON object a line.
void WriteEvent(const ChatEvent& event) {
    AppendEventJson(Pending, event, std::chrono::system_clock::now());
    Pending += '\n';
    if (WriteAtOnce || Pending.size() >= kPendingLimit) Flush();
}

std::string Cp866(const std::string& utf8) {
    std::string text;
    Utf8ToCp866(utf8, text);
    return text;
}

// A command given as a JSON object; false (with a reason) for one that is not.
bool RunJsonCommand(std::string_view line, std::string& error) {
    using Json = nlohmann::json;
    const Json command = Json::parse(line, nullptr, false);
    if (command.is_discarded() || !command.is_object()) {
        error = "not a JSON object";
        return false;
    }
    const auto text_of = [&](const char* key, std::string& out) {
        const auto it = command.find(key);
        if (it == command.end()) return false;
        if (!it->is_string()) {
            error = std::string("\"") + key + "\" must be a string";
            return false;
        }
        out = Cp866(it->get<std::string>());
        return true;
    };
    std::string to;
    const bool has_to = text_of("to", to);
    if (!error.empty()) return false;
    std::string text;
    if (text_of("say", text)) {
        const auto action = command.find("action");
        const bool is_action =
            action != command.end() && action->is_boolean() && action->get<bool>();
        SayIn(to.c_str(), !to.empty() && to[0] == '#' ? kKindChannel : kKindPrivate, text.c_str(),
              is_action);
        return true;
    }
    if (!error.empty()) return false;
    if (text_of("message", text)) {
        if (!has_to || to.empty()) {
            error = "a message needs \"to\", the nickname it is for";
            return false;
        }
        SendMessageTo(to.c_str(), text.c_str());
        return true;
    }
    if (error.empty()) error = "neither \"say\" nor \"message\"";
    return false;
}

bool JsonInput = false;

// A line of standard input is what a person types into the InputLine before Enter; what
// does not fit the line is cut, and said. With JSON, an object is a command instead.
void TypeLine(std::string_view utf8) {
    if (JsonInput) {
        const std::size_t start = utf8.find_first_not_of(" \t");
        if (start != std::string_view::npos && utf8[start] == '{') {
            std::string error;
            if (!RunJsonCommand(utf8, error))
                std::fprintf(stderr, "tessarine: a JSON command was not understood (%s): %.*s\n",
                             error.c_str(), static_cast<int>(utf8.size()), utf8.data());
            return;
        }
    }
    std::string text;
    Utf8ToCp866(utf8, text);
    if (text.size() > kInputLineCharacters) {
        std::fprintf(stderr,
                     "tessarine: a line of %zu characters was cut to its first %zu, the most "
                     "the input line takes\n",
                     text.size(), kInputLineCharacters);
        text.resize(kInputLineCharacters);
    }
    Driver->Target(MainWindow);
    if (!Driver->Type(Id::InputLine, text) || !Driver->Key(VK_NEWLINE))
        std::fprintf(stderr, "tessarine: the input line cannot take text now\n");
}

void CloseMainWindow() {
    if (MainWindow != NULLHANDLE) WinPostMsg(MainWindow, WM_CLOSE, MPVOID, MPVOID);
}

}  // namespace

int RunHeadless(bool script, bool json) {
    HeadlessDriver driver;
    Driver = &driver;
    driver.Install();
    driver.SetAutoDismiss(true, MBID_OK);
    driver.SetPrintBoxes(&std::cerr);
    WriteAtOnce = script;
    driver.SetIdleHook(Flush);
    // The JSON stream says everything the transcript would, with its meaning.
    JsonInput = json;
    if (json)
        SetEventTap(WriteEvent);
    else
        SetTranscriptEcho(EchoLine);
    // Nobody could answer a window asking for a nickname.
    TakeLoginNameWhenNoNickname(true);
    // A script answers the windows the program opens; plain lines cannot.
    ShowProgramDialogsAsLines(!script);
    if (script)
        driver.SetScriptInput(STDIN_FILENO, &std::cout, CloseMainWindow);
    else
        driver.SetLineInput(STDIN_FILENO, TypeLine, CloseMainWindow);
    const int status = RunProgram();
    Flush();
    ShowProgramDialogsAsLines(false);
    SetEventTap(nullptr);
    SetTranscriptEcho(nullptr);
    Driver = nullptr;
    return status;
}
