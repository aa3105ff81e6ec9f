#pragma once

// Message numbers, notification codes, styles and flags of the window-system layer. The
// values are this layer's own; only LIT_NONE, LIT_ERROR, LN_ENTER and WM_USER's role are
// fixed by what the program relies on.

#include "ui/winsys/types.h"

// ---- Window messages ----------------------------------------------------------------------
constexpr ULONG WM_NULL = 0x0000;
constexpr ULONG WM_CREATE = 0x0001;
constexpr ULONG WM_DESTROY = 0x0002;
constexpr ULONG WM_ACTIVATE = 0x0003;  // mp1 SHORT1 TRUE/FALSE, mp2 the other window
constexpr ULONG WM_SETFOCUS = 0x0004;  // mp1 the other window, mp2 SHORT1 TRUE/FALSE
constexpr ULONG WM_COMMAND = 0x0005;   // mp1 SHORT1 the command id, mp2 SHORT1 CMDSRC_*
constexpr ULONG WM_CONTROL = 0x0006;   // mp1 (id, notification), mp2 the control
constexpr ULONG WM_CHAR = 0x0007;      // mp1 SHORT1 KC_* flags, mp2 (character, VK_*)
constexpr ULONG WM_CLOSE = 0x0008;
constexpr ULONG WM_QUIT = 0x0009;
constexpr ULONG WM_INITDLG = 0x000A;          // mp1 the control to get the focus, mp2 create data
constexpr ULONG WM_SETICON = 0x000B;          // mp1 HPOINTER
constexpr ULONG WM_SETWINDOWTEXT = 0x000C;    // mp1 NUL-terminated text
constexpr ULONG WM_QUERYWINDOWTEXT = 0x000D;  // mp1 buffer size, mp2 buffer; result length
constexpr ULONG WM_QUERYWINDOWTEXTLENGTH = 0x000E;  // result the text length
constexpr ULONG WM_BUTTON1CLICK = 0x0010;           // the user's click; mp1 the item index in lists
constexpr ULONG WM_BUTTON1DBLCLK = 0x0011;          // the user's double click; mp1 the item index
constexpr ULONG WM_TIMER = 0x0012;                  // mp1 SHORT1 the timer id (WinStartTimer)
constexpr ULONG WM_MOVE = 0x0013;                   // the window's place changed
constexpr ULONG WM_SIZE = 0x0014;  // mp1 the old size (SHORT1 cx, SHORT2 cy), mp2 the new one
constexpr ULONG WM_USER = 0x1000;  // the program's own messages are WM_USER + n

// WM_COMMAND sources (SHORT1 of mp2).
constexpr SHORT CMDSRC_PUSHBUTTON = 1;
constexpr SHORT CMDSRC_MENU = 2;
constexpr SHORT CMDSRC_OTHER = 3;

// Dialog results and standard command ids.
constexpr ULONG DID_OK = 1;
constexpr ULONG DID_CANCEL = 2;
constexpr ULONG DID_ERROR = 0xFFFF;

// ---- WM_CHAR ------------------------------------------------------------------------------
constexpr USHORT KC_CHAR = 0x0001;
constexpr USHORT KC_VIRTUALKEY = 0x0002;
constexpr USHORT KC_KEYUP = 0x0004;
constexpr USHORT KC_SHIFT = 0x0008;
constexpr USHORT KC_CTRL = 0x0010;
constexpr USHORT KC_ALT = 0x0020;

constexpr USHORT VK_BACKSPACE = 0x01;
constexpr USHORT VK_TAB = 0x02;
constexpr USHORT VK_BACKTAB = 0x03;
constexpr USHORT VK_NEWLINE = 0x04;  // the main Enter key
constexpr USHORT VK_ENTER = 0x05;    // the keypad's Enter key
constexpr USHORT VK_ESC = 0x06;
constexpr USHORT VK_SPACE = 0x07;
constexpr USHORT VK_LEFT = 0x08;
constexpr USHORT VK_RIGHT = 0x09;
constexpr USHORT VK_UP = 0x0A;
constexpr USHORT VK_DOWN = 0x0B;
constexpr USHORT VK_HOME = 0x0C;
constexpr USHORT VK_END = 0x0D;
constexpr USHORT VK_DELETE = 0x0E;

