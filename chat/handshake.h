#pragma once

// What this program said lately to each private partner with PrivateOpen and PrivateClose,
// so that a packet coming back can be told from the partner's own doing. Opens and closes
// that cross (the user opening and closing quickly, or two packets from a third machine
// that set both sides off) would otherwise be answered back and forth for ever: each side
// answers what changes its state, and crossed packets change it every time. Main thread.
//
// Each packet sent is remembered for kHandshakeMillis (long enough for any answer on a
// LAN), as the user's own step or as an answer to the partner's.

#include <cstdint>

inline constexpr int64_t kHandshakeMillis = 2000;

// What a PrivateOpen or PrivateClose from a partner is, told from what was sent to them.
enum class HandshakeRole {
    // The answer to a step of the user's of the same kind: the state here already follows
    // the user's last step; nothing to do.
    kAnswer,
    // The partner took an answer of ours for a step and answered it: the state here follows
    // it, but it is not answered again.
    kEcho,
    // The partner's own step: followed here, and answered when it changed something.
    kStep,
};

// A PrivateOpen or PrivateClose (`type`) went from `from` to `partner`: the user's step,
// or (`answer`) an answer to the partner's.
void NoteHandshakeSent(int32_t type, const char* from, const char* partner, bool answer);
// What a `type` from `partner` is. An answer or an echo uses up what it answers, and the
// older steps of the other kind that were waiting (the partner has gone past them).
HandshakeRole ClassifyHandshake(int32_t type, const char* partner);
// A packet from this machine that this program sent as it stands (it can reach a handler
// when the user has since taken the nickname it was addressed to): used up.
bool IsOwnHandshake(int32_t type, const char* from, const char* to, const char* address);
// Nothing remembered (at start).
void ForgetHandshakes();
