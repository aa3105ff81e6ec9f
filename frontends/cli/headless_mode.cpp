#include "frontends/cli/headless_mode.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "app/startup.h"
#include "chat/state.h"
#include "frontends/headless/headless.h"
#include "protocol/codepage.h"
#include "ui/chat_view.h"
#include "ui/ids.h"
#include "ui/transcript.h"
#include "ui/windows.h"

namespace {

HeadlessDriver* Driver = nullptr;
// The InputLine's text limit.
constexpr std::size_t kInputLineCharacters = 1024;

// Transcript lines wait here until the program has handled what came in (or there are
// many of them): a burst of lines costs a few writes, not one each.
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
    if (WriteAtOnce || Pending.size() >= kPendingLimit) Flush();
}

// A line of standard input is what a person types into the InputLine before Enter; what
// does not fit the line is cut, and said.
void TypeLine(std::string_view utf8) {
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

int RunHeadless(bool script) {
    HeadlessDriver driver;
    Driver = &driver;
    driver.Install();
    driver.SetAutoDismiss(true, MBID_OK);
    driver.SetPrintBoxes(&std::cerr);
    WriteAtOnce = script;
    driver.SetIdleHook(Flush);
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
    SetTranscriptEcho(nullptr);
    Driver = nullptr;
    return status;
}
