// The device book on real files in a private temporary directory: where it is kept, what survives a write
// and a read, and what is set aside as no book. How the searches fill it is tested through the command line
// (tests/unit/cli/cli_test.cpp).
#include "config/device_book.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace torvik::config {
namespace {

using testing::HasSubstr;

void SetVariable(const char* name, const std::optional<std::string>& value) {
#ifdef _WIN32
    // An empty value removes the variable.
    _putenv_s(name, value ? value->c_str() : "");
#else
    // POSIX tells an empty variable from an absent one, so no value has to go through unsetenv;
    // setting "" would leave the variable in place.
    if (value) {
        setenv(name, value->c_str(), 1);
    } else {
        unsetenv(name);
    }
#endif
}

std::string ReadText(const std::filesystem::path& path) {
    // Binary, so that comparisons with what was written hold byte for byte on Windows too.
    std::ifstream input(path, std::ios::binary);
    std::ostringstream text;
    text << input.rdbuf();
    return text.str();
}

void WriteText(const std::filesystem::path& path, const std::string& text) {
    // The book's directory does not exist at first, and the table of broken books removes it
    // before each case.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A DeviceList cannot be built without a view; the tests look only at what the list holds, so
// every call is ignored.
class NoView final : public protocol::DeviceListView {
  public:
    void AppendDeviceName(const char*) override {}
    void DeleteFirstDeviceName() override {}
    void RepaintNow() override {}
};

RememberedDevice Remembered(std::uint8_t last_byte, std::string name, std::int64_t last_seen) {
    RememberedDevice device;
    device.mac = {0x00, 0x11, 0x22, 0x33, 0x44, last_byte};
    device.name = std::move(name);
    device.ip_address = "198.18.1." + std::to_string(last_byte);
    device.http_port = 80;
    device.reach = {protocol::DeviceReach::Via::Broadcast, 0xC6120100u + last_byte};
    device.first_seen = last_seen - 3600;
    device.last_seen = last_seen;
    return device;
}

// Compares field by field with EXPECT, so one run shows every field that differs. A field added to
// RememberedDevice goes unchecked by the round trips until it is added here.
void ExpectSameDevice(const RememberedDevice& got, const RememberedDevice& wanted) {
    EXPECT_EQ(got.mac, wanted.mac);
    EXPECT_EQ(got.name, wanted.name);
    EXPECT_EQ(got.ip_address, wanted.ip_address);
    EXPECT_EQ(got.http_port, wanted.http_port);
    EXPECT_EQ(got.reach.via, wanted.reach.via);
    EXPECT_EQ(got.reach.reply_from, wanted.reach.reply_from);
    EXPECT_EQ(got.first_seen, wanted.first_seen);
    EXPECT_EQ(got.last_seen, wanted.last_seen);
}

std::vector<std::string> FileNamesIn(const std::filesystem::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    // A directory iterator gives its entries in no particular order.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(DeviceBookPathTest, IsInThePlatformsStateDirectory) {
    struct Saved {
        const char* name;
        std::optional<std::string> value;
    };
    // The test changes the variables of the whole process, so their values are kept for putting
    // back at the end. They are copied into strings because a later change to the environment may
    // invalidate what getenv returned.
    std::vector<Saved> saved;
    for (const char* name : {"XDG_STATE_HOME", "HOME", "LOCALAPPDATA"}) {
        const char* value = std::getenv(name);
        saved.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
    }
    struct Case {
        std::optional<std::string> state_home;
        std::optional<std::string> home;
        std::optional<std::string> local_app_data;
        std::string path;
    };
#ifdef _WIN32
    // Only LOCALAPPDATA counts here: without it there is no path, even with the other two set.
    const Case cases[] = {
        {std::nullopt, std::nullopt, "C:\\Users\\Ann\\AppData\\Local",
         "C:\\Users\\Ann\\AppData\\Local\\Torvik\\devices.json"},
        {"C:\\state", "C:\\Users\\Ann", std::nullopt, ""},
    };
#else
    // An absolute XDG_STATE_HOME wins; a relative one is passed over for .local/state under HOME.
    // LOCALAPPDATA plays no part, and with nothing to go by the path is empty.
    const Case cases[] = {
        {"/var/state", "/home/ann", std::nullopt, "/var/state/torvik/devices.json"},
        {std::nullopt, "/home/ann", "/ignored", "/home/ann/.local/state/torvik/devices.json"},
        {"relative/state", "/home/ann", std::nullopt, "/home/ann/.local/state/torvik/devices.json"},
        {std::nullopt, std::nullopt, std::nullopt, ""},
    };
#endif
    for (const Case& c : cases) {
        // All three are set or removed for each case, so neither the user's environment nor the
        // case before shows through.
        SetVariable("XDG_STATE_HOME", c.state_home);
        SetVariable("HOME", c.home);
        SetVariable("LOCALAPPDATA", c.local_app_data);
        EXPECT_EQ(DeviceBookPath(), c.path);
    }
    // Reached even when a path was wrong, since the loop above uses EXPECT, which does not leave
    // the test.
    for (const Saved& variable : saved) {
        SetVariable(variable.name, variable.value);
    }
}

// A book in a folder of the test's own, in a directory that does not exist until the book is written.
class DeviceBookTest : public testing::Test {
  protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("torvik-device-book-test-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        std::filesystem::remove_all(folder_);
        path_ = (folder_ / "torvik" / "devices.json").string();
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    std::filesystem::path folder_;
    std::string path_;
};

TEST_F(DeviceBookTest, EveryByteOfDeviceTextAndEveryFieldComeBackAsWritten) {
    DeviceBook book;
    // Every byte but zero, the end of a device's text, across eight names of 32 bytes.
    for (int first = 1; first < 256; first += 32) {
        std::string name;
        // The second bound cuts the last name short: it starts at 225 and ends at 255, 31 bytes
        // instead of 32.
        for (int byte = first; byte < first + 32 && byte < 256; ++byte) {
            name += static_cast<char>(byte);
        }
        // The first byte of each name, 1, 33, 65 and so on, also ends its MAC, which keeps the
        // eight MACs distinct; a book with one MAC twice is refused when read.
        book.devices.push_back(Remembered(static_cast<std::uint8_t>(first), name, 1738314307));
    }
    book.devices[0].ip_address = "\xe9\x1b[2J\x7f\x80\xff\"\\ 1.2";  // 14 bytes, hostile
    book.devices[1].reach = {protocol::DeviceReach::Via::Unicast, 0x0A000905u};
    book.devices[1].http_port = 65535;
    // This entry takes the times to their ends: 0 is 1970-01-01T00:00:00Z, and the value below is
    // the last second that a four-digit year can hold.
    book.devices[2].first_seen = 0;
    book.devices[2].last_seen = 253402300799;  // 9999-12-31T23:59:59Z

    ASSERT_EQ(WriteDeviceBook(path_, book), "");
    // The text itself is checked as well, because a writer and a reader that shared the same
    // mistake would still pass the round trip.
    const std::string text = ReadText(path_);
    EXPECT_THAT(text, HasSubstr("\"version\": 1"));
    EXPECT_THAT(text, HasSubstr("\"last_seen\":\"2025-01-31T09:05:07Z\""));
    EXPECT_THAT(text, HasSubstr("\"ip_address\":\"\xc3\xa9\\u001b[2J\x7f\xc2\x80\xc3\xbf\\\"\\\\ 1.2\""))
        << "UTF-8, one code point per byte";

    // The second argument is the time that names a copy set aside; no copy is expected here, so 0
    // will do.
    DeviceBookRead read = ReadDeviceBook(path_, 0);
    EXPECT_EQ(read.problem, "");
    // Must stop the test on a mismatch, since the loop below indexes both lists by the same
    // number.
    ASSERT_EQ(read.book.devices.size(), book.devices.size());
    for (std::size_t i = 0; i < book.devices.size(); ++i) {
        SCOPED_TRACE(i);
        ExpectSameDevice(read.book.devices[i], book.devices[i]);
    }

    // A second book replaces the first in one step, and nothing is left beside it.
    book.devices.resize(1);
    ASSERT_EQ(WriteDeviceBook(path_, book), "");
    read = ReadDeviceBook(path_, 0);
    ASSERT_EQ(read.book.devices.size(), 1u);
    ExpectSameDevice(read.book.devices[0], book.devices[0]);
    EXPECT_EQ(FileNamesIn(std::filesystem::path(path_).parent_path()),
              std::vector<std::string>{"devices.json"});
}

TEST_F(DeviceBookTest, AFullBookOfTheWidestEntriesIsReadBack) {
    DeviceBook book;
    for (std::size_t i = 0; i < MAX_REMEMBERED_DEVICES; ++i) {
        // Control bytes take six characters each in JSON, the most any byte takes.
        RememberedDevice device =
            Remembered(0, std::string(32, '\x01'), 4102444800 - static_cast<std::int64_t>(i));
        // The index fills the last two bytes, so all MACs differ: 300 ends in 01:2C. Two equal
        // ones would have the book refused for a reason that has nothing to do with its size.
        device.mac = {
            0xFF, 0xFF, 0xFF, 0xFF, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)};
        device.ip_address = std::string(15, '\x02');
        device.http_port = 65535;
        device.reach = {protocol::DeviceReach::Via::Unicast, 0xFFFFFFFFu};
        book.devices.push_back(std::move(device));
    }
    ASSERT_EQ(WriteDeviceBook(path_, book), "");
    // The reader refuses anything larger than this limit, so a full book has to stay below it. 4
    // MiB for 4096 devices leaves 1024 bytes each, of which the name here takes 32 * 6 = 192 and
    // the address 15 * 6 = 90. Longer fields or a higher device limit have to be weighed against
    // it.
    EXPECT_LT(std::filesystem::file_size(path_), MAX_DEVICE_BOOK_BYTES);
    const DeviceBookRead read = ReadDeviceBook(path_, 0);
    EXPECT_EQ(read.problem, "");
    EXPECT_EQ(read.book.devices.size(), MAX_REMEMBERED_DEVICES);
}

TEST_F(DeviceBookTest, WhatIsNoBookIsSetAsideAndSaidOnce) {
    // A sound entry that the cases spoil in one place each. They find that place by its exact
    // text, the line break and indentation before "last_seen" included, so a change of layout here
    // has to be made there too.
    const std::string entry =
        R"({"mac": "00:11:22:33:44:01", "name": "NAS", "ip_address": "198.18.1.10", "http_port": 80,
            "reached_via": "broadcast", "reply_from": "198.18.1.10", "first_seen": "2025-01-31T09:05:07Z",
            "last_seen": "2025-01-31T09:05:07Z"})";
    const auto with = [&](const std::string& from, const std::string& to) {
        std::string changed = entry;
        changed.replace(changed.find(from), from.size(), to);
        return R"({"version": 1, "devices": [)" + changed + "]}";
    };
    std::string too_many = R"({"version": 1, "devices": [)";
    // The <= makes one entry more than the limit. Each gets a MAC of its own, the last ending in
    // 10:00, so that the count is what is wrong and not a repeated MAC.
    for (std::size_t i = 0; i <= MAX_REMEMBERED_DEVICES; ++i) {
        // Seventeen characters and the terminating zero.
        char mac[18];
        std::snprintf(mac, sizeof mac, "00:11:22:33:%02zx:%02zx", i >> 8, i & 0xFF);
        std::string distinct = entry;
        distinct.replace(distinct.find("00:11:22:33:44:01"), 17, mac);
        too_many += (i > 0 ? "," : "") + distinct;
    }
    too_many += "]}";
    struct Case {
        const char* name;
        std::string text;
        // Part of the problem expected; for a bad field it is the path to it, so "/devices/0/mac"
        // is the MAC of the first device.
        const char* why;
    };
    // Several cases lie just past a limit: a name of 33 characters where 32 fit, port 65536, a
    // file one byte over the maximum. The name past Latin-1 holds U+20AC, which has no single byte
    // to go back to, as names are stored one code point per byte.
    const Case cases[] = {
        {"not JSON", "{\"version\": 1, \"devices\": [", "not valid JSON"},
        {"empty", "", "not valid JSON"},
        {"a list", "[]", "/: not an object"},
        {"another version", R"({"version": 2, "devices": []})", "/version: not 1"},
        {"no devices", R"({"version": 1})", "/devices"},
        {"a number among the devices", R"({"version": 1, "devices": [1]})",
         "/devices: holds something other"},
        {"a number past a double", R"({"version": 1, "devices": [1e999]})", "not valid JSON"},
        {"bad MAC", with("00:11:22:33:44:01", "00:11:22:33:44"), "/devices/0/mac"},
        {"name past Latin-1", with("\"NAS\"", "\"N\xe2\x82\xac\""), "/devices/0/name"},
        {"name too long", with("\"NAS\"", "\"" + std::string(33, 'N') + "\""), "/devices/0/name"},
        {"port too large", with("80", "65536"), "/devices/0/http_port"},
        {"negative port", with("80", "-1"), "/devices/0/http_port"},
        {"reach", with("\"broadcast\"", "\"multicast\""), "/devices/0/reached_via"},
        {"reply address", with("\"reply_from\": \"198.18.1.10\"", "\"reply_from\": \"198.18.1\""),
         "/devices/0/reply_from"},
        {"no such day",
         with("2025-01-31T09:05:07Z\",\n            \"last", "2025-02-30T09:05:07Z\",\n            \"last"),
         "/devices/0/first_seen"},
        {"a time zone", with("09:05:07Z\"}", "09:05:07+01:00\"}"), "/devices/0/last_seen"},
        {"one MAC twice", R"({"version": 1, "devices": [)" + entry + "," + entry + "]}",
         "/devices/1/mac: also the MAC of /devices/0"},
        {"too many", too_many, "more than 4096 devices"},
        {"too large", std::string(MAX_DEVICE_BOOK_BYTES + 1, ' '), "larger than 4 MiB"},
    };
    const std::filesystem::path directory = std::filesystem::path(path_).parent_path();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Also removes the copy left by the case before. Every case uses the same time, so
        // otherwise this copy would have to take another name and the check of its contents would
        // read the old one.
        std::filesystem::remove_all(directory);
        WriteText(path_, c.text);
        // 2025-01-31T09:05:07Z names the copy.
        const DeviceBookRead read = ReadDeviceBook(path_, 1738314307);
        // The file could be read, it just was no book. That differs from a path that cannot be
        // read at all, where `readable` is false and nothing is set aside.
        EXPECT_TRUE(read.readable);
        EXPECT_TRUE(read.book.devices.empty());
        EXPECT_THAT(read.problem, HasSubstr(c.why));
        EXPECT_THAT(read.problem, HasSubstr("set aside as " + path_ + ".corrupt-20250131T090507Z"));
        EXPECT_EQ(ReadText(path_ + ".corrupt-20250131T090507Z"), c.text) << "kept as it was";

