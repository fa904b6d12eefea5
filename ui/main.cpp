// Torvik.exe: the one application object, and the entry point that runs it.
#include "ui/framework/win32.h"
#include "ui/torvik_app.h"

namespace {

torvik::ui::CTorvikApp the_application;

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    return the_application.Run();
}
