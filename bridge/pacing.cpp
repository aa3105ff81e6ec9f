#include "bridge/pacing.h"

#include <algorithm>

int64_t IrcPacer::NextAt(int64_t now) const {
    const int64_t ahead = std::max(credit_, now) - now;
    const int64_t allowance = (kIrcBurstLines - 1) * kIrcLineMillis;
    return ahead <= allowance ? now : now + ahead - allowance;
}

void IrcPacer::Wrote(int64_t now) {
    credit_ = std::max(credit_, now) + kIrcLineMillis;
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

int64_t IrcReconnectMillis(int attempt, double unit) {
    int64_t base = 1000;
    for (int i = 0; i < attempt && base < 60000; ++i) base *= 2;
    base = std::min<int64_t>(base, 60000);
    unit = std::clamp(unit, 0.0, 1.0);
    return base - static_cast<int64_t>(static_cast<double>(base) * 0.25 * unit);
}
