// tessarine: the chat program. Picks a frontend (the desktop window when a display is
// available, the terminal window on a terminal, headless otherwise, or what --ui says) and
// runs the program's start-up, message loop and stop with it. The desktop and the terminal
// window are modules loaded only when chosen, so the headless mode maps no toolkit.

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/startup.h"
#include "app/version.h"
#include "frontends/cli/desktop_notice.h"
#include "frontends/cli/frontend_modules.h"
#include "frontends/cli/headless_mode.h"
#include "frontends/cli/options.h"
#include "frontends/cli/profile.h"
#include "frontends/cli/transport_reports.h"

namespace {

// SIGINT, SIGTERM and SIGHUP close the window, so a closed terminal or an ended session
// still says goodbye to the peers. The signals are taken by a thread of their own (they
// are blocked everywhere else), which can post a message where a handler could not.
void WatchCloseSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set] {
        for (;;) {
            int signal_number = 0;
            if (sigwait(&set, &signal_number) != 0) continue;
            // Kept until the main window exists when it comes during start-up.
            RequestClose();
        }
    }).detach();
}

const char* FrontendName(Frontend frontend) {
    switch (frontend) {
        case Frontend::Qt:
            return "the desktop window";
        case Frontend::Tty:
            return "the terminal window";
        case Frontend::Headless:
        case Frontend::Automatic:
            break;
    }
    return "the headless mode";
}

// "the desktop window is not installed (no tessarine-qt.so in ...)"
std::string WhatIsWrong(Frontend frontend, const LoadedModule& loaded) {
    return std::string(FrontendName(frontend)) +
           (loaded.result == ModuleLoad::Missing ? " is not installed (" : " cannot be loaded (") +
           loaded.problem + ")";
}

struct Choice {
    Frontend frontend = Frontend::Headless;
    const FrontendModule* module = nullptr;  // for Qt and Tty
};

// The automatic choice: the desktop window on a display, the terminal window on a
// terminal, headless otherwise; a front end whose module is missing or broken is said in
// a line and passed over.
Choice ChooseAutomatically() {
    std::string passed_over;
    Choice choice;
    for (const Frontend candidate : {Frontend::Qt, Frontend::Tty}) {
        if (!(candidate == Frontend::Qt ? DisplayAvailable() : TerminalAvailable())) continue;
        const LoadedModule loaded = LoadFrontendModule(candidate);
        if (loaded.result == ModuleLoad::Loaded) {
            choice = {candidate, loaded.module};
            break;
        }
        passed_over = WhatIsWrong(candidate, loaded);
    }
    if (!passed_over.empty())
        std::fprintf(stderr, "tessarine: %s; using %s instead\n", passed_over.c_str(),
                     FrontendName(choice.frontend));
    return choice;
}

// What keeps the front end that --ui chose (Qt or Tty) from opening, with what to do
// instead; empty when it can, with `choice` set to it. Never a fallback: a launch meant to
// show a window that cannot must not join the chat unseen.
std::string ExplicitChoiceProblem(Frontend frontend, Choice& choice) {
    const bool qt = frontend == Frontend::Qt;
    const char* other = qt ? "use --ui=tty or --headless" : "use --ui=qt or --headless";
    // A platform chosen for the toolkit (offscreen, for one) may need no display.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (qt && !DisplayAvailable() && !(platform && *platform))
        return std::string(
                   "the desktop window needs a display, and neither DISPLAY nor "
                   "WAYLAND_DISPLAY is set; ") +
               other;
    const LoadedModule loaded = LoadFrontendModule(frontend);
    if (loaded.result == ModuleLoad::Loaded) {
        choice = {frontend, loaded.module};
        return "";
    }
    // The desktop window is a package of its own; the terminal window's module comes with
    // the program.
    return WhatIsWrong(frontend, loaded) + "; " + other + ", or " +
           (loaded.result == ModuleLoad::Missing ? "install" : "reinstall") +
           (qt ? " the desktop window (the package tessarine-qt)"
               : " the program with its terminal window (the package tessarine)");
}

// Says on standard error why the program cannot start, and also as a notification when the
// desktop window was asked for (the menu's launch has no terminal to show the line); 2.
int Refuse(const Options& options, const std::string& problem) {
    std::fprintf(stderr, "tessarine: %s\n", problem.c_str());
    if (options.frontend == Frontend::Qt)
        NotifyDesktop("Tessarine cannot open its window", problem);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    if (!ParseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "%s\n%s", error.c_str(), TryHelpText());
        return 2;
    }
    if (options.help) {
        std::fputs(UsageText(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("tessarine %s\n", TessarineVersion());
        return 0;
    }

    // Refused before anything is made or opened.
    if (!UseNicknameForThisRun(options.nick, error)) {
        std::fprintf(stderr, "tessarine: --nick: %s\n", error.c_str());
        return 2;
    }

    // Everything the program opens by name (TS2.INI, chatlog.txt) is then in the profile
    // folder: it becomes the current directory before any file is opened.
    if (options.profile) {
        std::string directory = options.profile_dir;
        if (directory.empty()) directory = DefaultProfileDirectory(error);
        if (directory.empty() || !EnterProfileDirectory(directory, error))
            return Refuse(options, "--profile: " + error);
    }

    UsePortForThisRun(options.port);
    UseIrcAddressForThisRun(options.irc, options.irc_url);
    WatchCloseSignals();
    Choice choice;
    if (options.frontend == Frontend::Automatic) {
        choice = ChooseAutomatically();
    } else if (options.frontend != Frontend::Headless) {
        const std::string problem = ExplicitChoiceProblem(options.frontend, choice);
        if (!problem.empty()) return Refuse(options, problem);
    }

    if (choice.frontend == Frontend::Headless) return RunHeadless(options.script, options.json);
    ShowTransportReportsInTranscript();
    return choice.module->run(argc, argv, RunProgram);
}
