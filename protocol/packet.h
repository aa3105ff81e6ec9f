#pragma once

// The packet catalogue: the in-memory packet, the field codes and the template of every
// packet type. A packet on the wire is its type followed by the fields its template names,
// in template order; texts end with a NUL, status values are single bytes.

#include <cstdint>

// One packet in memory. Texts are NUL-terminated code page 866; each width counts the NUL.
struct PacketRecord {
    int32_t type;
    char To[52];
    char From[52];
    char StatusText[1024];
    char HostName[32];
    char UserName[52];
    char ChannelList[1024];
    char SenderAddress[32];
    char UsedMemory[32];
    char TotalMemory[32];
    char Text[2048];
    char Channel[32];
    char Mode;
    char Active;
    char Gender;
};

// Written only by the senders, encoded by SendPacket.
extern PacketRecord OutgoingRecord;
// A record to decode one received datagram into, outside the ReceiveThread (which decodes
// into a batch of its own): the replays of the receive path use it.
extern PacketRecord IncomingRecord;

// Type codes: the byte of a one-character type, 300 to 305 for 'J'/'H' and a digit.
namespace PacketType {
constexpr int32_t WhoRequest = 48;
constexpr int32_t WhoReply = 49;
constexpr int32_t ChannelText = 50;
constexpr int32_t NickChange = 51;
constexpr int32_t ChannelJoin = 52;
constexpr int32_t ChannelLeave = 53;
constexpr int32_t PersonalMessage = 54;
constexpr int32_t ReadReceipt = 55;
constexpr int32_t ChannelAction = 65;
constexpr int32_t TopicChange = 66;
constexpr int32_t TopicNotice = 67;
constexpr int32_t StatusChange = 68;
constexpr int32_t PersonalNotice = 69;
constexpr int32_t InfoRequest = 70;
constexpr int32_t InfoReply = 71;
constexpr int32_t ActivityNotice = 77;
constexpr int32_t PrivateOpen = 300;
constexpr int32_t PrivateClose = 301;
constexpr int32_t PrivateText = 302;
constexpr int32_t PrivateAction = 303;
constexpr int32_t H0Packet = 304;
constexpr int32_t H1Packet = 305;
}  // namespace PacketType

// Template element codes besides literal bytes (0 to 255) and the two-character type codes.
namespace FieldCode {
constexpr int32_t SkipText = 500;  // decoder only: pass over one text
constexpr int32_t From = 501;
constexpr int32_t To = 502;
constexpr int32_t Text = 503;
constexpr int32_t Channel = 504;
constexpr int32_t HostName = 505;
constexpr int32_t UserName = 506;
constexpr int32_t SenderAddress = 507;
constexpr int32_t ChannelList = 508;
constexpr int32_t StatusText = 509;
constexpr int32_t TotalMemory = 510;
constexpr int32_t UsedMemory = 511;
constexpr int32_t SkipByte = 700;  // decoder only: pass over one byte
constexpr int32_t Mode = 701;
constexpr int32_t Active = 702;
constexpr int32_t Gender = 703;
constexpr int32_t End = -1;
}  // namespace FieldCode

// One row of the TemplateTable: the type code, the element codes, the end marker -1, and
// zeros after it.
constexpr int kTemplateWidth = 10;
struct PacketTemplate {
    int32_t code[kTemplateWidth];
};

// The 22 packet types in catalogue order, then the end row (type code -1).
constexpr int kTemplateRows = 23;
extern const PacketTemplate TemplateTable[kTemplateRows];

// The row of a type code, or nullptr. Never returns the end row, never reads past row 256.
const PacketTemplate* FindTemplate(int32_t type);

// The text slot of a field code 501 to 511 and its width, or nullptr for any other code.
char* TextSlot(PacketRecord& record, int32_t code, int* width);
const char* TextSlot(const PacketRecord& record, int32_t code, int* width);
// The byte slot of a field code 701 to 703, or nullptr.
char* ByteSlot(PacketRecord& record, int32_t code);
const char* ByteSlot(const PacketRecord& record, int32_t code);

// The name of a StatusMode byte ('0' "Available" to '3' "Offline"), or nullptr for any
// other byte; each place shows an unknown mode in its own way.
const char* ModeName(char mode);

// Names for people reading packets (the wire tool): the type's name ("WhoRequest") or
// nullptr, the type code of a name or -1, and the slot name of a field code ("From") or
// nullptr.
const char* PacketTypeName(int32_t type);
int32_t PacketTypeByName(const char* name);
const char* FieldName(int32_t code);
int32_t FieldByName(const char* name);

// The From of the wire tool's probe begins with this byte, which no nickname a user types
// holds: programs answer its WhoRequest, and this one takes it for nobody arriving.
inline constexpr char kProbeMark = '\x01';
inline bool IsProbeNick(const char* nick) {
    return nick[0] == kProbeMark;
}
