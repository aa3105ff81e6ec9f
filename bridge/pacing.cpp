#include "bridge/pacing.h"

#include <algorithm>
#include <cctype>
#include <charconv>

int64_t IrcPacer::LineMillis(int64_t now) const {
    return warned_ && now - warned_at_ < kIrcCalmMillis ? line_millis_ : kIrcLineMillis;
}

int64_t IrcPacer::NextAt(int64_t now, bool urgent) const {
    const int64_t line = LineMillis(now);
    const int64_t ahead = std::max(credit_, now) - now;
    const int64_t allowance = (kIrcBurstLines - 1) * line;
    int64_t at = ahead <= allowance ? now : now + ahead - allowance;
    // Too much not yet handled: the oldest PING's answer (or giving up on it) opens the way.
    if (!urgent && written_ - handled_ >= kIrcUnhandledLines && !probes_.empty())
        at = std::max(at, probes_.front().at + kIrcProbeGiveUpMillis);
    return at;
}

void IrcPacer::Wrote(int64_t now) {
    credit_ = std::max(credit_, now) + LineMillis(now);
    ++written_;
    // A PING given up on counts as answered, as do the ones before it.
    while (!probes_.empty() && now - probes_.front().at >= kIrcProbeGiveUpMillis) {
        handled_ = std::max(handled_, probes_.front().lines);
        probes_.pop_front();
    }
}

std::string IrcPacer::Probe(int64_t now) {
    // One at a time: a server that is behind answers late, and more PINGs would only add
    // to what it has to get through.
    if (!probes_.empty() || written_ - handled_ < kIrcProbeEvery) return {};
    probes_.push_back({written_, now});
    return std::string(kIrcProbeToken) + std::to_string(written_);
}

void IrcPacer::Answered(std::string_view token) {
    if (token.substr(0, kIrcProbeToken.size()) != kIrcProbeToken) return;
    const std::string_view digits = token.substr(kIrcProbeToken.size());
    int64_t lines = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), lines);
    if (error != std::errc() || end != digits.data() + digits.size()) return;
    // The server answers in order: this one and every one before it are handled.
    while (!probes_.empty() && probes_.front().lines <= lines) {
        handled_ = std::max(handled_, probes_.front().lines);
        probes_.pop_front();
    }
}

void IrcPacer::Warned(int64_t now) {
    line_millis_ = std::min(2 * LineMillis(now), kIrcSlowestLineMillis);
    warned_ = true;
    warned_at_ = now;
    // What is left of the burst is spent: the next line waits a whole line's time.
    credit_ = std::max(credit_, now + kIrcBurstLines * line_millis_);
}

void IrcBacklog::Push(std::string line) {
    if (lines_.size() == kIrcBacklogLines) {
        lines_.pop_front();
        ++dropped_;
    }
    lines_.push_back(std::move(line));
}

std::string IrcBacklog::Pop() {
    std::string line = std::move(lines_.front());
    lines_.pop_front();
    return line;
}

int IrcBacklog::TakeDropped() {
    const int dropped = dropped_;
    dropped_ = 0;
    return dropped;
}

bool IsIrcFloodWarning(std::string_view verb, std::string_view source, std::string_view text) {
    if (verb == "263" || verb == "439") return true;
    // A server's prefix is its name; a user's is nick!user@host.
    if (verb != "NOTICE" || source.find('!') != std::string_view::npos) return false;
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* word : {"flood", "too fast", "throttl"})
        if (lower.find(word) != std::string::npos) return true;
    return false;
}

int64_t IrcReconnectMillis(int attempt, double unit) {
    int64_t base = 1000;
    for (int i = 0; i < attempt && base < 60000; ++i) base *= 2;
    base = std::min<int64_t>(base, 60000);
    unit = std::clamp(unit, 0.0, 1.0);
    return base - static_cast<int64_t>(static_cast<double>(base) * 0.25 * unit);
}
