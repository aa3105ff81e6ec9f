// What a new nickname costs the roster when the list is empty and when it is full, where
// the entry heard from longest ago gives way to it: a peer that sends fresh nicknames at the
// wire's rate must not make the second much dearer than the first. Measured for the roster
// alone and with the user list box that mirrors it, as the main window keeps it.
//
//   bench_roster --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "chat/roster.h"
#include "chat/view.h"
#include "ui/winsys/winsys.h"

namespace {

constexpr int kBatch = 256;  // new nicknames per timed iteration

// Fresh nicknames in no order, as invented ones come: each lands anywhere in the list.
std::string Nick(uint32_t n) {
    char text[16];
    std::snprintf(text, sizeof text, "u%08x", n * 2654435761u);
    return text;
}

// The user list as the main window keeps it: a list box told each insertion and removal.
class ListBoxView final : public ChatView {
  public:
    explicit ListBoxView(HWND list) : list_(list) {}
    void Line(const char*) override {}
    void UserInserted(std::size_t index, const std::string& entry) override {
        WinSendMsg(list_, LM_INSERTITEM, MPFROMLONG(static_cast<LONG>(index)),
                   MPFROMP(entry.c_str()));
    }
    void UserRemoved(std::size_t index) override {
        WinSendMsg(list_, LM_DELETEITEM, MPFROMLONG(static_cast<LONG>(index)), MPVOID);
    }
    void UserChanged(std::size_t index, const std::string& entry) override {
        WinSendMsg(list_, LM_SETITEMTEXT, MPFROMLONG(static_cast<LONG>(index)),
                   MPFROMP(entry.c_str()));
    }
    void UsersCleared() override { WinSendMsg(list_, LM_DELETEALL, MPVOID, MPVOID); }
    void ConversationsChanged() override {}
    void ConversationOpened(const char*, int32_t) override {}
    void ConversationClosed(const char*, int32_t) override {}
    void ConversationShown(const char*, int32_t) override {}
    void ConversationLine(const char*, int32_t, const char*, const char*, bool) override {}
    void UnreadChanged(const char*, int32_t) override {}
    void TopicChanged(const char*) override {}
    std::string ShownTopic() override { return {}; }
    bool ShowMessage(const ReceivedMessage&) override { return false; }
    bool ShowInfoSheet(const InfoSheet&) override { return false; }
    void RefreshInfoSheet(const InfoSheet&) override {}
    void AttentionWanted(const char*) override {}
    void EmphasiseLastLine(const char*, int32_t) override {}
    void TicksWanted(bool) override {}

  private:
    HWND list_;
};

// range(0): 0 for an empty list, 1 for one at its cap; range(1): 1 with the list box.
void BM_NewNickname(benchmark::State& state) {
    const bool full = state.range(0) != 0;
    HWND list = NULLHANDLE;
    std::unique_ptr<ListBoxView> view;
    if (state.range(1) != 0) {
        list = WinCreateWindow(HWND_DESKTOP, WinClass::ListBox, "", WS_VISIBLE, 0, 0, 100, 100,
                               HWND_DESKTOP, 1, nullptr);
        view = std::make_unique<ListBoxView>(list);
    }
    SetChatView(view.get());
    Roster roster;
    uint32_t next = 0;
    if (full)
        while (roster.Size() < Roster::kCapacity) roster.List(Nick(next++), '0');
    std::vector<std::string> batch(kBatch);
    for (auto _ : state) {
        state.PauseTiming();
        if (!full) roster.Clear();
        for (std::string& nick : batch) nick = Nick(next++);
        state.ResumeTiming();
        for (const std::string& nick : batch) roster.List(nick, '0');
    }
    if (roster.Size() != (full ? Roster::kCapacity : static_cast<std::size_t>(kBatch)))
        state.SkipWithError("the roster does not hold what it should");
    const double nicks = static_cast<double>(state.iterations()) * kBatch;
    state.counters["us_per_nick"] =
        benchmark::Counter(nicks * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["listed"] = static_cast<double>(roster.Size());
    roster.Clear();
    SetChatView(nullptr);
    if (list) WinDestroyWindow(list);
}

BENCHMARK(BM_NewNickname)
    ->ArgNames({"full", "listbox"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    return 0;
}
