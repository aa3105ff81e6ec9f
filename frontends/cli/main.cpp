// tessarine: the chat program. Picks a frontend (the desktop window when a display is
// available, the terminal window on a terminal, headless otherwise, or what --ui says) and
// runs the program's start-up, message loop and stop with it. The desktop and the terminal
// window are modules loaded only when chosen, so the headless mode maps no toolkit.

#include <signal.h>

#include <cstdio>
#include <string>
#include <thread>

#include "app/startup.h"
#include "app/version.h"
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

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    if (!ParseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "%s\n\n%s", error.c_str(), UsageText());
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
        if (directory.empty() || !EnterProfileDirectory(directory, error)) {
            std::fprintf(stderr, "tessarine: --profile: %s\n", error.c_str());
            return 2;
        }
    }

    UsePortForThisRun(options.port);
    WatchCloseSignals();
    Choice choice;
    if (options.frontend == Frontend::Automatic) {
        choice = ChooseAutomatically();
    } else if (options.frontend != Frontend::Headless) {
        const LoadedModule loaded = LoadFrontendModule(options.frontend);
        if (loaded.result != ModuleLoad::Loaded) {
            std::fprintf(
                stderr, "tessarine: %s; use %s or --headless, or %s the program with %s\n",
                WhatIsWrong(options.frontend, loaded).c_str(),
                options.frontend == Frontend::Qt ? "--ui=tty" : "--ui=qt",
                loaded.result == ModuleLoad::Missing ? "install" : "reinstall",
                options.frontend == Frontend::Qt ? "its desktop window" : "its terminal window");
            return 2;
        }
        choice = {options.frontend, loaded.module};
    }

    if (choice.frontend == Frontend::Headless) return RunHeadless(options.script);
    ShowTransportReportsInTranscript();
    return choice.module->run(argc, argv, RunProgram);
}
