/*
 * Turns records into packet bytes and back by walking a template row element by element, where
 * each element is a literal byte, a packet type, a text or a single byte. BuildPacket and
 * ParsePacket choose the row from the type code and hand it to the two walks, which reach the
 * record through TextSlot and ByteSlot. The code page changes over the whole buffer at once: after
 * the walk when building, before it when parsing, so rows and records are in code page 866 on both
 * sides.
 */
#include "protocol/codec.h"

#include <cstring>

#include "protocol/codepage.h"

namespace {

void Translate(unsigned char* data, int length, const std::array<unsigned char, 256>& table) {
    // Both tables map 0 and the other ASCII bytes to themselves, so text terminators and ASCII
    // literals survive and the length stays the same.
    for (int i = 0; i < length; ++i) {
        // Line ends keep their meaning whatever the code page.
        if (data[i] != 0x0D && data[i] != 0x0A) data[i] = table[data[i]];
    }
}

bool IsTextCode(int32_t code) {
    return code >= FieldCode::From && code <= FieldCode::UsedMemory;
}
bool IsByteCode(int32_t code) {
    return code >= FieldCode::Mode && code <= FieldCode::Gender;
}

}  // namespace

void TranslateToWire(unsigned char* data, int length) {
    Translate(data, length, Cp866To1251);
}
void TranslateFromWire(unsigned char* data, int length) {
    Translate(data, length, Cp1251To866);
}

int CopyBounded(char* destination, const char* source, int capacity) {
    if (capacity < 1) return -1;
    const std::size_t cap = static_cast<std::size_t>(capacity);
    const std::size_t length = strnlen(source, cap);
    // With capacity 4, "abc" is copied with its NUL and gives 0, while "abcd" leaves "abc" and
    // gives -1.
    if (length < cap) {
        std::memcpy(destination, source, length + 1);
        return 0;
    }
    std::memcpy(destination, source, cap - 1);
    destination[cap - 1] = '\0';
    return -1;
}

int BuildWithTemplate(const PacketTemplate& row, const PacketRecord& record, unsigned char* out,
                      int capacity) {
    int pos = 0;
    int i = 0;
    for (; i < kMaxTemplateElements && i < kTemplateWidth; ++i) {
        const int32_t code = row.code[i];
        if (code == FieldCode::End) break;
        if (code >= 0 && code <= 255) {
            if (pos >= capacity) return -2;
            out[pos++] = static_cast<unsigned char>(code);
        } else if (code >= PacketType::PrivateOpen && code <= PacketType::H1Packet) {
            if (pos >= capacity) return -2;
            // The choice rests on the order of the type codes: those up to PrivateAction are
            // written as J, the later ones up to H1Packet as H.
            out[pos++] = code <= PacketType::PrivateAction ? 'J' : 'H';
        } else if (IsTextCode(code)) {
            if (pos >= capacity) return -2;
            int width = 0;
            const char* slot = TextSlot(record, code, &width);
            // A slot that lost its NUL cannot be sent whole.
            if (!std::memchr(slot, 0, static_cast<std::size_t>(width))) return -2;
            char* dest = reinterpret_cast<char*>(out + pos);
            // The NUL needs room too: with 6 bytes left a text of 5 characters fits, with 5 left
            // it fails.
            if (CopyBounded(dest, slot, capacity - pos) != 0) return -2;
            pos += static_cast<int>(std::strlen(dest)) + 1;
        } else if (IsByteCode(code)) {
            if (pos >= capacity) return -2;
            out[pos++] = static_cast<unsigned char>(*ByteSlot(record, code));
        } else {
            return -4;
        }
    }
    TranslateToWire(out, pos);
    return pos;
}

int BuildPacket(const PacketRecord& record, unsigned char* out, int capacity) {
    const PacketTemplate* row = FindTemplate(record.type);
    if (!row) return -1;
    return BuildWithTemplate(*row, record, out, capacity);
}

int ParseWithTemplate(const PacketTemplate& row, unsigned char* data, int length,
                      PacketRecord& record) {
    // The caller's buffer is changed here, so the same bytes must not be parsed a second time.
    TranslateFromWire(data, length);
    int pos = 0;
    int i = 0;
    for (; i < kMaxTemplateElements && i < kTemplateWidth; ++i) {
        const int32_t code = row.code[i];
        if (code == FieldCode::End) break;
        if (code >= PacketType::PrivateOpen && code <= PacketType::H1Packet) {
            if (pos >= length) return -2;
            // Passed over without a comparison, since ParsePacket has already used the first byte
            // to find the row.
            ++pos;
        } else if (code >= 0 && code <= 255) {
            if (pos >= length) return -2;
            if (data[pos] != code) return -5;
            ++pos;
        } else if (code == FieldCode::SkipText || IsTextCode(code)) {
            // When pos has reached length the search covers no bytes and finds nothing, so a
            // missing text ends in -2.
            const void* nul = std::memchr(data + pos, 0, static_cast<std::size_t>(length - pos));
            if (!nul) return -2;
            const int end = static_cast<int>(static_cast<const unsigned char*>(nul) - data);
            if (code != FieldCode::SkipText) {
                int width = 0;
                char* slot = TextSlot(record, code, &width);
                if (CopyBounded(slot, reinterpret_cast<const char*>(data + pos), width) != 0)
                    return -2;
            }
            pos = end + 1;
        } else if (code == FieldCode::SkipByte || IsByteCode(code)) {
            if (pos >= length) return -2;
            if (code != FieldCode::SkipByte) *ByteSlot(record, code) = static_cast<char>(data[pos]);
            ++pos;
        } else {
            return -4;
        }
    }
    // The walk ran out of elements (20, or the row's end) without meeting the end marker.
    if (i == kMaxTemplateElements || i == kTemplateWidth) return -3;
    if (pos < length) return -6;
    return 0;
}

int ParsePacket(unsigned char* data, int length, PacketRecord& record) {
    // A type whose template has no To would otherwise keep the addressee of the packet decoded
    // before it.
    record.To[0] = '\0';
    if (length <= 0) return -2;
    int32_t type = data[0];
    if (data[0] == 'H' || data[0] == 'J') {
        if (length < 2) return -2;
        const unsigned char second = data[1];
        const unsigned char last = data[0] == 'H' ? '1' : '3';
        if (second < '0' || second > last) return -4;
        // "J3" becomes PrivateOpen + 3 and "H1" becomes H0Packet + 1; "H2" has already been
        // refused above.
        type = (data[0] == 'H' ? PacketType::H0Packet : PacketType::PrivateOpen) + (second - '0');
    }
    record.type = type;
    const PacketTemplate* row = FindTemplate(type);
    if (!row) return -1;
    return ParseWithTemplate(*row, data, length, record);
}
