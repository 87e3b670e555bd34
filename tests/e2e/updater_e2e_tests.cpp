// Updater.exe run under Wine on fixture old installations: the steps, their log,
// the results in the new installation's backup folder and the uninstall, and the
// faults that must never remove an old installation whose data did not arrive.
#include "ManagerDriver.h"
#include "ScriptWorld.h"
#include "WinHandles.h"
#include "WinText.h"

#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {
const char UninstallKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kestrin Server_is1";
const char Trailer[] = "--\r\n-- PostgreSQL database dump complete\r\n--\r\n\r\n";

std::string DumpOf(const std::string& tables)
{
    return "<?xml version=\"1.0\"?>\n"
           "<mysqldump xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
           "<database name=\"kestrin\">\n" +
           tables + "</database>\n</mysqldump>\n";
}

const std::string SampleDump = DumpOf("\t<table_data name=\"app\">\n"
                                      "\t<row>\n\t\t<field name=\"id\">1</field>\n\t\t<field name=\"name\">O'Hara "
                                      "Hall</field>\n\t</row>\n"
                                      "\t</table_data>\n");

// The path in the form that has no length limit.
std::wstring Long(const std::wstring& path) { return path.rfind(L"\\\\?\\", 0) == 0 ? path : L"\\\\?\\" + path; }

