#pragma once

// The chat's sense of time: one clock for everything that waits (the reachability watch, own
// lines on their way back, personal messages waiting for their receipt, the user list's
// repair, the count of answers to "/who") and one timer the view runs while any of them
// waits. Main thread.

#include <cstdint>

// Monotonic milliseconds; tests set a fake clock (nullptr: the steady clock).
using ChatClock = int64_t (*)();
void SetChatClock(ChatClock clock);
int64_t ChatMillis();

// Who waits for the time to pass.
enum class Waiter { Reach, OwnLines, Receipts, ListRepair, WhoCount };
// `waiter` wants ChatTick called a few times a second, or no longer. The view's timer runs
// while anyone wants it.
void WantTicks(Waiter waiter, bool wanted);
// The view's timer: every waiter looks whether its time has come.
void ChatTick();
// Nobody waits (at start).
void ForgetTicks();

// A random number of milliseconds from 0 to `most` (0 when `most` is not above 0), different
// in every program even when many start at the same moment.
int64_t RandomMillis(int64_t most);
