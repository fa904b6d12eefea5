/*
 * Chooses which drawing of a button face to load at a given DPI and how large to show it.
 * FaceForDpi looks the face up in a fixed table, picks one of three drawings and scales the 96 DPI
 * size with ScaleForDpi.
 */
#include "ui/high_dpi.h"

#include "res/resource.h"

namespace torvik::ui {
namespace {

constexpr int BASE_DPI = 96;

struct DrawnFace {
    int face;
    int at_150;
    int at_200;
    SIZE size;  // at 96 DPI
};
constexpr SIZE LARGE_FACE{100, 90};
constexpr SIZE SMALL_FACE{90, 25};
constexpr DrawnFace DRAWN_FACES[] = {
    {IDB_SEARCH_ACTIVE, IDB_SEARCH_ACTIVE_150, IDB_SEARCH_ACTIVE_200, LARGE_FACE},
    {IDB_DEVICE_SETTING_ACTIVE, IDB_DEVICE_SETTING_ACTIVE_150, IDB_DEVICE_SETTING_ACTIVE_200, LARGE_FACE},
    {IDB_FILE_EXPLORER_ACTIVE, IDB_FILE_EXPLORER_ACTIVE_150, IDB_FILE_EXPLORER_ACTIVE_200, LARGE_FACE},
    {IDB_SETUP_WIZARD_ACTIVE, IDB_SETUP_WIZARD_ACTIVE_150, IDB_SETUP_WIZARD_ACTIVE_200, LARGE_FACE},
    {IDB_SEARCH_INACTIVE, IDB_SEARCH_INACTIVE_150, IDB_SEARCH_INACTIVE_200, LARGE_FACE},
    {IDB_DEVICE_SETTING_INACTIVE, IDB_DEVICE_SETTING_INACTIVE_150, IDB_DEVICE_SETTING_INACTIVE_200,
     LARGE_FACE},
    {IDB_FILE_EXPLORER_INACTIVE, IDB_FILE_EXPLORER_INACTIVE_150, IDB_FILE_EXPLORER_INACTIVE_200, LARGE_FACE},
    {IDB_SETUP_WIZARD_INACTIVE, IDB_SETUP_WIZARD_INACTIVE_150, IDB_SETUP_WIZARD_INACTIVE_200, LARGE_FACE},
    {IDB_ABOUT, IDB_ABOUT_150, IDB_ABOUT_200, SMALL_FACE},
    {IDB_QUIT, IDB_QUIT_150, IDB_QUIT_200, SMALL_FACE},
};

}  // namespace

int ScaleForDpi(int pixels, int dpi) {
    // MulDiv rounds to the nearest integer: 90 pixels at 120 DPI are 112.5 and become 113.
    return MulDiv(pixels, dpi, BASE_DPI);
}

FaceImage FaceForDpi(int face, int dpi) {
    for (const DrawnFace& drawn : DRAWN_FACES) {
        if (drawn.face != face) {
            continue;
        }
        // At or below 96 DPI the base drawing keeps its full size; faces are never shrunk.
        if (dpi <= BASE_DPI) {
            return {static_cast<UINT>(face), drawn.size};
        }
        // Shrinking the next larger drawing loses less than enlarging the next smaller one.
        const int resource = dpi <= BASE_DPI * 3 / 2 ? drawn.at_150 : drawn.at_200;
        // At 120 DPI, which is under the limit of 144, a 100 x 90 face uses the at_150 drawing at
        // 125 x 113.
        return {static_cast<UINT>(resource),
                SIZE{ScaleForDpi(drawn.size.cx, dpi), ScaleForDpi(drawn.size.cy, dpi)}};
    }
    // A face missing from the table keeps its own id, and the 0 x 0 size tells the caller that no
    // size is known.
    return {static_cast<UINT>(face), SIZE{0, 0}};
}

}  // namespace torvik::ui
