// The application object: checks that the socket layer can be used, runs the main window modally, and
// lets the program end when it closes.
#pragma once

#include <functional>
#include <optional>

#include "ui/framework/application.h"
#include "ui/torvik_dlg.h"

namespace torvik::ui {

class CTorvikApp : public framework::CWinApp {
  public:
    // Starts the socket layer for the program's life (Windows Sockets 1.1); false on failure.
    using SocketLayerStart = std::function<bool()>;

    // The system's socket layer start and ports.
    CTorvikApp();
    CTorvikApp(SocketLayerStart start_socket_layer, const WindowPorts& ports);

    // Always false: the main window's modal run is the program's whole life, no loop follows it.
    bool StartApplication() override;

  private:
    SocketLayerStart m_startSocketLayer;
    std::optional<WindowPorts> m_ports;  // none: the system's, fetched when the window is made
};

}  // namespace torvik::ui
