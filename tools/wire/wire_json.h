#pragma once

// The wire tool's translations between datagrams and their readable forms: hex lines in,
// JSON objects out, and back.

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

using Json = nlohmann::ordered_json;

// Hex bytes, blanks allowed between bytes. False (with a reason) for anything else.
bool ParseHexLine(std::string_view line, std::vector<unsigned char>& bytes, std::string& error);

// Lowercase hex without blanks.
std::string ToHex(const unsigned char* data, int length);

// Decodes a datagram with ParsePacket into a zeroed record and describes the outcome:
// {"result":0,"code":..,"type":..,"fields":{..}} or {"result":N}. A non-empty `from` is
// added as "from" after the result. The bytes are translated in place.
Json DescribeDatagram(std::vector<unsigned char>& datagram, const char* from);

// Builds the packet that a line of JSON describes into `out` (2048 bytes). Returns false
// with a reason for bad input; otherwise true with BuildPacket's result in `result`.
bool EncodeJsonLine(std::string_view line, unsigned char* out, int capacity, int& result,
                    std::string& error);
