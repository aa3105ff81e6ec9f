/*
 * Describes how each packet type is laid out and ties the field codes to storage in a
 * PacketRecord. A row of TemplateTable starts with the type, then gives the packet's fields in
 * order, some after a literal digit, up to End. FindTemplate finds the row for a type, and
 * TextSlot or ByteSlot turns a code from it into the place in the record that holds the field. The
 * name tables translate types and fields to words and back.
 */
#include "protocol/packet.h"

#include <cstring>

// The functions here work on the record they are passed and leave these two shared ones alone.
PacketRecord OutgoingRecord;
PacketRecord IncomingRecord;

namespace {
using namespace FieldCode;
}  // namespace

// clang-format off
const PacketTemplate TemplateTable[kTemplateRows] = {
    {{PacketType::WhoRequest, From, End}},
    {{PacketType::WhoReply, To, From, Mode, Active, End}},
    {{PacketType::ChannelText, Channel, From, Text, End}},
    {{PacketType::NickChange, From, To, Gender, End}},
    {{PacketType::ActivityNotice, From, Active, End}},
    {{PacketType::StatusChange, From, Mode, Gender, StatusText, End}},
    {{PacketType::ChannelJoin, From, Channel, Mode, Gender, End}},
    {{PacketType::ChannelLeave, From, Channel, Gender, End}},
    {{PacketType::TopicNotice, To, Text, End}},
    {{PacketType::TopicChange, Text, End}},
    {{PacketType::PersonalMessage, From, To, Text, End}},
    {{PacketType::PersonalNotice, From, To, Text, End}},
    {{PacketType::ReadReceipt, Mode, To, From, Gender, StatusText, End}},
    {{PacketType::ChannelAction, Channel, From, Text, End}},
    {{PacketType::InfoRequest, To, From, End}},
    {{PacketType::InfoReply, To, From, HostName, UserName, UsedMemory, TotalMemory, ChannelList,
      StatusText, End}},
    {{PacketType::PrivateOpen, '0', From, To, Gender, End}},
    {{PacketType::PrivateClose, '1', From, To, Gender, End}},
    {{PacketType::PrivateText, '2', From, To, Text, End}},
    {{PacketType::PrivateAction, '3', From, To, Text, End}},
    {{PacketType::H0Packet, '0', To, From, End}},
    {{PacketType::H1Packet, '1', To, From, Gender, End}},
    {{End}},
};
// clang-format on

const PacketTemplate* FindTemplate(int32_t type) {
    // The end row stops the scan; the row count bounds it should the end row ever be lost.
    for (int row = 0; row < kTemplateRows && row < 256; ++row) {
        // End is tested before the type, so asking for End itself gives null and not the closing
        // row.
        if (TemplateTable[row].code[0] == End) return nullptr;
        // The first match wins; a second row with the same type would never be reached.
        if (TemplateTable[row].code[0] == type) return &TemplateTable[row];
    }
    return nullptr;
}

// Gives the buffer of a text field and, through `width`, its full size. The pointer leads into
// `r`, so writing through it changes the record, and it is good only as long as the record lives.
// For WhoReply, To and From resolve here, while Mode and Active resolve in ByteSlot.
char* TextSlot(PacketRecord& r, int32_t code, int* width) {
    char* slot = nullptr;
    int w = 0;
    switch (code) {
        case From:
            slot = r.From, w = sizeof r.From;
            break;
        case To:
            slot = r.To, w = sizeof r.To;
            break;
        case Text:
            slot = r.Text, w = sizeof r.Text;
            break;
        case Channel:
            slot = r.Channel, w = sizeof r.Channel;
            break;
        case HostName:
            slot = r.HostName, w = sizeof r.HostName;
            break;
        case UserName:
            slot = r.UserName, w = sizeof r.UserName;
            break;
        // No row of TemplateTable names this field, yet it can be reached by code and by name like
        // the others.
        case SenderAddress:
            slot = r.SenderAddress, w = sizeof r.SenderAddress;
            break;
        case ChannelList:
            slot = r.ChannelList, w = sizeof r.ChannelList;
            break;
        case StatusText:
            slot = r.StatusText, w = sizeof r.StatusText;
            break;
        case TotalMemory:
            slot = r.TotalMemory, w = sizeof r.TotalMemory;
            break;
        case UsedMemory:
            slot = r.UsedMemory, w = sizeof r.UsedMemory;
            break;
        default:
            break;
    }
    // `width` may be null when the caller needs only the pointer. A code that is no text field
    // yields null and width 0.
    if (width) *width = w;
    return slot;
}

