// The Search Settings dialog: which interfaces of this PC the searches probe on slots 1 to 4, and which
// addresses they also ask directly. It edits the settings file that the command line reads too; OK writes
// it (Cancel changes nothing), and the main window then reads it again and searches.
#pragma once

#include <string>
#include <vector>

#include "net/engine.h"
#include "res/resource.h"
#include "ui/framework/controls.h"
#include "ui/framework/dialog.h"

namespace torvik::ui {

class CSearchSettingsDlg : public framework::CDialog {
  public:
    enum { IDD = IDD_SEARCH_SETTINGS };

    // `interfaces`: the address table now; `last_search`: what the last search did, or null when none
    // has run. Both are read while the dialog runs.
    CSearchSettingsDlg(std::string config_path, std::vector<net::Ipv4Interface> interfaces,
                       const net::ScanReport* last_search);

    static const framework::MessageMap& ClassMessageMap();

  protected:
    const framework::MessageMap& GetMessageMap() const override;
    void DoDataExchange(framework::DataExchange& exchange) override;
    bool OnInitDialog() override;
    // Writes the file; a fault is said and the dialog stays, with everything in it.
    void OnOK() override;

  private:
    // One row of the interface list: a row of the address table, or an interface the file names that the
    // table does not have (kept, so that OK does not drop it unseen).
    struct InterfaceRow {
        std::string argument;  // what the file holds for it: its name, or its address when it has none
        std::string name;
        std::string address;
        std::string mask;
        std::string last_search;
    };

    void AddTarget();
    void RemoveTarget();
    void ShowMessage(const std::string& text) const;

    std::string m_configPath;
    std::vector<net::Ipv4Interface> m_table;
    const net::ScanReport* m_lastSearch;
    std::vector<InterfaceRow> m_rows;

    framework::CListCtrl m_interfaceList;
    framework::CListBox m_targetList;
    framework::CWindow m_targetText;
};

}  // namespace torvik::ui