void Write(const std::wstring& path, const std::string& bytes)
{
    for (size_t at = path.find(L'\\', 3); at != std::wstring::npos; at = path.find(L'\\', at + 1))
        CreateDirectoryW(Long(path.substr(0, at)).c_str(), nullptr);
    const unique_handle file(
        CreateFileW(Long(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file) << WideToUtf8(path);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(Long(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

// Every file and folder below `folder` with its size, by relative path; links are listed, not followed.
using TListing = std::map<std::wstring, long long>;
void ListInto(const std::wstring& folder, const std::wstring& relative, TListing& listing)
{
    WIN32_FIND_DATAW data;
    const unique_find find(FindFirstFileW(Long(folder + relative + L"\\*").c_str(), &data));
    if (!find)
        return;
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..")
            continue;
        const std::wstring path = relative + L"\\" + name;
        const bool folderEntry = data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
        listing[path] = folderEntry ? -1 : static_cast<long long>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
        if (folderEntry && !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
            ListInto(folder, path, listing);
    } while (FindNextFileW(find.get(), &data));
}
TListing ListingOf(const std::wstring& folder)
{
    TListing listing;
    ListInto(folder, L"", listing);
    return listing;
}

// What was there before and is missing after, other than what may move.
std::vector<std::string> Removed(const TListing& before, const TListing& after,
                                 const std::vector<std::wstring>& mayMove = {})
{
    std::vector<std::string> removed;
    for (const auto& [path, size] : before) {
        const bool moves = std::any_of(mayMove.begin(), mayMove.end(),
                                       [&](const std::wstring& m) { return path.find(m) != std::wstring::npos; });
        const auto now = after.find(path);
        if (!moves && (now == after.end() || now->second != size))
            removed.push_back(WideToUtf8(path));
    }
    return removed;
}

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

bool HasLineStartingWith(const std::vector<std::string>& lines, const std::string& start)
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
}

bool HasLineContaining(const std::vector<std::string>& lines, const std::string& part)
{
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(part) != std::string::npos; });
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

// Starts an installed service and waits until it runs.
void StartAndWait(const wchar_t* name)
{
    const unique_schandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    const unique_schandle service(OpenServiceW(manager.get(), name, SERVICE_START | SERVICE_QUERY_STATUS));
    ASSERT_TRUE(service && StartServiceW(service.get(), 0, nullptr));
    EXPECT_TRUE(WaitUntil([&] { return ServiceState(name) == SERVICE_RUNNING; }));
}

void SetValue(const std::wstring& key, const wchar_t* name, const std::wstring& value)
{
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                              nullptr, &handle, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
}

// An old installation, the new one, the Updater with its supplies, and the old version's
// uninstall registration (removed again at the end).
class TUpgradeFixture {
public:
    explicit TUpgradeFixture(bool postgres, const std::wstring& oldName = L"old") : _oldName(oldName)
    {
        const std::wstring web = Web();
        Write(web + L"\\WEB-INF\\db.properties",
              std::string("torque.database.maindb.adapter=") + (postgres ? "postgresql" : "mysql") + "\r\n");
        Write(web + L"\\WEB-INF\\servers.properties", "servers=1\r\n");
        Write(web + L"\\ua.txt", "agreement\r\n");
        Write(web + L"\\images\\maps\\floor.png", "png");
        Write(Old() + L"\\tomcat\\conf\\server.xml", "<Server/>");
        Write(Old() + L"\\pgsql\\bin\\psql.exe", "");
        Write(Old() + L"\\mysql5\\bin\\mysqld.exe", "");
        CopyFileW(HelperPath(L"fakeuninstaller.exe").c_str(), (Old() + L"\\unins000.exe").c_str(), FALSE);
        if (postgres) {
            PostgresScript("@echo off\r\necho dumping the database\r\n"
                           "> full-backup.sql echo -- PostgreSQL dump\r\n"
                           ">> full-backup.sql echo --\r\n"
                           ">> full-backup.sql echo -- PostgreSQL database dump complete\r\n"
                           ">> full-backup.sql echo --\r\n");
        } else {
            // The old installation's own dump script stays: the Updater's is not put in its place.
            Write(MySqlFolder() + L"\\upgrade_db.bat", "@echo off\r\necho old upgrade script\r\n");
            Write(MySqlFolder() + L"\\xml-backup.bat", "@echo off\r\ncopy /y sample.xml full-backup.xml >nul\r\n");
            Write(MySqlFolder() + L"\\sample.xml", SampleDump);
        }
        CreateDirectoryW(New().c_str(), nullptr);
        CreateDirectoryW(Setup().c_str(), nullptr);
        CopyFileW(HelperPath(L"Updater.exe").c_str(), Program().c_str(), FALSE);
        CopyFileW(HelperPath(L"xml-backup.bat").c_str(), (Setup() + L"\\xml-backup.bat").c_str(), FALSE);
        Write(Setup() + L"\\update_scripts\\upgrade_db.bat", "@echo off\r\necho upgraded by update_scripts\r\n");
        Register(L"\"" + Old() + L"\\unins000.exe\"", Old());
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
    std::wstring Root() const { return _folder.Path(); }
    std::wstring Old() const { return _folder.Path() + L"\\" + _oldName; }
    std::wstring New() const { return _folder.Path() + L"\\new"; }
    std::wstring Setup() const { return _folder.Path() + L"\\setup"; }
    std::wstring Web() const { return Old() + L"\\tomcat\\webapps\\kestrin"; }
    std::wstring PostgresFolder() const { return Web() + L"\\WEB-INF\\sql\\postgresql"; }
    std::wstring MySqlFolder() const { return Web() + L"\\WEB-INF\\sql\\mysql"; }
    std::wstring Backup() const { return New() + L"\\backup"; }
    std::wstring Program() const { return Setup() + L"\\Updater.exe"; }
    std::wstring Log() const { return Backup() + L"\\Updater.log"; }
    std::wstring Uninstalled() const { return Old() + L"\\uninstall.log"; }
    std::wstring Arguments() const { return L"\"" + Old() + L"\" \"" + New() + L"\""; }

    void PostgresScript(const std::string& text) const { Write(PostgresFolder() + L"\\full-backup.bat", text); }
    void Dump(const std::string& xml) const { Write(MySqlFolder() + L"\\sample.xml", xml); }
    void Register(const std::wstring& uninstall, const std::wstring& location) const
    {
        const std::wstring key = Utf8ToWide(UninstallKey);
        SetValue(key, L"DisplayName", L"Kestrin Server 3.1");
        SetValue(key, L"UninstallString", uninstall);
        SetValue(key, L"InstallLocation", location);
    }
    // Runs the Updater to its end; its exit code, or -1 when it did not end.
    long Run(const std::function<void(const TManagerProcess&)>& whileRunning = {},
             const std::wstring& arguments = {}) const
    {
        TManagerProcess updater(Program(), arguments.empty() ? Arguments() : arguments);
        if (whileRunning)
            whileRunning(updater);
        DWORD code = 0;
        return updater.WaitForExit(120000, &code) ? static_cast<long>(code) : -1;
    }

private:
    TTempFolder _folder;
    std::wstring _oldName;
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
    ASSERT_EQ(fixture.Run(), 0) << ReadWholeFile(fixture.Log());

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
                                "dumping the database", "full-backup.bat ended: exit code 0",
                                "Check passed: dump script exit code - exit code 0", "Backing up old installation",
                                "Stopping PostgreSQL service", "Stopping tomcat services",
                                "Backing up servers.properties to backup folder",
                                "Backing up map backgrounds to backup folder", "Step 4: uninstall old application",
                                "Uninstall string - \"" + oldRoot + "\\unins000.exe\"",
                                "Install location - " + oldRoot, "The uninstaller ended with exit code 0",
                                "Deleted " + oldRoot + "\\mysql5", "Deleted " + oldRoot + "\\pgsql",
                                "Deleted " + oldRoot + "\\tomcat\\webapps", "Upgrade finished", "Summary:",
                                "Exit code 0: the previous version's data arrived, it was archived and uninstalled"}));
    EXPECT_TRUE(HasLineStartingWith(lines, "Check passed: dump complete - "));
    EXPECT_NE(ReadWholeFile(fixture.Backup() + L"\\full-backup.sql").find("-- PostgreSQL database dump complete"),
              std::string::npos);
    EXPECT_EQ(ArchivesIn(fixture.Backup()).size(), 1u);
    // Shown normally (5), with the option after the registered string.
    EXPECT_NE(ReadWholeFile(fixture.Uninstalled()).find("\" /VERYSILENT show=5"), std::string::npos)
        << ReadWholeFile(fixture.Uninstalled());
    EXPECT_FALSE(Exists(fixture.Old() + L"\\tomcat\\webapps"));
    EXPECT_FALSE(Exists(fixture.Old() + L"\\pgsql"));
    EXPECT_FALSE(Exists(fixture.Old() + L"\\mysql5"));
    EXPECT_TRUE(Exists(fixture.Old() + L"\\tomcat\\conf\\server.xml"));
    EXPECT_EQ(ServiceState(L"pgsql"), static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_EQ(ServiceState(L"tomcat8"), static_cast<DWORD>(SERVICE_STOPPED));
}

// The backup folder holds the whole database (the dumps, the archive with db.properties, server.xml
// and the keystores): SYSTEM's and the administrators' only, whatever the folder above lets users
// do, also when an earlier run or the installer left it open to everyone. The dump, moved in from
// the old installation's script folder, brings no rules of its own along.
TEST(UpdaterE2ETest, TheBackupFolderAndTheDumpAreTheAdministratorsOnly)
{
    constexpr BYTE Inside = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
    const std::vector<TAllowedAce> folder{{L"S-1-5-18", FILE_ALL_ACCESS, Inside}, {L"S-1-5-32-544", FILE_ALL_ACCESS, Inside}};
    const std::vector<TAllowedAce> file{{L"S-1-5-18", FILE_ALL_ACCESS, 0}, {L"S-1-5-32-544", FILE_ALL_ACCESS, 0}};
    const struct {
        const char* Case;
        const wchar_t* EarlierFolder;
    } rows[] = {
        {"no backup folder yet", nullptr},
        {"an earlier folder open to everyone", L"D:(A;OICI;FA;;;WD)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Case);
        TFakeService pgsql(L"", SERVICE_DEMAND_START, L"pgsql");
        TUpgradeFixture fixture(true);
        if (row.EarlierFolder) {
            ASSERT_TRUE(CreateDirectoryW(fixture.Backup().c_str(), nullptr));
            ASSERT_TRUE(SetDacl(fixture.Backup(), row.EarlierFolder));
        }
        ASSERT_EQ(fixture.Run(), 0) << ReadWholeFile(fixture.Log());
        EXPECT_TRUE(HoldsProtectedDacl(fixture.Backup(), folder));
        EXPECT_TRUE(HoldsProtectedDacl(fixture.Backup() + L"\\full-backup.sql", file));
    }
}

TEST(UpdaterE2ETest, TheOldInstallationsScriptsRunInThe32BitCommandInterpreter)
{
    TFakeService pgsql(L"", SERVICE_DEMAND_START, L"pgsql");
    const TScriptViewMarker marker;
    TUpgradeFixture fixture(true);
    const std::wstring record = fixture.Root() + L"\\script world.txt";
    fixture.PostgresScript("@echo off\r\n" + RecordScriptWorld(record) +
                           "> full-backup.sql echo -- PostgreSQL dump\r\n"
                           ">> full-backup.sql echo --\r\n"
                           ">> full-backup.sql echo -- PostgreSQL database dump complete\r\n"
                           ">> full-backup.sql echo --\r\n");
    ASSERT_EQ(fixture.Run(), 0) << ReadWholeFile(fixture.Log());
    EXPECT_TRUE(SawThe32BitWorld(record));
}

TEST(UpdaterE2ETest, MySqlUpgradeShowsItsStepsAndConvertsTheDump)
{
    TUpgradeFixture fixture(false);
    Write(fixture.Setup() + L"\\update_scripts\\upgrade_db.bat",
          "@echo off\r\necho upgraded by update_scripts\r\n\"" + WideToUtf8(HelperPath(L"conchild.exe")) +
              "\" /sleep=2500\r\n");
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
        // Laid out in dialog units, the window is at least its design's 249 x 89 pixels and grows with
        // the font; the layout tests check that every step fits.
        EXPECT_GE(client.right, 249);
        EXPECT_GE(client.bottom, 89);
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
                                "The previous installation's own xml-backup.bat is used",
                                "Step 4: uninstall old application", "Upgrade finished", "Summary:",
                                "  table app: 1 rows converted"}))
        << "no Mysql service is installed: it reads as stopped";
    const std::string sql = ReadWholeFile(fixture.Backup() + L"\\full-backup.sql");
    EXPECT_NE(sql.find("INSERT INTO app (id,name) VALUES \n('1','O''Hara Hall');\r\n"), std::string::npos) << sql;
    EXPECT_FALSE(Exists(fixture.Backup() + L"\\full-backup.xml"));
    EXPECT_NE(ReadWholeFile(fixture.Uninstalled()).find("/VERYSILENT"), std::string::npos);
    EXPECT_TRUE(Exists(fixture.Setup() + L"\\xml-backup.bat")) << "a second run needs the script too";
}

