#pragma once

// What must hold after ParsePacket, whatever the bytes: shared by the fuzzer and by the
// test that replays its corpus.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "protocol/codec.h"
#include "protocol/packet.h"

// Decodes `data` as the ReceiveThread would (cut to its 8192-byte buffer) into a record
// whose slots hold a marker. Stores ParsePacket's result in `result`; returns nullptr when
// everything held, else what did not.
inline const char* CheckParsePacket(const uint8_t* data, std::size_t size, int& result) {
    static unsigned char buffer[8192];
    static unsigned char wire[8192];
    static unsigned char rebuilt[8192];
    static PacketRecord record;
    if (size > sizeof buffer) size = sizeof buffer;
    if (size) std::memcpy(buffer, data, size);
    const int length = static_cast<int>(size);

    for (int32_t code = FieldCode::From; code <= FieldCode::UsedMemory; ++code)
        std::strcpy(TextSlot(record, code, nullptr), "zz");
    record.Mode = record.Active = record.Gender = 'z';
    record.type = -7;

    result = ParsePacket(buffer, length, record);
    if (result != 0 && result != -1 && result != -2 && result != -4 && result != -5 && result != -6)
        return "result outside the decoder's table";

    const PacketTemplate* row = FindTemplate(record.type);
    auto named = [&](int32_t code) {
        if (!row) return false;
        for (int i = 1; i < kTemplateWidth && row->code[i] != FieldCode::End; ++i)
            if (row->code[i] == code) return true;
        return false;
    };
    for (int32_t code = FieldCode::From; code <= FieldCode::UsedMemory; ++code) {
        int width = 0;
        const char* slot = TextSlot(record, code, &width);
        if (!std::memchr(slot, 0, static_cast<std::size_t>(width))) return "a slot lost its NUL";
        if (code != FieldCode::To && !named(code) && std::strcmp(slot, "zz") != 0)
            return "a slot the template does not name changed";
    }
    if (record.To[0] != '\0' && !named(FieldCode::To)) return "To not emptied";
    for (int32_t code = FieldCode::Mode; code <= FieldCode::Gender; ++code)
        if (!named(code) && *ByteSlot(record, code) != 'z')
            return "a byte the template does not name changed";
    if (result != 0) return nullptr;

    // A decoded packet encodes to the same bytes it came from (as translated back).
    std::memcpy(wire, buffer, size);
    TranslateToWire(wire, length);
    if (BuildPacket(record, rebuilt, sizeof rebuilt) != length)
        return "re-encoding differs in length";
    if (std::memcmp(rebuilt, wire, size) != 0) return "re-encoding differs";
    return nullptr;
}
