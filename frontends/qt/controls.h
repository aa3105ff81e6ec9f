#pragma once

// The factory of the desktop window's controls: the widget that shows each class of the
// layer's controls, set up from its style. What follows the layer (the texts, the input, the
// geometry) is the view's.

#include "ui/winsys/template.h"
#include "ui/winsys/types.h"

class QWidget;

// A new widget in `parent` for a control of class `cls` with `style`.
QWidget* MakeControlWidget(WinClass cls, ULONG style, QWidget* parent);

// Whether a click gives the control the keys: not labels, group boxes, nor buttons that ask
// not to take them.
bool TakesFocus(WinClass cls, ULONG style);