// The SIDs of a file's or folder's DACL entries, and whether the DACL is protected from inheritance.
std::vector<std::string> DaclSids(const std::wstring& path, bool& isProtected)
{
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::vector<std::string> sids;
    isProtected = false;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &descriptor) != ERROR_SUCCESS)
        return {"unreadable"};
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    isProtected = control & SE_DACL_PROTECTED;
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        wchar_t* text = nullptr;
        if (GetAce(dacl, i, &ace) && ConvertSidToStringSidW(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart, &text)) {
            sids.push_back(WideToUtf8(text));
            LocalFree(text);
        }
    }
    if (!dacl)
        sids.push_back("null DACL");
    LocalFree(descriptor);
    return sids;
}

// The SID of the account the tests, and the Updater they start, run as.
std::string OwnSid()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    const unique_handle held(token);
    unsigned char buffer[256] = {};
    DWORD size = 0;
    wchar_t* text = nullptr;
    if (!GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) ||
        !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text))
        return {};
    const std::string sid = WideToUtf8(text);
    LocalFree(text);
    return sid;
}

// Gives a file or folder the DACL of an SDDL string, protected from inheritance; Wine keeps it,
// though it checks no access by it.
void SetDacl(const std::wstring& path, const wchar_t* sddl)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr));
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
    EXPECT_EQ(SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                    dacl, nullptr),
              static_cast<DWORD>(ERROR_SUCCESS))
        << WideToUtf8(path);
    LocalFree(descriptor);
}

// The option file with the MySQL password, as the dump script is given it: never in the old
// installation (where a file or hard link of a user's may wait under its old name), in a folder
// of its own for the administrators alone, and gone after the dump however the run ends; a run
// ended the hard way leaves it, and the next run deletes it before anything else.
TEST(UpdaterE2ETest, TheMySqlPasswordFileIsApartFromTheOldInstallationAndGoesOnEveryWay)
{
    TUpgradeFixture fixture(false);
    Write(fixture.Web() + L"\\WEB-INF\\db.properties",
          "torque.database.maindb.adapter=mysql\r\ntorque.dsfactory.maindb.connection.password=Secr3t-pw\r\n");
    const std::wstring usersFile = fixture.Root() + L"\\users-own.txt";
    const std::wstring oldPlace = fixture.MySqlFolder() + L"\\mysql-client.cnf";
    Write(usersFile, "the user's own\r\n");
    ASSERT_TRUE(CreateHardLinkW(oldPlace.c_str(), usersFile.c_str(), nullptr)) << GetLastError();
    const std::wstring seen = fixture.Root() + L"\\seen.txt", hold = fixture.Root() + L"\\hold",
                       done = fixture.Root() + L"\\done";
    // The dump script records the path it is given and what the file holds, waits while the
    // hold file is there, then dumps and ends with the code given.
    const auto script = [&](int code) {
        Write(fixture.MySqlFolder() + L"\\xml-backup.bat",
              "@echo off\r\n> \"" + WideToUtf8(seen) + "\" echo %KS_DB_OPTIONS%\r\nif exist \"%KS_DB_OPTIONS%\" type \"%KS_DB_OPTIONS%\" >> \"" +
                  WideToUtf8(seen) + "\"\r\n:hold\r\nif exist \"" + WideToUtf8(hold) + "\" goto hold\r\n" +
                  "copy /y sample.xml full-backup.xml >nul\r\n> \"" + WideToUtf8(done) + "\" echo done\r\nexit /b " +
                  std::to_string(code) + "\r\n");
    };
    const auto givenPath = [&] {
        const std::string text = ReadWholeFile(seen);
        return Utf8ToWide(text.substr(0, text.find_first_of("\r\n")));
    };
    const auto untouched = [&](const char* when) {
        EXPECT_EQ(ReadWholeFile(usersFile), "the user's own\r\n") << when;
        if (Exists(oldPlace)) {
            EXPECT_EQ(ReadWholeFile(oldPlace), "the user's own\r\n") << when;
        }
    };

    // Ended the hard way while the script runs.
    script(0);
    Write(hold, "");
    std::wstring left;
    fixture.Run([&](const TManagerProcess& updater) {
        ASSERT_TRUE(WaitUntil([&] { return ReadWholeFile(seen).find("Secr3t-pw") != std::string::npos; }))
            << ReadWholeFile(seen);
        left = givenPath();
        // SYSTEM and the administrators alone; Wine keeps a DACL only as far as Unix permissions
        // carry it, so there the owner (the account running the Updater) stands for them, and
        // anything inherited from the Temp folder would show as an entry for Everyone.
        const std::vector<std::string> allowed{"S-1-5-18", "S-1-5-32-544", OwnSid()};
        for (const std::wstring& path : {left.substr(0, left.find_last_of(L'\\')), left}) {
            bool isProtected = false;
            for (const std::string& sid : DaclSids(path, isProtected))
                EXPECT_NE(std::find(allowed.begin(), allowed.end(), sid), allowed.end()) << sid << " may open "
                                                                                         << WideToUtf8(path);
        }
        const unique_handle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, updater.Id()));
        TerminateProcess(process.get(), 9);
        WaitForSingleObject(process.get(), 10000);
    });
    DeleteFileW(hold.c_str());
    ASSERT_TRUE(WaitUntil([&] { return Exists(done); })) << "the killed run's script ended";
    const std::string options = ReadWholeFile(seen);
    EXPECT_NE(options.find("[client]"), std::string::npos) << options;
    EXPECT_EQ(left.find(fixture.Old()), std::wstring::npos) << WideToUtf8(left);
    EXPECT_NE(left.find(L"\\Temp\\"), std::wstring::npos) << WideToUtf8(left);
    EXPECT_TRUE(Exists(left)) << "a killed run cannot delete it";
    untouched("after the killed run");

    // A failing dump: the left file goes before anything is archived, this run's after the script.
    script(1);
    DeleteFileW(done.c_str());
    Sleep(1100); // each run archives, and archives are named to the second
    EXPECT_EQ(fixture.Run(), 1) << ReadWholeFile(fixture.Log());
    auto lines = LogLines(fixture.Log());
    const std::wstring leftFolder = left.substr(0, left.find_last_of(L'\\'));
    EXPECT_TRUE(InOrder(lines, {"The MySQL connection an earlier run left in " + WideToUtf8(leftFolder) +
                                    " was deleted",
                                "Backing up old installation"}));
    EXPECT_FALSE(Exists(leftFolder));
    const std::wstring failed = givenPath();
    EXPECT_NE(failed, left);
    EXPECT_FALSE(Exists(failed.substr(0, failed.find_last_of(L'\\')))) << "gone after a failed dump";
    EXPECT_TRUE(HasLineContaining(lines, "Check failed: XML dump script exit code - exit code 1"))
        << ReadWholeFile(fixture.Log());
    untouched("after the failed run");

    script(0);
    Sleep(1100);
    EXPECT_EQ(fixture.Run(), 0) << ReadWholeFile(fixture.Log());
    const std::wstring passed = givenPath();
    EXPECT_NE(ReadWholeFile(seen).find("Secr3t-pw"), std::string::npos);
    EXPECT_FALSE(Exists(passed.substr(0, passed.find_last_of(L'\\')))) << "gone after a dump that passed";
    untouched("after the upgrade");
}

