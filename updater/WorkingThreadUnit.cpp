#include "WorkingThreadUnit.h"

#include "BackupError.h"
#include "BackupUnit.h"
#include "JavaProperties.h"
#include "LoggerUnit.h"
#include "MainUnit.h"
#include "PlatformText.h"
#include "ProgramFiles.h"
#include "ScriptCommand.h"
#include "ScriptWriters.h"
#include "SystemFunction.h"
#include "UtilsUnit.h"
#include "WinHandles.h"
#include "WinSecurity.h"
#include "WinText.h"
#include "WinUtilsUnit.h"

#include <aclapi.h>
#include <sddl.h>

#include <exception>

namespace {
constexpr DWORD ssStopped = SERVICE_STOPPED;
constexpr DWORD ssRunning = SERVICE_RUNNING;
// How often a long script is said to be still running.
constexpr DWORD ScriptHeartbeat = 60000;
constexpr const wchar_t* TomcatServices[] = {L"tomcat5", L"tomcat6", L"tomcat7", L"tomcat8"};
// The services whose state Execute notes at the start. The Tomcat names also stand in
// TomcatServices, so a new one belongs in both lists: missing here it would not be started again
// after a failed upgrade, missing there it would not be stopped.
constexpr const wchar_t* AllServices[] = {L"Mysql", L"pgsql", L"tomcat5", L"tomcat6", L"tomcat7", L"tomcat8"};
// What a run leaves in the backup folder besides its log and its archive.
constexpr const wchar_t* EarlierResults[] = {
    L"full-backup.sql",     L"full-backup.xml",     L"servers.properties", L"messages.properties", L"ua.txt",
    L"info.rtf",            L"ipfilter.properties", L"context.xml",        L"maps"};

// Text is UTF-8 in std::string and UTF-16 in std::wstring; W and U convert at the border to the
// Windows calls.
std::wstring W(const std::string& text) { return Utf8ToWide(text); }
std::string U(const std::wstring& text) { return WideToUtf8(text); }

void Log(const std::string& line) { TLogger::Fine(line); }

// True for folders as well as files. A path whose attributes cannot be read counts as absent,
// whatever the cause.
bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool IsFolder(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Must be called before another Windows call can replace the thread's error code.
std::string LastError() { return U(SystemErrorText(GetLastError())); }

// Moves a file or folder to a name that must not exist yet; the system's reason when it fails.
std::string MoveTo(const std::wstring& from, const std::wstring& to)
{
    // Without MOVEFILE_REPLACE_EXISTING the call fails when the target exists, so no earlier
    // result is overwritten. MOVEFILE_COPY_ALLOWED lets a file go to another volume, as when the
    // old and new installation are on different drives; a folder cannot be moved that way.
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH))
        return {};
    return LastError();
}

// The last bytes of a file, for its trailer; empty when it cannot be read.
std::string TailOf(const std::wstring& path, size_t bytes)
{
    const unique_handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size{};
    if (!file || !GetFileSizeEx(file.get(), &size))
        return {};
    // A file of 10000 bytes read with `bytes` 4096 starts at 5904; one of 300 bytes is read whole
    // from 0.
    const LONGLONG start = size.QuadPart > static_cast<LONGLONG>(bytes) ? size.QuadPart - bytes : 0;
    LARGE_INTEGER to{};
    to.QuadPart = start;
    if (!SetFilePointerEx(file.get(), to, nullptr, FILE_BEGIN))
        return {};
    std::string tail(static_cast<size_t>(size.QuadPart - start), '\0');
    DWORD got = 0;
    if (!ReadFile(file.get(), tail.data(), static_cast<DWORD>(tail.size()), &got, nullptr))
        return {};
    // ReadFile may deliver less than asked for; without the cut the tail would end in zero bytes
    // and the trailer test would see them.
    tail.resize(got);
    return tail;
}

