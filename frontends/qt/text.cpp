#include "frontends/qt/text.h"

#include <QList>

#include "protocol/codepage.h"
#include "ui/winsys/messages.h"

QString FromCp866(std::string_view bytes) {
    QString out;
    out.reserve(static_cast<qsizetype>(bytes.size()));
    for (unsigned char b : bytes) {
        char32_t c = Cp866Unicode[b];
        // Every code point of the table is in the basic plane; an undefined byte shows as
        // the replacement character and keeps its one position.
        out += QChar(c ? static_cast<char16_t>(c) : u'\uFFFD');
    }
    return out;
}

std::string ToCp866(const QString& text) {
    std::string out;
    out.reserve(static_cast<size_t>(text.size()));
    for (char32_t c : text.toUcs4()) out += static_cast<char>(UnicodeToCp866(c));
    return out;
}

QString MnemonicText(std::string_view cp866, bool mnemonic) {
    QString s = FromCp866(cp866);
    s.replace(u'&', QStringLiteral("&&"));
    if (mnemonic) {
        qsizetype at = s.indexOf(u'~');
        if (at >= 0) s[at] = u'&';
    }
    return s;
}

namespace {

USHORT ModifierFlags(Qt::KeyboardModifiers mods) {
    USHORT f = 0;
    if (mods & Qt::ShiftModifier) f |= KC_SHIFT;
    if (mods & Qt::ControlModifier) f |= KC_CTRL;
    if (mods & Qt::AltModifier) f |= KC_ALT;
    return f;
}

LayerKey Virtual(USHORT vk, Qt::KeyboardModifiers mods) {
    return {static_cast<USHORT>(KC_VIRTUALKEY | ModifierFlags(mods)), 0, vk};
}

void AddCharacters(const QString& text, std::vector<LayerKey>& out) {
    for (char32_t c : text.toUcs4()) {
        if (c < 0x20 || c == 0x7F) continue;
        out.push_back({KC_CHAR, UnicodeToCp866(c), 0});
    }
}

}  // namespace

std::vector<LayerKey> KeyToLayer(WinClass cls, int key, Qt::KeyboardModifiers mods,
                                 const QString& text) {
    // Keys every control hands on to its dialog when it does not use them itself.
    switch (key) {
        case Qt::Key_Return:
            return {Virtual(VK_NEWLINE, mods)};
        case Qt::Key_Enter:
            return {Virtual(VK_ENTER, mods)};  // the keypad's
        case Qt::Key_Tab:
            if (mods & (Qt::ControlModifier | Qt::AltModifier)) return {};
            return {Virtual(VK_TAB, mods)};
        case Qt::Key_Backtab:
            return {Virtual(VK_BACKTAB, mods)};
        case Qt::Key_Escape:
            return {Virtual(VK_ESC, mods)};
        default:
            break;
    }
    bool command = mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (cls == WinClass::Button) {
        if (key == Qt::Key_Space && !command)
            return {{static_cast<USHORT>(KC_CHAR | KC_VIRTUALKEY), ' ', VK_SPACE}};
        return {};
    }
    // Up and Down step a closed drop-down list in the layer, which tells a step from a choice;
    // an entry field has no lines to move between and hands them to its window (an input
    // line recalls the lines sent with them).
    const bool up_down = (key == Qt::Key_Up || key == Qt::Key_Down) && !command;
    if (up_down && (cls == WinClass::ComboBox || cls == WinClass::Entry))
        return {Virtual(key == Qt::Key_Up ? VK_UP : VK_DOWN, mods)};
    if (cls != WinClass::Entry && cls != WinClass::Mle) return {};
    if (command) return {};  // copy, paste, word movement: Qt's
    if (key == Qt::Key_Backspace) return {Virtual(VK_BACKSPACE, mods)};
    if (key == Qt::Key_Delete) return {Virtual(VK_DELETE, mods)};
    std::vector<LayerKey> out;
    AddCharacters(text, out);
    return out;
}

std::vector<LayerKey> TextToLayer(const QString& text, bool multiline) {
    std::vector<LayerKey> out;
    QString rest = text;
    rest.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    rest.replace(QChar::ParagraphSeparator, u'\n');  // how a text document hands out line ends
    rest.replace(QChar::LineSeparator, u'\n');
    qsizetype start = 0;
    while (start <= rest.size()) {
        qsizetype nl = rest.indexOf(u'\n', start);
        AddCharacters(rest.mid(start, nl < 0 ? -1 : nl - start), out);
        if (nl < 0) break;
        if (multiline) out.push_back({KC_VIRTUALKEY, 0, VK_NEWLINE});
        start = nl + 1;
    }
    return out;
}
