#pragma once

// Code pages 866 (the program's local text) and 1251 (the wire), and their Unicode forms.
// Texts in memory are code page 866 bytes; frontends, the settings file and the wire tool
// show them as UTF-8.

#include <array>
#include <string>
#include <string_view>

// Unicode code point of every byte of each code page, from the published tables. Bytes
// 0x00 to 0x7F are ASCII in both. A byte that the code page leaves undefined maps to 0.
extern const std::array<char32_t, 256> Cp866Unicode;
extern const std::array<char32_t, 256> Cp1251Unicode;

// Byte-for-byte translation between the two code pages. A byte whose character the other
// code page lacks becomes '?'. NUL, CR, LF and all of ASCII map to themselves.
extern const std::array<unsigned char, 256> Cp866To1251;
extern const std::array<unsigned char, 256> Cp1251To866;

// A code page 866 text as it arrives after a trip over the wire: a character that code page
// 1251 lacks comes back as '?'.
std::string ThroughTheWire(std::string_view bytes);

// The code page 866 byte of a Unicode character, or '?' when code page 866 lacks it.
unsigned char UnicodeToCp866(char32_t c);

// Code page 866 bytes shown as UTF-8.
std::string Cp866ToUtf8(std::string_view bytes);
// A Unicode character of the Basic Multilingual Plane (every code page's) as UTF-8 at the
// end of `out`.
void AppendUtf8(std::string& out, char32_t c);

// UTF-8 to code page 866. A character that code page 866 lacks becomes '?'. Returns false
// when the input is not valid UTF-8; each invalid sequence then also becomes '?'.
bool Utf8ToCp866(std::string_view utf8, std::string& out);
