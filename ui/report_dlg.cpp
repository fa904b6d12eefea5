/*
 * Builds the text of a search report and shows it in a dialog with a Close button. The constructor
 * only stores its arguments; OnInitDialog later hands them to ReportText, which is static and uses
 * no window. The report is held by pointer and not copied, so it must stay alive until the text
 * has been built.
 */
#include "ui/report_dlg.h"

#include "net/scan_report_text.h"
#include "ui/framework/window.h"

namespace torvik::ui {

CSearchReportDlg::CSearchReportDlg(const net::ScanReport* last_search, std::size_t devices_found,
                                   std::string settings_file)
    : CDialog(IDD),
      m_lastSearch(last_search),
      m_devicesFound(devices_found),
      m_settingsFile(std::move(settings_file)) {}

std::string CSearchReportDlg::ReportText(const net::ScanReport* last_search, std::size_t devices_found,
                                         const std::string& settings_file) {
    if (last_search == nullptr) {
        return "No search has run yet.";
    }
    std::string text;
    bool names_options = false;
    for (const std::string& line : net::ScanReportLines(*last_search, {devices_found, settings_file})) {
        text += line + "\r\n";
        // Once set, the flag stays set, so the note below is added at most once, after the last
        // line.
        names_options = names_options || line.find("--interface") != std::string::npos ||
                        line.find("--target") != std::string::npos;
    }
    if (names_options) {
        // The hints speak in the command line's options; here they are the settings dialog's two lists.
        text +=
            "\r\nIn this window, --interface and --target are the interfaces and the targets of Search "
            "Settings in the window menu.\r\n";
    }
    return text;
}

bool CSearchReportDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    m_reportText.SetText(ReportText(m_lastSearch, m_devicesFound, m_settingsFile));
    // The Close button takes the focus, so that the text does not show selected.
    m_closeButton.Focus();
    // For WM_INITDIALOG, false means that the focus has been set already; true would let Windows
    // move it to its default control.
    return false;
}

void CSearchReportDlg::DoDataExchange(framework::DataExchange& exchange) {
    CDialog::DoDataExchange(exchange);
    framework::BindControl(exchange, IDC_REPORT_TEXT, m_reportText);
    framework::BindControl(exchange, IDOK, m_closeButton);
}

}  // namespace torvik::ui
