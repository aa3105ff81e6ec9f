#pragma once

// One sender per packet type the program sends: the only way anything sends a packet.
// Each takes the SendLock, copies its texts (cut to their slots' widths) and bytes into
// the OutgoingRecord, calls SendPacket and releases the lock. Texts are NUL-terminated
// code page 866; bytes are ASCII digits. Never call one with the SendLock held.

#include <cstdint>

void SendWhoRequest(const char* from);
void SendWhoReply(const char* from, const char* to, char mode, char active);
// The same WhoReply, sent `delay_millis` from now (SendPacketAfter).
void SendWhoReplyAfter(int64_t delay_millis, const char* from, const char* to, char mode,
                       char active);
void SendChannelText(const char* channel, const char* from, const char* text);
void SendNickChange(const char* from, const char* to, char gender);
void SendActivity(const char* from, char active);
void SendStatusChange(const char* from, char mode, char gender, const char* status_text);
void SendChannelJoin(const char* channel, const char* from, char mode, char gender);
void SendChannelLeave(const char* channel, const char* from, char gender);
void SendTopicChange(const char* text);
void SendPersonalMessage(const char* from, const char* to, const char* text);
// The longest text a PersonalMessage from `from` to `to` can carry in one datagram: type,
// From and To share its 2048 bytes with the text.
int PersonalMessageTextRoom(const char* from, const char* to);
// `mode` is the sender's current mode: callers pass OwnMode.
void SendReadReceipt(const char* from, const char* to, char gender, const char* status_text,
                     char mode);
void SendChannelAction(const char* channel, const char* from, const char* text);
void SendInfoRequest(const char* from, const char* to);
void SendInfoReply(const char* from, const char* to, const char* host_name, const char* user_name,
                   const char* total_memory, const char* used_memory, const char* channel_list,
                   const char* status_text);
void SendPrivateOpen(const char* from, const char* to, char gender);
void SendPrivateClose(const char* from, const char* to, char gender);
void SendPrivateText(const char* from, const char* to, const char* text);
void SendPrivateAction(const char* from, const char* to, const char* text);
