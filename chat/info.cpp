#include "chat/info.h"

#include <sys/sysinfo.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "app/state.h"
#include "chat/conversations.h"
#include "protocol/codec.h"
#include "protocol/packet.h"
#include "protocol/senders.h"
#include "ui/line.h"
#include "ui/mainwindow.h"
#include "ui/transcript.h"
#include "ui/winsys/winsys.h"

void BuildChannelList(char (&list)[1024]) {
    std::size_t used = 0;
    for (const ConversationSlot& slot : ConversationTable) {
        const std::size_t length = std::strlen(slot.name);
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
    if (sysinfo(&info) == 0) bytes = static_cast<unsigned long long>(info.totalram) * info.mem_unit;
    std::snprintf(text, sizeof text, "%u Kb", static_cast<unsigned>(bytes / 1024));
}

void HandleInfoRequest(const char* from, const char* to) {
    if (std::strcmp(to, OwnNick) != 0) return;
    char total[32];
    TotalMemoryText(total);
    char host[64] = {};
    if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
    char channels[1024];
    BuildChannelList(channels);

    char line[kLineBuffer];
    FormatLine(line, "%s trying to look at your INFO.", from);
    AppendTranscript(line);

    if (SendInfo == 1)
        SendInfoReply(OwnNick, from, host, "PlainListener", total, "0 %", channels, OwnStatusText);
}

void ShowInfoReply(const char* to) {
    if (std::strcmp(to, OwnNick) != 0) return;
    const PacketRecord& p = IncomingRecord;
    auto* sheet = new InfoSheet{};
    CopyBounded(sheet->from, p.From, sizeof sheet->from);
    CopyBounded(sheet->host_name, p.HostName, sizeof sheet->host_name);
    CopyBounded(sheet->user_name, p.UserName, sizeof sheet->user_name);
    CopyBounded(sheet->used_memory, p.UsedMemory, sizeof sheet->used_memory);
    CopyBounded(sheet->total_memory, p.TotalMemory, sizeof sheet->total_memory);
    CopyBounded(sheet->channel_list, p.ChannelList, sizeof sheet->channel_list);
    CopyBounded(sheet->status_text, p.StatusText, sizeof sheet->status_text);
    CopyBounded(sheet->sender_address, p.SenderAddress, sizeof sheet->sender_address);
    if (!WinPostMsg(MainWindow, UM_SHOW_INFO, MPFROMP(sheet), MPVOID)) delete sheet;
}