// The old installation's scripts and uninstaller run elevated: whoever else may change one of
// them, or its folder, is named in the log and the summary, and the upgrade goes on. (Wine
// keeps of a DACL what Unix permissions carry: the owner's entry and Everyone's. Other groups
// are the portable decision's test.)
TEST(UpdaterE2ETest, ProgramsThatOthersThanAdministratorsCanChangeAreNamedAndStillRun)
{
    const wchar_t* const adminsOnly = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
    struct Row {
        const char* Case;
        // Paths below the old installation and their DACLs.
        std::vector<std::pair<std::wstring, const wchar_t*>> Dacls;
        // The paths (of those above) named, each with the SID that may change it.
        std::vector<std::pair<std::wstring, std::string>> Named;
    };
    const std::wstring script = L"\\tomcat\\webapps\\kestrin\\WEB-INF\\sql\\postgresql\\full-backup.bat";
    const std::wstring folder = L"\\tomcat\\webapps\\kestrin\\WEB-INF\\sql\\postgresql";
    const Row rows[] = {
        {"everyone may modify the script and the uninstaller",
         {{script, L"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x1301bf;;;WD)"},
          {L"\\unins000.exe", L"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x1301bf;;;WD)"}},
         {{script, "S-1-1-0"}, {L"\\unins000.exe", "S-1-1-0"}}},
        {"everyone may add files to the script's folder",
         {{folder, L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;0x1301bf;;;WD)"}}, {{folder, "S-1-1-0"}}},
        {"only the administrators may change them", {{script, adminsOnly}, {folder, adminsOnly}}, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Case);
        TUpgradeFixture fixture(true);
        for (const auto& [path, sddl] : r.Dacls)
            SetDacl(fixture.Old() + path, sddl);
        ASSERT_EQ(fixture.Run(), 0) << ReadWholeFile(fixture.Log());
        const auto lines = LogLines(fixture.Log());
        for (const auto& [path, sddl] : r.Dacls) {
            const std::string start = WideToUtf8(fixture.Old() + path) + " can be changed by ";
            const auto named = std::find_if(r.Named.begin(), r.Named.end(), [&](const auto& n) { return n.first == path; });
            if (named == r.Named.end()) {
                EXPECT_FALSE(HasLineStartingWith(lines, "Warning: " + start)) << ReadWholeFile(fixture.Log());
                continue;
            }
            const std::string account = "(" + named->second + "), not only by administrators";
            const auto hasLine = [&](const std::string& first, const std::string& part) {
                return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
                    return l.rfind(first + start, 0) == 0 && l.find(part) != std::string::npos;
                });
            };
            EXPECT_TRUE(hasLine("Warning: ", account + "; it is run with administrator rights all the same"))
                << start << "\n" << ReadWholeFile(fixture.Log());
            const auto summary = std::find(lines.begin(), lines.end(), "Summary:");
            ASSERT_NE(summary, lines.end());
            EXPECT_TRUE(std::any_of(summary, lines.end(), [&](const std::string& l) {
                return l.rfind("  warning: " + start, 0) == 0 && l.find(account) != std::string::npos;
            })) << ReadWholeFile(fixture.Log());
        }
        EXPECT_TRUE(Exists(fixture.Uninstalled())) << "the uninstaller ran";
    }
}

