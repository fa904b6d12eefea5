#include "ui/torvik_dlg.h"

#include <algorithm>

#include "config/config.h"
#include "platform/platform.h"
#include "ui/about_dlg.h"
#include "ui/framework/application.h"
#include "ui/framework/wait_cursor.h"

namespace torvik::ui {

using framework::BindControl;
using framework::CBitmap;
using framework::CButton;
using framework::CDC;
using framework::CMemoryDC;
using framework::CMenu;
using framework::CPaintDC;
using framework::CStatic;
using framework::CWaitCursor;
using framework::CWindow;
using framework::MessageMap;
using framework::MessageMapEntry;

namespace {

struct DiskColumn {
    const char* title;
    int width;  // pixels, whatever the dialog font
};
constexpr DiskColumn DISK_COLUMNS[] = {
    {"Share Name", 95}, {"Device ID", 80}, {"FS Type", 70}, {"Total Size (MB)", 95}, {"Free Space", 80},
};

// The pane's fields and the launchers, as the window's controls and faces show them.
struct PaneControl {
    net::PaneField field;
    int control_id;
};
constexpr PaneControl PANE_CONTROLS[] = {
    {net::PaneField::Firmware, IDC_FIRMWARE_TEXT},       {net::PaneField::IpAddress, IDC_IP_TEXT},
    {net::PaneField::Description, IDC_DESCRIPTION_TEXT}, {net::PaneField::Mac, IDC_MAC_TEXT},
    {net::PaneField::Protocol, IDC_PROTOCOL_TEXT},
};
struct LauncherButton {
    net::Launcher launcher;
    int button_id;
    int active_face;
};
constexpr LauncherButton LAUNCHER_BUTTONS[] = {
    {net::Launcher::DeviceSetting, IDC_DEVICE_SETTING_BUTTON, IDB_DEVICE_SETTING_ACTIVE},
    {net::Launcher::FileExplorer, IDC_FILE_EXPLORER_BUTTON, IDB_FILE_EXPLORER_ACTIVE},
    {net::Launcher::SetupWizard, IDC_SETUP_WIZARD_BUTTON, IDB_SETUP_WIZARD_ACTIVE},
};

// Controls that no operation addresses singly; the skin draws them without a background of their own.
// The template's -1 reads back as 0xFFFF where the identifier is stored in 16 bits.
bool IsUnaddressedControl(HWND control) {
    const int id = CWindow(control).ControlId();
    return id == -1 || id == 0xFFFF;
}

}  // namespace

// The scope of one command of the window: it runs unless another command is running (see the header).
class CTorvikDlg::Command {
  public:
    explicit Command(CTorvikDlg& window)
        : m_window(window),
          m_runs(!window.m_commandRunning),
          m_selection(window.m_deviceListBox.GetCurSel()) {
        if (m_runs) {
            m_window.m_commandRunning = true;
        }
    }
    ~Command() {
        if (!m_runs) {
            return;
        }
        if (m_window.m_deviceListBox.GetCurSel() != m_selection) {
            m_window.m_deviceListBox.SetCurSel(m_selection);
        }
        m_window.m_commandRunning = false;
    }
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    // False: another command is running and this one is dropped.
    explicit operator bool() const { return m_runs; }
    // The selection the list box shows when the command ends; by default the one it began with.
    void LeaveSelection(int index) { m_selection = index; }

