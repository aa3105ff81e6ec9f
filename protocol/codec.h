#pragma once

// The template-driven encoder and decoder, with the translation between the local code
// page 866 and the wire code page 1251. Stateless: both threads may use it at once.

#include <cstdint>

#include "protocol/packet.h"

// Copies the NUL-terminated source into a destination of `capacity` bytes (at least 1).
// 0 when the text and its NUL fit; -1 when the text was cut to capacity - 1 characters.
// Reads at most `capacity` bytes of the source.
int CopyBounded(char* destination, const char* source, int capacity);

// Encodes the record by its type's template into `out`, then translates it to code page
// 1251. Returns the packet's length, or -1 (no template), -2 (does not fit into
// `capacity` bytes), -4 (an element code the encoder does not handle). The record is
// not changed; after a failure `out` holds a partial packet.
int BuildPacket(const PacketRecord& record, unsigned char* out, int capacity);

// Decodes `length` received bytes into the record, translating them to code page 866 in
// place. Returns 0, or -1 (no template), -2 (too short, a text without its NUL or too
// long for its slot), -3 (template without end marker), -4 ('J'/'H' with a bad second
// byte, or an element code the decoder does not handle), -5 (a literal byte differs),
// -6 (bytes after the last field). To is emptied first; the type code and the slots
// before a failing element keep what was decoded; all other slots are left as they were.
int ParsePacket(unsigned char* data, int length, PacketRecord& record);

// The two walks on an explicit template row, for BuildPacket and ParsePacket and for
// checking the walks on rows that the table does not hold.
int BuildWithTemplate(const PacketTemplate& row, const PacketRecord& record, unsigned char* out,
                      int capacity);
int ParseWithTemplate(const PacketTemplate& row, unsigned char* data, int length,
                      PacketRecord& record);

// In-place translation of a packet; CR and LF pass untouched.
void TranslateToWire(unsigned char* data, int length);
void TranslateFromWire(unsigned char* data, int length);

// A walk handles at most this many elements of a row.
constexpr int kMaxTemplateElements = 20;
