#pragma once

// Basic types of the window-system layer and the helpers that pack message parameters.
// A message carries two parameters and returns one result, each wide enough for a pointer,
// so that a procedure can pass a buffer, a pair of 16-bit values or a signed 32-bit value.

#include <cstdint>

using ULONG = std::uint32_t;
using LONG = std::int32_t;
using USHORT = std::uint16_t;
using SHORT = std::int16_t;
using UCHAR = std::uint8_t;
using BOOL = std::int32_t;
using PSZ = char*;
using PCSZ = const char*;

// Handles are numbers, never pointers: a stale handle names no window and every operation
// on it fails cleanly instead of touching freed memory. Handles are not reused in a run.
using HWND = ULONG;
using HAB = ULONG;      // anchor block: one per thread that uses the layer
using HMQ = ULONG;      // message queue: one per thread
using HMODULE = ULONG;  // resources: the program has one set, so this is always 0
using HPOINTER = ULONG;
using HSWITCH = ULONG;

using MPARAM = std::intptr_t;
using MRESULT = std::intptr_t;

// A window procedure. Dialog procedures have the same shape.
using PFNWP = MRESULT (*)(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;
constexpr HWND NULLHANDLE = 0;
constexpr HWND HWND_DESKTOP = 1;

// One queued message, as WinGetMsg returns it.
struct QMSG {
    HWND hwnd = NULLHANDLE;
    ULONG msg = 0;
    MPARAM mp1 = 0;
    MPARAM mp2 = 0;
};
using PQMSG = QMSG*;

// Packing and unpacking of parameters and results.
constexpr MPARAM MPVOID = 0;
inline MPARAM MPFROMP(const void* p) {
    return reinterpret_cast<MPARAM>(p);
}
constexpr MPARAM MPFROMHWND(HWND h) {
    return static_cast<MPARAM>(h);
}
// Sign-extended, so that a negative value (LIT_END, LIT_NONE) reads back as itself with
// LONGFROMMP too, which list indexes of any size use.
constexpr MPARAM MPFROMSHORT(SHORT s) {
    return static_cast<MPARAM>(s);
}
constexpr MPARAM MPFROM2SHORT(SHORT lo, SHORT hi) {
    return static_cast<MPARAM>(static_cast<ULONG>(static_cast<USHORT>(lo)) |
                               (static_cast<ULONG>(static_cast<USHORT>(hi)) << 16));
}
constexpr MPARAM MPFROMLONG(LONG l) {
    return static_cast<MPARAM>(l);
}
constexpr MPARAM MPFROMCHAR(UCHAR c) {
    return static_cast<MPARAM>(c);
}

inline void* PVOIDFROMMP(MPARAM mp) {
    return reinterpret_cast<void*>(mp);
}
constexpr HWND HWNDFROMMP(MPARAM mp) {
    return static_cast<HWND>(mp);
}
constexpr SHORT SHORT1FROMMP(MPARAM mp) {
    return static_cast<SHORT>(mp & 0xFFFF);
}
constexpr SHORT SHORT2FROMMP(MPARAM mp) {
    return static_cast<SHORT>((mp >> 16) & 0xFFFF);
}
constexpr USHORT USHORT1FROMMP(MPARAM mp) {
    return static_cast<USHORT>(mp & 0xFFFF);
}
constexpr USHORT USHORT2FROMMP(MPARAM mp) {
    return static_cast<USHORT>((mp >> 16) & 0xFFFF);
}
constexpr LONG LONGFROMMP(MPARAM mp) {
    return static_cast<LONG>(mp);
}
constexpr UCHAR CHAR1FROMMP(MPARAM mp) {
    return static_cast<UCHAR>(mp & 0xFF);
}

constexpr MRESULT MRFROMSHORT(SHORT s) {
    return static_cast<MRESULT>(s);
}
constexpr MRESULT MRFROM2SHORT(SHORT lo, SHORT hi) {
    return MPFROM2SHORT(lo, hi);
}
constexpr MRESULT MRFROMLONG(LONG l) {
    return static_cast<MRESULT>(l);
}
inline MRESULT MRFROMP(const void* p) {
    return reinterpret_cast<MRESULT>(p);
}
constexpr SHORT SHORT1FROMMR(MRESULT mr) {
    return static_cast<SHORT>(mr & 0xFFFF);
}
constexpr SHORT SHORT2FROMMR(MRESULT mr) {
    return static_cast<SHORT>((mr >> 16) & 0xFFFF);
}
constexpr LONG LONGFROMMR(MRESULT mr) {
    return static_cast<LONG>(mr);
}
inline void* PVOIDFROMMR(MRESULT mr) {
    return reinterpret_cast<void*>(mr);
}
