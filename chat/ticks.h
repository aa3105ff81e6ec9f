#pragma once

// The chat's sense of time: one clock for everything that waits (the reachability watch, own
// lines on their way back, personal messages waiting for their receipt) and one timer the
// view runs while any of them waits. Main thread.

#include <cstdint>

// Monotonic milliseconds; tests set a fake clock (nullptr: the steady clock).
using ChatClock = int64_t (*)();
void SetChatClock(ChatClock clock);
int64_t ChatMillis();

// Who waits for the time to pass.
enum class Waiter { Reach, OwnLines, Receipts };
// `waiter` wants ChatTick called a few times a second, or no longer. The view's timer runs
// while anyone wants it.
void WantTicks(Waiter waiter, bool wanted);
// The view's timer: every waiter looks whether its time has come.
void ChatTick();
// Nobody waits (at start).
void ForgetTicks();
