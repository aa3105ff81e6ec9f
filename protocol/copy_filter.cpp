#include "protocol/copy_filter.h"

#include <algorithm>
#include <cstring>

#include "protocol/codec.h"

CopyFilter ReceivedCopies;

namespace {

// Tells most different datagrams apart before their bytes are compared: FNV-1a over 8 bytes
// at a time (the last word zero-padded, the length mixed in), folded at the end.
uint64_t Hash(const unsigned char* data, int length) {
    uint64_t h = 14695981039346656037ull ^ static_cast<uint64_t>(length);
    for (int i = 0; i < length; i += 8) {
        uint64_t word = 0;
        std::memcpy(&word, data + i, static_cast<std::size_t>(std::min(8, length - i)));
        h = (h ^ word) * 1099511628211ull;
        h ^= h >> 32;
    }
    return h;
}

}  // namespace

bool CopyFilter::IsCopy(const char* source, bool own, const ArrivalPath& path,
                        const unsigned char* data, int length, int64_t now) {
    if (length < 0 || length > kCopyBytes) return false;
    const uint64_t hash = Hash(data, length);
    int same_source = -1;
    for (int i = 0; i < used_; ++i) {
        const Key& k = keys_[i];
        if (k.length != length || k.hash != hash) continue;
        const Slot& s = slots_[i];
        if (std::memcmp(s.bytes, data, static_cast<std::size_t>(length)) != 0) continue;
        const int64_t age = now - k.at;
        const bool recent = age >= 0 && age <= kCopyWindowMillis;
        if (std::strcmp(s.source, source) == 0) {
            if (s.path != path) {
                if (recent) return true;
                continue;
            }
            same_source = i;
            continue;
        }
        if (s.own == own && recent) return true;
    }
    // A repeat from the same source takes no second slot: a burst of repeats does not push
    // out what other sources sent.
    if (same_source >= 0) {
        keys_[same_source].at = now;
        Unlink(same_source);
        LinkNewest(same_source);
        return false;
    }
    // Once every slot is used, the datagram received longest ago gives way.
    int slot = oldest_;
    if (used_ < kCopySlots)
        slot = used_++;
    else
        Unlink(slot);
    LinkNewest(slot);
    keys_[slot] = {.hash = hash, .at = now, .length = length};
    Slot& s = slots_[slot];
    CopyBounded(s.source, source, sizeof s.source);
    s.own = own;
    s.path = path;
    std::memcpy(s.bytes, data, static_cast<std::size_t>(length));
    return false;
}

void CopyFilter::Unlink(int slot) {
    const Order o = order_[slot];
    (o.older >= 0 ? order_[o.older].newer : oldest_) = o.newer;
    (o.newer >= 0 ? order_[o.newer].older : newest_) = o.older;
}

void CopyFilter::LinkNewest(int slot) {
    order_[slot] = {.older = newest_, .newer = -1};
    (newest_ >= 0 ? order_[newest_].newer : oldest_) = slot;
    newest_ = slot;
}

void CopyFilter::Clear() {
    used_ = 0;
    oldest_ = newest_ = -1;
}
