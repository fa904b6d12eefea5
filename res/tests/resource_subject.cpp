// An executable that holds the window program's resources and nothing else, so that the resource
// check has a subject of its own whatever state the window program is in.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    return 0;
}
