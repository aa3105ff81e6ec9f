/*
 * Builds the Qt widget that stands for one control of the window layer, turning its class and
 * style bits into widget settings. MakeControlWidget picks a maker by class, and each maker reads
 * only the style bits that matter to its widget. Nothing is kept here: the parent owns the new
 * widget, and its text, items and position are left to the caller. TakesFocus answers separately,
 * from the same class and style, whether a click moves the focus.
 */
#include "frontends/qt/controls.h"

#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextDocument>

#include "frontends/qt/line_view.h"
#include "frontends/qt/list_box.h"
#include "frontends/qt/mle.h"
#include "ui/winsys/messages.h"

namespace {

// A read-only field (a transcript) draws its lines from a compact buffer; one the user types
// into is a text document.
QWidget* MakeMultiLineField(ULONG style, QWidget* parent) {
    if (style & MLS_READONLY) {
        auto* v = new LineView(parent, style & MLS_WORDWRAP);
        v->setVerticalScrollBarPolicy(style & MLS_VSCROLL ? Qt::ScrollBarAlwaysOn
                                                          : Qt::ScrollBarAlwaysOff);
        if (!(style & MLS_BORDER)) v->setFrameShape(QFrame::NoFrame);
        return v;
    }
    auto* e = new MultiLineField(parent);
    // The layer changes this text as well as the user, so Qt's own undo history would mix mirrored
    // changes with typing.
    e->setUndoRedoEnabled(false);
    e->setLineWrapMode(style & MLS_WORDWRAP ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    e->setVerticalScrollBarPolicy(style & MLS_VSCROLL ? Qt::ScrollBarAlwaysOn
                                                      : Qt::ScrollBarAlwaysOff);
    // Lines that wrap leave nothing to scroll sideways.
    e->setHorizontalScrollBarPolicy(style & MLS_HSCROLL && !(style & MLS_WORDWRAP)
                                        ? Qt::ScrollBarAlwaysOn
                                        : Qt::ScrollBarAlwaysOff);
    if (!(style & MLS_BORDER)) e->setFrameShape(QFrame::NoFrame);
    // Less than Qt's default margin of 4, which leaves more of a small field for text.
    e->document()->setDocumentMargin(2);
    return e;
}

QWidget* MakeEntryField(ULONG style, QWidget* parent) {
    auto* e = new QLineEdit(parent);
    if (style & ES_CENTER) e->setAlignment(Qt::AlignCenter);
    // A thin border: the templates give a field little more than a line of text.
    e->setStyleSheet(
        QStringLiteral("QLineEdit { border: 1px solid palette(dark); "
                       "padding: 0px 1px; background: palette(base); }"));
    return e;
}

QWidget* MakeListBox(ULONG style, QWidget* parent) {
    auto* l = new ListBoxView(parent);
    l->setHorizontalScrollBarPolicy(style & LS_HORZSCROLL ? Qt::ScrollBarAsNeeded
                                                          : Qt::ScrollBarAlwaysOff);
    return l;
}

QWidget* MakeButton(ULONG style, QWidget* parent) {
    auto* b = new QPushButton(parent);
    // In a dialog Qt makes push buttons auto-default, and the one with the focus then takes over
    // as default. Turned off, only the style decides which button is the default.
    b->setAutoDefault(false);
    b->setDefault(style & BS_DEFAULT);
    return b;
}

QWidget* MakeLabel(QWidget* parent) {
    auto* l = new QLabel(parent);
    // Qt's automatic format would render text that looks like markup; plain text shows it as
    // written.
    l->setTextFormat(Qt::PlainText);
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return l;
}

}  // namespace

QWidget* MakeControlWidget(WinClass cls, ULONG style, QWidget* parent) {
    switch (cls) {
        case WinClass::Mle:
            return MakeMultiLineField(style, parent);
        case WinClass::Entry:
            return MakeEntryField(style, parent);
        case WinClass::ListBox:
            return MakeListBox(style, parent);
        case WinClass::ComboBox:
            return new QComboBox(parent);
        case WinClass::GroupBox:
            return new QGroupBox(parent);
        case WinClass::Button:
            return MakeButton(style, parent);
        case WinClass::Static:
        // A Frame is not expected to need a widget of its own kind here and shares the label with
        // Static. The return after the switch also covers a value outside the enum, so the result
        // is never null.
        case WinClass::Frame:
            break;
    }
    return MakeLabel(parent);
}

// The style counts only for buttons: the BS_NOPOINTERFOCUS bit may mean something else in another
// class, so the class is tested before it.
bool TakesFocus(WinClass cls, ULONG style) {
    return cls != WinClass::Static && cls != WinClass::GroupBox && cls != WinClass::Frame &&
           !(cls == WinClass::Button && style & BS_NOPOINTERFOCUS);
}
