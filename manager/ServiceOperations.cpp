/*
 * Starts, stops and restarts the two services: the window thread prepares, a worker thread does
 * the work. A command checks its index, asks about busy ports before a start, creates the worker
 * with a fresh operation code, puts that code on the shared progress dialog, starts the thread and
 * shows the dialog modally. The worker calls the service function, closes the dialog through
 * Synchronize and only then reports a failure. A newer command may take the dialog over meanwhile,
 * so workers compare the code before they touch it.
 */
#include "ServiceOperations.h"

#include "DiagnosticsFacts.h"
#include "FormatText.h"
#include "MainUnit.h"
#include "MegaUtils.h"
#include "MessageBox.h"
#include "PortOwners.h"
#include "ReasonUnit.h"
#include "ServiceControlUnit.h"
#include "SettingsUnit.h"
#include "StatusView.h"
#include "WinText.h"

namespace {
std::wstring Format(std::string_view key, std::string_view defaultText, const std::wstring& argument)
{
    return Utf8ToWide(FormatText(AppStrings().GetString(key, defaultText), {WideToUtf8(argument)}));
}

std::wstring ServiceName(int index) { return Utf8ToWide(ServiceNames[static_cast<size_t>(index)]); }

// Marks the dialog as this command's and gives it its texts.
void PrepareDialog(const std::wstring& code, std::string_view captionKey, std::string_view captionDefault,
                   const std::wstring& serviceText)
{
    TServiceControlForm* dialog = ServiceControlForm();
    // An older command may still show the dialog. It is closed before the new code is set; the
    // older worker later finds a foreign code and leaves the dialog alone.
    if (dialog->Visible())
        dialog->Close();
    dialog->SetCaption(GetText("ServiceControlForm", "Service Control"));
    dialog->LabelCaption->SetCaption(GetText(captionKey, captionDefault));
    dialog->LabelSvcName->SetCaption(serviceText);
    dialog->Guid = code;
}

// Before a start: true when no other program listens on the service's ports, or when the user
// chooses to go on anyway. A listener table that cannot be read stops nothing: the check only warns.
bool PortsAllowStart(int Index, const std::wstring& listText)
{
    unsigned long error = NO_ERROR;
    const std::vector<TPortHolders> found = FindPortHolders(ServicePortsOf(Index), error);
    if (error != NO_ERROR)
        return true;
    // The service's own process id is passed along so that ports it holds itself do not count as
    // foreign, which matters when a running service is restarted.
    const std::string question = PortQuestionText(
        WideToUtf8(listText), ForeignHolders(found, ServiceProcessIdOf(ServiceName(Index))), AppStrings());
    // An empty question means there is nothing to ask. No is the default button, so a careless
    // Enter cancels the start.
    return question.empty() || ShowMessageBox(Utf8ToWide(question), GetText("res_port_question_caption", "Port in use"),
                                              MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
}

void RunStartStop(int Index, bool start)
{
    if (Index < 0 || Index >= ServiceCount)
        return;
    if (start && Index == 0)
        MainForm()->JavaPort = TSettingsForm::ReadJavaPort();
    const std::wstring listText = MainForm()->ListText(Index);
    if (start && !PortsAllowStart(Index, listText))
        return;
    const std::wstring code = NewOperationCode();
    auto* thread = new TStartStopServiceThread(ServiceName(Index), code);
    // SvcProc and ErrorMessage are set before Start, because the worker reads them without a lock.
    thread->SvcProc = start ? TServiceUtils::ServiceStart : TServiceUtils::ServiceStop;
    thread->ErrorMessage = start ? Format("res_service_cannot_start", "Can not start %s Service", listText)
                                 : Format("res_service_cannot_stop", "Can not stop %s Service", listText);
    if (start)
        PrepareDialog(code, "res_try_to_start",
                      "Server Manager is attempting to start the following service on Local Computer", listText);
    else
        PrepareDialog(code, "res_try_to_stop",
                      "Server Manager is attempting to stop the following service on Local Computer", listText);
    // The dialog already carries the code here, so even a quick worker recognises it as its own.
    // If the thread does not start, nobody would close the dialog, so it is not shown.
    if (thread->Start())
        ServiceControlForm()->ShowModal();
}
} // namespace

void CloseControlFormOf(const std::wstring& code)
{
    if (ServiceControlForm()->Guid == code)
        ServiceControlForm()->Close();
}

void ShowOperationWarning(const std::wstring& text)
{
    ShowMessageBox(text, GetText("res_error", "Error"), MB_OK | MB_ICONWARNING);
}

void ReloadJavaPort() { MainForm()->JavaPort = TSettingsForm::ReadJavaPort(); }

void StartServiceAt(int Index) { RunStartStop(Index, true); }

void StopServiceAt(int Index) { RunStartStop(Index, false); }

void RestartServiceAt(int Index)
{
    if (Index < 0 || Index >= ServiceCount)
        return;
    // Asked before the stop, so that answering No leaves a running service untouched.
    if (!PortsAllowStart(Index, MainForm()->ListText(Index)))
        return;
    const std::wstring code = NewOperationCode();
    auto* thread = new TReStartServiceThread(ServiceName(Index), code);
    PrepareDialog(code, "res_try_to_stop", "Server Manager is attempting to stop the following service on Local Computer",
                  MainForm()->ListText(Index));
    if (thread->Start())
        ServiceControlForm()->ShowModal();
}

void TControlFormWorker::CloseControlForm()
{
    // The code is compared on the window thread, where PrepareDialog also sets it, so no newer
    // command can slip in between the check and the close.
    Synchronize([this] { CloseControlFormOf(_code); });
}

void TControlFormWorker::ShowStartFailure(const std::wstring& serviceName, const std::wstring& sentence)
{
    const int index = ServiceIndexOf(serviceName);
    if (index < 0) {
        ShowOperationWarning(sentence);
        return;
    }
    // The exit codes and logs are gathered on the worker, which keeps the window responsive. The
    // lambda may capture locals by reference because Synchronize returns only after it has run.
    const TFailureReason reason = ServiceFailureReason(index, QueryExitCodes(serviceName));
    Synchronize([&] { ShowFailureReasons({{sentence, reason}}); });
}

void TStartStopServiceThread::Execute()
{
    // Made before the service call, so the watcher can see the command before the state changes.
    // It lasts until Execute returns, the failure message included.
    const TServiceCommandMark mark(_serviceName);
    const bool ok = SvcProc(_serviceName, L"");
    CloseControlForm();
    if (ok)
        return;
    // A failed start says why; a failed stop keeps its plain warning.
    if (SvcProc == TServiceUtils::ServiceStart)
        ShowStartFailure(_serviceName, ErrorMessage);
    else
        ShowOperationWarning(ErrorMessage);
}

void TReStartServiceThread::ChangeLabel()
{
    Synchronize([this] {
        TServiceControlForm* dialog = ServiceControlForm();
        // A newer command owns the dialog now; its texts must stay, while this restart goes on
        // without a dialog.
        if (dialog->Guid != _code)
            return;
        dialog->SetCaption(GetText("ServiceControlForm", "Service Control"));
        dialog->LabelCaption->SetCaption(
            GetText("res_try_to_start", "Server Manager is attempting to start the following service on Local Computer"));
    });
}

void TReStartServiceThread::Execute()
{
    // One mark spans both the stop and the start, so the stopped moment between them is not taken
    // for a stop of the service's own.
    const TServiceCommandMark mark(_serviceName);
    // The ports are read again once the service is down, before it starts with them. A failed stop
    // ends the restart without trying a start, but still reads the ports after the warning.
    if (TServiceUtils::ServiceStop(_serviceName, L"")) {
        Synchronize(ReloadJavaPort);
        ChangeLabel();
        const bool started = TServiceUtils::ServiceStart(_serviceName, L"");
        CloseControlForm();
        if (!started)
            ShowStartFailure(_serviceName, Format("res_service_cannot_start", "Can not start %s Service", _serviceName));
    } else {
        CloseControlForm();
        ShowOperationWarning(Format("res_service_cannot_stop", "Can not stop %s Service", _serviceName));
        Synchronize(ReloadJavaPort);
    }
}
