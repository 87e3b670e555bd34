/*
 * Gathers the facts about the two services from the service control manager, the registry and
 * their log folders, and hands them on as plain values. A failed query becomes text in the result,
 * so one missing fact does not stop the rest. PostgresLogsFolder depends on the service query,
 * since the data folder comes from the service's command line. ServiceLogTails picks the logs that
 * matter and reads their ends, and feeds both ServiceFailureReason and BuildDiagnosticsReport. The
 * report is built whole in memory and only then written through a temporary file.
 */
#include "DiagnosticsFacts.h"

#include "JavaPortInfoUnit.h"
#include "LoggerUtilsUnit.h"
#include "MegaUtils.h"
#include "ResourceStrings.h"
#include "ServiceLogs.h"
#include "StatusView.h"
#include "UtilsUnit.h"
#include "WinFiles.h"
#include "WinHandles.h"
#include "WinText.h"
#include "rpVersionInfo.h"

#include <algorithm>
#include <memory>

namespace {
constexpr size_t TailLines = 40;
constexpr size_t TailBytes = 64 * 1024;
constexpr const wchar_t* JvmMsValuePath =
    L"SOFTWARE\\Apache Software Foundation\\Procrun 2.0\\Tomcat8\\Parameters\\Java\\JvmMs";
constexpr const wchar_t* JvmMxPath =
    L"SOFTWARE\\Apache Software Foundation\\Procrun 2.0\\Tomcat8\\Parameters\\Java\\JvmMx";

// A file handle, whose "none" is INVALID_HANDLE_VALUE.
struct FileHandleTraits {
    using type = HANDLE;
    static type invalid() { return INVALID_HANDLE_VALUE; }
    static void close(type h) { CloseHandle(h); }
};
using unique_file = unique_resource<FileHandleTraits>;

std::string ErrorText(DWORD code)
{
    return WideToUtf8(SystemErrorText(code));
}

uint64_t Ticks(const FILETIME& time)
{
    // Joins the two halves into one count of 100-nanosecond steps, so that times compare as plain
    // numbers: high 1 and low 5 give 4294967296 + 5 = 4294967301.
    return (uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// A log file read from its end through the Win32 API, at any path length.
class TWinTailSource : public TTailSource {
public:
    // Sharing read, write and delete lets the service go on writing, renaming or removing its log
    // while it is read here. FILE_FLAG_OPEN_REPARSE_POINT opens a link itself instead of following
    // it to its target.
    explicit TWinTailSource(const std::wstring& path)
        : _file(CreateFileW(LongPathOf(path).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)),
          _openError(_file ? ERROR_SUCCESS : GetLastError())
    {
    }
    // A failed open surfaces here, because the constructor has no way to return it. Ask for the
    // size before reading: ReadAt does not look at _openError and would give the text of its own
    // failed call instead.
    std::optional<uint64_t> Size(std::string& error) override
    {
        LARGE_INTEGER size{};
        if (!_file || !GetFileSizeEx(_file.get(), &size)) {
            error = ErrorText(_file ? GetLastError() : _openError);
            return std::nullopt;
        }
        return static_cast<uint64_t>(size.QuadPart);
    }
    bool ReadAt(uint64_t offset, size_t count, std::string& bytes, std::string& error) override
    {
        LARGE_INTEGER at{};
        at.QuadPart = static_cast<LONGLONG>(offset);
        // The buffer gets its full size before the read, since ReadFile writes straight into it,
        // and is cut to the bytes really read afterwards. The count has to fit a DWORD.
        bytes.assign(count, '\0');
        DWORD read = 0;
        if (!SetFilePointerEx(_file.get(), at, nullptr, FILE_BEGIN) ||
            !ReadFile(_file.get(), bytes.data(), static_cast<DWORD>(count), &read, nullptr)) {
            error = ErrorText(GetLastError());
            return false;
        }
        // A log that shrank meanwhile gives what is there.
        bytes.resize(read);
        return true;
    }

private:
    // Must stay declared before _openError: members are initialized in declaration order, and
    // _openError's initializer tests _file and reads the error of its CreateFileW.
    unique_file _file;
    DWORD _openError;
};

TReasonLog TailOf(const std::wstring& path)
{
    TWinTailSource source(path);
    return {WideToUtf8(path), ReadLogTail(source, TailLines, TailBytes)};
}

// The files of a folder (links and subfolders left out); false with the error when it cannot be listed.
bool ListFolder(const std::wstring& folder, std::vector<TLogFileInfo>& files, DWORD& error)
{
    // Entries are appended and the vector is not cleared, so ListServiceLogFiles can collect both
    // folders in one list.
    error = ForEachFolderEntry(LongPathOf(folder), [&](const WIN32_FIND_DATAW& entry) {
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || IsLinkEntry(entry))
            return;
        files.push_back({entry.cFileName, folder, (uint64_t(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow,
                         entry.ftLastWriteTime});
    });
    return error == ERROR_SUCCESS;
}

std::vector<TLogFileEntry> Listing(const std::vector<TLogFileInfo>& files)
{
    std::vector<TLogFileEntry> listing;
    for (const TLogFileInfo& file : files)
        listing.push_back({WideToUtf8(file.Name), file.Size, Ticks(file.Modified)});
    return listing;
}

bool FolderExists(const std::wstring& path)
{
    // The attributes are looked at only after FindEntry succeeded, as the entry is not initialized
    // before. A link to a folder counts as no folder.
    WIN32_FIND_DATAW entry;
    return FindEntry(path, entry) == ERROR_SUCCESS && (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !IsLinkEntry(entry);
}

// QueryServiceConfigW's answer, in a buffer of the size the first call asks for.
std::unique_ptr<BYTE[]> QueryConfig(SC_HANDLE service, DWORD& error)
{
    // The first call has no buffer and is expected to fail with ERROR_INSUFFICIENT_BUFFER, leaving
    // the size in needed; another error is a real failure. The strings that the structure points
    // to lie in the same buffer, so the caller must keep it while it reads them.
    DWORD needed = 0;
    QueryServiceConfigW(service, nullptr, 0, &needed);
    error = GetLastError();
    if (error != ERROR_INSUFFICIENT_BUFFER)
        return nullptr;
    auto buffer = std::make_unique<BYTE[]>(needed);
    if (!QueryServiceConfigW(service, reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.get()), needed, &needed)) {
        error = GetLastError();
        return nullptr;
    }
    error = ERROR_SUCCESS;
    return buffer;
}

std::string StartTypeText(DWORD startType)
{
    switch (startType) {
    case SERVICE_AUTO_START:
        return "automatic";
    case SERVICE_DEMAND_START:
        return "manual";
    case SERVICE_DISABLED:
        return "disabled";
    case SERVICE_BOOT_START:
        return "boot";
    case SERVICE_SYSTEM_START:
        return "system";
    default:
        return std::to_string(startType);
    }
}

std::string StateText(DWORD state)
{
    // Windows numbers these states from 1 and the array starts at 0: state 4 gives names[3],
    // "running". A number outside 1 to 7 is shown as digits.
    static const char* const names[] = {"stopped",          "start pending", "stop pending", "running",
                                        "continue pending", "pause pending", "paused"};
    return state >= 1 && state <= 7 ? names[state - 1] : std::to_string(state);
}

// An unreachable manager, service or configuration fills Missing and ends the query. The status
// comes last, when the configuration is already known, so its failure only puts the error text in
// State and leaves the exit codes at zero.
TServiceFacts QueryServiceFacts(const std::wstring& name)
{
    TServiceFacts facts;
    facts.Name = WideToUtf8(name);
    const unique_schandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager) {
        facts.Missing = ErrorText(GetLastError());
        return facts;
    }
    const unique_schandle service(
        OpenServiceW(manager.get(), name.c_str(), SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS));
    if (!service) {
        facts.Missing = ErrorText(GetLastError());
        return facts;
    }
    DWORD error = ERROR_SUCCESS;
    const std::unique_ptr<BYTE[]> buffer = QueryConfig(service.get(), error);
    if (!buffer) {
        facts.Missing = ErrorText(error);
        return facts;
    }
    const auto* config = reinterpret_cast<const QUERY_SERVICE_CONFIGW*>(buffer.get());
    facts.BinaryPath = config->lpBinaryPathName ? WideToUtf8(config->lpBinaryPathName) : "";
    facts.StartType = StartTypeText(config->dwStartType);
    facts.Account = config->lpServiceStartName ? WideToUtf8(config->lpServiceStartName) : "";
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    if (!QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof(status),
                              &needed)) {
        facts.State = ErrorText(GetLastError());
        return facts;
    }
    facts.State = StateText(status.dwCurrentState);
    facts.ExitCodes = {status.dwWin32ExitCode, status.dwServiceSpecificExitCode};
    return facts;
}

TFact RegistryString(const std::wstring& path)
{
    TFact fact;
    try {
        std::wstring value;
        ReadRegString(path, HKEY_LOCAL_MACHINE, value, false);
        // An empty value counts as missing, so the report gives a reason instead of a label with
        // nothing after it.
        if (value.empty())
            fact.Missing = WideToUtf8(GetText("res_diag_value_missing", "the value is missing or empty"));
        else
            fact.Value = WideToUtf8(value);
    } catch (const ERegistryError& e) {
        fact.Missing = WideToUtf8(e.Message());
    }
    return fact;
}

TFact RegistryInteger(const std::wstring& path)
{
    TFact fact;
    try {
        fact.Value = std::to_string(ReadRegInteger(path, HKEY_LOCAL_MACHINE));
    } catch (const ERegistryError& e) {
        fact.Missing = WideToUtf8(e.Message());
    }
    return fact;
}

TFact WindowsVersion()
{
    TFact fact;
    OSVERSIONINFOEXW info{};
    // GetVersionExW reads this size to tell which structure it was given, and fails when it is not
    // set. The service pack text is added only when there is one, as in "6.1 build 7601 Service
    // Pack 1".
    info.dwOSVersionInfoSize = sizeof(info);
    if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info))) {
        fact.Missing = ErrorText(GetLastError());
        return fact;
    }
    fact.Value = std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) + " build " +
                 std::to_string(info.dwBuildNumber) +
                 (info.szCSDVersion[0] ? " " + WideToUtf8(info.szCSDVersion) : std::string());
    return fact;
}