// Parameters of a WM_CHAR: flags, the code page 866 character (KC_CHAR) and the virtual key.
constexpr MPARAM CharMp1(USHORT flags) {
    return MPFROM2SHORT(static_cast<SHORT>(flags), 1);
}
constexpr MPARAM CharMp2(UCHAR ch, USHORT vkey) {
    return MPFROM2SHORT(static_cast<SHORT>(ch), static_cast<SHORT>(vkey));
}
constexpr USHORT CharFlags(MPARAM mp1) {
    return USHORT1FROMMP(mp1);
}
constexpr UCHAR CharCode(MPARAM mp2) {
    return static_cast<UCHAR>(USHORT1FROMMP(mp2));
}
constexpr USHORT CharVkey(MPARAM mp2) {
    return USHORT2FROMMP(mp2);
}

// ---- Window styles ------------------------------------------------------------------------
// Bits 16 to 31 are common to every class; bits 0 to 15 belong to the class.
constexpr ULONG WS_VISIBLE = 0x80000000u;
constexpr ULONG WS_DISABLED = 0x40000000u;
constexpr ULONG WS_CLIPSIBLINGS = 0x10000000u;
constexpr ULONG WS_GROUP = 0x00010000u;
constexpr ULONG WS_TABSTOP = 0x00020000u;

// Frame creation flags (frame and dialog windows).
constexpr ULONG FCF_TITLEBAR = 0x0001;
constexpr ULONG FCF_SYSMENU = 0x0002;
constexpr ULONG FCF_MENU = 0x0004;
constexpr ULONG FCF_MINBUTTON = 0x0010;
constexpr ULONG FCF_MAXBUTTON = 0x0020;
constexpr ULONG FCF_SIZEBORDER = 0x0040;
constexpr ULONG FCF_DLGBORDER = 0x0080;

// Multi-line entry field.
constexpr ULONG MLS_WORDWRAP = 0x0001;
constexpr ULONG MLS_BORDER = 0x0002;
constexpr ULONG MLS_VSCROLL = 0x0004;
constexpr ULONG MLS_HSCROLL = 0x0008;
constexpr ULONG MLS_READONLY = 0x0010;
constexpr ULONG MLS_IGNORETAB = 0x0020;

// List box and combo box.
constexpr ULONG LS_NOADJUSTPOS = 0x0001;
constexpr ULONG LS_HORZSCROLL = 0x0002;
constexpr ULONG CBS_DROPDOWNLIST = 0x0004;

// Entry field.
constexpr ULONG ES_CENTER = 0x0001;
constexpr ULONG ES_AUTOSCROLL = 0x0002;
constexpr ULONG ES_MARGIN = 0x0004;
constexpr ULONG ES_READONLY = 0x0008;

// Static text and group box.
constexpr ULONG SS_TEXT = 0x0001;
constexpr ULONG SS_GROUPBOX = 0x0002;
constexpr ULONG DT_MNEMONIC = 0x0004;  // '~' marks the mnemonic letter

// Push button.
constexpr ULONG BS_PUSHBUTTON = 0x0001;
constexpr ULONG BS_DEFAULT = 0x0002;
constexpr ULONG BS_NOPOINTERFOCUS = 0x0004;  // a click does not move the focus to it

