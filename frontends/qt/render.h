#pragma once

// The renderers of the desktop window's controls, one per kind: each keeps its widget to the
// layer's state as a frame's changes (CHG_*) say, applying a change as the change it is.

#include <QLineEdit>
#include <utility>

#include "frontends/qt/view.h"
#include "ui/winsys/driver.h"

// An entry field's selection as the layer holds it: the anchor, then the cursor.
std::pair<LONG, LONG> LineEditSelection(const QLineEdit* e);

void ApplyEntry(ControlView& c, const WinSnapshot& s, ULONG what);
void ApplyMle(ControlView& c, const WinSnapshot& s, ULONG what);
// fresh: the widget is new and takes every item.
void ApplyList(ControlView& c, const WinSnapshot& s, ULONG what, bool fresh);
void ApplyCombo(ControlView& c, const WinSnapshot& s, ULONG what);
