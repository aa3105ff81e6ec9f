#include "chat/replies.h"

#include "chat/events.h"
#include "chat/ticks.h"
#include "chat/view.h"

namespace {

ReplyClock Clock = nullptr;

// Only the chat's thread handles packets; a send on any other thread is nobody's reply.
thread_local bool Replying = false;

// The allowance, in thousandths of a packet, and when it was last topped up.
constexpr int64_t kFull = int64_t{kReplyBurst} * 1000;
int64_t Allowance = kFull;
int64_t ToppedUp = 0;
bool TopUpKnown = false;
int HeldBack = 0;   // since the handling began
bool Said = false;  // the transcript has said so since the allowance was last full

void TopUp(int64_t now) {
    if (TopUpKnown) {
        Allowance += (now - ToppedUp) * kRepliesPerSecond;
        if (Allowance >= kFull) {
            Allowance = kFull;
            Said = false;
        }
    }
    ToppedUp = now;
    TopUpKnown = true;
}

}  // namespace

void BeginReplies() {
    Replying = true;
    HeldBack = 0;
}

void EndReplies() {
    Replying = false;
    if (HeldBack == 0 || Said) return;
    Said = true;
    Report(event::Notice{.kind = event::NoticeKind::AnswersHeldBack, .number = kRepliesPerSecond});
}

bool MayReplyNow(int32_t) {
    if (!Replying) return true;
    TopUp(Clock ? Clock() : ChatMillis());
    if (Allowance >= 1000) {
        Allowance -= 1000;
        return true;
    }
    ++HeldBack;
    return false;
}

void ForgetReplies() {
    Allowance = kFull;
    TopUpKnown = false;
    HeldBack = 0;
    Said = false;
}

void SetReplyClock(ReplyClock clock) {
    Clock = clock;
}