        // The first read moved the file away, so this one finds nothing at the path, which counts
        // as an empty book and not as a problem.
        const DeviceBookRead again = ReadDeviceBook(path_, 1738314307);
        EXPECT_EQ(again.problem, "") << "said once: the next read finds no book";
        EXPECT_TRUE(again.readable);
    }

    // A second copy in the same second takes the next name; none is ever replaced.
    WriteText(path_, "second");
    // Relies on the copy that the last case left: the directory is not emptied after the loop, so
    // the plain name is taken and this copy gets "-2".
    EXPECT_THAT(ReadDeviceBook(path_, 1738314307).problem, HasSubstr(".corrupt-20250131T090507Z-2"));
    EXPECT_EQ(ReadText(path_ + ".corrupt-20250131T090507Z-2"), "second");
    // The earlier copy must still hold the last case's text, whichever case that is.
    EXPECT_EQ(ReadText(path_ + ".corrupt-20250131T090507Z"), cases[std::size(cases) - 1].text);
}

TEST_F(DeviceBookTest, ABookThatCannotBeReadIsNeitherSetAsideNorWrittenOver) {
    std::filesystem::create_directories(path_);  // a directory where the book should be
    NoView view;
    protocol::DeviceList devices{view};
    protocol::DeviceInfoPtr record = protocol::CreateDeviceInfo();
    // Gives the search a device to record, so there is something to write and the refusal comes
    // from the unreadable book.
    record->mac[5] = 1;
    devices.AddDevice(std::move(record));

    const RecordOutcome recorded = RecordSearch(path_, devices, 1738314307);
    // Nothing was moved away; the failure shows up as a write error that carries the reader's
    // reason.
    EXPECT_EQ(recorded.set_aside, "");
    EXPECT_THAT(recorded.write_error, HasSubstr(path_ + ": cannot be read"));
    EXPECT_TRUE(std::filesystem::is_directory(path_));
    EXPECT_FALSE(ReadDeviceBook(path_, 0).readable);
    // Failed, because a book that cannot be read does not tell whether the device is in it.
    EXPECT_EQ(ForgetDevice(path_, {0, 0, 0, 0, 0, 1}, 0).result, ForgetResult::Failed);
}

TEST_F(DeviceBookTest, TheRememberedDevicesThatASearchDidNotListAreOffered) {
    DeviceBook book;
    for (std::uint8_t i = 1; i <= 3; ++i) {
        // Each device was last seen a second before the one ahead of it, so the book runs from
        // newest to oldest.
        book.devices.push_back(Remembered(i, "NAS " + std::to_string(i), 1738314307 - i));
    }
    // Declared before the list that is built on it, so it is destroyed after it.
    NoView view;
    protocol::DeviceList devices{view};
    protocol::DeviceInfoPtr record = protocol::CreateDeviceInfo();
    // Only the MAC is copied from the second device, not its name or address, so the MAC alone has
    // to make it count as listed.
    std::memcpy(record->mac, book.devices[1].mac.data(), 6);
    devices.AddDevice(std::move(record));

    const std::vector<RememberedDevice> missing = RememberedButNotListed(book, devices);
    // The other two are expected in the order of the book. ASSERT, because the lines below index
    // the result.
    ASSERT_EQ(missing.size(), 2u);
    EXPECT_EQ(missing[0].name, "NAS 1");
    EXPECT_EQ(missing[1].name, "NAS 3");
}

}  // namespace
}  // namespace torvik::config
