#pragma once

#include <QWidget>

namespace vt {

// How a form's border behaves once it is placed.
enum class Border { Sizable, Fixed };

// Puts `form` in the middle of the screen the main window is on (the screen of its parent's
// window, else the primary screen) each time it is shown, after it has taken its size from
// its contents and is wide enough for its caption: a window manager would otherwise leave
// it in a corner. A fixed border keeps the form at that size and takes away its maximise
// button.
void placeCentred(QWidget* form, Border border = Border::Sizable);

// The width a form needs for a window manager's title bar to show its whole caption
// beside the bar's icon and buttons; 0 for a form without a title bar.
int captionWidth(const QWidget& form);

// The screen area `form` is centred in.
QRect placementArea(const QWidget* form);

}  // namespace vt