// Casting const away is sound because the other overload only takes addresses and writes nothing
// to the record; the result is const again.
const char* TextSlot(const PacketRecord& r, int32_t code, int* width) {
    return TextSlot(const_cast<PacketRecord&>(r), code, width);
}

// These fields are a single char with no NUL after it, so the result must not be used as a string.
// Null means the code is no byte field.
char* ByteSlot(PacketRecord& r, int32_t code) {
    switch (code) {
        case Mode:
            return &r.Mode;
        case Active:
            return &r.Active;
        case Gender:
            return &r.Gender;
        default:
            return nullptr;
    }
}

const char* ByteSlot(const PacketRecord& r, int32_t code) {
    return ByteSlot(const_cast<PacketRecord&>(r), code);
}

namespace {

struct Name {
    int32_t code;
    const char* name;
};

// Holds a name for every type in TemplateTable; a type added there needs an entry here too, or
// PacketTypeName returns null for it.
constexpr Name kTypeNames[] = {
    {PacketType::WhoRequest, "WhoRequest"},
    {PacketType::WhoReply, "WhoReply"},
    {PacketType::ChannelText, "ChannelText"},
    {PacketType::NickChange, "NickChange"},
    {PacketType::ChannelJoin, "ChannelJoin"},
    {PacketType::ChannelLeave, "ChannelLeave"},
    {PacketType::PersonalMessage, "PersonalMessage"},
    {PacketType::ReadReceipt, "ReadReceipt"},
    {PacketType::ChannelAction, "ChannelAction"},
    {PacketType::TopicChange, "TopicChange"},
    {PacketType::TopicNotice, "TopicNotice"},
    {PacketType::StatusChange, "StatusChange"},
    {PacketType::PersonalNotice, "PersonalNotice"},
    {PacketType::InfoRequest, "InfoRequest"},
    {PacketType::InfoReply, "InfoReply"},
    {PacketType::ActivityNotice, "ActivityNotice"},
    {PacketType::PrivateOpen, "PrivateOpen"},
    {PacketType::PrivateClose, "PrivateClose"},
    {PacketType::PrivateText, "PrivateText"},
    {PacketType::PrivateAction, "PrivateAction"},
    {PacketType::H0Packet, "H0Packet"},
    {PacketType::H1Packet, "H1Packet"},
};

// Covers the codes that TextSlot and ByteSlot accept. End is absent, so FieldName(End) finds no
// name.
constexpr Name kFieldNames[] = {
    {From, "From"},
    {To, "To"},
    {Text, "Text"},
    {Channel, "Channel"},
    {HostName, "HostName"},
    {UserName, "UserName"},
    {SenderAddress, "SenderAddress"},
    {ChannelList, "ChannelList"},
    {StatusText, "StatusText"},
    {TotalMemory, "TotalMemory"},
    {UsedMemory, "UsedMemory"},
    {Mode, "Mode"},
    {Active, "Active"},
    {Gender, "Gender"},
};

// Taking the array by reference lets the compiler deduce N, so a longer table needs no count
// changed. The names are string literals: they stay valid for the whole run and are not to be
// freed.
template <std::size_t N>
const char* NameOf(const Name (&names)[N], int32_t code) {
    for (const Name& n : names)
        if (n.code == code) return n.name;
    return nullptr;
}

// The match is exact and case-sensitive: "From" is found, "from" gives -1. `name` must not be
// null, since strcmp reads it.
template <std::size_t N>
int32_t CodeOf(const Name (&names)[N], const char* name) {
    for (const Name& n : names)
        if (std::strcmp(n.name, name) == 0) return n.code;
    return -1;
}

}  // namespace

const char* PacketTypeName(int32_t type) {
    return NameOf(kTypeNames, type);
}
int32_t PacketTypeByName(const char* name) {
    return CodeOf(kTypeNames, name);
}
const char* FieldName(int32_t code) {
    return NameOf(kFieldNames, code);
}
int32_t FieldByName(const char* name) {
    return CodeOf(kFieldNames, name);
}

// Expects the digit character, not its value: '1' gives "DND", while 1 gives null. Callers have to
// test for null before using the result as text.
const char* ModeName(char mode) {
    switch (mode) {
        case '0':
            return "Available";
        case '1':
            return "DND";
        case '2':
            return "Away";
        case '3':
            return "Offline";
        default:
            return nullptr;
    }
}
