#include "protocol/copy_filter.h"

#include <cstring>

#include "protocol/codec.h"

CopyFilter ReceivedCopies;

namespace {

// FNV-1a: tells most different datagrams apart before their bytes are compared.
uint64_t Hash(const unsigned char* data, int length) {
    uint64_t h = 14695981039346656037ull;
    for (int i = 0; i < length; ++i) h = (h ^ data[i]) * 1099511628211ull;
    return h;
}

}  // namespace

bool CopyFilter::IsCopy(const char* source, bool own, const ArrivalPath& path,
                        const unsigned char* data, int length, int64_t now) {
    if (length < 0 || length > kCopyBytes) return false;
    const uint64_t hash = Hash(data, length);
    Slot* same_source = nullptr;
    for (int i = 0; i < used_; ++i) {
        Slot& s = slots_[i];
        if (s.length != length || s.hash != hash ||
            std::memcmp(s.bytes, data, static_cast<std::size_t>(length)) != 0)
            continue;
        const int64_t age = now - s.at;
        const bool recent = age >= 0 && age <= kCopyWindowMillis;
        if (std::strcmp(s.source, source) == 0) {
            if (s.path != path) {
                if (recent) return true;
                continue;
            }
            same_source = &s;
            continue;
        }
        if (s.own == own && recent) return true;
    }
    // A repeat from the same source takes no second slot: a burst of repeats does not push
    // out what other sources sent.
    if (same_source) {
        same_source->at = now;
        return false;
    }
    // Once every slot is used, the datagram received longest ago gives way.
    Slot* slot = &slots_[0];
    if (used_ < kCopySlots) {
        slot = &slots_[used_++];
    } else {
        for (Slot& s : slots_)
            if (s.at < slot->at) slot = &s;
    }
    CopyBounded(slot->source, source, sizeof slot->source);
    slot->own = own;
    slot->path = path;
    slot->at = now;
    slot->length = length;
    slot->hash = hash;
    std::memcpy(slot->bytes, data, static_cast<std::size_t>(length));
    return false;
}

void CopyFilter::Clear() {
    used_ = 0;
}
