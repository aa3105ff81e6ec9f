/*
 * Turns hex into bytes, datagrams into JSON objects, and JSON objects into datagrams. Both JSON
 * directions go through a static PacketRecord and the template of its packet type: the template
 * says which fields belong to the type, and IsTextField says whether a field is text, converted
 * between code page 866 and UTF-8, or a single byte shown as a number. The record is reset on each
 * call but shared between calls, so neither function may run in two threads at once.
 */
#include "tools/wire/wire_json.h"

#include <cstring>

#include "protocol/codec.h"
#include "protocol/codepage.h"
#include "protocol/packet.h"

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Depends on the order of the codes: the text fields lie together from From to UsedMemory, and
// callers treat a field outside that range as one byte.
bool IsTextField(int32_t code) {
    return code >= FieldCode::From && code <= FieldCode::UsedMemory;
}

bool TemplateNames(const PacketTemplate& row, int32_t code) {
    // Element 0 of the row is not looked at. The fields end at End or, in a full row, at the
    // width.
    for (int i = 1; i < kTemplateWidth && row.code[i] != FieldCode::End; ++i)
        if (row.code[i] == code) return true;
    return false;
}

}  // namespace

bool ParseHexLine(std::string_view line, std::vector<unsigned char>& bytes, std::string& error) {
    // A blank line therefore succeeds with no bytes. After a failure the vector holds the bytes
    // before the bad column.
    bytes.clear();
    std::size_t i = 0;
    while (i < line.size()) {
        if (IsBlank(line[i])) {
            ++i;
            continue;
        }
        const int high = HexDigit(line[i]);
        // Digits come in pairs, so an odd one at the end fails: "abc" is refused at column 3. A
        // blank inside a pair fails too, at the column of its first digit.
        const int low = i + 1 < line.size() ? HexDigit(line[i + 1]) : -1;
        if (high < 0 || low < 0) {
            error = "not hex at column " + std::to_string(i + 1);
            return false;
        }
        bytes.push_back(static_cast<unsigned char>(high * 16 + low));
        i += 2;
    }
    return true;
}

std::string ToHex(const unsigned char* data, int length) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(static_cast<std::size_t>(length) * 2);
    for (int i = 0; i < length; ++i) {
        // High half first: 0x3f gives '3', then 'f'.
        hex += kDigits[data[i] >> 4];
        hex += kDigits[data[i] & 15];
    }
    return hex;
}

Json DescribeDatagram(std::vector<unsigned char>& datagram, const char* from) {
    static PacketRecord record;
    record = PacketRecord{};
    const int result = ParsePacket(datagram.data(), static_cast<int>(datagram.size()), record);
    Json out;
    out["result"] = result;
    if (from && *from) out["from"] = from;
    // A datagram that did not parse is described by its result and source alone; the record is not
    // read.
    if (result != 0) return out;
    out["code"] = record.type;
    out["type"] = PacketTypeName(record.type);
    Json fields = Json::object();
    // Dereferenced without a test, so every type that ParsePacket accepts with 0 must have a
    // template.
    const PacketTemplate& row = *FindTemplate(record.type);
    for (int i = 1; i < kTemplateWidth && row.code[i] != FieldCode::End; ++i) {
        const int32_t code = row.code[i];
        const char* name = FieldName(code);
        if (!name) continue;  // a literal digit of a two-character type
        // Byte fields are cast to unsigned char so that 200 is shown as 200 and not as -56.
        if (IsTextField(code))
            fields[name] = Cp866ToUtf8(TextSlot(record, code, nullptr));
        else
            fields[name] = static_cast<unsigned char>(*ByteSlot(record, code));
    }
    out["fields"] = std::move(fields);
    return out;
}

bool EncodeJsonLine(std::string_view line, unsigned char* out, int capacity, int& result,
                    std::string& error) {
    std::string scratch;
    // The conversion serves only as a test of the line; its output is dropped and the JSON is
    // parsed from the original text.
    if (!Utf8ToCp866(line, scratch)) {
        error = "not UTF-8";
        return false;
    }
    // With exceptions switched off, a syntax error comes back as a discarded value and is handled
    // as one more bad line.
    Json in = Json::parse(line, nullptr, false);
    if (in.is_discarded() || !in.is_object()) {
        error = "not a JSON object";
        return false;
    }
    int32_t type = -1;
    bool haveType = false;
    if (in.contains("code")) {
        if (!in["code"].is_number_integer()) {
            error = "\"code\" is not an integer";
            return false;
        }
        // Read as long long so that the range can be tested before narrowing: 4294967296 would
        // otherwise turn into 0.
        const auto code = in["code"].get<long long>();
        if (code < INT32_MIN || code > INT32_MAX) {
            error = "\"code\" out of range";
            return false;
        }
        type = static_cast<int32_t>(code);
        haveType = true;
    }
    if (in.contains("type")) {
        const Json& name = in["type"];
        // A "type" that is not a string gets the same -1 as an unknown name, and dump can show
        // either in the message.
        const int32_t byName =
            name.is_string() ? PacketTypeByName(name.get<std::string>().c_str()) : -1;
        if (byName < 0) {
            error = "unknown type " + name.dump();
            return false;
        }
        if (haveType && byName != type) {
            error = "\"code\" and \"type\" disagree";
            return false;
        }
        type = byName;
        haveType = true;
    }
    if (!haveType) {
        error = "neither \"code\" nor \"type\"";
        return false;
    }

    static PacketRecord record;
    record = PacketRecord{};
    record.type = type;
    // Null for a code without a template. Any known field name is then accepted, and BuildPacket
    // decides what becomes of the packet.
    const PacketTemplate* row = FindTemplate(type);
    if (in.contains("fields")) {
        const Json& fields = in["fields"];
        if (!fields.is_object()) {
            error = "\"fields\" is not an object";
            return false;
        }
        for (const auto& [name, value] : fields.items()) {
            const int32_t code = FieldByName(name.c_str());
            if (code < 0 || (row && !TemplateNames(*row, code))) {
                error = "no field " + name + " in this type";
                return false;
            }
            if (IsTextField(code)) {
                if (!value.is_string()) {
                    error = name + " is not a string";
                    return false;
                }
                std::string text;
                Utf8ToCp866(value.get<std::string>(), text);
                int width = 0;
                char* slot = TextSlot(record, code, &width);
                // The copy is limited to the slot's width, so a longer text is not refused here.
                CopyBounded(slot, text.c_str(), width);
            } else {
                // The integer test comes first, as get would throw on a string or an object.
                if (!value.is_number_integer() || value.get<long long>() < 0 ||
                    value.get<long long>() > 255) {
                    error = name + " is not a byte (0 to 255)";
                    return false;
                }
                *ByteSlot(record, code) = static_cast<char>(value.get<int>());
            }
        }
    }
    // A negative result still counts as success here, since the input was good; callers must look
    // at `result` before using `out`.
    result = BuildPacket(record, out, capacity);
    return true;
}
