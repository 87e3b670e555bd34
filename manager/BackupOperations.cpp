/*
 * Carries a backup from the question to the final message. The window thread gets the confirmation
 * and the target file, prepares the shared progress form and shows it modally, while the worker
 * runs the backup. The two are tied by an operation code, stored in the thread and in the form's
 * Guid, so the worker's label updates touch the form only while it still belongs to this backup.
 * When the run ends, the worker closes the form and shows what happened.
 */
#include "BackupOperations.h"

#include "BackupPlan.h"
#include "DatabaseBackup.h"
#include "FormatText.h"
#include "MainUnit.h"
#include "MegaUtils.h"
#include "MessageBox.h"
#include "ServiceControlUnit.h"
#include "ServiceOperations.h"
#include "SystemFunction.h"
#include "UtilsUnit.h"
#include "WinText.h"
#include "WinUtilsUnit.h"

#include <commdlg.h>

#include <ctime>
#include <stdexcept>

namespace {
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
    // Asked again because creating the folder can fail; the dialog then gets the bare file name
    // and no initial folder.
    const bool folderExists = FolderExists(folder);

    wchar_t file[MAX_PATH * 4] = {};
    const std::wstring proposed = folderExists ? ExpandFileName(folder + L"\\" + stamp) : stamp;
    // Copies at most the buffer's size and always terminates, since the dialog reads this buffer
    // as its proposal and writes the choice back into it.
    lstrcpynW(file, proposed.c_str(), static_cast<int>(std::size(file)));
    const std::wstring initialFolder = ExpandFileName(folder);
    const std::wstring title = GetText("res_backup_select_file", "Backup Location");
    // Pairs of label and pattern, ended by an empty string: the literal's own terminator supplies
    // the second NUL.
    static const wchar_t filter[] = L"SQL files (*.sql)\0*.sql\0All files\0*.*\0";
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof(dialog);
    // A hidden main window is not used as owner, so the dialog then stands alone.
    dialog.hwndOwner = MainForm()->Visible() ? MainForm()->Handle() : nullptr;
    dialog.lpstrFilter = filter;
    dialog.lpstrFile = file;
    dialog.nMaxFile = static_cast<DWORD>(std::size(file));
    dialog.lpstrInitialDir = folderExists ? initialFolder.c_str() : nullptr;
    dialog.lpstrTitle = title.c_str();
    dialog.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
    static const auto getSaveFileName =
        SystemFunction<decltype(&GetSaveFileNameW)>(L"comdlg32.dll", "GetSaveFileNameW");
    if (!getSaveFileName)
        throw std::runtime_error("The file dialog cannot be opened: comdlg32.dll could not be loaded.");
    if (!getSaveFileName(&dialog))
        return;

    TServiceControlForm* progress = ServiceControlForm();
    // The form is shared between operations, so one still showing is closed before it gets this
    // backup's code and labels.
    if (progress->Visible())
        progress->Close();
    const std::wstring code = NewOperationCode();
    auto* thread = new TBackupThread(ExpandFileName(file), code);
    progress->SetCaption(GetText("ServiceControlForm", "Service Control"));
    progress->LabelCaption->SetCaption(
        GetText("res_try_to_stop", "Server Manager is attempting to stop the following service on Local Computer"));
    progress->LabelSvcName->SetCaption(MainForm()->ListText(0));
    // Set before the thread starts; otherwise its first label change could find a foreign code and
    // be dropped.
    progress->Guid = code;
    // If the thread cannot start, no modal form is shown, as no worker would be there to close it.
    if (thread->Start())
        progress->ShowModal();
}

// Runs on the worker but changes the form on the window thread. The service name is saved before
// its label is cleared, because ChangeLabelServiceStop puts it back.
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

// Shows the text for starting the service, with the name that ChangeLabelBackupData saved; that
// name is empty if the form had already passed to another operation.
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
    const TBackupOutcome outcome =
        RunDatabaseBackup(_fileName, {[this] { ChangeLabelBackupData(); }, [this] { ChangeLabelServiceStop(); }});
    CloseControlForm();
    // Reported alone: the later messages about starting and about the backup itself are skipped.
    if (outcome.StopFailed) {
        Warn(FormatText(AppStrings().GetString("res_service_cannot_stop", "Can not stop %s Service"), {"Tomcat8"}));
        return;
    }
    // Does not return, because the dump may be good even though the service stayed down; a second
    // message then tells how the backup went.
    if (outcome.StartFailed)
        Warn(FormatText(AppStrings().GetString("res_service_cannot_start", "Can not start %s Service"), {"Tomcat8"}));
    if (!outcome.Details.empty()) {
        Warn(FormatText(AppStrings().GetString("res_backup_error_message",
                                               "An unexpected error happened during backup. Error details:%s"),
                        {outcome.Details}));
        return;
    }
    // A run of 12.3456 seconds is shown as 12.346, with the user's own decimal separator.
    const std::string text = FormatText(
        AppStrings().GetString("res_backup_success_message", "Backup completed successfully. Backup duration: %.3f sec."),
        {outcome.Seconds}, UserDecimalSeparator());
    ShowMessageBox(Utf8ToWide(text), GetText("res_backup_title", "Backup"), MB_OK | MB_ICONINFORMATION);
}
