#include "DatabaseBackup.h"

#include "BackupPlan.h"
#include "FormatText.h"
#include "MegaUtils.h"
#include "ScriptCommand.h"
#include "ServiceCommandMark.h"
#include "UtilsUnit.h"
#include "WinSecurity.h"
#include "WinText.h"
#include "WinUtilsUnit.h"

#include <chrono>

namespace {
const wchar_t WebService[] = L"Tomcat8";

std::string Text(std::string_view key, std::string_view english, std::initializer_list<TFormatArg> args)
{
    return "\n" + FormatText(AppStrings().GetString(key, english), args);
}

// A name beside the target that no earlier run left, claimed by creating the file, so the size
// judged afterwards is what this run's script wrote. The dump holds the whole database: it is
// created readable by SYSTEM, the administrators and the user who asked for it only, not by
// whoever the folder's inherited rules let in.
std::wstring ClaimWorkFile(const std::wstring& target, DWORD& error)
{
    TSecurityDescriptor security(AdministratorsAndTokenUserSddl());
    if (!security.Attributes()) {
        error = security.Error();
        return {};
    }
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::wstring name = target + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(GetTickCount64() + attempt) + L".part";
        const HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, security.Attributes(), CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            return name;
        }
        error = GetLastError();
        if (error != ERROR_FILE_EXISTS)
            return {};
    }
    return {};
}

// The rules the backup keeps once it takes the target's name: an earlier target's DACL, which an
// administrator may have set, else the working file's own. The script may have written a new file
// under the working name, so they are set again either way.
DWORD SecureForTarget(const std::wstring& work, const std::wstring& target)
{
    if (GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES)
        return CopyDacl(target, work);
    return SetDaclFromSddl(work, AdministratorsAndTokenUserSddl());
}
} // namespace

TBackupOutcome RunDatabaseBackup(const std::wstring& target, const TBackupSteps& steps)
{
    const auto start = std::chrono::steady_clock::now();
    TBackupOutcome outcome;
    // The web service's stop and start are ours: the watcher must not take them for a failure.
    const TServiceCommandMark mark(WebService);
    if (TServiceUtils::ServiceGetStatus(WebService, L"") != SERVICE_STOPPED &&
        !TServiceUtils::ServiceStop(WebService, L"")) {
        outcome.StopFailed = true;
        return outcome;
    }
    if (steps.ScriptStarting)
        steps.ScriptStarting();

    DWORD claimError = 0;
    const std::wstring work = ClaimWorkFile(target, claimError);
    TBackupRun run;
    std::wstring command;
    if (!work.empty()) {
        const std::wstring script = ExpandFileName(
            ProgramFolder() +
            GetText("backup_script_path", "..\\tomcat\\webapps\\kestrin\\WEB-INF\\sql\\postgresql\\full-backup.bat"));
        // The system's own interpreter, not %COMSPEC%: a value in the user's environment would
        // run with this program's rights.
        command = Utf8ToWide(
            ScriptCommandLine(WideToUtf8(TWinUtils::GetCommandInterpreter()), WideToUtf8(script), {WideToUtf8(work)}));
        const std::wstring workingFolder = script.substr(0, script.find_last_of(L'\\'));
        std::vector<std::wstring> output, errors;
        run.ScriptRan = TWinUtils::ExecConsoleApp(command, output, errors, workingFolder.c_str(), TWinUtils::Infinite,
                                                  &run.OutputHeldOpen);
        run.OutputGraceSeconds = static_cast<int>(TWinUtils::OutputGraceMs / 1000);
        for (const std::wstring& line : errors)
            run.Errors.push_back(WideToUtf8(line));
        run.TargetSize = FileSizeOf(work);
    }

    if (steps.WebServiceStarting)
        steps.WebServiceStarting();
    outcome.StartFailed = !TServiceUtils::ServiceStart(WebService, L"");

    if (work.empty()) {
        outcome.Details = Text("res_backup_no_work_file", "The backup file could not be created beside \"%s\": %s",
                               {WideToUtf8(target), WideToUtf8(SystemErrorText(claimError))});
    } else {
        outcome.Details = BackupFailureDetails(run, WideToUtf8(command), WideToUtf8(target), AppStrings());
        if (outcome.Details.empty()) {
            DWORD error = SecureForTarget(work, target);
            bool inPlace = false;
            if (error == ERROR_SUCCESS) {
                inPlace = MoveFileExW(work.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
                if (!inPlace)
                    error = GetLastError();
            }
            if (inPlace) {
                outcome.Size = run.TargetSize;
            } else {
                // The dump is good: it stays under its working name rather than being lost.
                outcome.Details = Text("res_backup_not_in_place",
                                       "The backup was written to \"%s\" but could not take the name \"%s\": %s",
                                       {WideToUtf8(work), WideToUtf8(target), WideToUtf8(SystemErrorText(error))});
            }
        } else if (!DeleteFileW(work.c_str())) {
            outcome.Details += Text("res_backup_part_left", "\r\nThe incomplete file \"%s\" could not be removed: %s",
                                    {WideToUtf8(work), WideToUtf8(SystemErrorText(GetLastError()))});
        }
    }
    outcome.Seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return outcome;
}
