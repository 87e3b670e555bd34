// Updater.exe run under Wine on fixture old installations: the steps, their log,
// the results in the new installation's backup folder and the uninstall.
#include "ManagerDriver.h"
#include "WinHandles.h"
#include "WinText.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {
const char UninstallKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kestrin Server_is1";

const char SampleDump[] = "<?xml version=\"1.0\"?>\n"
                          "<mysqldump xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
                          "<database name=\"kestrin\">\n"
                          "\t<table_data name=\"app\">\n"
                          "\t<row>\n\t\t<field name=\"id\">1</field>\n\t\t<field name=\"name\">O'Hara Hall</field>\n\t</row>\n"
                          "\t</table_data>\n"
                          "</database>\n"
                          "</mysqldump>\n";

void Write(const std::wstring& path, const std::string& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(std::filesystem::path(path), std::ios::binary) << bytes;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The log's messages without their stamps.
std::vector<std::string> LogLines(const std::wstring& log)
{
    std::istringstream in(ReadWholeFile(log));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line.size() >= 26 && line[0] == '[' ? line.substr(26) : line);
    }
    return lines;
}

// Whether every expected line appears, in this order (other lines between them allowed).
::testing::AssertionResult InOrder(const std::vector<std::string>& lines, const std::vector<std::string>& expected)
{
    size_t at = 0;
    for (const std::string& want : expected) {
        while (at < lines.size() && lines[at] != want)
            ++at;
        if (at == lines.size()) {
            std::string all;
            for (const std::string& l : lines)
                all += "  " + l + "\n";
            return ::testing::AssertionFailure() << "missing or out of order: \"" << want << "\" in\n" << all;
        }
        ++at;
    }
    return ::testing::AssertionSuccess();
}

// An old installation, the new one, the Updater with its supplies, and the old version's
// uninstall registration (removed again at the end).
class TUpgradeFixture {
public:
    TUpgradeFixture(bool postgres, bool registered = true, bool updateScripts = true)
    {
        const std::wstring web = Old() + L"\\tomcat\\webapps\\kestrin";
        Write(web + L"\\WEB-INF\\db.properties",
              std::string("torque.database.maindb.adapter=") + (postgres ? "postgresql" : "mysql") + "\r\n");
        Write(web + L"\\WEB-INF\\servers.properties", "servers=1\r\n");
        Write(web + L"\\ua.txt", "agreement\r\n");
        Write(web + L"\\images\\maps\\floor.png", "png");
        Write(Old() + L"\\tomcat\\conf\\server.xml", "<Server/>");
        Write(Old() + L"\\pgsql\\bin\\psql.exe", "");
        Write(Old() + L"\\mysql5\\bin\\mysqld.exe", "");
        CopyFileW(HelperPath(L"urlcatcher.exe").c_str(), (Old() + L"\\unins000.exe").c_str(), FALSE);
        if (postgres) {
            Write(web + L"\\WEB-INF\\sql\\postgresql\\full-backup.bat",
                  "@echo off\r\necho dumping the database\r\n> full-backup.sql echo -- PostgreSQL dump\r\n");
        } else {
            const std::wstring mysql = web + L"\\WEB-INF\\sql\\mysql";
            Write(mysql + L"\\upgrade_db.bat", "@echo off\r\necho old upgrade script\r\n");
            // The old installation's own dump script stays: the Updater's cannot be moved onto it.
            Write(mysql + L"\\xml-backup.bat", "@echo off\r\ncopy /y sample.xml full-backup.xml >nul\r\n");
            Write(mysql + L"\\sample.xml", SampleDump);
        }
        CreateDirectoryW(New().c_str(), nullptr);
        CreateDirectoryW(Setup().c_str(), nullptr);
        CopyFileW(HelperPath(L"Updater.exe").c_str(), Program().c_str(), FALSE);
        CopyFileW(HelperPath(L"xml-backup.bat").c_str(), (Setup() + L"\\xml-backup.bat").c_str(), FALSE);
        if (updateScripts)
            Write(Setup() + L"\\update_scripts\\upgrade_db.bat",
                  "@echo off\r\necho upgraded by update_scripts\r\n\"" + WideToUtf8(HelperPath(L"conchild.exe")) +
                      "\" /sleep=2500\r\n");
        if (registered) {
            const std::wstring key = Utf8ToWide(UninstallKey);
            SetValue(key, L"DisplayName", L"Kestrin Server 3.1");
            SetValue(key, L"UninstallString", L"\"" + Old() + L"\\unins000.exe\"");
            SetValue(key, L"InstallLocation", Old());
        }
    }
    ~TUpgradeFixture()
    {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall", 0,
                          KEY_ALL_ACCESS | KEY_WOW64_64KEY, &key) == ERROR_SUCCESS) {
            RegDeleteTreeW(key, L"Kestrin Server_is1");
            RegCloseKey(key);
        }
    }
    std::wstring Old() const { return _folder.Path() + L"\\old"; }
    std::wstring New() const { return _folder.Path() + L"\\new"; }
    std::wstring Setup() const { return _folder.Path() + L"\\setup"; }
    std::wstring Program() const { return Setup() + L"\\Updater.exe"; }
    std::wstring Log() const { return New() + L"\\backup\\Updater.log"; }
    std::wstring Uninstalled() const { return Old() + L"\\urls.log"; }
    // Runs the Updater to its end; its exit code, or -1 when it did not end.
    long Run(const std::function<void(const TManagerProcess&)>& whileRunning = {}) const
    {
        TManagerProcess updater(Program(), L"\"" + Old() + L"\" \"" + New() + L"\"");
        if (whileRunning)
            whileRunning(updater);
        DWORD code = 0;
        return updater.WaitForExit(90000, &code) ? static_cast<long>(code) : -1;
    }

