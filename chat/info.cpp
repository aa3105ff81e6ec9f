/*
 * Answers peers who ask for this program's information sheet, and follows the user's own requests
 * from asking to closing. RequestInfo enters a nickname in Waits, ShowInfoReply finds that slot by
 * the reply's sender and opens or refreshes a sheet, and NoteInfoSheet records what became of the
 * window and frees the slot. A slot goes from asked to opening to open, and can be asked again
 * while open.
 */
#include "chat/info.h"

#include <sys/sysinfo.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "chat/conversations.h"
#include "chat/state.h"
#include "chat/thread.h"
#include "chat/view.h"
#include "protocol/codec.h"
#include "protocol/packet.h"
#include "protocol/senders.h"

void BuildChannelList(char (&list)[1024]) {
    std::size_t used = 0;
    for (const ConversationSlot& slot : ConversationTable) {
        const std::size_t length = std::strlen(slot.name);
        // A name that does not fit is left out whole, and a shorter one after it may still go in.
        // The test keeps `used` at 1022 or less, so "#" and the terminator fit in the last two
        // bytes.
        if (length == 0 || used + length + 1 >= sizeof list) continue;
        std::memcpy(list + used, slot.name, length);
        used += length;
    }
    list[used++] = '#';
    list[used] = '\0';
}

void TotalMemoryText(char (&text)[32]) {
    struct sysinfo info {};
    unsigned long long bytes = 0;
    // totalram counts units of mem_unit bytes: 2097152 units of 4096 bytes give "8388608 Kb".
    // Widening before the product keeps it from overflowing where unsigned long has 32 bits.
    if (sysinfo(&info) == 0) bytes = static_cast<unsigned long long>(info.totalram) * info.mem_unit;
    std::snprintf(text, sizeof text, "%u Kb", static_cast<unsigned>(bytes / 1024));
}

void HandleInfoRequest(const char* from, const char* to) {
    if (std::strcmp(to, OwnNick) != 0) return;
    char total[32];
    TotalMemoryText(total);
    // The array is zeroed and its last byte withheld, because gethostname need not terminate a
    // name it cuts.
    char host[64] = {};
    if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
    char channels[1024];
    BuildChannelList(channels);

    // Reported before SendInfo is looked at, so the user learns of the request even when no answer
    // goes out.
    Report(event::Notice{.kind = event::NoticeKind::InfoLookedAt, .name = from});

    if (SendInfo == 1)
        SendInfoReply(OwnNick, from, host, "PlainListener", total, "0 %", channels, OwnStatusText);
}

namespace {

// The requests the user made that wait for their reply, and the sheets that are open. Each
// slot is free while its nickname is empty.
struct InfoWait {
    char nick[52];
    bool asked;    // a request went out, no reply has come
    bool opening;  // a reply came and its sheet is about to open
    bool open;     // its sheet is open
};
constexpr int kInfoWaits = 16;
InfoWait Waits[kInfoWaits];
int NextReused = 0;

InfoWait* FindWait(const char* nick) {
    // An empty nickname would match the first free slot.
    if (nick[0] == '\0') return nullptr;
    for (InfoWait& w : Waits)
        if (std::strcmp(w.nick, nick) == 0) return &w;
    return nullptr;
}

// A free slot, or else the oldest one whose sheet is not open.
InfoWait& NewWait() {
    for (InfoWait& w : Waits)
        if (w.nick[0] == '\0') return w;
    for (int k = 0; k < kInfoWaits; ++k) {
        // The search goes round from NextReused: at 14, with sheets open in slots 14 and 15, k
        // reaches 2, slot 0 is taken and NextReused becomes 1.
        InfoWait& w = Waits[(NextReused + k) % kInfoWaits];
        if (!w.open && !w.opening) {
            NextReused = (NextReused + k + 1) % kInfoWaits;
            return w;
        }
    }
    // Every slot has a sheet open or opening, so one is taken regardless; its window's later
    // NoteInfoSheet then finds no slot and does nothing.
    InfoWait& w = Waits[NextReused];
    NextReused = (NextReused + 1) % kInfoWaits;
    return w;
}

void CopySheet(const PacketRecord& p, InfoSheet& sheet) {
    CopyBounded(sheet.from, p.From, sizeof sheet.from);
    CopyBounded(sheet.host_name, p.HostName, sizeof sheet.host_name);
    CopyBounded(sheet.user_name, p.UserName, sizeof sheet.user_name);
    CopyBounded(sheet.used_memory, p.UsedMemory, sizeof sheet.used_memory);
    CopyBounded(sheet.total_memory, p.TotalMemory, sizeof sheet.total_memory);
    CopyBounded(sheet.channel_list, p.ChannelList, sizeof sheet.channel_list);
    CopyBounded(sheet.status_text, p.StatusText, sizeof sheet.status_text);
    CopyBounded(sheet.sender_address, p.SenderAddress, sizeof sheet.sender_address);
}

}  // namespace

void ForgetInfoRequests() {
    for (InfoWait& w : Waits) w = InfoWait{};
    NextReused = 0;
}

void RequestInfo(const char* nick) {
    // A nickname that has a slot keeps it, `open` included, so the reply refreshes the sheet
    // instead of opening a second one.
    InfoWait* wait = FindWait(nick);
    if (!wait) {
        wait = &NewWait();
        *wait = InfoWait{};
        CopyBounded(wait->nick, nick, sizeof wait->nick);
    }
    wait->asked = true;
    SendInfoRequest(OwnNick, nick);
}

void ShowInfoReply(const PacketRecord& p) {
    if (std::strcmp(p.To, OwnNick) != 0) return;
    InfoWait* wait = FindWait(p.From);
    if (!wait) return;
    InfoSheet sheet{};
    CopySheet(p, sheet);
    if (wait->open) {
        Report(event::Info{&sheet, true});
        View().RefreshInfoSheet(sheet);
        wait->asked = false;
        return;
    }
    // A second reply that comes before NoteInfoSheet has confirmed the window is dropped here.
    if (!wait->asked || wait->opening) return;
    wait->asked = false;
    wait->opening = true;
    Report(event::Info{&sheet, false});
    // When the view declines, no NoteInfoSheet need follow, and a slot left as opening would drop
    // later replies from this nickname.
    if (!View().ShowInfoSheet(sheet)) *wait = InfoWait{};
}

void NoteInfoSheet(const char* from, bool open) {
    AssertChatThread();
    InfoWait* wait = FindWait(from);
    if (!wait) return;
    wait->opening = false;
    wait->open = open;
    // Closed, and not asked again meanwhile: the slot is free.
    if (!open && !wait->asked) *wait = InfoWait{};
}
