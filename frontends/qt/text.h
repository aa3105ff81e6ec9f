#pragma once

// Texts and keys between the layer and Qt: the layer holds code page 866 bytes and takes
// the user's keys as WM_CHAR keystrokes; Qt shows Unicode and delivers key events.

#include <QString>
#include <Qt>
#include <string>
#include <string_view>
#include <vector>

#include "ui/winsys/template.h"
#include "ui/winsys/types.h"

// Code page 866 bytes as Unicode: one character per byte, so positions carry over.
QString FromCp866(std::string_view bytes);
// Unicode as code page 866; a character that code page 866 lacks becomes '?'.
std::string ToCp866(const QString& text);

// A label with '~' before its mnemonic letter as Qt writes it ('&'); a literal '&' is
// doubled. Without mnemonic, a '~' stays what it is.
QString MnemonicText(std::string_view cp866, bool mnemonic);

// One keystroke for the layer: the WM_CHAR flags, the code page 866 character, the key.
struct LayerKey {
    USHORT flags = 0;
    UCHAR ch = 0;
    USHORT vk = 0;
    bool operator==(const LayerKey&) const = default;
};

// The keystrokes a key press in a control of that class stands for. Empty when the key is
// left to Qt (cursor movement, selection, copy and paste, list navigation): what Qt then
// changes reaches the layer as the same effects.
std::vector<LayerKey> KeyToLayer(WinClass cls, int key, Qt::KeyboardModifiers mods,
                                 const QString& text);

// The keystrokes that type a text (pasted, dropped, composed): characters, and the Enter
// key for a line end in a multi-line field.
std::vector<LayerKey> TextToLayer(const QString& text, bool multiline);