// The folder named in the service's command line wins; the one beside the program is used when the
// service cannot be queried or its command line names none.
std::wstring PostgresDataFolder()
{
    const TServiceFacts facts = QueryServiceFacts(Utf8ToWide(ServiceNames[1]));
    if (facts.Missing.empty())
        if (const std::optional<std::string> folder = PostgresDataFolderOf(facts.BinaryPath))
            return Utf8ToWide(*folder);
    return ExpandFileName(ProgramFolder() + L"..\\pgsql\\data");
}
} // namespace

std::wstring TomcatLogsFolder()
{
    return ExpandFileName(ProgramFolder() + L"..\\tomcat\\logs\\");
}

std::wstring PostgresLogsFolder()
{
    std::wstring data = PostgresDataFolder();
    // The child names tried below are appended directly, so the separator has to be there first.
    if (!data.empty() && data.back() != L'\\')
        data += L'\\';
    const std::optional<std::string> name =
        PostgresLogFolderName([&](const std::string& child) { return FolderExists(data + Utf8ToWide(child)); });
    return name ? data + Utf8ToWide(*name) + L"\\" : std::wstring();
}

std::vector<TLogFileInfo> ListServiceLogFiles(std::vector<std::wstring>& errors)
{
    std::vector<TLogFileInfo> files;
    for (const std::wstring& folder : {TomcatLogsFolder(), PostgresLogsFolder()}) {
        if (folder.empty())
            continue;
        DWORD error = ERROR_SUCCESS;
        // A folder that does not exist is passed over silently; another error is noted, and the
        // other folder is still listed.
        if (!ListFolder(folder, files, error) && error != ERROR_PATH_NOT_FOUND && error != ERROR_FILE_NOT_FOUND)
            errors.push_back(folder + L": " + SystemErrorText(error));
    }
    std::sort(files.begin(), files.end(),
              [](const TLogFileInfo& a, const TLogFileInfo& b) { return Ticks(a.Modified) > Ticks(b.Modified); });
    return files;
}

