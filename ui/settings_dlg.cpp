/*
 * Edits the reach settings of one file: a checked list of interfaces and a list of targets.
 * OnInitDialog reads the file, matches its entries against the address table and the last search's
 * report, and fills both lists. From then on the controls hold the edited state: AddTarget and
 * RemoveTarget change only the list box, and OnOK collects the checks and targets and writes them.
 * m_rows links the two ends, as the list item at index i stands for m_rows[i].
 */
#include "ui/settings_dlg.h"

#include <algorithm>

#include "config/config.h"
#include "config/settings_file.h"
#include "ui/framework/application.h"

namespace torvik::ui {

using framework::BindControl;
using framework::MessageMap;
using framework::MessageMapEntry;

namespace {

struct InterfaceColumn {
    const char* title;
    int width;  // dialog units: the list's font decides the pixels
};
constexpr InterfaceColumn INTERFACE_COLUMNS[] = {
    {"Interface", 72},
    {"Address", 62},
    {"Mask", 62},
    {"Last search", 74},
};

std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    // Text of blanks alone ends here; substr would throw on a start of npos.
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Compares by value, since the report holds its own rows; the same name with another address or
// mask counts as a different row.
bool SameRow(const net::Ipv4Interface& a, const net::Ipv4Interface& b) {
    return a.address == b.address && a.mask == b.mask && a.name == b.name;
}

// Where the last search put the row: its slot, or why it was not probed.
std::string LastSearchOf(const net::Ipv4Interface& row, const net::ScanReport* report) {
    if (report == nullptr) {
        return {};
    }
    for (std::size_t slot = 0; slot < report->slots.size(); ++slot) {
        // A slot may have no interface, so that is tested before it is dereferenced.
        if (report->slots[slot].interface && SameRow(*report->slots[slot].interface, row)) {
            return "slot " + std::to_string(slot);
        }
    }
    for (const net::NotProbedRow& not_probed : report->not_probed) {
        if (SameRow(not_probed.row, row)) {
            // Every reason other than NotChosen is shown as lying beyond slot 4.
            return not_probed.why == net::NotProbedRow::Why::NotChosen ? "not chosen" : "beyond slot 4";
        }
    }
    return "not searched";
}

// Whether the file's `argument` names the row, as the reader resolves it: an address by address, anything
// else by name.
bool Names(const std::string& argument, const net::Ipv4Interface& row) {
    std::uint32_t address = 0;
    return net::ParseDottedQuad(argument.c_str(), address) ? row.address == address : row.name == argument;
}

}  // namespace

CSearchSettingsDlg::CSearchSettingsDlg(std::string config_path, std::vector<net::Ipv4Interface> interfaces,
                                       const net::ScanReport* last_search)
    : CDialog(IDD),
      m_configPath(std::move(config_path)),
      m_table(std::move(interfaces)),
      m_lastSearch(last_search) {}

const MessageMap& CSearchSettingsDlg::ClassMessageMap() {
    using framework::OnCommand;
    static constexpr MessageMapEntry entries[] = {
        OnCommand<&CSearchSettingsDlg::AddTarget>(BN_CLICKED, IDC_SETTINGS_ADD_TARGET),
        OnCommand<&CSearchSettingsDlg::RemoveTarget>(BN_CLICKED, IDC_SETTINGS_REMOVE_TARGET),
    };
    // Links to the base class's map, so that CDialog's own entries stay reachable behind these
    // two.
    static const MessageMap map{&CDialog::ClassMessageMap(), entries};
    return map;
}

const MessageMap& CSearchSettingsDlg::GetMessageMap() const {
    return ClassMessageMap();
}

void CSearchSettingsDlg::DoDataExchange(framework::DataExchange& exchange) {
    CDialog::DoDataExchange(exchange);
    BindControl(exchange, IDC_SETTINGS_INTERFACES, m_interfaceList);
    BindControl(exchange, IDC_SETTINGS_TARGETS, m_targetList);
    BindControl(exchange, IDC_SETTINGS_TARGET_TEXT, m_targetText);
}

bool CSearchSettingsDlg::OnInitDialog() {
    CDialog::OnInitDialog();

    // Stays empty when there is no path, when reading fails or when the file yields no settings;
    // the dialog then opens with nothing checked and no targets.
    config::ReachSettings settings;
    if (!m_configPath.empty()) {
        config::ConfigFile file = config::ReadConfigFile(m_configPath);
        if (!file.error.empty()) {
            ShowMessage(file.error + "\n\nThe settings below start empty; OK writes them into the file.");
        } else if (file.settings) {
            settings = std::move(*file.settings);
        }
    }

    m_rows.clear();
    // Runs parallel to m_rows: each push to one needs a push to the other, because both are read
    // with the same index below.
    std::vector<bool> checked;
    for (const net::Ipv4Interface& row : m_table) {
        const std::string address = net::FormatDottedQuad(row.address);
        const bool chosen = std::any_of(settings.interfaces.begin(), settings.interfaces.end(),
                                        [&](const std::string& named) { return Names(named, row); });
        // The argument prefers the name, so a named row that the file gave by its address is
        // written back by name.
        m_rows.push_back({row.name.empty() ? address : row.name, row.name.empty() ? "(unnamed)" : row.name,
                          address, net::FormatDottedQuad(row.mask), LastSearchOf(row, m_lastSearch)});
        checked.push_back(chosen);
    }
    for (const std::string& named : settings.interfaces) {
        if (std::none_of(m_table.begin(), m_table.end(),
                         [&](const net::Ipv4Interface& row) { return Names(named, row); })) {
            m_rows.push_back({named, named, "", "", "not on this PC"});
            // Starts checked because the file names it; it counts towards the limit in OnOK like
            // any other row.
            checked.push_back(true);
        }
    }

    // Must come before SetCheck, as this style creates the images that show the check state.
    m_interfaceList.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES);
    int column = 0;
    for (const InterfaceColumn& interface_column : INTERFACE_COLUMNS) {
        RECT width{0, 0, interface_column.width, 0};
        // Turns dialog units into pixels for this dialog's font: with an average character width
        // of 6 pixels, 72 units become 72 * 6 / 4 = 108.
        MapDialogRect(m_hWnd, &width);
        m_interfaceList.InsertColumn(column, interface_column.title, LVCFMT_LEFT, width.right);
        ++column;
    }
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        // Rows go in by index, and OnOK reads the checks by that same index, so sorting the list
        // would attach checks to the wrong interfaces.
        const int item = m_interfaceList.InsertItem(static_cast<int>(i), m_rows[i].name.c_str());
        m_interfaceList.SetItemText(item, 1, m_rows[i].address.c_str());
        m_interfaceList.SetItemText(item, 2, m_rows[i].mask.c_str());
        m_interfaceList.SetItemText(item, 3, m_rows[i].last_search.c_str());
        m_interfaceList.SetCheck(item, checked[i]);
    }
    for (const std::string& target : settings.targets) {
        m_targetList.AddString(target.c_str());
    }
    return true;
}

