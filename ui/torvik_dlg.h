// The main window: the device list box, the information pane, the disk table and the image buttons.
// It owns the device list and the broadcast table, runs the scan and the detail query of net/ on its
// ports, and is the view those operations fill.
//
// One command at a time. A search, a query, a launch or the About box runs inside its handler, and while
// it runs the window's waits and the message boxes shown meanwhile still deliver messages that other
// threads send (an automation client's click) and dispatch what a message box's loop retrieves. A command
// of the window that arrives that way (Search, a selection, a launcher, About, Wake, the device menu and
// its commands, Quit, OK, Cancel) is dropped without a sound: nothing runs nested, so a search can never free
// the record a query is filling. Input the user gives meanwhile is not affected: it waits in the queue and
// runs when the command has ended. A selection that a dropped command left in the list box is put back when
// the running command ends, so the list box shows the device whose details the pane shows.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "config/device_book.h"
#include "net/details_view.h"
#include "net/engine.h"
#include "protocol/device_list.h"
#include "res/resource.h"
#include "ui/empty_list_hint.h"
#include "ui/framework/controls.h"
#include "ui/framework/dialog.h"
#include "ui/framework/gdi.h"
#include "ui/responsive_waiting.h"

namespace torvik::ui {

// What the window reaches outside itself. The program uses the system's; tests give fakes.
struct WindowPorts {
    net::SocketLayer& sockets;
    platform::MessageQueueWaiting& waiting;
    net::AddressTable& addresses;
    net::Shell& shell;
    // The reach settings file (targets, interfaces); empty: none.
    std::string config_path;
    // The device book that every search records its devices in; empty: none.
    std::string device_book_path;

    static WindowPorts System();
};

class CTorvikDlg : public framework::CDialog,
                   public protocol::DeviceListView,
                   public net::DetailsView,
                   public net::MessageBoxes {
  public:
    enum { IDD = IDD_TORVIK_DIALOG };

    explicit CTorvikDlg(const WindowPorts& ports = WindowPorts::System());
    ~CTorvikDlg() override;

    // The Search Device command: inactive faces, ClearDevices, ClearDetails, SearchDevices, face 147.
    void SearchDeviceCommand();
    void SearchDevices();
    void ClearDevices();
    void ClearDetails();
    void QueryDeviceDetails();
    void OpenDeviceSetting();
    void OpenSetupWizard();
    void OpenFileExplorer();
    void ShowAboutBox();
    void QuitMainWindow();
    void HandleSystemCommand(UINT command, LPARAM parameter);
    // The system menu's Search Settings (OK searches again with them) and Search Report.
    void ShowSearchSettings();
    void ShowSearchReport();
    // Wake a Device (system menu): the remembered devices the last search did not find; a search follows a
    // wake once its wait is over.
    void ShowWakeDialog();
    // The device menu's commands that no button has, on the selected device.
    void CopyDeviceAddress();
    void CopyDeviceMac();
    void WakeSelectedDevice();

    const protocol::DeviceList& Devices() const { return m_devices; }
    const net::BroadcastTable& BroadcastTable() const { return m_broadcastTable; }
    // The bitmap the window holds for face `image`, or null when it has not loaded it.
    HBITMAP LoadedFace(int image) const;

    static const framework::MessageMap& ClassMessageMap();

    // protocol::DeviceListView
    void AppendDeviceName(const char* name) override;
    void DeleteFirstDeviceName() override;
    void DeleteAllDeviceNames(std::size_t count) override;
    void RepaintNow() override;
    void BeginBatch(std::size_t expected_items) override;
    void EndBatch() override;

    // net::DetailsView
    void SetPaneText(net::PaneField field, const std::string& text) override;
    int DiskRowCount() override;
    void DeleteDiskRow(int row) override;
    void InsertDiskRow(int row, const std::string& first_column) override;
    void SetDiskCell(int row, int column, const std::string& text) override;
    void ActivateLauncher(net::Launcher launcher) override;

    // net::MessageBoxes
    void ShowMessage(const std::string& text) override;

    // True while a command of the window runs; another one is then dropped.
    bool CommandRunning() const { return m_commandRunning; }
    // Why the latest search's devices could not be recorded in the device book, or that a corrupt book was
    // set aside then; empty when they were recorded. The window does not show it by itself.
    const std::string& DeviceBookProblem() const { return m_deviceBookProblem; }
    // What the latest search did, slot by slot and target by target.
    const net::ScanReport& LastSearchReport() const { return m_lastSearch; }

  protected:
    const framework::MessageMap& GetMessageMap() const override;
    void DoDataExchange(framework::DataExchange& exchange) override;
    bool PreTranslateMessage(MSG& message) override;
    bool OnInitDialog() override;
    // Takes the settings file's targets, interfaces and whether to remember; a file at fault is shown once
    // and left out.
    void ReadReachSettings();
    // Records the devices of the search that just ended in the device book, unless the settings say not to.
    void RememberDevices();
    void OnOK() override;
    void OnCancel() override;

  private:
    class Command;

    // Skin.
    void OnPaint();
    HICON OnQueryDragIcon();
    HBRUSH OnControlColour(HDC dc, HWND control, UINT kind);
    void OnDeviceDoubleClick();
    void OnContextMenu(HWND window, POINT at);

    // The detail query of the selected device, inside a command that runs.
    void RunDetailQuery();
    // Runs the Wake dialog over the window; true when it ended for a search.
    bool RunWakeDialog(std::vector<config::RememberedDevice> devices, std::string note, bool wake_at_once);
    // Copies `text` to the clipboard, or says why it could not.
    void CopyText(const std::string& text);
    void InsertDiskColumns();

    net::NetPorts EnginePorts();
    void SetButtonFace(int button_id, int face_image);
    framework::CStatic* PaneText(net::PaneField field);
    framework::CButton* FaceButton(int button_id);
    HBITMAP Face(int image);

    framework::CButton m_fileExplorerButton;
    framework::CListCtrl m_diskTable;
    framework::CStatic m_protocolText;
    framework::CStatic m_macText;
    framework::CStatic m_ipText;
    framework::CStatic m_firmwareText;
    framework::CStatic m_descriptionText;
    framework::CButton m_deviceSettingButton;
    framework::CButton m_setupWizardButton;
    framework::CButton m_searchButton;
    framework::CButton m_quitButton;
    framework::CButton m_aboutButton;
    framework::CListBox m_deviceListBox;
    protocol::DeviceList m_devices;
    net::BroadcastTable m_broadcastTable{};
    // What the searches reach beyond the broadcasts, from the settings file.
    net::ScanOptions m_scanOptions;
    // The settings file whose interfaces or targets the searches use; empty when they use none.
    std::string m_settingsFile;
    net::ScanReport m_lastSearch;
    bool m_searched = false;
    // Drawn in the empty device list after a search that found nothing.
    EmptyListHint m_emptyListHint;
    bool m_remember = true;
    std::string m_deviceBookProblem;
    HICON m_hIcon;
    // The screen's DPI, which the faces and the disk table's columns are sized for.
    int m_dpi;

    WindowPorts m_ports;
    ResponsiveWaiting m_waiting;
    bool m_commandRunning = false;
    // Each face image is loaded once, at its first use, and released with the window.
    std::map<int, framework::CBitmap> m_faces;
};

}  // namespace torvik::ui
