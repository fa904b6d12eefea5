// The window's benchmark program: Torvik's main window with the system's ports, run by bench/window under
// Wine in the lab, driven and timed from a second thread as a user (or an observer) would:
//
//   - each Search Device click: the time until the command has returned (the list complete), the devices
//     listed then, and IsHungAppWindow sampled every 100 ms meanwhile;
//   - the detail query of a slow device (--slow NAME, a device that answers each request late): every
//     50 ms an area of the window is invalidated, and the time until it is painted again (the window's
//     update region empty) is taken; IsHungAppWindow is sampled meanwhile;
//   - with --fill N, the window's share of a search on its own: N names handed to the list box in one
//     batch, as a scan hands over its replies, timed on the UI thread (the list box is emptied
//     afterwards, and the window closed).
//
//   torvik_window_bench.exe [--searches N] [--slow NAME] [--fill N]
//
// Prints one JSON object on standard output. Sends broadcasts: run it in the lab only (bench/window).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/application_sockets.h"
#include "protocol/device_list.h"
#include "res/resource.h"
#include "ui/framework/win32.h"
#include "ui/torvik_dlg.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr char MAIN_WINDOW_CAPTION[] = "Ulvarin Pellory";
constexpr UINT MARKER_MESSAGE = WM_APP + 1;
constexpr UINT RUN_MESSAGE = WM_APP + 2;
constexpr auto SAMPLE_INTERVAL = std::chrono::milliseconds(100);
constexpr auto INVALIDATE_INTERVAL = std::chrono::milliseconds(50);
constexpr auto LONGEST_RUN = std::chrono::minutes(10);

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A message-only window of the UI thread: a marker posted to it after some input is handled once every
// handler that the input ran has returned, since posted messages are retrieved in order.
class Probe {
  public:
    Probe() : m_handled(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
        WNDCLASSA description{};
        description.lpfnWndProc = &Probe::Procedure;
        description.hInstance = GetModuleHandleA(nullptr);
        description.lpszClassName = "TorvikWindowBenchProbe";
        RegisterClassA(&description);
        m_window = CreateWindowExA(0, description.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   GetModuleHandleA(nullptr), nullptr);
        SetWindowLongPtrA(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(m_handled));
    }
    ~Probe() {
        DestroyWindow(m_window);
        CloseHandle(m_handled);
    }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    void Post() const {
        ResetEvent(m_handled);
        PostMessageA(m_window, MARKER_MESSAGE, 0, 0);
    }
    // Runs `action` on the UI thread when it next retrieves a posted message; Handled() tells when it ran.
    void PostRun(const std::function<void()>& action) const {
        ResetEvent(m_handled);
        PostMessageA(m_window, RUN_MESSAGE, 0, reinterpret_cast<LPARAM>(&action));
    }
    // True once the marker was handled; waits at most `timeout`.
    bool Handled(std::chrono::milliseconds timeout) const {
        return WaitForSingleObject(m_handled, static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0;
    }

  private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == RUN_MESSAGE) {
            (*reinterpret_cast<const std::function<void()>*>(lParam))();
        }
        if (message == MARKER_MESSAGE || message == RUN_MESSAGE) {
            SetEvent(reinterpret_cast<HANDLE>(GetWindowLongPtrA(window, GWLP_USERDATA)));
            return 0;
        }
        return DefWindowProcA(window, message, wParam, lParam);
    }
    HANDLE m_handled;
    HWND m_window = nullptr;
};