std::vector<TReasonLog> ServiceLogTails(int index)
{
    std::vector<TReasonLog> logs;
    std::vector<TLogFileInfo> files;
    DWORD error = ERROR_SUCCESS;
    // Index 0 is the web service; any other index takes the database branch.
    if (index == 0) {
        const std::wstring folder = TomcatLogsFolder();
        if (!ListFolder(folder, files, error)) {
            // No logs folder yet is no log, not a fault.
            if (error != ERROR_PATH_NOT_FOUND && error != ERROR_FILE_NOT_FOUND)
                logs.push_back({WideToUtf8(folder), {{}, false, ErrorText(error)}});
            return logs;
        }
        for (const TChosenLog& log : ChooseWebServiceLogs(Listing(files), ServiceNames[0]))
            logs.push_back(TailOf(folder + Utf8ToWide(log.Name)));
    } else {
        const std::wstring folder = PostgresLogsFolder();
        if (folder.empty())
            return logs;
        // PostgresLogsFolder has just found this folder, so even a not-found error is reported
        // here, unlike in the branch above.
        if (!ListFolder(folder, files, error)) {
            logs.push_back({WideToUtf8(folder), {{}, false, ErrorText(error)}});
            return logs;
        }
        if (const std::optional<std::string> newest = ChooseNewestLog(Listing(files)))
            logs.push_back(TailOf(folder + Utf8ToWide(*newest)));
    }
    return logs;
}

