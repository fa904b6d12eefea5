// The Search Report dialog: what the last search did, slot by slot and target by target, and why a device
// may be missing, in the words of the command line's `scan --explain`. Read only.
#pragma once

#include <cstddef>
#include <string>

#include "net/engine.h"
#include "res/resource.h"
#include "ui/framework/controls.h"
#include "ui/framework/dialog.h"

namespace torvik::ui {

class CSearchReportDlg : public framework::CDialog {
  public:
    enum { IDD = IDD_SEARCH_REPORT };

    // `last_search`: null when no search has run. `settings_file`: the settings file the search used, or
    // empty when it used none.
    CSearchReportDlg(const net::ScanReport* last_search, std::size_t devices_found,
                     std::string settings_file);

    // The dialog's text: the lines of the report, joined by line breaks.
    static std::string ReportText(const net::ScanReport* last_search, std::size_t devices_found,
                                  const std::string& settings_file);

  protected:
    void DoDataExchange(framework::DataExchange& exchange) override;
    bool OnInitDialog() override;

  private:
    const net::ScanReport* m_lastSearch;
    std::size_t m_devicesFound;
    std::string m_settingsFile;
    framework::CWindow m_reportText;
    framework::CWindow m_closeButton;
};

}  // namespace torvik::ui
