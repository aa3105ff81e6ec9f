#include "chat/handshake.h"

#include <cstring>

#include "chat/state.h"
#include "chat/ticks.h"
#include "protocol/codec.h"
#include "protocol/local_address.h"

namespace {

struct Sent {
    int64_t at = 0;
    int32_t type = 0;
    bool answer = false;
    bool live = false;
    char from[kNickBytes] = {};
    char to[kNickBytes] = {};
};

// Oldest first from Next on. More packets than this within kHandshakeMillis only come
// from a flood, whose oldest are then forgotten early.
constexpr int kRemembered = 64;
Sent Log[kRemembered];
int Next = 0;

bool Current(const Sent& s, int64_t now) {
    return s.live && now - s.at <= kHandshakeMillis;
}

// The oldest packet of this kind and role that waits for an answer from `partner`; it and
// every older one of the same role to that partner are used up. False when there is none.
bool UseUp(int32_t type, const char* partner, bool answer) {
    const int64_t now = ChatMillis();
    for (int k = 0; k < kRemembered; ++k) {
        Sent& s = Log[(Next + k) % kRemembered];
        if (!Current(s, now) || s.answer != answer || std::strcmp(s.to, partner) != 0) continue;
        if (s.type != type) continue;
        for (int j = 0; j <= k; ++j) {
            Sent& older = Log[(Next + j) % kRemembered];
            if (older.answer == answer && std::strcmp(older.to, partner) == 0) older.live = false;
        }
        return true;
    }
    return false;
}

}  // namespace

void NoteHandshakeSent(int32_t type, const char* from, const char* partner, bool answer) {
    Sent& s = Log[Next];
    Next = (Next + 1) % kRemembered;
    s.at = ChatMillis();
    s.type = type;
    s.answer = answer;
    s.live = true;
    CopyBounded(s.from, from, sizeof s.from);
    CopyBounded(s.to, partner, sizeof s.to);
}

HandshakeRole ClassifyHandshake(int32_t type, const char* partner) {
    if (UseUp(type, partner, false)) return HandshakeRole::kAnswer;
    if (UseUp(type, partner, true)) return HandshakeRole::kEcho;
    return HandshakeRole::kStep;
}

bool IsOwnHandshake(int32_t type, const char* from, const char* to, const char* address) {
    if (!IsLocalAddress(address)) return false;
    const int64_t now = ChatMillis();
    for (Sent& s : Log) {
        if (!Current(s, now) || s.type != type || std::strcmp(s.from, from) != 0 ||
            std::strcmp(s.to, to) != 0)
            continue;
        s.live = false;
        return true;
    }
    return false;
}

void ForgetHandshakes() {
    for (Sent& s : Log) s = Sent{};
    Next = 0;
}