private:
    static void SetValue(const std::wstring& key, const wchar_t* name, const std::wstring& value)
    {
        HKEY handle = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                                  nullptr, &handle, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(handle);
    }
    TTempFolder _folder;
};

std::vector<std::wstring> ArchivesIn(const std::wstring& folder)
{
    std::vector<std::wstring> archives;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(folder)))
        if (entry.path().extension() == ".zip")
            archives.push_back(entry.path().wstring());
    return archives;
}

TEST(UpdaterE2ETest, PostgresUpgradeRunsItsStepsInOrderAndRemovesTheOldVersion)
{
    TFakeService pgsql(L"", SERVICE_DEMAND_START, L"pgsql");
    TFakeService tomcat(L"", SERVICE_DEMAND_START, L"tomcat8");
    ASSERT_TRUE(tomcat.Start());
    TUpgradeFixture fixture(true);
    ASSERT_EQ(fixture.Run(), 0);

    const std::string oldRoot = WideToUtf8(fixture.Old());
    const auto lines = LogLines(fixture.Log());
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5),
              (std::vector<std::string>{"Start Kestrin upgrade", "Previous installation directory - " + oldRoot,
                                        "New installation directory - " + WideToUtf8(fixture.New()),
                                        "Old product - Kestrin Server 3.1", "Previous version uses PostgreSQL database"}));
    EXPECT_TRUE(InOrder(lines, {"Step 1: check services", "Starting PostgreSQL service", "Stopping tomcat services",
                                "Step 2: extract PostgreSQL database",
                                "backup script path - " + oldRoot +
                                    "\\tomcat\\webapps\\kestrin\\WEB-INF\\sql\\postgresql\\full-backup.bat",
                                "dumping the database", "Backing up old installation", "Stopping PostgreSQL service",
                                "Stopping tomcat services", "Backing up servers.properties to backup folder",
                                "Backing up map backgrounds to backup folder", "Step 4: uninstall old application",
                                "Uninstall string - \"" + oldRoot + "\\unins000.exe\"",
                                "Install location - " + oldRoot, "Upgrade finished"}));
    EXPECT_EQ(ReadWholeFile(fixture.New() + L"\\backup\\full-backup.sql"), "-- PostgreSQL dump\r\n");
    EXPECT_EQ(ArchivesIn(fixture.New() + L"\\backup").size(), 1u);
    EXPECT_NE(ReadWholeFile(fixture.Uninstalled()).find("/VERYSILENT"), std::string::npos);
    EXPECT_FALSE(Exists(fixture.Old() + L"\\tomcat\\webapps"));
    EXPECT_FALSE(Exists(fixture.Old() + L"\\pgsql"));
    EXPECT_FALSE(Exists(fixture.Old() + L"\\mysql5"));
    EXPECT_TRUE(Exists(fixture.Old() + L"\\tomcat\\conf\\server.xml"));
    EXPECT_EQ(ServiceState(L"pgsql"), static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_EQ(ServiceState(L"tomcat8"), static_cast<DWORD>(SERVICE_STOPPED));
}