// Whether two paths name the same existing folder, by the file system's identity of it,
// so that case, short names, trailing separators and links all compare as Windows sees them.
bool SameFolder(const std::wstring& a, const std::wstring& b)
{
    auto identity = [](const std::wstring& path) -> std::optional<BY_HANDLE_FILE_INFORMATION> {
        // Access 0 is enough to query the identity and asks for no read right on the content.
        // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder at all.
        const unique_handle folder(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        BY_HANDLE_FILE_INFORMATION info{};
        if (!folder || !GetFileInformationByHandle(folder.get(), &info) ||
            !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            return std::nullopt;
        return info;
    };
    const auto x = identity(a), y = identity(b);
    // A folder that cannot be opened has no identity, so two missing paths are not the same
    // folder, even when their text is equal.
    return x && y && x->dwVolumeSerialNumber == y->dwVolumeSerialNumber && x->nFileIndexHigh == y->nFileIndexHigh &&
           x->nFileIndexLow == y->nFileIndexLow;
}

// Where the MySQL connection file goes: a folder of its own, made fresh for each dump, in
// the Windows folder's Temp. Users cannot list, rename or delete that folder, nor reach into
// one an administrator made there, and its path is plain ASCII whatever the installation's
// folders are called (mysqldump reads its command line in the ANSI code page). The new
// installation's backup folder may inherit a folder a user can change, and the old web
// application's folder is the old installation's, as its users left it.
constexpr const wchar_t* ConnectionFolderPrefix = L"ks-updater-mysql-";
constexpr size_t ConnectionFolderRandomDigits = 32;

std::wstring SystemTempFolder()
{
    wchar_t windows[MAX_PATH] = {};
    const UINT length = GetSystemWindowsDirectoryW(windows, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        throw std::runtime_error("the Windows folder is not known: " + LastError());
    std::wstring folder(windows, length);
    if (folder.back() != L'\\')
        folder += L'\\';
    return folder + L"Temp\\";
}

// 128 random bits from the system's generator, as hexadecimal digits; empty when it has none.
std::wstring RandomDigits()
{
    using TGenRandom = BOOLEAN(WINAPI*)(PVOID, ULONG);
    static const auto genRandom = SystemFunction<TGenRandom>(L"advapi32.dll", "SystemFunction036");
    unsigned char bytes[ConnectionFolderRandomDigits / 2] = {};
    if (!genRandom || !genRandom(bytes, sizeof bytes))
        return {};
    static const wchar_t digits[] = L"0123456789abcdef";
    std::wstring text;
    for (unsigned char b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

bool IsConnectionFolderName(const std::wstring& name)
{
    const std::wstring prefix = ConnectionFolderPrefix;
    return name.size() == prefix.size() + ConnectionFolderRandomDigits && name.compare(0, prefix.size(), prefix) == 0 &&
           name.find_first_not_of(L"0123456789abcdef", prefix.size()) == std::wstring::npos;
}

// Deletes the files directly in a connection folder, then the folder. The folder is held open
// without delete sharing meanwhile, so that nobody can put a link in its place while its files
// go; a link itself is never entered.
bool DeleteConnectionFolder(const std::wstring& folder)
{
    {
        const unique_handle held(CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                             nullptr, OPEN_EXISTING,
                                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        BY_HANDLE_FILE_INFORMATION info{};
        if (!held || !GetFileInformationByHandle(held.get(), &info) ||
            (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            return false;
        WIN32_FIND_DATAW data;
        const unique_find find(FindFirstFileW((folder + L"\\*").c_str(), &data));
        if (find) {
            do {
                if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
                    const std::wstring file = folder + L"\\" + data.cFileName;
                    SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
                    // A file that stays keeps the folder, which its removal below then reports.
                    [[maybe_unused]] const bool removed = DeleteFileW(file.c_str()) != 0;
                }
            } while (FindNextFileW(find.get(), &data));
        }
    }
    return RemoveDirectoryW(folder.c_str()) != 0;
}

// The connection folders that an Updater ended the hard way left behind, with the password in
// them. Only one Updater runs at a time, so none of them is in use.
void DeleteLeftConnectionFolders()
{
    const std::wstring temp = SystemTempFolder();
    WIN32_FIND_DATAW data;
    const unique_find find(FindFirstFileW((temp + ConnectionFolderPrefix + L"*").c_str(), &data));
    if (!find)
        return;
    do {
        const std::wstring name = data.cFileName;
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
            !IsConnectionFolderName(name))
            continue;
        const std::wstring folder = temp + name;
        Log(DeleteConnectionFolder(folder)
                ? "The MySQL connection an earlier run left in " + U(folder) + " was deleted"
                : "The MySQL connection an earlier run left in " + U(folder) + " cannot be deleted: " + LastError());
    } while (FindNextFileW(find.get(), &data));
}

// The MySQL connection of the old web application handed to xml-backup.bat as a client option
// file, its path and the database's name in the environment, so that no cmd quoting touches
// the password. The file lies in a folder made for this dump alone (SystemTempFolder) under a
// random name, and is created new, never opened through a file or link of that name; folder,
// file and variables go again when the dump has ended, however it ended.
class TMySqlConnectionFile {
public:
    explicit TMySqlConnectionFile(const TMySqlConnection& connection)
    {
        const std::string options = MySqlClientOptions(connection);
        const std::wstring random = RandomDigits();
        if (random.empty()) {
            _error = "no random name for the MySQL connection file: " + LastError();
            return;
        }
        // SYSTEM and Administrators alone, nothing inherited from the Temp folder.
        TSecurityDescriptor security(AdministratorsOnlyFolderSddl());
        if (!security.Attributes()) {
            _error = "the MySQL connection file's permissions cannot be made: " + U(SystemErrorText(security.Error()));
            return;
        }
        _folder = SystemTempFolder() + ConnectionFolderPrefix + random;
        _path = _folder + L"\\" + W(MySqlClientOptionsFileName);
        if (!CreateDirectoryW(_folder.c_str(), security.Attributes())) {
            _error = "the folder for the MySQL connection " + U(_folder) + " cannot be created: " + LastError();
            _folder.clear();
        } else {
            const unique_handle file(
                CreateFileW(_path.c_str(), GENERIC_WRITE, 0, security.Attributes(), CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                            nullptr));
            DWORD written = 0;
            if (!file ||
                !WriteFile(file.get(), options.data(), static_cast<DWORD>(options.size()), &written, nullptr) ||
                written != options.size())
                _error = "the MySQL connection cannot be written to " + U(_path) + ": " + LastError();
        }
        if (!_error.empty()) {
            Remove();
            return;
        }
        SetEnvironmentVariableW(W(MySqlOptionsVariable).c_str(), _path.c_str());
        SetEnvironmentVariableW(W(MySqlDatabaseVariable).c_str(), W(connection.Database).c_str());
        Log("The MySQL connection of db.properties is handed to xml-backup.bat in " + U(_path));
    }
    ~TMySqlConnectionFile()
    {
        SetEnvironmentVariableW(W(MySqlOptionsVariable).c_str(), nullptr);
        SetEnvironmentVariableW(W(MySqlDatabaseVariable).c_str(), nullptr);
        Remove();
    }
    TMySqlConnectionFile(const TMySqlConnectionFile&) = delete;
    TMySqlConnectionFile& operator=(const TMySqlConnectionFile&) = delete;

    // Empty once the file is written; else why not. The script is not run then: reading
    // db.properties itself, it would take values that nobody checked.
    const std::string& Error() const { return _error; }

private:
    void Remove() const
    {
        if (_folder.empty())
            return;
        if (!DeleteConnectionFolder(_folder))
            Log("The folder with the MySQL password " + U(_folder) + " cannot be deleted: " + LastError());
    }
    std::wstring _folder;
    std::wstring _path;
    std::string _error;
};

// The DACL of a file or folder as the portable decision reads it; false when it cannot be read.
bool ReadAccessList(const std::wstring& path, TAccessList& list, std::string& error)
{
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD status = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                               nullptr, &dacl, nullptr, &descriptor);
    if (status != ERROR_SUCCESS) {
        error = U(SystemErrorText(status));
        return false;
    }
    std::vector<TAccessEntry> entries;
    if (dacl) {
        for (DWORD i = 0; i < dacl->AceCount; ++i) {
            void* ace = nullptr;
            if (!GetAce(dacl, i, &ace))
                continue;
            const auto* header = static_cast<const ACE_HEADER*>(ace);
            TAccessEntry entry;
            entry.Flags = header->AceFlags;
            switch (header->AceType) {
            case ACCESS_ALLOWED_ACE_TYPE:
            case ACCESS_ALLOWED_CALLBACK_ACE_TYPE:
                entry.Kind = TAccessEntry::Allow;
                break;
            case ACCESS_DENIED_ACE_TYPE:
            case ACCESS_DENIED_CALLBACK_ACE_TYPE:
                entry.Kind = TAccessEntry::Deny;
                break;
            default:
                entry.Kind = TAccessEntry::Other;
                break;
            }
            if (entry.Kind != TAccessEntry::Other) {
                // Allowed and denied entries, callback ones too, share this layout up to the SID.
                const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
                entry.Mask = allowed->Mask;
                wchar_t* text = nullptr;
                if (ConvertSidToStringSidW(const_cast<DWORD*>(&allowed->SidStart), &text)) {
                    entry.Sid = U(text);
                    LocalFree(text);
                }
            }
            entries.push_back(entry);
        }
    }
    LocalFree(descriptor);
    list = dacl ? TAccessList(std::move(entries)) : std::nullopt;
    return true;
}

// The SID of the account this process runs as; empty when the token does not say. It runs the
// Updater with administrator rights, so what it may change counts as the administrators'.
std::string ProcessAccountSid() { return U(TokenUserSid()); }

// "DOMAIN\name (SID)", or the SID alone when the system does not know its account.
std::string AccountOf(const std::string& sidText)
{
    PSID sid = nullptr;
    if (!ConvertStringSidToSidW(W(sidText).c_str(), &sid))
        return sidText;
    wchar_t name[256] = {}, domain[256] = {};
    DWORD nameLength = 256, domainLength = 256;
    SID_NAME_USE use{};
    std::string account = sidText;
    if (LookupAccountSidW(nullptr, sid, name, &nameLength, domain, &domainLength, &use))
        account = (domain[0] ? U(domain) + "\\" : std::string()) + U(name) + " (" + sidText + ")";
    LocalFree(sid);
    return account;
}

// No value means that the script did not start, which is different from any exit code it could
// return.
std::string ExitCodeText(const std::optional<DWORD>& code)
{
    return code ? "exit code " + std::to_string(*code) : std::string("could not be started");
}
} // namespace

TWorkingThread::TWorkingThread(bool IsPostgres, TCommandLine commandLine)
    : IsPostgresInstallation(IsPostgres), FCommandLine(std::move(commandLine))
{
}

// CurrentStep must be 1 to 4 and set before the call: it counts from 1, the labels from 0, so step
// 3 marks labels[2], which is Label3. The form belongs to the main thread, hence Synchronize.
void TWorkingThread::UpdateStep()
{
    Synchronize([this] {
        TMainForm* form = MainForm();
        TControl* labels[] = {form->Label1, form->Label2, form->Label3, form->Label4};
        form->NextStep(labels[CurrentStep - 1]);
    });
}

// Logs a check and records it in FOutcome, where the uninstall decision finds it. It returns
// `passed`, so a step can record its result and end in one statement.
bool TWorkingThread::Require(const std::string& name, bool passed, const std::string& detail)
{
    Log(std::string(passed ? "Check passed: " : "Check failed: ") + name + " - " + detail);
    return FOutcome.Check(name, passed, detail);
}

// A service that is already stopped counts as success. On failure the state is asked again,
// because the one seen before the attempt may have changed.
bool TWorkingThread::StopService(const wchar_t* name, const char* what)
{
    if (TServiceUtils::ServiceGetStatus(name, L"") == ssStopped) {
        Log(std::string(what) + " service already stopped");
        return true;
    }
    Log(std::string("Stopping ") + what + " service");
    if (TServiceUtils::ServiceStop(name, L""))
        return true;
    Log(std::string(what) + " service could not be stopped; its state is " +
        std::to_string(TServiceUtils::ServiceGetStatus(name, L"")));
    return false;
}

// Returns nothing, as a failed start does not end the step by itself.
void TWorkingThread::StartService(const wchar_t* name, const char* what)
{
    if (TServiceUtils::ServiceGetStatus(name, L"") == ssRunning) {
        Log(std::string(what) + " service already started");
        return;
    }
    Log(std::string("Starting ") + what + " service");
    // A database that does not start shows in the script's exit code and output.
    if (!TServiceUtils::ServiceStart(name, L""))
        Log(std::string(what) + " service could not be started; its state is " +
            std::to_string(TServiceUtils::ServiceGetStatus(name, L"")));
}

bool TWorkingThread::StopMySQL() { return StopService(L"Mysql", "MySQL"); }

bool TWorkingThread::StopPostgreSQL() { return StopService(L"pgsql", "PostgreSQL"); }

void TWorkingThread::StartMySQL() { StartService(L"Mysql", "MySQL"); }

void TWorkingThread::StartPostgreSQL() { StartService(L"pgsql", "PostgreSQL"); }

// Goes on after a failure so that the other Tomcat services are still stopped; one failure is
// enough for the result to be false.
bool TWorkingThread::StopTomcatServices()
{
    Log("Stopping tomcat services");
    bool stopped = true;
    for (const wchar_t* name : TomcatServices) {
        if (TServiceUtils::ServiceGetStatus(name, L"") == ssStopped)
            continue;
        if (!TServiceUtils::ServiceStop(name, L"")) {
            Log("Service " + U(name) + " could not be stopped; its state is " +
                std::to_string(TServiceUtils::ServiceGetStatus(name, L"")));
            stopped = false;
        }
    }
    return stopped;
}

// Starts again what the run has stopped, from the list Execute made before the first step. A
// service that was not running then is left alone, even if a step has started it since.
void TWorkingThread::RestartStoppedServices()
{
    for (const std::wstring& name : FRunningAtStart) {
        if (TServiceUtils::ServiceGetStatus(name, L"") == ssRunning)
            continue;
        const bool started = TServiceUtils::ServiceStart(name, L"");
        Log("Service " + U(name) + (started ? " started again, as it ran before the upgrade"
                                            : " could not be started again; it ran before the upgrade"));
    }
}

// The dump needs a running database, while the web application should not change data meanwhile.
// The results are not checked here: BackupOldKestrin stops Tomcat again and makes that a required
// check.
void TWorkingThread::CheckServices()
{
    Log("Step 1: check services");
    StartPostgreSQL();
    StopTomcatServices();
}

void TWorkingThread::WarnOfWriters(const std::wstring& program)
{
    if (!Exists(program))
        return;
    std::vector<std::wstring> paths{program};
    const size_t slash = program.find_last_of(L'\\');
    if (slash != std::wstring::npos)
        paths.push_back(program.substr(0, slash));
    for (const std::wstring& path : paths) {
        TAccessList list;
        std::string error;
        if (!ReadAccessList(path, list, error)) {
            Log("The permissions of " + U(path) + " cannot be read: " + error);
            continue;
        }
        static const std::string self = ProcessAccountSid();
        const std::vector<std::string> writers =
            UntrustedWriters(list, self.empty() ? std::vector<std::string>{} : std::vector<std::string>{self});
        if (writers.empty())
            continue;
        std::string accounts;
        for (const std::string& sid : writers)
            accounts += (accounts.empty() ? "" : ", ") + AccountOf(sid);
        // Many old installations were set up so; refusing them would leave them without an upgrade.
        const std::string warning = U(path) + " can be changed by " + accounts + ", not only by administrators";
        Log("Warning: " + warning + "; it is run with administrator rights all the same");
        FWriterWarnings.push_back(warning);
    }
}

std::optional<DWORD> TWorkingThread::RunScript(const std::wstring& script, const std::wstring& folder)
{
    WarnOfWriters(script);
    const std::wstring command = W(ScriptCommandLine(U(TWinUtils::GetCommandInterpreter()), U(script)));
    const std::string name = U(script.substr(script.find_last_of(L'\\') + 1));
    const auto code = TWinUtils::ExecConsoleAppWithCaptureOutput(
        command, folder, [](const char* chunk) { Log(SystemText().AnsiToUtf8(chunk)); }, ScriptHeartbeat,
        [&name](DWORD ms) { Log(name + " is still running (" + std::to_string(ms / 60000) + " min)"); });
    Log(name + " ended: " + ExitCodeText(code));
    return code;
}

// True when the path is free afterwards, also when nothing was there. A file left by an earlier
// run would otherwise pass for the output of a script that wrote nothing.
bool TWorkingThread::RenameStaleResult(const std::wstring& path)
{
    if (!Exists(path))
        return true;
    const size_t dot = path.find_last_of(L'.');
    // The stamp goes before the extension: full-backup.sql becomes "full-backup.earlier
    // <stamp>.sql". The path must have an extension.
    const std::wstring aside = path.substr(0, dot) + L".earlier " + W(FStamp) + path.substr(dot);
    const std::string error = MoveTo(path, aside);
    if (error.empty()) {
        Log("An earlier " + U(path) + " was renamed to " + U(aside));
        return true;
    }
    Log("An earlier " + U(path) + " could not be renamed: " + error);
    return false;
}

// Clears the backup folder of earlier results before the steps write new ones. This is also needed
// for TakeScriptResult, whose move fails when a file of the same name is already there.
bool TWorkingThread::MoveEarlierResultsAside()
{
    const std::wstring backup = W(DestDir) + L"\\backup";
    const std::wstring aside = backup + L"\\earlier results " + W(FStamp);
    bool moved = true;
    for (const wchar_t* name : EarlierResults) {
        const std::wstring path = backup + L"\\" + name;
        if (!Exists(path))
            continue;
        // Created when the first earlier result is found, so a first run leaves no empty folder
        // behind.
        if (!IsFolder(aside) && !CreateDirectoryW(aside.c_str(), nullptr)) {
            Log("The folder for earlier results " + U(aside) + " cannot be created: " + LastError());
            return false;
        }
        const std::string error = MoveTo(path, aside + L"\\" + name);
        Log(error.empty() ? "An earlier run's " + U(name) + " was moved to " + U(aside)
                          : "An earlier run's " + U(name) + " could not be moved aside: " + error);
        // One failure makes the result false, but the loop goes on with the other names.
        moved = moved && error.empty();
    }
    return moved;
}

std::wstring TWorkingThread::TakeScriptResult(const std::wstring& written, const char* check)
{
    const std::wstring name = written.substr(written.find_last_of(L'\\') + 1);
    if (!Exists(written)) {
        Require(check, false, "the script wrote no " + U(name));
        return {};
    }
    const std::wstring result = W(DestDir) + L"\\backup\\" + name;
    const std::string error = MoveTo(written, result);
    if (!error.empty()) {
        Require(check, false, U(name) + " cannot be moved to the backup folder: " + error);
        return {};
    }
    // A move keeps the rules the file had in the old installation's script folder; in the backup
    // folder it is the administrators' only, like everything else there.
    if (const DWORD secured = SetDaclFromSddl(result, AdministratorsOnlyFileSddl()); secured != ERROR_SUCCESS)
        Log("The access rules of " + U(result) + " could not be set: " + U(SystemErrorText(secured)));
    return result;
}

bool TWorkingThread::ExtractDatabase()
{
    Log("Step 2: extract PostgreSQL database");
    const std::wstring folder =
        W(SourceDir) + L"\\tomcat\\webapps\\" + W(GetWebAppName(FCommandLine)) + L"\\WEB-INF\\sql\\postgresql";
    const std::wstring script = folder + L"\\full-backup.bat";
    Log("backup script path - " + U(script));
    const std::wstring written = folder + L"\\full-backup.sql";
    // Only a dump this run's script writes may count.
    if (!RenameStaleResult(written))
        return Require(gc::PostgresDump, false, "an earlier full-backup.sql is in the script's folder");
    const auto code = RunScript(script, folder);
    // An empty optional is not equal to 0u, so a script that could not be started fails this check
    // too.
    if (!Require(gc::PostgresScript, code == 0u, ExitCodeText(code)))
        return false;
    const std::wstring result = TakeScriptResult(written, gc::PostgresDump);
    if (result.empty())
        return false;
    // An exit code of 0 does not prove a whole dump, so the end of the file is tested as well. The
    // trailer stands at the very end, so 4096 bytes will do however large the dump is.
    const bool complete = EndsWithPostgresDumpTrailer(TailOf(result, 4096));
    return Require(gc::PostgresDump, complete,
                   complete ? U(result) + ", " + std::to_string(FileSizeOf(result)) + " bytes"
                            : U(result) + " does not end with \"" + std::string(PostgresDumpTrailer) + "\"");
}

bool TWorkingThread::ReadMySqlConnection()
{
    try {
        FMySqlConnection = MySqlConnectionOf(TJavaProperties::Load(GetDbPropertiesFileName(FCommandLine, SourceDir)));
    } catch (const std::exception& e) {
        return Require(gc::MySqlConnection, false, e.what());
    }
    return Require(gc::MySqlConnection, true,
                   "database " + FMySqlConnection.Database + " on " + FMySqlConnection.Host + ", port " +
                       FMySqlConnection.Port + ", user " + FMySqlConnection.User);
}

bool TWorkingThread::ExtractMySQLDatabase()
{
    Log("Step 2: Extracting old MySQL database");
    StartMySQL();
    const std::wstring folder =
        W(SourceDir) + L"\\tomcat\\webapps\\" + W(GetWebAppName(FCommandLine)) + L"\\WEB-INF\\sql\\mysql\\";
    const std::wstring supply = ProgramFolder() + L"update_scripts";
    if (!IsFolder(supply))
        throw std::runtime_error("the folder of update scripts \"" + U(supply) + "\" does not exist");
    std::vector<std::wstring> scripts;
    ListFiles(supply + L"\\*", scripts);
    for (const std::wstring& file : scripts) {
        const std::wstring target = folder + file.substr(file.find_last_of(L'\\') + 1);
        if (!CopyFileW(file.c_str(), target.c_str(), FALSE))
            throw std::runtime_error("the update script \"" + U(file) + "\" cannot be copied to \"" + U(target) +
                                     "\": " + LastError());
    }

    const std::wstring upgrade = folder + L"upgrade_db.bat";
    Log("upgrade script - " + U(upgrade));
    const auto upgraded = RunScript(upgrade, folder);
    std::string detail = "upgrade_db.bat " + ExitCodeText(upgraded);
    bool scriptsPassed = upgraded == 0u;
    const std::wstring custom = folder + L"upgrade_custom_db.bat";
    if (scriptsPassed && Exists(custom)) {
        Log("Custom upgrade script found, path - " + U(custom));
        const auto customised = RunScript(custom, folder);
        detail += ", upgrade_custom_db.bat " + ExitCodeText(customised);
        scriptsPassed = customised == 0u;
    } else if (scriptsPassed) {
        Log("Custom upgrade script not found");
    }
    if (!Require(gc::UpgradeScripts, scriptsPassed, detail))
        return false;

    const std::wstring dump = folder + L"xml-backup.bat";
    Log("backup script - " + U(dump));
    // An old installation that has its own dump script keeps it; the Updater's copy stays
    // beside the program, so that a second run still has it.
    if (!CopyFileW((ProgramFolder() + L"xml-backup.bat").c_str(), dump.c_str(), TRUE))
        Log(Exists(dump) ? std::string("The previous installation's own xml-backup.bat is used")
                         : "xml-backup.bat cannot be put in place: " + LastError());
    const std::wstring written = folder + L"full-backup.xml";
    if (!RenameStaleResult(written))
        return Require(gc::XmlDump, false, "an earlier full-backup.xml is in the script's folder");
    std::string notHanded;
    const auto dumped = [&]() -> std::optional<DWORD> {
        const TMySqlConnectionFile connection(FMySqlConnection);
        notHanded = connection.Error();
        if (!notHanded.empty())
            return std::nullopt;
        return RunScript(dump, folder);
    }();
    if (!notHanded.empty())
        return Require(gc::XmlScript, false, notHanded + "; the script was not run");
    if (!Require(gc::XmlScript, dumped == 0u, ExitCodeText(dumped)))
        return false;
    const std::wstring result = TakeScriptResult(written, gc::XmlDump);
    return !result.empty() &&
           Require(gc::XmlDump, true, U(result) + ", " + std::to_string(FileSizeOf(result)) + " bytes");
}

bool TWorkingThread::BackupOldKestrin()
{
    Log("Backing up old installation");
    // Both results are taken before they are combined, so Tomcat is stopped even when the database
    // would not stop.
    const bool databaseStopped = IsPostgresInstallation ? StopPostgreSQL() : StopMySQL();
    const bool tomcatStopped = StopTomcatServices();
    // Files of a running server would be packed half-written.
    if (!Require(gc::Services, databaseStopped && tomcatStopped,
                 databaseStopped && tomcatStopped ? "database and web services stopped"
                                                  : "a service of the previous installation still runs"))
        return false;
    const TBackupResult backup = BackupOldKestrinFiles({SourceDir, DestDir, GetWebAppName(FCommandLine)}, Log);
    if (!Require(gc::Archive, !backup.Archive.empty(),
                 backup.Archive.empty() ? "no archive was written" : backup.Archive.u8string()))
        return false;
    // Kept for LogSummary. A loose copy that failed is noted there but fails no check, because the
    // archive holds the file.
    FArchiveFacts = backup.Archive.u8string() + ", " + std::to_string(backup.Entries) + " entries, " +
                    std::to_string(backup.Bytes) + " bytes";
    for (const std::string& name : backup.FailedCopies)
        FArchiveFacts += "; loose copy " + name + " not made (it is in the archive)";
    // Writing and reading back are separate checks, so an archive that was written but cannot be
    // verified still keeps the old installation.
    return Require(gc::ArchiveVerified, backup.ArchiveVerified(),
                   backup.ArchiveVerified() ? std::to_string(backup.Entries) + " entries, " +
                                                  std::to_string(backup.Bytes) + " bytes, every CRC checked"
                                            : backup.VerifyError);
}

// Turns full-backup.xml in the backup folder into full-backup.sql, guided by the TABLES resource
// of this program (nullptr means the running executable). FTables receives the row counts for the
// summary.
bool TWorkingThread::ConvertDump()
{
    const bool converted = ConvertMySQLDump(DestDir, FCommandLine, RcDataResource(nullptr, L"TABLES"), &FTables);
    return Require(gc::Conversion, converted,
                   converted ? "full-backup.sql written" : "the dump was not converted; full-backup.xml is kept");
}

TUpdaterExitCode TWorkingThread::UninstallOldApplication()
{
    Log("Step 4: uninstall old application");
    const std::string keep = ReasonToKeepOldInstallation(FOutcome);
    if (!keep.empty()) {
        Log("Previous version is not uninstalled: " + keep);
        return ecOldInstallationKept;
    }
    const std::wstring key = W(GetUninstallKey(FCommandLine));
    std::wstring uninstall, location;
    bool view64 = true;
    try {
        ReadRegString(key + L"\\UninstallString", HKEY_LOCAL_MACHINE, uninstall, true);
        view64 = !uninstall.empty();
        uninstall.clear();
        ReadRegString(key + L"\\UninstallString", HKEY_LOCAL_MACHINE, uninstall, view64);
        ReadRegString(key + L"\\InstallLocation", HKEY_LOCAL_MACHINE, location, view64);
    } catch (const ERegistryError& e) {
        Log("Uninstall registration cannot be read - " + U(e.Message()));
    }
    Log("Uninstall string - " + U(uninstall));
    Log("Install location - " + U(location));
    std::string why;
    const TUninstallFacts facts{U(uninstall), U(location), SourceDir, DestDir,
                                !location.empty() && SameFolder(location, W(SourceDir))};
    const auto plan = PlanUninstall(
        facts,
        [](const std::string& path) {
            const DWORD attributes = GetFileAttributesW(W(path).c_str());
            return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
        },
        why);
    if (!plan) {
        FUninstallError = why;
        Log("Previous version is not uninstalled: " + why);
        return ecOldInstallationKept;
    }
    WarnOfWriters(W(plan->Program));
    const DWORD code = TWinUtils::RunProgramAndWait(W(plan->Program), W(plan->Arguments), SW_SHOW,
                                                    W(plan->WorkingFolder));
    if (code == TWinUtils::Infinite) {
        FUninstallError = "the uninstaller \"" + plan->Program + "\" could not be started: " + LastError();
        Log("Previous version is not uninstalled: " + FUninstallError + "; its folders are kept");
        return ecOldInstallationKept;
    }
    FUninstallerRan = true;
    Log("The uninstaller ended with exit code " + std::to_string(code));
    if (code != 0) {
        FUninstallError = "the uninstaller ended with exit code " + std::to_string(code);
        Log("The folders of the previous version are kept, since its uninstaller failed");
        return ecOldInstallationKept;
    }
    for (const std::string& folder : plan->KeptFolders)
        Log("Folder " + folder + " is kept: it holds the new installation or its backup folder");
    TUpdaterExitCode result = ecUpgraded;
    for (const std::string& folder : plan->Folders) {
        if (!Exists(W(folder)))
            continue;
        if (DeleteDirectory(W(folder))) {
            Log("Deleted " + folder);
        } else {
            FUninstallError = "the folder " + folder + " could not be deleted completely";
            Log("Could not delete " + folder + " completely: " + LastError());
            result = ecOldInstallationKept;
        }
    }
    return result;
}

void TWorkingThread::RunSteps()
{
    try {
        DeleteLeftConnectionFolders();
        if (!MoveEarlierResultsAside()) {
            FOutcome.StepError = "what an earlier run left in the backup folder cannot be moved aside";
            return;
        }
        if (IsPostgresInstallation) {
            CheckServices();
            CurrentStep = 2;
            UpdateStep();
            if (!ExtractDatabase())
                return;
            CurrentStep = 3;
            UpdateStep();
            BackupOldKestrin();
        } else {
            if (!ReadMySqlConnection() || !BackupOldKestrin())
                return;
            CurrentStep = 2;
            UpdateStep();
            if (!ExtractMySQLDatabase())
                return;
            CurrentStep = 3;
            UpdateStep();
            ConvertDump();
        }
    } catch (const std::exception& e) {
        FOutcome.StepError = e.what();
        Log("Step " + std::to_string(CurrentStep) + " failed - " + e.what());
    }
}

void TWorkingThread::LogSummary(TUpdaterExitCode code)
{
    Log("Summary:");
    for (const TTableCount& table : FTables)
        Log("  table " + table.Name + ": " + std::to_string(table.Rows) + " rows" +
            (table.Converted ? " converted" : " not converted (not in the table list)"));
    if (!FArchiveFacts.empty())
        Log("  archive: " + FArchiveFacts);
    for (const TGateCheck& check : FOutcome.Checks)
        Log(std::string("  ") + (check.Passed ? "passed: " : "failed: ") + check.Name + " - " + check.Detail);
    if (!FOutcome.StepError.empty())
        Log("  error: " + FOutcome.StepError);
    if (!FUninstallError.empty())
        Log("  uninstall: " + FUninstallError);
    for (const std::string& warning : FWriterWarnings)
        Log("  warning: " + warning);
    Log("Exit code " + std::to_string(code) + ": " + ExitCodeMeaning(code));
}

void TWorkingThread::Execute()
{
    FOutcome.IsPostgres = IsPostgresInstallation;
    // The stamp is the archive's name without its last four characters. It is made once, before
    // RunSteps, so that everything set aside in this run carries the same one.
    FStamp = BackupArchiveName(LocalTimeNow());
    FStamp.resize(FStamp.size() - 4);
    // Must come before RunSteps, which starts and stops services; later their state would no
    // longer show what ran before the upgrade.
    for (const wchar_t* name : AllServices)
        if (TServiceUtils::ServiceGetStatus(name, L"") == ssRunning)
            FRunningAtStart.insert(name);
    CurrentStep = 1;
    UpdateStep();
    RunSteps();
    CurrentStep = 4;
    UpdateStep();
    // Called after failed steps as well: it reads FOutcome, logs why the old version is kept and
    // supplies the exit code.
    const TUpdaterExitCode code = UninstallOldApplication();
    if (code == ecUpgraded) {
        Log("Upgrade finished");
    } else if (!FUninstallerRan) {
        // Only when no uninstaller ran are the old services certain to be as the steps left them,
        // so only then are they started again.
        RestartStoppedServices();
        Log("Upgrade finished with errors; the previous version was left in place");
    } else {
        Log("Upgrade finished with errors: " + FUninstallError);
    }
    LogSummary(code);
    Synchronize([] { MainForm()->HideArrow(); });
    Sleep(500);
    // The last call: it hands the exit code to the form, after the summary has been written.
    Synchronize([code] { MainForm()->Finish(code); });
}