void CSearchSettingsDlg::AddTarget() {
    const std::string target = Trimmed(m_targetText.Text());
    if (target.empty()) {
        return;
    }
    // A rejected target stays in the field, so that it can be corrected.
    if (const std::string problem = config::TargetProblem(target); !problem.empty()) {
        ShowMessage(problem);
        m_targetText.Focus();
        return;
    }
    for (int i = 0; i < m_targetList.GetCount(); ++i) {
        // The comparison is on exact text. A duplicate adds nothing; the entry already there is
        // selected instead.
        if (m_targetList.GetText(i) == target) {
            m_targetList.SetCurSel(i);
            m_targetText.SetText("");
            return;
        }
    }
    // Uses the index AddString returns, which need not be the last one if the list box sorts.
    m_targetList.SetCurSel(m_targetList.AddString(target.c_str()));
    m_targetText.SetText("");
    m_targetText.Focus();
}

void CSearchSettingsDlg::RemoveTarget() {
    const int selected = m_targetList.GetCurSel();
    if (selected == LB_ERR) {
        return;
    }
    m_targetList.DeleteString(selected);
    // Selects the entry that moved up into the gap, or the new last one: removing index 2 of 3
    // gives min(2, 1) = 1. Removing the only entry gives min(0, -1) = -1, which clears the
    // selection.
    m_targetList.SetCurSel(std::min(selected, m_targetList.GetCount() - 1));
}

void CSearchSettingsDlg::OnOK() {
    // Enter in the target's field adds the target rather than closing the dialog.
    if (framework::CWindow::FocusedWindow() == m_targetText.Handle() &&
        !Trimmed(m_targetText.Text()).empty()) {
        // Whether the target is added, rejected or already listed, the dialog stays open and the
        // file is not written.
        AddTarget();
        return;
    }
    std::vector<std::string> interfaces;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (m_interfaceList.GetCheck(static_cast<int>(i))) {
            interfaces.push_back(m_rows[i].argument);
        }
    }
    // Checked before anything is written, so too many checks leave the file as it was.
    if (interfaces.size() > config::MAX_CHOSEN_INTERFACES) {
        ShowMessage("At most " + std::to_string(config::MAX_CHOSEN_INTERFACES) +
                    " interfaces can be chosen, for slots 1 to 4; " + std::to_string(interfaces.size()) +
                    " are checked.");
        return;
    }
    std::vector<std::string> targets;
    for (int i = 0; i < m_targetList.GetCount(); ++i) {
        targets.push_back(m_targetList.GetText(i));
    }
    if (const std::string error = config::WriteReachSettings(m_configPath, targets, interfaces);
        !error.empty()) {
        ShowMessage(error + "\n\nNothing was changed; the settings are still in this dialog.");
        return;
    }
    // Closes the dialog, and so comes last: it is reached only when the write reported no error.
    CDialog::OnOK();
}

void CSearchSettingsDlg::ShowMessage(const std::string& text) const {
    framework::ShowMessageBox(m_hWnd, text);
}

}  // namespace torvik::ui
