/*
 * Fills the one shared OutgoingRecord with the fields of a packet and hands its type code to
 * SendPacket. Each sender holds SendLock from its first write until that call returns; otherwise
 * another thread could overwrite the fields before they are encoded. Nothing clears the record
 * between packets, so a field that a sender leaves alone still holds what an earlier one wrote. A
 * sender must therefore set every field that the template of its type names. The order of the
 * writes is free, as the template sets the order on the wire.
 */
#include "protocol/senders.h"

#include <cstring>
#include <mutex>

#include "protocol/codec.h"
#include "protocol/packet.h"
#include "protocol/transport.h"

namespace {

// A text too long for its slot is cut and sent cut, without a word to the caller.
template <std::size_t N>
void Put(char (&slot)[N], const char* text) {
    // N comes from the array itself, so the bound follows the widths in PacketRecord. A nickname
    // of 60 bytes put into From, which is 52 wide, leaves 51 bytes and the NUL.
    CopyBounded(slot, text, static_cast<int>(N));
}

// Callers hold SendLock while they read or write through this reference.
PacketRecord& R() {
    return OutgoingRecord;
}

}  // namespace

void SendWhoRequest(const char* from) {
    std::lock_guard<std::mutex> lock(SendLock);
    Put(R().From, from);
    SendPacket(PacketType::WhoRequest);
}

namespace {

// The caller already holds SendLock. Taking it here as well would lock a std::mutex twice on one
// thread.
void PutWhoReply(const char* from, const char* to, char mode, char active) {
    Put(R().From, from);
    Put(R().To, to);
    R().Mode = mode;
    R().Active = active;
}

}  // namespace

void SendWhoReply(const char* from, const char* to, char mode, char active) {
    std::lock_guard<std::mutex> lock(SendLock);
    PutWhoReply(from, to, mode, active);
    SendPacket(PacketType::WhoReply);
}

// The record is filled at the call, with the mode and active byte the caller passes now; only the
// delay sets this apart from SendWhoReply.
void SendWhoReplyAfter(int64_t delay_millis, const char* from, const char* to, char mode,
                       char active) {
    std::lock_guard<std::mutex> lock(SendLock);
    PutWhoReply(from, to, mode, active);
    SendPacketAfter(PacketType::WhoReply, delay_millis);
}

void SendChannelText(const char* channel, const char* from, const char* text) {
    std::lock_guard<std::mutex> lock(SendLock);
    Put(R().Channel, channel);
    Put(R().From, from);
    Put(R().Text, text);
    SendPacket(PacketType::ChannelText);
}

void SendNickChange(const char* from, const char* to, char gender) {
    std::lock_guard<std::mutex> lock(SendLock);
    Put(R().From, from);
    Put(R().To, to);
    R().Gender = gender;
    SendPacket(PacketType::NickChange);
}

void SendActivity(const char* from, char active) {
    std::lock_guard<std::mutex> lock(SendLock);
    Put(R().From, from);
    R().Active = active;
    SendPacket(PacketType::ActivityNotice);
}

void SendStatusChange(const char* from, char mode, char gender, const char* status_text) {
    std::lock_guard<std::mutex> lock(SendLock);
    Put(R().From, from);
    Put(R().StatusText, status_text);
    R().Mode = mode;
    R().Gender = gender;
    SendPacket(PacketType::StatusChange);
}

void SendChannelJoin(const char* channel, const char* from, char mode, char gender) {
    std::lock_guard<std::mutex> lock(SendLock);
    Put(R().Channel, channel);
    Put(R().From, from);
    R().Mode = mode;
    R().Gender = gender;
    SendPacket(PacketType::ChannelJoin);
}

void SendChannelLeave(const char* channel, const char* from, char gender) {
    std::lock_guard<std::mutex> lock(SendLock);
    Put(R().Channel, channel);
    Put(R().From, from);
    R().Gender = gender;
    SendPacket(PacketType::ChannelLeave);
}