TServiceExitCodes QueryExitCodes(const std::wstring& serviceName)
{
    return QueryServiceFacts(serviceName).ExitCodes;
}

TFailureReason ServiceFailureReason(int index, const TServiceExitCodes& codes)
{
    return ExplainFailure(codes, ServiceLogTails(index), AppStrings(), ErrorText);
}

std::string BuildDiagnosticsReport(const std::vector<TPortFact>& ports)
{
    TDiagnosticsFacts facts;
    const std::wstring version = TrpVersionInfo().FileVersion();
    if (version.empty())
        facts.ManagerVersion.Missing = WideToUtf8(GetText("res_diag_no_version", "the program carries no version"));
    else
        facts.ManagerVersion.Value = WideToUtf8(version);
    facts.WindowsVersion = WindowsVersion();
    for (const char* name : ServiceNames)
        facts.Services.push_back(QueryServiceFacts(Utf8ToWide(name)));
    facts.Ports = ports;
    facts.Jvm = RegistryString(JvmValuePath);
    facts.JvmMs = RegistryInteger(JvmMsValuePath);
    facts.JvmMx = RegistryInteger(JvmMxPath);
    // The options are assigned only once the whole list is read and converted; an exception leaves
    // facts.Options empty, which the report takes as the sign to show OptionsMissing. The values
    // are unmasked here, and DiagnosticsReportText masks them.
    try {
        std::vector<std::string> options;
        for (const std::wstring& option :
             ReadRegMultiString(Utf8ToWide(JvmOptionsValuePath), HKEY_LOCAL_MACHINE, false))
            options.push_back(WideToUtf8(option));
        facts.Options = options;
    } catch (const ERegistryError& e) {
        facts.OptionsMissing = WideToUtf8(e.Message());
    }
    for (int index = 0; index < ServiceCount; ++index)
        for (TReasonLog& log : ServiceLogTails(index))
            facts.Logs.push_back(std::move(log));
    return DiagnosticsReportText(facts, AppStrings());
}

bool WriteTextFileAtomically(const std::wstring& path, const std::string& bytes, std::wstring& error)
{
    const std::wstring target = LongPathOf(path);
    if (target.empty()) {
        error = SystemErrorText(ERROR_BAD_PATHNAME);
        return false;
    }
    // A name of this process's own beside the target, created new: nothing there is overwritten.
    const std::wstring temporary =
        target + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64()) + L".tmp";
    DWORD failure = ERROR_SUCCESS;
    {
        // CREATE_NEW fails when the name is taken, and a share mode of 0 keeps others from opening
        // the file while it is written. The inner block exists to close the handle before the
        // move.
        const unique_file file(
            CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) {
            error = SystemErrorText(GetLastError());
            return false;
        }
        DWORD written = 0;
        // The flush puts the data on disk before the move gives it the real name. A short write
        // can come without an error code; ERROR_WRITE_FAULT then stands in, because a failure of
        // ERROR_SUCCESS would let the incomplete file be moved over the target.
        if (!WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
            written != bytes.size() || !FlushFileBuffers(file.get()))
            failure = written != bytes.size() && GetLastError() == ERROR_SUCCESS ? ERROR_WRITE_FAULT : GetLastError();
    }
    // The file is closed here, so it can be moved or removed.
    if (failure == ERROR_SUCCESS) {
        if (MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        failure = GetLastError();
    }
    error = SystemErrorText(failure);
    // The half-made file is ours; one that cannot be removed is named, so it is not taken for a report.
    if (!DeleteFileW(temporary.c_str()))
        error += L"; " + GetText("res_diag_temporary_left", "the unfinished file could not be removed: ") + temporary +
                 L" (" + SystemErrorText(GetLastError()) + L")";
    return false;
}

bool WriteDiagnosticsReport(const std::wstring& path, const std::vector<TPortFact>& ports, std::wstring& error)
{
    return WriteTextFileAtomically(path, BuildDiagnosticsReport(ports), error);
}
