// Start, stop and restart of the two services: the window thread prepares the
// progress dialog and shows it modally while a worker runs the service operation.
#pragma once

#include "ServiceCommandMark.h"
#include "Thread.h"
#include "WinUtilsUnit.h"

#include <string>

// The commands for service Index (0 the web service, 1 the database service); window thread.
void StartServiceAt(int Index);
void StopServiceAt(int Index);
void RestartServiceAt(int Index);

// A worker of one command: it owns the progress dialog while the dialog carries its code.
class TControlFormWorker : public TThread {
protected:
    explicit TControlFormWorker(std::wstring ACode) : _code(std::move(ACode)) {}
    // Closes the progress dialog when it still belongs to this worker (synchronous call).
    void CloseControlForm();
    // After a failed start: the reason dialog with `sentence`, the service's exit codes and
    // its logs (gathered here, shown by a synchronous call).
    void ShowStartFailure(const std::wstring& serviceName, const std::wstring& sentence);
    const std::wstring _code;
};

// Runs one start or stop; on failure shows ErrorMessage after closing its dialog.
class TStartStopServiceThread : public TControlFormWorker {
public:
    TStartStopServiceThread(std::wstring AServiceName, std::wstring ACode)
        : TControlFormWorker(std::move(ACode)), _serviceName(std::move(AServiceName))
    {
    }
    TSvcControlProc SvcProc = nullptr;
    std::wstring ErrorMessage;

protected:
    void Execute() override;

private:
    std::wstring _serviceName;
};

// Stops the service, then starts it; the dialog follows while it still belongs to this restart.
class TReStartServiceThread : public TControlFormWorker {
public:
    TReStartServiceThread(std::wstring AServiceName, std::wstring ACode)
        : TControlFormWorker(std::move(ACode)), _serviceName(std::move(AServiceName))
    {
    }

protected:
    void Execute() override;

private:
    void ChangeLabel();
    std::wstring _serviceName;
};

// Closes the progress dialog when it still belongs to the operation code; window thread.
void CloseControlFormOf(const std::wstring& code);
// The warning box of a failed operation, from any thread.
void ShowOperationWarning(const std::wstring& text);
// Reads the connector ports into the main window again; window thread.
void ReloadJavaPort();