// Only Text is written. From and Channel keep an earlier packet's values, so a template that came
// to name them would need them set here too.
void SendTopicChange(const char* text) {
    std::lock_guard<std::mutex> lock(SendLock);
    Put(R().Text, text);
    SendPacket(PacketType::TopicChange);
}

void SendPersonalMessage(const char* from, const char* to, const char* text) {
    std::lock_guard<std::mutex> lock(SendLock);
    Put(R().From, from);
    Put(R().To, to);
    Put(R().Text, text);
    SendPacket(PacketType::PersonalMessage);
}

// Takes no lock: R() appears only inside sizeof, which reads nothing from the record. With names
// of 3 and 5 bytes the result is kEncodeBufferBytes - 1 - 4 - 6 - 1, that is 12 less than the
// buffer.
int PersonalMessageTextRoom(const char* from, const char* to) {
    // As Put cuts them: at most the slot's width less its NUL.
    const auto slot = [](const char* text, std::size_t width) {
        // A name of 60 bytes counts as 51 here, the length that is really sent.
        return static_cast<int>(strnlen(text, width - 1));
    };
    // The type byte, each text's NUL.
    return kEncodeBufferBytes - 1 - (slot(from, sizeof R().From) + 1) -
           (slot(to, sizeof R().To) + 1) - 1;
}

// Gender comes before the status text and mode after it, unlike in SendStatusChange. Both are
// char, so the compiler accepts them swapped.
void SendReadReceipt(const char* from, const char* to, char gender, const char* status_text,
                     char mode) {
    std::lock_guard<std::mutex> lock(SendLock);
    Put(R().From, from);
    Put(R().To, to);
    Put(R().StatusText, status_text);
    R().Gender = gender;
    R().Mode = mode;
    SendPacket(PacketType::ReadReceipt);
}

void SendChannelAction(const char* channel, const char* from, const char* text) {
    std::lock_guard<std::mutex> lock(SendLock);
    Put(R().Channel, channel);
    Put(R().From, from);
    Put(R().Text, text);
    SendPacket(PacketType::ChannelAction);
}

void SendInfoRequest(const char* from, const char* to) {
    std::lock_guard<std::mutex> lock(SendLock);
    Put(R().From, from);
    Put(R().To, to);
    SendPacket(PacketType::InfoRequest);
}

// All eight parameters are const char*, so a call with two of them exchanged still compiles. The
// memory sizes travel as texts of at most 31 bytes.
void SendInfoReply(const char* from, const char* to, const char* host_name, const char* user_name,
                   const char* total_memory, const char* used_memory, const char* channel_list,
                   const char* status_text) {
    std::lock_guard<std::mutex> lock(SendLock);
    Put(R().From, from);
    Put(R().To, to);
    Put(R().HostName, host_name);
    Put(R().UserName, user_name);
    Put(R().TotalMemory, total_memory);
    Put(R().UsedMemory, used_memory);
    Put(R().ChannelList, channel_list);
    Put(R().StatusText, status_text);
    SendPacket(PacketType::InfoReply);
}

void SendPrivateOpen(const char* from, const char* to, char gender) {
    std::lock_guard<std::mutex> lock(SendLock);
    Put(R().From, from);
    Put(R().To, to);
    R().Gender = gender;
    SendPacket(PacketType::PrivateOpen);
}

void SendPrivateClose(const char* from, const char* to, char gender) {
    std::lock_guard<std::mutex> lock(SendLock);
    Put(R().From, from);
    Put(R().To, to);
    R().Gender = gender;
    SendPacket(PacketType::PrivateClose);
}

// This type takes two characters on the wire, so PersonalMessageTextRoom, which counts one type
// byte, does not fit it.
void SendPrivateText(const char* from, const char* to, const char* text) {
    std::lock_guard<std::mutex> lock(SendLock);
    Put(R().From, from);
    Put(R().To, to);
    Put(R().Text, text);
    SendPacket(PacketType::PrivateText);
}

void SendPrivateAction(const char* from, const char* to, const char* text) {
    std::lock_guard<std::mutex> lock(SendLock);
    Put(R().From, from);
    Put(R().To, to);
    Put(R().Text, text);
    SendPacket(PacketType::PrivateAction);
}
