#pragma once

#include <QWidget>

namespace vt {

// How a form's border behaves once it is placed.
enum class Border { Sizable, Fixed };

// Puts `form` in the middle of the screen the main window is on (the screen of its parent's
// window, else the primary screen) each time it is shown, after it has taken its size from
// its contents: a window manager would otherwise leave it in a corner. A fixed border
// keeps the form at that size and takes away its maximise button.
void placeCentred(QWidget* form, Border border = Border::Sizable);

// The screen area `form` is centred in.
QRect placementArea(const QWidget* form);

}  // namespace vt
