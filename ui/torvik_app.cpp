#include "ui/torvik_app.h"

#include <utility>

#include "platform/win32/application_sockets.h"
#include "res/resource.h"

namespace torvik::ui {

CTorvikApp::CTorvikApp() : m_startSocketLayer([] { return platform::StartSocketLayerForApplication(); }) {}

CTorvikApp::CTorvikApp(SocketLayerStart start_socket_layer, const WindowPorts& ports)
    : m_startSocketLayer(std::move(start_socket_layer)), m_ports(ports) {}

bool CTorvikApp::StartApplication() {
    // The layer stays started until the process ends; each scan and query starts and releases its own.
    if (!m_startSocketLayer()) {
        framework::ShowMessageBox(nullptr, framework::LoadResourceString(IDS_SOCKETS_INIT_FAILED));
        return false;
    }

    CTorvikDlg main_window(m_ports ? *m_ports : WindowPorts::System());
    SetMainWindow(&main_window);
    // The result (OK from Quit, Cancel from Escape or the close box) makes no difference: the program ends.
    main_window.DoModal();
    SetMainWindow(nullptr);
    return false;
}

}  // namespace torvik::ui