// ---- List box and combo box messages ------------------------------------------------------
// List indexes and counts are LONG in parameters (MPFROMLONG or MPFROMSHORT) and results
// (LONGFROMMR), so a list may hold more than 32,767 items.
constexpr ULONG LM_QUERYITEMCOUNT = 0x0160;
constexpr ULONG LM_INSERTITEM = 0x0161;      // mp1 index or LIT_*, mp2 text; result index
constexpr ULONG LM_DELETEITEM = 0x0163;      // mp1 index; result the items left
constexpr ULONG LM_SELECTITEM = 0x0164;      // mp1 index, mp2 TRUE select / FALSE deselect
constexpr ULONG LM_QUERYSELECTION = 0x0165;  // mp1 LIT_FIRST or an index to search after
constexpr ULONG LM_SETITEMTEXT = 0x0166;     // mp1 index, mp2 text
constexpr ULONG LM_QUERYITEMTEXTLENGTH = 0x0167;
// mp1 (index, buffer size) as two USHORTs, so indexes up to 65,535; mp2 buffer.
constexpr ULONG LM_QUERYITEMTEXT = 0x0168;
constexpr ULONG LM_SEARCHSTRING = 0x016A;  // mp1 (LSS_* flags, start), mp2 text
constexpr ULONG LM_DELETEALL = 0x016B;

constexpr SHORT LIT_END = -1;
constexpr SHORT LIT_SORTASCENDING = -2;
constexpr SHORT LIT_SORTDESCENDING = -3;
constexpr SHORT LIT_FIRST = -1;
constexpr SHORT LIT_NONE = -1;
constexpr SHORT LIT_ERROR = -3;

constexpr USHORT LSS_SUBSTRING = 0x0001;
constexpr USHORT LSS_PREFIX = 0x0002;
constexpr USHORT LSS_CASESENSITIVE = 0x0004;

// List box notifications (WM_CONTROL, SHORT2 of mp1). A combo box sends the same ones.
constexpr USHORT LN_SELECT = 1;
constexpr USHORT LN_ENTER = 5;

// ---- Multi-line entry field messages ------------------------------------------------------
constexpr ULONG MLM_SETTEXTLIMIT = 0x01B0;  // mp1 limit in bytes
constexpr ULONG MLM_QUERYTEXTLIMIT = 0x01B1;
constexpr ULONG MLM_SETREADONLY = 0x01B3;  // mp1 TRUE/FALSE; result the previous state
constexpr ULONG MLM_QUERYREADONLY = 0x01B4;
constexpr ULONG MLM_SETCHANGED = 0x01B5;  // mp1 TRUE/FALSE; result the previous state
constexpr ULONG MLM_QUERYCHANGED = 0x01B6;
constexpr ULONG MLM_QUERYLINECOUNT = 0x01B7;
constexpr ULONG MLM_CHARFROMLINE = 0x01B8;  // mp1 line (-1: the cursor's); result offset
constexpr ULONG MLM_LINEFROMCHAR = 0x01B9;  // mp1 offset; result line
constexpr ULONG MLM_SETFIRSTCHAR = 0x01BA;  // mp1 offset: its line becomes the top line
constexpr ULONG MLM_QUERYFIRSTCHAR = 0x01BB;
constexpr ULONG MLM_SETSEL = 0x01BC;           // mp1 anchor, mp2 cursor
constexpr ULONG MLM_QUERYSEL = 0x01BD;         // mp1 MLFQS_*
constexpr ULONG MLM_INSERT = 0x01BE;           // mp1 text: replaces the selection
constexpr ULONG MLM_DELETE = 0x01BF;           // mp1 offset, mp2 count; result count deleted
constexpr ULONG MLM_CLEAR = 0x01C0;            // deletes the selection; result count deleted
constexpr ULONG MLM_FORMAT = 0x01C1;           // mp1 MLFIE_*
constexpr ULONG MLM_SETIMPORTEXPORT = 0x01C2;  // mp1 buffer, mp2 its size in bytes
constexpr ULONG MLM_IMPORT = 0x01C3;           // mp1 LONG* insertion point, mp2 count
constexpr ULONG MLM_EXPORT = 0x01C4;           // mp1 LONG* start, mp2 LONG* count
constexpr ULONG MLM_QUERYTEXTLENGTH = 0x01C5;
constexpr ULONG MLM_QUERYFORMATTEXTLENGTH = 0x01C6;  // mp1 start, mp2 length or -1
constexpr ULONG MLM_DISABLEREFRESH = 0x01C7;
constexpr ULONG MLM_ENABLEREFRESH = 0x01C8;
// This layer's own: mp1 line (-1: the last), mp2 TRUE/FALSE. An emphasised line stays so while
// it is in the field (whatever comes and goes around it); each driver shows it its own way.
constexpr ULONG MLM_SETLINEEMPHASIS = 0x01C9;
// This layer's own too: mp1 line (-1: the last), mp2 an MLELINECOLOR* (nullptr: none). That part
// of the line (byte offsets within it) is drawn in one of the kLineColors colours, which each
// driver picks readable on its field's background; it stays with the line as emphasis does.
constexpr ULONG MLM_SETLINECOLOR = 0x01CA;
// mp1 TRUE/FALSE: whether the field shows its lines' colours (they are kept either way).
constexpr ULONG MLM_SHOWLINECOLORS = 0x01CB;
// What a line has of the two above, for a program that takes a field's lines elsewhere: mp1
// line; TRUE when it is emphasised / when it has a coloured part (put in the MLELINECOLOR* mp2).
constexpr ULONG MLM_QUERYLINEEMPHASIS = 0x01CC;
constexpr ULONG MLM_QUERYLINECOLOR = 0x01CD;
constexpr LONG kLineColors = 8;
struct MLELINECOLOR {
    LONG begin = 0, length = 0;
    LONG color = 0;  // 1 to kLineColors; 0: none
};