  private:
    CTorvikDlg& m_window;
    bool m_runs;
    int m_selection;
};

WindowPorts WindowPorts::System() {
    return {platform::SystemSockets(), platform::SystemMessageQueueWaiting(), platform::SystemAddressTable(),
            platform::SystemShell(), config::ConfigFilePath()};
}

CTorvikDlg::CTorvikDlg(const WindowPorts& ports)
    : CDialog(IDD),
      m_devices(*this),
      m_hIcon(framework::LoadSharedIcon(IDR_MAINFRAME)),
      m_ports(ports),
      m_waiting(ports.waiting) {}

// The device list frees its records without touching the list box, which is gone by now; the faces are
// released with m_faces.
CTorvikDlg::~CTorvikDlg() = default;

const MessageMap& CTorvikDlg::ClassMessageMap() {
    using framework::OnCommand;
    static constexpr MessageMapEntry entries[] = {
        framework::OnSysCommand<&CTorvikDlg::HandleSystemCommand>(),
        framework::OnPaint<&CTorvikDlg::OnPaint>(),
        framework::OnQueryDragIcon<&CTorvikDlg::OnQueryDragIcon>(),
        OnCommand<&CTorvikDlg::QueryDeviceDetails>(LBN_SELCHANGE, IDC_DEVICE_LIST),
        OnCommand<&CTorvikDlg::ShowAboutBox>(BN_CLICKED, IDC_ABOUT_BUTTON),
        OnCommand<&CTorvikDlg::QuitMainWindow>(BN_CLICKED, IDC_QUIT_BUTTON),
        OnCommand<&CTorvikDlg::OpenSetupWizard>(BN_CLICKED, IDC_SETUP_WIZARD_BUTTON),
        OnCommand<&CTorvikDlg::SearchDeviceCommand>(BN_CLICKED, IDC_SEARCH_BUTTON),
        OnCommand<&CTorvikDlg::OpenDeviceSetting>(BN_CLICKED, IDC_DEVICE_SETTING_BUTTON),
        OnCommand<&CTorvikDlg::OpenFileExplorer>(BN_CLICKED, IDC_FILE_EXPLORER_BUTTON),
        framework::OnControlColour<&CTorvikDlg::OnControlColour>(),
        OnCommand<&CTorvikDlg::OnDeviceDoubleClick>(LBN_DBLCLK, IDC_DEVICE_LIST),
    };
    static const MessageMap map{&CDialog::ClassMessageMap(), entries};
    return map;
}

const MessageMap& CTorvikDlg::GetMessageMap() const {
    return ClassMessageMap();
}

void CTorvikDlg::DoDataExchange(framework::DataExchange& exchange) {
    CDialog::DoDataExchange(exchange);
    BindControl(exchange, IDC_FILE_EXPLORER_BUTTON, m_fileExplorerButton);
    BindControl(exchange, IDC_DISK_TABLE, m_diskTable);
    BindControl(exchange, IDC_PROTOCOL_TEXT, m_protocolText);
    BindControl(exchange, IDC_MAC_TEXT, m_macText);
    BindControl(exchange, IDC_IP_TEXT, m_ipText);
    BindControl(exchange, IDC_FIRMWARE_TEXT, m_firmwareText);
    BindControl(exchange, IDC_DESCRIPTION_TEXT, m_descriptionText);
    BindControl(exchange, IDC_DEVICE_SETTING_BUTTON, m_deviceSettingButton);
    BindControl(exchange, IDC_SETUP_WIZARD_BUTTON, m_setupWizardButton);
    BindControl(exchange, IDC_SEARCH_BUTTON, m_searchButton);
    BindControl(exchange, IDC_QUIT_BUTTON, m_quitButton);
    BindControl(exchange, IDC_ABOUT_BUTTON, m_aboutButton);
    BindControl(exchange, IDC_DEVICE_LIST, m_deviceListBox);
}

bool CTorvikDlg::OnInitDialog() {
    CDialog::OnInitDialog();

    if (const CMenu system_menu = SystemMenu()) {
        const std::string about = framework::LoadResourceString(IDS_ABOUTBOX);
        if (!about.empty()) {
            system_menu.AppendSeparator();
            system_menu.AppendItem(ABOUT_SYSCOMMAND, about);
        }
    }

    SetIcon(m_hIcon, true);
    SetIcon(m_hIcon, false);

    m_diskTable.SetExtendedStyle(LVS_EX_FULLROWSELECT);
    int column = 0;
    for (const DiskColumn& disk_column : DISK_COLUMNS) {
        m_diskTable.InsertColumn(column, disk_column.title, LVCFMT_LEFT, disk_column.width);
        ++column;
    }

    m_searchButton.SetBitmap(Face(IDB_SEARCH_ACTIVE));
    m_deviceSettingButton.SetBitmap(Face(IDB_DEVICE_SETTING_ACTIVE));
    m_fileExplorerButton.SetBitmap(Face(IDB_FILE_EXPLORER_ACTIVE));
    m_setupWizardButton.SetBitmap(Face(IDB_SETUP_WIZARD_ACTIVE));
    m_aboutButton.SetBitmap(Face(IDB_ABOUT));
    m_quitButton.SetBitmap(Face(IDB_QUIT));

    ReadReachSettings();
    // The first search, before the window is shown: it opens with the devices listed.
    SearchDeviceCommand();
    return true;
}

void CTorvikDlg::SearchDeviceCommand() {
    Command command(*this);
    if (!command) {
        return;
    }
    command.LeaveSelection(LB_ERR);  // a search selects nothing
    SetButtonFace(IDC_SEARCH_BUTTON, IDB_SEARCH_INACTIVE);
    SetButtonFace(IDC_DEVICE_SETTING_BUTTON, IDB_DEVICE_SETTING_INACTIVE);
    SetButtonFace(IDC_FILE_EXPLORER_BUTTON, IDB_FILE_EXPLORER_INACTIVE);
    SetButtonFace(IDC_SETUP_WIZARD_BUTTON, IDB_SETUP_WIZARD_INACTIVE);
    ClearDevices();
    ClearDetails();
    SearchDevices();
    SetButtonFace(IDC_SEARCH_BUTTON, IDB_SEARCH_ACTIVE);
}

void CTorvikDlg::ReadReachSettings() {
    if (m_ports.config_path.empty()) {
        return;
    }
    config::LoadedReach loaded = config::LoadReach({{}, {}, true, m_ports.config_path}, m_ports.addresses);
    if (!loaded.error.empty()) {
        ShowMessage(loaded.error);
        return;
    }
    m_scanOptions = std::move(loaded.options);
}

void CTorvikDlg::SearchDevices() {
    CWaitCursor wait;
    net::SearchDevices(EnginePorts(), m_broadcastTable, m_devices, m_scanOptions);
}

void CTorvikDlg::ClearDevices() {
    m_devices.ClearDevices();
}

void CTorvikDlg::ClearDetails() {
    net::ClearDetails(*this);
}

void CTorvikDlg::QueryDeviceDetails() {
    const Command command(*this);
    if (!command) {
        return;
    }
    CWaitCursor wait;
    net::QueryDeviceDetails(EnginePorts(), m_broadcastTable, m_devices, m_deviceListBox.GetCurSel(), *this);
}

void CTorvikDlg::OpenDeviceSetting() {
    const Command command(*this);
    if (!command) {
        return;
    }
    net::OpenDeviceSetting(m_ports.shell, *this, m_devices, m_deviceListBox.GetCurSel());
}

void CTorvikDlg::OpenSetupWizard() {
    const Command command(*this);
    if (!command) {
        return;
    }
    net::OpenSetupWizard(m_ports.shell, *this, m_devices, m_deviceListBox.GetCurSel());
}

void CTorvikDlg::OpenFileExplorer() {
    const Command command(*this);
    if (!command) {
        return;
    }
    net::OpenFileExplorer(m_ports.shell, *this, m_devices, m_deviceListBox.GetCurSel());
}

void CTorvikDlg::ShowAboutBox() {
    const Command command(*this);
    if (!command) {
        return;
    }
    CAboutDlg about;
    about.DoModal();
}

void CTorvikDlg::QuitMainWindow() {
    OnOK();
}

// Quit, Enter on the default button, Escape, the close box: none ends the window while a command runs.
void CTorvikDlg::OnOK() {
    if (!m_commandRunning) {
        CDialog::OnOK();
    }
}

void CTorvikDlg::OnCancel() {
    if (!m_commandRunning) {
        CDialog::OnCancel();
    }
}

void CTorvikDlg::HandleSystemCommand(UINT command, LPARAM parameter) {
    if ((command & 0xFFF0) == ABOUT_SYSCOMMAND) {
        ShowAboutBox();
    } else {
        DefaultSystemCommand(command, parameter);
    }
}

void CTorvikDlg::OnDeviceDoubleClick() {
    // The selection change of the first click has run the query already.
}

bool CTorvikDlg::PreTranslateMessage(MSG& message) {
    if (message.message != WM_KEYDOWN || message.wParam != VK_RETURN) {
        return CDialog::PreTranslateMessage(message);
    }
    const CWindow focus(CWindow::FocusedWindow());
    if (focus.Handle() == nullptr) {
        return CDialog::PreTranslateMessage(message);
    }
    // Enter on a button runs what its click runs, the File Explorer button's included; on the device list
    // box and the disk table, which have no click, it does nothing. The focus stays where it was.
    HandleNotification(BN_CLICKED, focus.Handle());
    focus.Focus();
    return true;
}

// The skin.

void CTorvikDlg::OnPaint() {
    if (IsMinimized()) {
        CPaintDC dc(m_hWnd);
        EraseIconBackground(dc.Handle());
        const RECT client = ClientRect();
        const SIZE icon = framework::LargeIconSize();
        dc.DrawIcon((client.right - client.left - icon.cx + 1) / 2,
                    (client.bottom - client.top - icon.cy + 1) / 2, m_hIcon);
        return;
    }
    CPaintDC dc(m_hWnd);
    // Loaded for this paint only and released with it.
    CBitmap background;
    if (!background.LoadBitmap(IDB_BACKGROUND)) {
        return;
    }
    const SIZE image = background.Size();
    CMemoryDC memory(dc.Handle(), background.Handle());
    const RECT client = ClientRect();
    dc.SetStretchBltMode(COLORONCOLOR);
    dc.StretchBlt(client, memory, image);
    // The dialog paints nothing of its own beyond its controls, which paint themselves.
}

HICON CTorvikDlg::OnQueryDragIcon() {
    return m_hIcon;
}

HBRUSH CTorvikDlg::OnControlColour(HDC dc, HWND control, UINT kind) {
    if (control == m_hWnd || !IsUnaddressedControl(control)) {
        return nullptr;  // the default answer
    }
    // The default answer still sets the system's text colour, which the label keeps over the background;
    // only its brush and background mode are replaced.
    DefaultControlColour(kind, dc, control);
    CDC(dc).SetBkMode(TRANSPARENT);
    return framework::NullBrush();
}

// The views.

void CTorvikDlg::AppendDeviceName(const char* name) {
    m_deviceListBox.AddString(name);
}

void CTorvikDlg::DeleteFirstDeviceName() {
    m_deviceListBox.DeleteString(0);
}

// One message, one repaint, whatever the number of items.
void CTorvikDlg::DeleteAllDeviceNames(std::size_t) {
    m_deviceListBox.ResetContent();
}

void CTorvikDlg::RepaintNow() {
    Update();
}

// A scan's burst of thousands of names: the list box neither draws nor updates its scroll bar per item,
// and grows its storage once; the list's one repaint follows EndBatch.
void CTorvikDlg::BeginBatch(std::size_t expected_items) {
    m_deviceListBox.SetRedraw(false);
    // No scan lists more than its device limit; nor is more reserved, whatever the count says.
    const std::size_t items = std::min<std::size_t>(expected_items, net::SCAN_DEVICE_LIMIT);
    m_deviceListBox.InitStorage(static_cast<int>(items),
                                static_cast<int>(items * sizeof(protocol::DEVICE_INFO::name)));
}

void CTorvikDlg::EndBatch() {
    m_deviceListBox.SetRedraw(true);
    m_deviceListBox.InvalidateWithFrame();
}

void CTorvikDlg::SetPaneText(net::PaneField field, const std::string& text) {
    if (CStatic* pane_text = PaneText(field); pane_text != nullptr) {
        pane_text->SetText(text);
    }
}

int CTorvikDlg::DiskRowCount() {
    return m_diskTable.GetItemCount();
}

void CTorvikDlg::DeleteDiskRow(int row) {
    m_diskTable.DeleteItem(row);
}

void CTorvikDlg::InsertDiskRow(int row, const std::string& first_column) {
    m_diskTable.InsertItem(row, first_column.c_str());
}

void CTorvikDlg::SetDiskCell(int row, int column, const std::string& text) {
    m_diskTable.SetItemText(row, column, text.c_str());
}

void CTorvikDlg::ActivateLauncher(net::Launcher launcher) {
    for (const LauncherButton& button : LAUNCHER_BUTTONS) {
        if (button.launcher == launcher) {
            SetButtonFace(button.button_id, button.active_face);
        }
    }
}

void CTorvikDlg::SetButtonFace(int button_id, int face_image) {
    if (CButton* button = FaceButton(button_id); button != nullptr) {
        button->SetBitmap(Face(face_image));
    }
}

void CTorvikDlg::ShowMessage(const std::string& text) {
    framework::ShowMessageBox(m_hWnd, text);
}

HBITMAP CTorvikDlg::LoadedFace(int image) const {
    const auto face = m_faces.find(image);
    return face == m_faces.end() ? nullptr : face->second.Handle();
}

net::NetPorts CTorvikDlg::EnginePorts() {
    return {m_ports.sockets, m_waiting, m_ports.addresses, *this};
}

CStatic* CTorvikDlg::PaneText(net::PaneField field) {
    int control_id = 0;
    for (const PaneControl& control : PANE_CONTROLS) {
        if (control.field == field) {
            control_id = control.control_id;
        }
    }
    switch (control_id) {
        case IDC_FIRMWARE_TEXT:
            return &m_firmwareText;
        case IDC_IP_TEXT:
            return &m_ipText;
        case IDC_DESCRIPTION_TEXT:
            return &m_descriptionText;
        case IDC_MAC_TEXT:
            return &m_macText;
        case IDC_PROTOCOL_TEXT:
            return &m_protocolText;
        default:
            return nullptr;
    }
}

CButton* CTorvikDlg::FaceButton(int button_id) {
    switch (button_id) {
        case IDC_SEARCH_BUTTON:
            return &m_searchButton;
        case IDC_DEVICE_SETTING_BUTTON:
            return &m_deviceSettingButton;
        case IDC_FILE_EXPLORER_BUTTON:
            return &m_fileExplorerButton;
        case IDC_SETUP_WIZARD_BUTTON:
            return &m_setupWizardButton;
        case IDC_ABOUT_BUTTON:
            return &m_aboutButton;
        case IDC_QUIT_BUTTON:
            return &m_quitButton;
        default:
            return nullptr;
    }
}

HBITMAP CTorvikDlg::Face(int image) {
    auto face = m_faces.find(image);
    if (face == m_faces.end()) {
        face = m_faces.emplace(image, CBitmap()).first;
        face->second.LoadBitmap(static_cast<UINT>(image));
    }
    return face->second.Handle();
}

}  // namespace torvik::ui