HWND FindMainWindow(DWORD ui_thread) {
    struct Search {
        HWND found = nullptr;
    } search;
    EnumThreadWindows(
        ui_thread,
        [](HWND window, LPARAM parameter) {
            char caption[64] = {};
            GetWindowTextA(window, caption, sizeof caption);
            if (IsWindowVisible(window) && std::strcmp(caption, MAIN_WINDOW_CAPTION) == 0) {
                reinterpret_cast<Search*>(parameter)->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

struct HungSamples {
    int hung = 0;
    int samples = 0;
    void Take(HWND window) {
        ++samples;
        hung += IsHungAppWindow(window) != FALSE ? 1 : 0;
    }
};

struct SearchRound {
    double seconds = 0;
    long listed = 0;
    HungSamples hung;
};

struct QueryRun {
    double seconds = 0;
    bool found = false;
    std::vector<double> delays_ms;
    int never_painted = 0;  // invalidations still pending after a second
    HungSamples hung;
};

struct FillRun {
    long names = 0;
    double seconds = 0;  // on the UI thread, from the batch's start to the end of its repaint
    long listed = 0;
    HungSamples hung;
};

FillRun TimeFill(HWND window, const Probe& probe, torvik::ui::CTorvikDlg& dialog, long names) {
    FillRun run;
    run.names = names;
    std::vector<torvik::protocol::DeviceInfoPtr> records;
    for (long i = 0; i < names; ++i) {
        torvik::protocol::DeviceInfoPtr record = torvik::protocol::CreateDeviceInfo();
        record->mac[0] = 0x02;
        record->mac[3] = static_cast<std::uint8_t>(i >> 16);
        record->mac[4] = static_cast<std::uint8_t>(i >> 8);
        record->mac[5] = static_cast<std::uint8_t>(i);
        std::snprintf(record->name, sizeof record->name, "F-%05ld", i);
        records.push_back(std::move(record));
    }
    HWND list_box = GetDlgItem(window, IDC_DEVICE_LIST);
    const std::function<void()> fill = [&] {
        // A list of its own with the window as its view: the names go to the window's list box.
        SendMessageA(list_box, LB_RESETCONTENT, 0, 0);
        torvik::protocol::DeviceList list(dialog);
        const Clock::time_point start = Clock::now();
        {
            auto batch = list.BeginBatch(records.size());
            for (auto& record : records) {
                list.AddDevice(std::move(record));
            }
        }
        run.seconds = SecondsSince(start);
        run.listed = static_cast<long>(SendMessageA(list_box, LB_GETCOUNT, 0, 0));
    };
    probe.PostRun(fill);
    while (!probe.Handled(std::chrono::duration_cast<std::chrono::milliseconds>(SAMPLE_INTERVAL))) {
        run.hung.Take(window);
    }
    SendMessageA(list_box, LB_RESETCONTENT, 0, 0);
    return run;
}

SearchRound TimeSearch(HWND window, const Probe& probe) {
    SearchRound round;
    const Clock::time_point start = Clock::now();
    PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDC_SEARCH_BUTTON, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(window, IDC_SEARCH_BUTTON)));
    probe.Post();
    while (!probe.Handled(std::chrono::duration_cast<std::chrono::milliseconds>(SAMPLE_INTERVAL)) &&
           Clock::now() - start < LONGEST_RUN) {
        round.hung.Take(window);
    }
    round.seconds = SecondsSince(start);
    round.listed = static_cast<long>(SendMessageA(GetDlgItem(window, IDC_DEVICE_LIST), LB_GETCOUNT, 0, 0));
    return round;
}

// An area of the client that no control covers: the window paints it itself (the skin's background).
constexpr RECT PROBED_AREA = {2, 2, 12, 12};

QueryRun TimeSlowQuery(HWND window, const Probe& probe, const std::string& device_name) {
    QueryRun run;
    HWND list_box = GetDlgItem(window, IDC_DEVICE_LIST);
    const auto index = SendMessageA(list_box, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                    reinterpret_cast<LPARAM>(device_name.c_str()));
    if (index == LB_ERR) {
        return run;
    }
    run.found = true;
    const Clock::time_point start = Clock::now();
    // A selection as the list box reports it.
    PostMessageA(list_box, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
    PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDC_DEVICE_LIST, LBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(list_box));
    probe.Post();
    while (!probe.Handled(std::chrono::milliseconds(0)) && Clock::now() - start < LONGEST_RUN) {
        const Clock::time_point invalidated = Clock::now();
        InvalidateRect(window, &PROBED_AREA, FALSE);
        while (GetUpdateRect(window, nullptr, FALSE) != FALSE &&
               Clock::now() - invalidated < std::chrono::seconds(1)) {
            Sleep(1);
        }
        if (GetUpdateRect(window, nullptr, FALSE) != FALSE) {
            ++run.never_painted;
        } else {
            run.delays_ms.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - invalidated).count());
        }
        run.hung.Take(window);
        std::this_thread::sleep_until(invalidated + INVALIDATE_INTERVAL);
    }
    run.seconds = SecondsSince(start);
    return run;
}