constexpr SHORT MLFIE_CFTEXT = 0;   // line ends are CR LF outside the field
constexpr SHORT MLFIE_NOTRANS = 1;  // bytes as they are; LF ends a line

constexpr SHORT MLFQS_MINSEL = 0;
constexpr SHORT MLFQS_MAXSEL = 1;
constexpr SHORT MLFQS_ANCHORSEL = 2;
constexpr SHORT MLFQS_CURSORSEL = 3;

// ---- Entry field messages -----------------------------------------------------------------
constexpr ULONG EM_QUERYCHANGED = 0x0140;  // TRUE once after the user changed the text
constexpr ULONG EM_QUERYSEL = 0x0141;      // result (first, last)
constexpr ULONG EM_SETSEL = 0x0142;        // mp1 (first, last)
constexpr ULONG EM_SETTEXTLIMIT = 0x0143;  // mp1 SHORT1 limit in characters
constexpr ULONG EM_QUERYTEXTLIMIT = 0x0144;
constexpr ULONG EM_CLEAR = 0x0145;  // deletes the selection

// ---- Frame set-up ------------------------------------------------------------------------
constexpr ULONG SWL_INVISIBLE = 0x01;
constexpr ULONG SWL_VISIBLE = 0x04;
constexpr ULONG SWL_JUMPABLE = 0x02;
constexpr ULONG SWL_NOTJUMPABLE = 0x01;

// ---- Message boxes ------------------------------------------------------------------------
constexpr ULONG MB_OK = 0x0000;
constexpr ULONG MB_OKCANCEL = 0x0001;
constexpr ULONG MB_YESNO = 0x0004;
constexpr ULONG MB_ERROR = 0x0040;
constexpr ULONG MB_WARNING = 0x0020;
constexpr ULONG MB_INFORMATION = 0x0030;

constexpr ULONG MBID_OK = 1;
constexpr ULONG MBID_CANCEL = 2;
constexpr ULONG MBID_YES = 6;
constexpr ULONG MBID_NO = 7;
constexpr ULONG MBID_ERROR = 0xFFFF;

// ---- Window words -------------------------------------------------------------------------
constexpr LONG QWL_USER = 0;
