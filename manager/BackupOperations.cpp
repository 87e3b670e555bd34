#include "BackupOperations.h"

#include "BackupPlan.h"
#include "FormatText.h"
#include "MainUnit.h"
#include "MegaUtils.h"
#include "MessageBox.h"
#include "ServiceControlUnit.h"
#include "ServiceOperations.h"
#include "UtilsUnit.h"
#include "WinText.h"
#include "WinUtilsUnit.h"

#include <commdlg.h>

#include <chrono>
#include <ctime>

namespace {
const wchar_t WebService[] = L"Tomcat8";

bool FolderExists(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::tm LocalNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_s(&local, &now);
    return local;
}

void Warn(const std::string& text) { ShowOperationWarning(Utf8ToWide(text)); }
} // namespace

void BackupActionExecute()
{
    const std::wstring question = GetText(
        "res_backup_question",
        "This backup operation will disable Kestrin Service for the duration of the backup. Kestrin will be brought "
        "up automatically after backup is completed. Click OK to proceed or CANCEL to quit.");
    if (ShowMessageBox(question, GetText("res_backup_title", "Backup"), MB_OKCANCEL | MB_ICONWARNING) != IDOK)
        return;
    const std::wstring stamp = Utf8ToWide(BackupFileName(LocalNow()));
    const std::wstring folder = ProgramFolder() + L"..\\backup";
    if (!FolderExists(folder))
        CreateDirectoryW(folder.c_str(), nullptr);
    const bool folderExists = FolderExists(folder);

    wchar_t file[MAX_PATH * 4] = {};
    const std::wstring proposed = folderExists ? ExpandFileName(folder + L"\\" + stamp) : stamp;
    lstrcpynW(file, proposed.c_str(), static_cast<int>(std::size(file)));
    const std::wstring initialFolder = ExpandFileName(folder);
    const std::wstring title = GetText("res_backup_select_file", "Backup Location");
    static const wchar_t filter[] = L"SQL files (*.sql)\0*.sql\0All files\0*.*\0";
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = MainForm()->Visible() ? MainForm()->Handle() : nullptr;
    dialog.lpstrFilter = filter;
    dialog.lpstrFile = file;
    dialog.nMaxFile = static_cast<DWORD>(std::size(file));
    dialog.lpstrInitialDir = folderExists ? initialFolder.c_str() : nullptr;
    dialog.lpstrTitle = title.c_str();
    dialog.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
    if (!GetSaveFileNameW(&dialog))
        return;

    TServiceControlForm* progress = ServiceControlForm();
    if (progress->Visible())
        progress->Close();
    const std::wstring code = NewOperationCode();
    auto* thread = new TBackupThread(ExpandFileName(file), code);
    progress->SetCaption(GetText("ServiceControlForm", "Service Control"));
    progress->LabelCaption->SetCaption(
        GetText("res_try_to_stop", "Server Manager is attempting to stop the following service on Local Computer"));
    progress->LabelSvcName->SetCaption(MainForm()->ListText(0));
    progress->Guid = code;
    if (thread->Start())
        progress->ShowModal();
}

void TBackupThread::ChangeLabelBackupData()
{
    Synchronize([this] {
        TServiceControlForm* dialog = ServiceControlForm();
        if (dialog->Guid != _code)
            return;
        _serviceName = dialog->LabelSvcName->Caption();
        dialog->SetCaption(GetText("res_backup_in_progress", "Backup in Progress..."));
        dialog->LabelSvcName->SetCaption(L"");
        dialog->LabelCaption->SetCaption(GetText("res_backup_data", "Backing up data... please wait"));
    });
}

void TBackupThread::ChangeLabelServiceStop()
{
    Synchronize([this] {
        TServiceControlForm* dialog = ServiceControlForm();
        if (dialog->Guid != _code)
            return;
        dialog->SetCaption(GetText("ServiceControlForm", "Service Control"));
        dialog->LabelSvcName->SetCaption(_serviceName);
        dialog->LabelCaption->SetCaption(
            GetText("res_try_to_start", "Server Manager is attempting to start the following service on Local Computer"));
    });
}

void TBackupThread::Execute()
{
    const auto start = std::chrono::steady_clock::now();
    const TServiceCommandMark mark(WebService);
    if (TServiceUtils::ServiceGetStatus(WebService, L"") != SERVICE_STOPPED &&
        !TServiceUtils::ServiceStop(WebService, L"")) {
        CloseControlForm();
        Warn(FormatText(AppStrings().GetString("res_service_cannot_stop", "Can not stop %s Service"), {"Tomcat8"}));
        return;
    }
    ChangeLabelBackupData();

    wchar_t interpreter[MAX_PATH] = {};
    ExpandEnvironmentStringsW(L"%COMSPEC%", interpreter, MAX_PATH);
    const std::wstring script = ExpandFileName(
        ProgramFolder() +
        GetText("backup_script_path", "..\\tomcat\\webapps\\kestrin\\WEB-INF\\sql\\postgresql\\full-backup.bat"));
    const std::wstring command = Utf8ToWide(BackupCommandLine(WideToUtf8(interpreter), WideToUtf8(script),
                                                              WideToUtf8(_fileName)));
    const std::wstring workingFolder = script.substr(0, script.find_last_of(L'\\'));
    std::vector<std::wstring> output, errors;
    TBackupRun run;
    run.ScriptRan = TWinUtils::ExecConsoleApp(command, output, errors, workingFolder.c_str(), TWinUtils::Infinite,
                                              &run.OutputHeldOpen);
    run.OutputGraceSeconds = static_cast<int>(TWinUtils::OutputGraceMs / 1000);

    ChangeLabelServiceStop();
    const bool started = TServiceUtils::ServiceStart(WebService, L"");
    CloseControlForm();
    if (!started)
        Warn(FormatText(AppStrings().GetString("res_service_cannot_start", "Can not start %s Service"), {"Tomcat8"}));

    for (const std::wstring& line : errors)
        run.Errors.push_back(WideToUtf8(line));
    run.TargetSize = FileSizeOf(_fileName);
    const std::string details = BackupFailureDetails(run, WideToUtf8(command), WideToUtf8(_fileName), AppStrings());
    if (!details.empty()) {
        Warn(FormatText(AppStrings().GetString("res_backup_error_message",
                                               "An unexpected error happened during backup. Error details:%s"),
                        {details}));
        return;
    }
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    const std::string text = FormatText(
        AppStrings().GetString("res_backup_success_message", "Backup completed successfully. Backup duration: %.3f sec."),
        {static_cast<double>(milliseconds) / 1000.0}, UserDecimalSeparator());
    ShowMessageBox(Utf8ToWide(text), GetText("res_backup_title", "Backup"), MB_OK | MB_ICONINFORMATION);
}