std::string Json(const HungSamples& hung) {
    return "\"hung\": " + std::to_string(hung.hung) + ", \"samples\": " + std::to_string(hung.samples);
}

}  // namespace

int main(int argc, char** argv) {
    int searches = 3;
    std::string slow_device;
    long fill_names = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--searches") == 0) {
            searches = std::atoi(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--slow") == 0) {
            slow_device = argv[i + 1];
        } else if (std::strcmp(argv[i], "--fill") == 0) {
            fill_names = std::atol(argv[i + 1]);
        }
    }

    const DWORD ui_thread = GetCurrentThreadId();
    const Probe probe;
    const Clock::time_point start = Clock::now();
    double open_seconds = -1;
    long first_listed = -1;
    std::vector<SearchRound> rounds;
    QueryRun query;
    FillRun fill;
    if (!torvik::platform::StartSocketLayerForApplication()) {
        std::fprintf(stderr, "the socket layer did not start\n");
        return 1;
    }
    torvik::ui::CTorvikDlg dialog;

    std::thread driver([&] {
        HWND window = nullptr;
        while ((window = FindMainWindow(ui_thread)) == nullptr && Clock::now() - start < LONGEST_RUN) {
            Sleep(10);
        }
        if (window == nullptr) {
            return;
        }
        open_seconds = SecondsSince(start);
        probe.Post();
        probe.Handled(std::chrono::duration_cast<std::chrono::milliseconds>(LONGEST_RUN));
        first_listed =
            static_cast<long>(SendMessageA(GetDlgItem(window, IDC_DEVICE_LIST), LB_GETCOUNT, 0, 0));
        for (int round = 0; round < searches; ++round) {
            rounds.push_back(TimeSearch(window, probe));
        }
        if (!slow_device.empty()) {
            query = TimeSlowQuery(window, probe, slow_device);
        }
        if (fill_names > 0) {
            fill = TimeFill(window, probe, dialog, fill_names);
        }
        PostMessageA(window, WM_COMMAND, IDCANCEL, 0);
    });
    dialog.DoModal();
    driver.join();

    std::string json = "{\"open_seconds\": " + std::to_string(open_seconds) +
                       ", \"first_listed\": " + std::to_string(first_listed) + ", \"searches\": [";
    for (std::size_t i = 0; i < rounds.size(); ++i) {
        json += (i > 0 ? ", " : "") + std::string("{\"seconds\": ") + std::to_string(rounds[i].seconds) +
                ", \"listed\": " + std::to_string(rounds[i].listed) + ", " + Json(rounds[i].hung) + "}";
    }
    json += "], \"query\": {\"found\": " + std::string(query.found ? "true" : "false") +
            ", \"seconds\": " + std::to_string(query.seconds) +
            ", \"never_painted\": " + std::to_string(query.never_painted) + ", " + Json(query.hung) +
            ", \"delays_ms\": [";
    for (std::size_t i = 0; i < query.delays_ms.size(); ++i) {
        json += (i > 0 ? ", " : "") + std::to_string(query.delays_ms[i]);
    }
    json += "]}, \"fill\": {\"names\": " + std::to_string(fill.names) +
            ", \"seconds\": " + std::to_string(fill.seconds) +
            ", \"listed\": " + std::to_string(fill.listed) + ", " + Json(fill.hung) + "}}";
    std::printf("%s\n", json.c_str());
    std::fflush(stdout);
    return open_seconds < 0 ? 1 : 0;
}