TEST(UpdaterE2ETest, MySqlUpgradeShowsItsStepsAndConvertsTheDump)
{
    TUpgradeFixture fixture(false);
    std::vector<std::wstring> captions;
    bool arrowShown = false;
    const long code = fixture.Run([&](const TManagerProcess& updater) {
        const HWND window = updater.FindWindowOfClass(L"TMainForm", 30000);
        ASSERT_TRUE(window);
        // The update script takes a moment, while the window shows the second step.
        WaitUntil([&] { return IsWindowVisible(GetDlgItem(window, 1005)) != FALSE; }, 30000);
        arrowShown = IsWindowVisible(GetDlgItem(window, 1005)) != FALSE;
        for (int id = 1001; id <= 1004; ++id)
            captions.push_back(TextOf(GetDlgItem(window, id)));
        EXPECT_EQ(TextOf(window), L"Uninstall previous version progress");
        RECT client{};
        GetClientRect(window, &client);
        EXPECT_EQ(client.right, 249);
        EXPECT_EQ(client.bottom, 89);
    });
    ASSERT_EQ(code, 0) << ReadWholeFile(fixture.Log());
    EXPECT_TRUE(arrowShown);
    EXPECT_EQ(captions, (std::vector<std::wstring>{L"Backing up old installation", L"Extracting database",
                                                   L"Converting database dump", L"Uninstalling previous version"}));
    const auto lines = LogLines(fixture.Log());
    EXPECT_TRUE(InOrder(lines, {"Previous version uses MySQL database", "Backing up old installation",
                                "MySQL service already stopped", "Stopping tomcat services",
                                "Step 2: Extracting old MySQL database", "Starting MySQL service",
                                "upgrade script - " + WideToUtf8(fixture.Old()) +
                                    "\\tomcat\\webapps\\kestrin\\WEB-INF\\sql\\mysql\\upgrade_db.bat",
                                "upgraded by update_scripts", "Custom upgrade script not found",
                                "Step 4: uninstall old application", "Upgrade finished"}))
        << "no Mysql service is installed: it reads as stopped";
    const std::string sql = ReadWholeFile(fixture.New() + L"\\backup\\full-backup.sql");
    EXPECT_NE(sql.find("INSERT INTO app (id,name) VALUES \n('1','O''Hara Hall');\r\n"), std::string::npos) << sql;
    EXPECT_FALSE(Exists(fixture.New() + L"\\backup\\full-backup.xml"));
    EXPECT_NE(ReadWholeFile(fixture.Uninstalled()).find("/VERYSILENT"), std::string::npos);
}

TEST(UpdaterE2ETest, OldInstallationStaysWhenItsDataDidNotArrive)
{
    struct Row {
        const char* Case;
        bool Postgres;
        bool Registered;
        bool UpdateScripts;
        const char* Dump;
        std::string Line;
    };
    const Row rows[] = {
        {"a dump that does not parse", false, true, true, "<mysqldump><database name=\"k\"><table_data name=\"app\">",
         "Previous version is not uninstalled: the MySQL dump was not converted"},
        {"no update_scripts folder", false, true, false, SampleDump,
         "Previous version is not uninstalled: the upgrade stopped on an error: the folder of update scripts"},
        {"no uninstall registration", true, false, true, "",
         "Previous version is not uninstalled: no uninstall string is registered"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Case);
        TUpgradeFixture fixture(row.Postgres, row.Registered, row.UpdateScripts);
        if (!row.Postgres)
            Write(fixture.Old() + L"\\tomcat\\webapps\\kestrin\\WEB-INF\\sql\\mysql\\sample.xml", row.Dump);
        EXPECT_EQ(fixture.Run(), 1);
        const auto lines = LogLines(fixture.Log());
        bool found = false;
        for (const std::string& line : lines)
            found = found || line.rfind(row.Line, 0) == 0;
        EXPECT_TRUE(found) << row.Line << "\n" << ReadWholeFile(fixture.Log());
        EXPECT_FALSE(Exists(fixture.Uninstalled()));
        EXPECT_TRUE(Exists(fixture.Old() + L"\\tomcat\\webapps\\kestrin\\WEB-INF\\db.properties"));
        EXPECT_TRUE(Exists(fixture.Old() + L"\\pgsql\\bin\\psql.exe"));
    }
}

TEST(UpdaterE2ETest, EarlierRunLogsAreNumberedAndAnUnwritableLogStopsBeforeAnyStep)
{
    {
        TUpgradeFixture fixture(true, false);
        Write(fixture.New() + L"\\backup\\Updater.log", "second run\r\n");
        Write(fixture.New() + L"\\backup\\Updater.1.log", "first run\r\n");
        fixture.Run();
        EXPECT_EQ(ReadWholeFile(fixture.New() + L"\\backup\\Updater.1.log"), "first run\r\n");
        EXPECT_EQ(ReadWholeFile(fixture.New() + L"\\backup\\Updater.2.log"), "second run\r\n");
        EXPECT_EQ(LogLines(fixture.Log()).front(), "Start Kestrin upgrade");
    }
    {
        TUpgradeFixture fixture(true);
        // A file where the backup folder should be: the run log cannot be created.
        Write(fixture.New() + L"\\backup", "not a folder");
        const long code = fixture.Run([&](const TManagerProcess& updater) {
            const HWND box = FindDialog(updater.Id(), L"Kestrin Updater");
            ASSERT_TRUE(box);
            EXPECT_EQ(MessageText(box).rfind(L"The previous version cannot be upgraded: ", 0), 0u)
                << testing::PrintToString(MessageText(box));
            EXPECT_FALSE(updater.FindWindowOfClass(L"TMainForm", 0)) << "no progress window without a log";
            PressButton(box, IDOK);
        });
        EXPECT_EQ(code, 2);
        EXPECT_FALSE(Exists(fixture.Uninstalled()));
        EXPECT_TRUE(Exists(fixture.Old() + L"\\pgsql\\bin\\psql.exe"));
    }
}
} // namespace