TEST(UpdaterE2ETest, EarlierRunLogsAreNumberedAndAnUnwritableLogStopsBeforeAnyStep)
{
    {
        TUpgradeFixture fixture(true);
        fixture.Register(L"", L"");
        Write(fixture.Backup() + L"\\Updater.log", "second run\r\n");
        Write(fixture.Backup() + L"\\Updater.1.log", "first run\r\n");
        fixture.Run();
        EXPECT_EQ(ReadWholeFile(fixture.Backup() + L"\\Updater.1.log"), "first run\r\n");
        EXPECT_EQ(ReadWholeFile(fixture.Backup() + L"\\Updater.2.log"), "second run\r\n");
        EXPECT_EQ(LogLines(fixture.Log()).front(), "Start Kestrin upgrade");
    }
    {
        TUpgradeFixture fixture(true);
        // An earlier log that cannot be numbered must not be overwritten.
        Write(fixture.Log(), "earlier run\r\n");
        const unique_handle held(CreateFileW(fixture.Log().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held);
        std::wstring text;
        const long code = fixture.Run([&](const TManagerProcess& updater) {
            const HWND box = FindDialog(updater.Id(), L"Kestrin Updater");
            ASSERT_TRUE(box);
            text = MessageText(box);
            PressButton(box, IDOK);
        });
        EXPECT_EQ(code, 2);
        EXPECT_NE(text.find(L"cannot be renamed"), std::wstring::npos) << WideToUtf8(text);
        EXPECT_FALSE(Exists(fixture.Backup() + L"\\Updater.1.log"));
        EXPECT_FALSE(Exists(fixture.Uninstalled()));
    }
    {
        TUpgradeFixture fixture(true);
        // A file where the backup folder should be: the run log cannot be created.
        Write(fixture.Backup(), "not a folder");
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

// One way an upgrade can go wrong, and what must come of it.
struct TFaultCase {
    const char* Name;
    bool Postgres;
    // Lays out the fault on a fresh fixture.
    std::function<void(TUpgradeFixture&)> Arrange;
    long ExitCode;
    // A part of the reason: of a log line for exit code 1, of the message box for exit code 2.
    std::string Reason;
    bool UninstallerRuns = false;
    // Command-line arguments instead of the two folders.
    std::function<std::wstring(const TUpgradeFixture&)> Arguments = {};
    // Paths (parts of) of the old installation that the case may rename.
    std::vector<std::wstring> MayMove = {};
    // Further checks after the run.
    std::function<void(const TUpgradeFixture&)> Verify = {};
    // The old folder's name.
    std::wstring OldName = L"old";
    // Options of the running web service.
    std::wstring TomcatOptions = L"";
};

void PrintTo(const TFaultCase& c, std::ostream* os) { *os << c.Name; }

class UpdaterFaultTest : public testing::TestWithParam<TFaultCase> {};

TEST_P(UpdaterFaultTest, TheOldInstallationStaysUnlessItsDataSafelyArrived)
{
    const TFaultCase& c = GetParam();
    // A running web service the run stops and, when it fails, starts again.
    TFakeService tomcat(c.TomcatOptions, SERVICE_DEMAND_START, L"tomcat8");
    ASSERT_TRUE(tomcat.Start());
    TUpgradeFixture fixture(c.Postgres, c.OldName);
    if (c.Arrange)
        c.Arrange(fixture);
    const TListing before = ListingOf(fixture.Old());
    std::wstring boxText;
    const long code = fixture.Run(
        [&](const TManagerProcess& updater) {
            if (c.ExitCode != 2)
                return;
            const HWND box = FindDialog(updater.Id(), L"Kestrin Updater");
            ASSERT_TRUE(box);
            boxText = MessageText(box);
            PressButton(box, IDOK);
        },
        c.Arguments ? c.Arguments(fixture) : std::wstring());
    const TListing after = ListingOf(fixture.Old());
    const auto lines = LogLines(fixture.Log());
    const std::string log = ReadWholeFile(fixture.Log());

    EXPECT_EQ(code, c.ExitCode) << log;
    if (c.ExitCode == 2) {
        EXPECT_NE(WideToUtf8(boxText).find(c.Reason), std::string::npos) << WideToUtf8(boxText);
        EXPECT_EQ(ServiceState(L"tomcat8"), static_cast<DWORD>(SERVICE_RUNNING)) << "nothing is touched";
    } else if (!c.Reason.empty()) {
        EXPECT_TRUE(HasLineContaining(lines, c.Reason)) << c.Reason << "\n" << log;
    }
    if (c.ExitCode == 1 && c.TomcatOptions.empty() &&
        HasLineStartingWith(lines, "Previous version is not uninstalled: ")) {
        EXPECT_EQ(ServiceState(L"tomcat8"), static_cast<DWORD>(SERVICE_RUNNING))
            << "a service the run stopped runs again\n"
            << log;
    }
    EXPECT_EQ(Exists(fixture.Uninstalled()), c.UninstallerRuns) << log;
    if (c.ExitCode != 0) {
        // The update scripts replace the old ones, after the archive took them.
        std::vector<std::wstring> mayMove = c.MayMove;
        if (!c.Postgres)
            mayMove.push_back(L"\\sql\\mysql\\upgrade_db.bat");
        EXPECT_EQ(Removed(before, after, mayMove), std::vector<std::string>{}) << log;
    }
    if (c.ExitCode == 1) {
        EXPECT_TRUE(HasLineStartingWith(lines, "Exit code 1: the previous version was left in place")) << log;
    }
    if (c.Verify)
        c.Verify(fixture);
}

const std::wstring FullDump = L"full-backup.sql";

// db.properties of a MySQL installation with these lines after the adapter, and without the
// old installation's own dump script, so that the Updater's xml-backup.bat would run. A command
// planted in a value writes planted.txt into the script's folder.
std::function<void(TUpgradeFixture&)> HostileDbProperties(const std::string& lines)
{
    return [lines](TUpgradeFixture& f) {
        Write(f.Web() + L"\\WEB-INF\\db.properties", "torque.database.maindb.adapter=mysql\r\n" + lines);
        DeleteFileW((f.MySqlFolder() + L"\\xml-backup.bat").c_str());
    };
}
const std::string Planted = "\" & echo planted> planted.txt & rem \"";

// A connection refused before anything of the old installation was stopped, packed or run.
void NothingRan(const TUpgradeFixture& f)
{
    const auto lines = LogLines(f.Log());
    EXPECT_FALSE(Exists(f.MySqlFolder() + L"\\planted.txt"));
    EXPECT_FALSE(Exists(f.MySqlFolder() + L"\\mysql-client.cnf"));
    EXPECT_EQ(ArchivesIn(f.Backup()), std::vector<std::wstring>{});
    EXPECT_FALSE(HasLineStartingWith(lines, "Backing up old installation"));
    EXPECT_FALSE(HasLineStartingWith(lines, "Step 2"));
    EXPECT_FALSE(HasLineContaining(lines, "upgraded by update_scripts"));
    EXPECT_TRUE(HasLineStartingWith(lines, "Previous version is not uninstalled: check failed: MySQL connection of "
                                           "db.properties"));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, UpdaterFaultTest,
    testing::Values(
        TFaultCase{"StaleXmlDumpInTheBackupFolderIsNotConverted", false,
                   [](TUpgradeFixture& f) {
                       Write(f.Backup() + L"\\full-backup.xml", SampleDump);
                       Write(f.MySqlFolder() + L"\\xml-backup.bat", "@echo off\r\necho dump failed\r\n");
                   },
                   1, "Check failed: XML dump of this run - the script wrote no full-backup.xml", false, {}, {},
                   [](const TUpgradeFixture& f) {
                       EXPECT_FALSE(Exists(f.Backup() + L"\\full-backup.sql"));
                       const auto moved = LogLines(f.Log());
                       EXPECT_TRUE(HasLineStartingWith(moved, "An earlier run's full-backup.xml was moved to "));
                   }},
        TFaultCase{"StaleXmlDumpInTheScriptFolderIsNotTakenForThisRunsDump", false,
                   [](TUpgradeFixture& f) {
                       Write(f.MySqlFolder() + L"\\full-backup.xml", SampleDump);
                       Write(f.MySqlFolder() + L"\\xml-backup.bat", "@echo off\r\necho dump failed\r\n");
                   },
                   1, "the script wrote no full-backup.xml", false, {}, {L"full-backup.xml"}},
        TFaultCase{"StaleReadOnlyPostgresDumpIsMovedAsideAndDoesNotOpenTheGate", true,
                   [](TUpgradeFixture& f) {
                       Write(f.Backup() + L"\\full-backup.sql", std::string("-- old dump\r\n") + Trailer);
                       SetFileAttributesW((f.Backup() + L"\\full-backup.sql").c_str(), FILE_ATTRIBUTE_READONLY);
                       f.PostgresScript("@echo off\r\necho pg_dump: error: connection refused 1>&2\r\n");
                   },
                   1, "Check failed: dump complete - the script wrote no full-backup.sql", false, {}, {},
                   [](const TUpgradeFixture& f) {
                       const auto lines = LogLines(f.Log());
                       EXPECT_TRUE(HasLineStartingWith(lines, "An earlier run's full-backup.sql was moved to "));
                       EXPECT_FALSE(HasLineStartingWith(lines, "Old full-backup.sql deleted"));
                   }},
        TFaultCase{"StalePostgresDumpInTheScriptFolderIsRenamedNotTaken", true,
                   [](TUpgradeFixture& f) {
                       Write(f.PostgresFolder() + L"\\full-backup.sql", std::string("-- old\r\n") + Trailer);
                       f.PostgresScript("@echo off\r\necho nothing dumped\r\n");
                   },
                   1, "the script wrote no full-backup.sql", false, {}, {FullDump}},
        TFaultCase{"HalfWrittenPostgresDumpWithAnErrorExitCode", true,
                   [](TUpgradeFixture& f) {
                       f.PostgresScript("@echo off\r\n> full-backup.sql echo INSERT INTO t VALUES (1\r\n"
                                        "echo pg_dump: error: out of disk space 1>&2\r\nexit /b 1\r\n");
                   },
                   1, "Check failed: dump script exit code - exit code 1", false},
        TFaultCase{"PostgresDumpWithoutItsTrailer", true,
                   [](TUpgradeFixture& f) {
                       f.PostgresScript("@echo off\r\n> full-backup.sql echo INSERT INTO t VALUES (1);\r\n");
                   },
                   1, "does not end with \"-- PostgreSQL database dump complete\"", false, {}, {FullDump}},
        TFaultCase{"FailingMySqlUpgradeScript", false,
                   [](TUpgradeFixture& f) {
                       Write(f.Setup() + L"\\update_scripts\\upgrade_db.bat", "@echo off\r\nexit /b 4\r\n");
                   },
                   1, "Check failed: upgrade scripts exit codes - upgrade_db.bat exit code 4", false},
        TFaultCase{"MissingUninstaller", true,
                   [](TUpgradeFixture& f) { f.Register(L"\"" + f.Old() + L"\\unins001.exe\"", f.Old()); }, 1,
                   "does not exist", false, {}, {FullDump}},
        TFaultCase{"UninstallerThatCannotStart", true,
                   [](TUpgradeFixture& f) {
                       Write(f.Old() + L"\\broken.exe", "not a program");
                       f.Register(L"\"" + f.Old() + L"\\broken.exe\"", f.Old());
                   },
                   1, "could not be started", false, {}, {FullDump}},
        TFaultCase{"UninstallerThatFails", true,
                   [](TUpgradeFixture& f) { Write(f.Old() + L"\\exitcode.txt", "3"); }, 1,
                   "The uninstaller ended with exit code 3", true, {}, {FullDump}},
        TFaultCase{"InstallLocationOfAnotherFolder", true,
                   [](TUpgradeFixture& f) {
                       Write(f.New() + L"\\pgsql\\data\\PG_VERSION", "16");
                       f.Register(L"\"" + f.Old() + L"\\unins000.exe\"", f.New());
                   },
                   1, "is not the previous installation directory", false, {}, {FullDump},
                   [](const TUpgradeFixture& f) { EXPECT_TRUE(Exists(f.New() + L"\\pgsql\\data\\PG_VERSION")); }},
        TFaultCase{"InstallLocationOfTheDriveRoot", true,
                   [](TUpgradeFixture& f) { f.Register(L"\"" + f.Old() + L"\\unins000.exe\"", L"C:\\"); }, 1,
                   "is not the previous installation directory", false, {}, {FullDump}},
        TFaultCase{"InstallLocationOfTheCurrentFolder", true,
                   [](TUpgradeFixture& f) { f.Register(L"\"" + f.Old() + L"\\unins000.exe\"", L"."); }, 1,
                   "is not the previous installation directory", false, {}, {FullDump}},
        TFaultCase{"DestDirInsideAFolderThatIsDeleted", true, {}, 2, "lies inside the previous one", false,
                   [](const TUpgradeFixture& f) {
                       return L"\"" + f.Old() + L"\" \"" + f.Old() + L"\\tomcat\\webapps\\new\"";
                   }},
        TFaultCase{"NoArguments", true, {}, 2, "must both be given", false,
                   [](const TUpgradeFixture&) { return std::wstring(L" "); }},
        TFaultCase{"OneArgument", true, {}, 2, "must both be given", false,
                   [](const TUpgradeFixture& f) { return L"\"" + f.Old() + L"\""; }},
        TFaultCase{"RelativeDirectory", true, {}, 2, "is not an absolute path", false,
                   [](const TUpgradeFixture& f) { return L"old \"" + f.New() + L"\""; }},
        TFaultCase{"DriveRootAsSourceDir", true, {}, 2, "is the root of a drive", false,
                   [](const TUpgradeFixture& f) { return L"C:\\ \"" + f.New() + L"\""; }},
        TFaultCase{"MissingSourceDir", true, {}, 2, "does not exist", false,
                   [](const TUpgradeFixture& f) { return L"\"" + f.Old() + L"2\" \"" + f.New() + L"\""; }},
        TFaultCase{"OldInstallationWithoutItsWebApplication", true,
                   [](TUpgradeFixture& f) {
                       std::filesystem::remove_all(std::filesystem::path(f.Old() + L"\\tomcat\\webapps"));
                   },
                   2, "nothing to upgrade"},
        TFaultCase{"DbPropertiesWithACommandInTheDatabaseName", false,
                   HostileDbProperties("torque.dsfactory.maindb.connection.url=jdbc:mysql://localhost/kestrin" +
                                       Planted + "\r\n"),
                   1,
                   "Check failed: MySQL connection of db.properties - the database name \"kestrin" + Planted +
                       "\" holds a character other than ASCII letters, digits, \"_\", \"$\" and \"-\"",
                   false, {}, {}, NothingRan},
        TFaultCase{"DbPropertiesWithAPasswordLongerThanAnOptionFileLine", false,
                   HostileDbProperties("torque.dsfactory.maindb.connection.password=" + std::string(4090, 'x') +
                                       "[client]\r\n"),
                   1,
                   "Check failed: MySQL connection of db.properties - the MySQL option password takes 4110 bytes "
                   "as written; a line of the option file holds at most 4000",
                   false, {}, {}, NothingRan},
        TFaultCase{"DbPropertiesWithALineBreakInThePassword", false,
                   HostileDbProperties("torque.dsfactory.maindb.connection.password=secret\\n!include C:\\\\x.cnf\r\n"),
                   1, "Check failed: MySQL connection of db.properties - the password holds a line break", false, {},
                   {}, NothingRan},
        TFaultCase{"DbPropertiesWithAPortThatIsNoNumber", false,
                   HostileDbProperties("torque.dsfactory.maindb.connection.url=jdbc:mysql://localhost:33o6/kestrin\r\n"),
                   1,
                   "Check failed: MySQL connection of db.properties - the port \"33o6\" is not a number from 1 to "
                   "65535",
                   false, {}, {}, NothingRan},
        TFaultCase{"DumpWithANulByte", false,
                   [](TUpgradeFixture& f) {
                       // After the NUL, psql would lose track of quoting and run the next value's line.
                       f.Dump(DumpOf(std::string("<table_data name=\"app\"><row><field name=\"id\">1</field>"
                                                 "<field name=\"name\">a") +
                                     '\0' +
                                     "b</field></row><row><field name=\"id\">2</field><field name=\"name\">\n"
                                     "\\! touch /tmp/x</field></row></table_data>\n"));
                   },
                   1, "Check failed: conversion completed", false, {}, {},
                   [](const TUpgradeFixture& f) {
                       EXPECT_FALSE(Exists(f.Backup() + L"\\full-backup.sql"));
                       EXPECT_TRUE(Exists(f.Backup() + L"\\full-backup.xml")) << "a failed dump is kept";
                   }},
        TFaultCase{"DumpWithARowInsideARow", false,
                   [](TUpgradeFixture& f) {
                       f.Dump(DumpOf("<table_data name=\"app\"><row><field name=\"id\">1</field>"
                                     "<row><field name=\"id\">2</field></row></row></table_data>\n"));
                   },
                   1, "Check failed: conversion completed", false},
        TFaultCase{"StalledWebServiceStop", true,
                   [](TUpgradeFixture&) {}, 1, "Check failed: services stopped", false,
                   [](const TUpgradeFixture& f) { return f.Arguments() + L" /servicestall 3"; }, {FullDump}, {},
                   L"old", L"/stopdelay=600000"},
        TFaultCase{"ReRunAfterASuccessfulUpgradeTouchesNothing", true,
                   [](TUpgradeFixture& f) {
                       ASSERT_EQ(f.Run(), 0);
                       std::filesystem::rename(std::filesystem::path(f.Log()),
                                               std::filesystem::path(f.Backup() + L"\\first.log"));
                       // The new installation's web service, which carries the old one's name.
                       StartAndWait(L"tomcat8");
                   },
                   2, "nothing to upgrade", true, {}, {},
                   [](const TUpgradeFixture& f) {
                       EXPECT_NE(ReadWholeFile(f.Backup() + L"\\full-backup.sql").find("dump complete"),
                                 std::string::npos)
                           << "the first run's dump stays where it was";
                       EXPECT_TRUE(Exists(f.Backup() + L"\\servers.properties"));
                       EXPECT_TRUE(Exists(f.Backup() + L"\\maps\\floor.png"));
                   }}),
    [](const testing::TestParamInfo<TFaultCase>& info) { return std::string(info.param.Name); });

// Upgrades that must succeed however their paths and registration are written.
INSTANTIATE_TEST_SUITE_P(
    Successes, UpdaterFaultTest,
    testing::Values(
        TFaultCase{"ScriptPathWithParenthesesAmpersandCaretAndAt", true, {}, 0, "Upgrade finished", true, {}, {}, {},
                   L"Kestrin (x86) & Co ^1 @home"},
        TFaultCase{"TrailingBackslashesOnBothDirectories", true, {}, 0, "Upgrade finished", true,
                   [](const TUpgradeFixture& f) { return L"\"" + f.Old() + L"\\\" \"" + f.New() + L"\\\""; }, {},
                   [](const TUpgradeFixture& f) {
                       EXPECT_TRUE(InOrder(LogLines(f.Log()),
                                           {"Previous installation directory - " + WideToUtf8(f.Old()),
                                            "New installation directory - " + WideToUtf8(f.New())}));
                   }},
        TFaultCase{"InstallLocationInOtherCaseWithATrailingBackslash", true,
                   [](TUpgradeFixture& f) {
                       std::wstring location = f.Old() + L"\\";
                       CharUpperW(location.data());
                       f.Register(L"\"" + f.Old() + L"\\unins000.exe\"", location);
                   },
                   0, "Deleted ", true},
        TFaultCase{"InstallLocationAsAShortName", true,
                   [](TUpgradeFixture& f) {
                       wchar_t shortName[MAX_PATH];
                       ASSERT_NE(GetShortPathNameW(f.Old().c_str(), shortName, MAX_PATH), 0u);
                       f.Register(L"\"" + f.Old() + L"\\unins000.exe\"", shortName);
                   },
                   0, "Deleted ", true, {}, {}, {}, L"Kestrin Server Old Version"},
        TFaultCase{"ScriptThatAsksForInputGetsEndOfInput", true,
                   [](TUpgradeFixture& f) {
                       f.PostgresScript("@echo off\r\nset /p ANSWER=Enter password: \r\n"
                                        "if defined ANSWER exit /b 3\r\n"
                                        "> full-backup.sql echo --\r\n"
                                        ">> full-backup.sql echo -- PostgreSQL database dump complete\r\n");
                   },
                   0, "Check passed: dump script exit code - exit code 0", true},
        TFaultCase{"EditionNamedInAnyCase", false,
                   [](TUpgradeFixture& f) {
                       f.Dump(DumpOf("<table_data name=\"campus\"><row><field name=\"id\">7</field>"
                                     "</row></table_data>\n<table_data name=\"stray\"><row><field name=\"id\">1"
                                     "</field></row><row><field name=\"id\">2</field></row></table_data>\n"));
                   },
                   0, "  table stray: 2 rows not converted", true,
                   [](const TUpgradeFixture& f) { return f.Arguments() + L" /custom MetroCollege"; }, {},
                   [](const TUpgradeFixture& f) {
                       EXPECT_NE(ReadWholeFile(f.Backup() + L"\\full-backup.sql").find("INSERT INTO campus"),
                                 std::string::npos);
                   }},
        TFaultCase{"DamagedArchiveOfTheSameNameIsKeptAside", true,
                   [](TUpgradeFixture& f) {
                       // The archive is named by the second it is made in: every name of the next
                       // minutes is taken by a damaged archive.
                       const std::time_t now = std::time(nullptr);
                       for (std::time_t t = now; t < now + 120; ++t) {
                           std::tm local{};
                           localtime_s(&local, &t);
                           wchar_t name[40];
                           wcsftime(name, 40, L"%Y-%m-%d %H.%M.%S.zip", &local);
                           Write(f.Backup() + L"\\" + name, "PK\x03\x04 damaged");
                       }
                   },
                   0, "was damaged and is kept as ", true, {}, {},
                   [](const TUpgradeFixture& f) {
                       std::error_code none;
                       size_t kept = 0;
                       for (std::filesystem::directory_iterator it(std::filesystem::path(f.Backup()), none), end;
                            !none && it != end; it.increment(none))
                           if (it->path().filename().wstring().find(L".damaged-1.zip") != std::wstring::npos) {
                               ++kept;
                               EXPECT_EQ(ReadWholeFile(it->path().wstring()), "PK\x03\x04 damaged");
                           }
                       EXPECT_EQ(kept, 1u);
                   }},
        TFaultCase{"DbPropertiesWithAColonSeparator", false,
                   [](TUpgradeFixture& f) {
                       Write(f.Web() + L"\\WEB-INF\\db.properties", "torque.database.maindb.adapter: mysql\r\n");
                   },
                   0, "Previous version uses MySQL database", true},
        TFaultCase{"NamesTheLogCannotShowBecomeQuestionMarks", true, {}, 0,
                   "Previous installation directory - ", true, {}, {},
                   [](const TUpgradeFixture& f) {
                       if (GetACP() == 1252) {
                           EXPECT_NE(ReadWholeFile(f.Log()).find("Kestrin \xC4lter ?"), std::string::npos);
                       }
                   },
                   L"Kestrin \u00C4lter \u03A9"}),
    [](const testing::TestParamInfo<TFaultCase>& info) { return std::string(info.param.Name); });

TEST(UpdaterE2ETest, UnquotedUninstallStringRunsTheWholePathNotItsBeginning)
{
    TUpgradeFixture fixture(true);
    CopyFileW(HelperPath(L"fakeuninstaller.exe").c_str(), (fixture.Old() + L"\\Uninstall.exe").c_str(), FALSE);
    CreateDirectoryW((fixture.Old() + L"\\Uninstall Files").c_str(), nullptr);
    CopyFileW(HelperPath(L"fakeuninstaller.exe").c_str(),
              (fixture.Old() + L"\\Uninstall Files\\unins000.exe").c_str(), FALSE);
    fixture.Register(fixture.Old() + L"\\Uninstall Files\\unins000.exe", fixture.Old());
    ASSERT_EQ(fixture.Run(), 0) << ReadWholeFile(fixture.Log());
    EXPECT_NE(ReadWholeFile(fixture.Old() + L"\\Uninstall Files\\uninstall.log").find("/VERYSILENT show=5"),
              std::string::npos);
    EXPECT_FALSE(Exists(fixture.Uninstalled())) << "C:\\...\\Uninstall.exe must not run";
}

TEST(UpdaterE2ETest, ASecondUpdaterAtTheSameTimeEndsWithoutTouchingAnything)
{
    TUpgradeFixture fixture(true);
    fixture.PostgresScript("@echo off\r\n\"" + WideToUtf8(HelperPath(L"conchild.exe")) + "\" /sleep=6000\r\n" +
                           "> full-backup.sql echo --\r\n>> full-backup.sql echo -- PostgreSQL database dump "
                           "complete\r\n");
    long second = -1;
    std::wstring boxText;
    std::string guardProblem = "not opened";
    const long first = fixture.Run([&](const TManagerProcess& updater) {
        ASSERT_TRUE(updater.FindWindowOfClass(L"TMainForm", 30000));
        if (const HANDLE guard = OpenMutexW(READ_CONTROL, FALSE, L"Global\\Kestrin Updater")) {
            guardProblem = AdministratorsOnlyProblem(guard, MUTANT_ALL_ACCESS);
            CloseHandle(guard);
        }
        second = fixture.Run([&](const TManagerProcess& other) {
            const HWND box = FindDialog(other.Id(), L"Kestrin Updater");
            ASSERT_TRUE(box);
            boxText = MessageText(box);
            PressButton(box, IDOK);
        });
    });
    EXPECT_EQ(second, 2);
    EXPECT_EQ(guardProblem, "");
    EXPECT_NE(boxText.find(L"another Kestrin Updater is running"), std::wstring::npos);
    EXPECT_EQ(first, 0) << ReadWholeFile(fixture.Log());
    const auto lines = LogLines(fixture.Log());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Start Kestrin upgrade"), 1);
}

// The guard is machine-wide: any user may make its name first. Only an administrator's object is
// another Updater; anyone else's is named as what it is, and the upgrade is refused untouched.
TEST(UpdaterE2ETest, AGuardMadeFirstByAnotherUserIsReportedAndNothingIsTouched)
{
    struct Row {
        const char* Label;
        TObjectKind Kind;
        WELL_KNOWN_SID_TYPE Owner;
        bool OwnerSetLater;
    };
    const Row rows[] = {
        {"owned by Everyone", TObjectKind::Mutex, WinWorldSid, false},
        {"given to the Users", TObjectKind::Mutex, WinBuiltinUsersSid, true},
        {"an event of the name, even an administrator's", TObjectKind::Event, WinBuiltinAdministratorsSid, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Label);
        TUpgradeFixture fixture(true);
        const HANDLE squatted = CreateForeignObject(row.Kind, L"Global\\Kestrin Updater", row.Owner, row.OwnerSetLater);
        ASSERT_TRUE(squatted);
        const TListing before = ListingOf(fixture.Old());
        std::wstring text;
        const long code = fixture.Run([&](const TManagerProcess& updater) {
            const HWND box = FindDialog(updater.Id(), L"Kestrin Updater");
            ASSERT_TRUE(box);
            text = MessageText(box);
            EXPECT_FALSE(updater.FindWindowOfClass(L"TMainForm", 0));
            PressButton(box, IDOK);
        });
        CloseHandle(squatted);
        EXPECT_EQ(code, 2);
        EXPECT_NE(text.find(L"\"Global\\Kestrin Updater\" is held by a program that does not run as an administrator"),
                  std::wstring::npos)
            << WideToUtf8(text);
        EXPECT_EQ(text.find(L"another Kestrin Updater is running"), std::wstring::npos) << WideToUtf8(text);
        EXPECT_FALSE(Exists(fixture.Log()));
        EXPECT_FALSE(Exists(fixture.Uninstalled()));
        EXPECT_EQ(ListingOf(fixture.Old()), before);
    }
}

TEST(UpdaterE2ETest, LinksAreNeitherPackedNorFollowedAndDeepPathsArePackedAndDeleted)
{
    TUpgradeFixture fixture(true);
    Write(fixture.Root() + L"\\outside\\secret.txt", "not part of the installation");
    CreateDirectoryW((fixture.Old() + L"\\pgsql\\data").c_str(), nullptr);
    const TFolderLink link(fixture.Old() + L"\\pgsql\\data\\linked", fixture.Root() + L"\\outside");
    std::wstring deep = fixture.Web() + L"\\deep";
    for (int level = 0; level < 6; ++level)
        deep += L"\\level " + std::to_wstring(level) + L" named long enough to pass the old limit";
    Write(deep + L"\\deep.txt", "deep");
    ASSERT_GT(deep.size(), 300u);

    const long code = fixture.Run();
    const std::string log = ReadWholeFile(fixture.Log());
    const auto lines = LogLines(fixture.Log());
    EXPECT_EQ(ReadWholeFile(fixture.Root() + L"\\outside\\secret.txt"), "not part of the installation") << log;
    const auto archives = ArchivesIn(fixture.Backup());
    ASSERT_EQ(archives.size(), 1u) << log;
    const std::string archive = ReadWholeFile(archives[0]);
    EXPECT_NE(archive.find("named long enough to pass the old limit\\deep.txt"), std::string::npos);
    EXPECT_EQ(archive.find("secret.txt"), std::string::npos);
    EXPECT_FALSE(Exists(deep + L"\\deep.txt")) << log;
    if (link.Made() || HasLineContaining(lines, "is a link")) {
        EXPECT_TRUE(HasLineContaining(lines, "Not packed: ")) << log;
        // Wine cannot remove a Unix link to a folder without emptying what it names, so its
        // delete reports the folder as not deleted instead; Windows removes the link itself.
        EXPECT_TRUE(code == 0 || (code == 1 && HasLineContaining(lines, "could not be deleted completely"))) << log;
    } else {
        EXPECT_EQ(code, 0) << log;
    }
}

// A process ended the hard way at a given point leaves nothing that looks finished, and the
// next run succeeds.
TEST(UpdaterE2ETest, KilledDuringTheArchiveOrTheConversionLeavesNothingThatLooksFinished)
{
    struct Row {
        const char* Case;
        bool Postgres;
        // The file whose appearance marks the moment to end the Updater.
        std::function<bool(const TUpgradeFixture&)> Moment;
        // Finished archives of the ended run: a MySQL upgrade archives before it converts.
        size_t Archives;
        // A PostgreSQL upgrade has its complete dump before it archives.
        bool DumpFinished;
    };
    const auto partOf = [](const std::wstring& folder, const std::wstring& extension) {
        std::error_code none;
        for (std::filesystem::directory_iterator it(std::filesystem::path(folder), none), end; !none && it != end;
             it.increment(none))
            if (it->path().filename().wstring().find(extension) != std::wstring::npos)
                return true;
        return false;
    };
    const Row rows[] = {
        {"during the archive", true, [&](const TUpgradeFixture& f) { return partOf(f.Backup(), L".zip."); }, 0, true},
        {"during the conversion", false,
         [&](const TUpgradeFixture& f) { return Exists(f.Backup() + L"\\full-backup.sql.part"); }, 1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Case);
        TUpgradeFixture fixture(row.Postgres);
        // Enough to pack or convert that the moment can be caught.
        if (row.Postgres) {
            const std::string big(1 << 20, 'k');
            for (int i = 0; i < 150; ++i)
                Write(fixture.Web() + L"\\big\\" + std::to_wstring(i) + L".bin", big);
        } else {
            std::string rows;
            for (int i = 0; i < 400000; ++i)
                rows += "<row><field name=\"id\">" + std::to_string(i) + "</field><field name=\"name\">" +
                        std::string(100, 'n') + "</field></row>\n";
            fixture.Dump(DumpOf("<table_data name=\"app\">" + rows + "</table_data>\n"));
        }
        bool caught = false;
        fixture.Run([&](const TManagerProcess& updater) {
            caught = WaitUntil([&] { return row.Moment(fixture); }, 60000);
            const unique_handle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, updater.Id()));
            TerminateProcess(process.get(), 9);
            WaitForSingleObject(process.get(), 10000);
        });
        EXPECT_TRUE(caught) << "the moment passed unseen";
        EXPECT_EQ(ArchivesIn(fixture.Backup()).size(), row.Archives);
        EXPECT_EQ(Exists(fixture.Backup() + L"\\full-backup.sql"), row.DumpFinished);
        EXPECT_FALSE(Exists(fixture.Uninstalled()));
        // Archives are named to the second, and a run that finds its name taken adds to that
        // archive: the next run must archive in a later second to make an archive of its own.
        Sleep(1100);
        EXPECT_EQ(fixture.Run(), 0) << ReadWholeFile(fixture.Log());
        EXPECT_EQ(ArchivesIn(fixture.Backup()).size(), row.Archives + 1);
    }
}
} // namespace
