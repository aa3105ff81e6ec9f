#include "chat/ticks.h"

#include <chrono>
#include <random>

#include "chat/list_repair.h"
#include "chat/messages.h"
#include "chat/own_lines.h"
#include "chat/reach.h"
#include "chat/thread.h"
#include "chat/view.h"

namespace {

int64_t SteadyMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

ChatClock Now = SteadyMillis;

// One bit for each Waiter.
unsigned Wanting = 0;

}  // namespace

void SetChatClock(ChatClock clock) {
    Now = clock ? clock : SteadyMillis;
}

int64_t ChatMillis() {
    return Now();
}

void WantTicks(Waiter waiter, bool wanted) {
    const unsigned bit = 1u << static_cast<unsigned>(waiter);
    const bool before = Wanting != 0;
    Wanting = wanted ? Wanting | bit : Wanting & ~bit;
    // Only the first start and the last stop: starting a running timer again would put its
    // next tick off, and a user typing fast would keep it from ever coming.
    if (before != (Wanting != 0)) View().TicksWanted(Wanting != 0);
}

void ChatTick() {
    AssertChatThread();
    CheckReach();
    CheckOwnLines();
    CheckReceipts();
    CheckListRepair();
}

void ForgetTicks() {
    Wanting = 0;
}

int64_t RandomMillis(int64_t most) {
    if (most <= 0) return 0;
    // Seeded by the system, not by the time: programs started together must differ.
    static std::mt19937_64 random{std::random_device{}()};
    return std::uniform_int_distribution<int64_t>(0, most)(random);
}
