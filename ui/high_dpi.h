// The window at any display scaling. The dialog templates scale with their font by themselves; what is
// given in pixels scales here: the disk table's column widths, and the button faces, each drawn at the size
// its button has at the screen's DPI.
#pragma once

#include "ui/framework/win32.h"

namespace torvik::ui {

// `pixels` at 96 DPI, at `dpi`.
int ScaleForDpi(int pixels, int dpi);

// The image to load for face `face` (one of the IDB_ faces) at `dpi`, and the size to show it at: the
// face's own size at 96 DPI scaled to the DPI, from the image drawn for the nearest scale at or above it
// (150 % or 200 %; the 200 % one beyond that). At 96 DPI and below, the face itself at its own size.
struct FaceImage {
    UINT resource = 0;
    SIZE size{};
};
FaceImage FaceForDpi(int face, int dpi);

}  // namespace torvik::ui
