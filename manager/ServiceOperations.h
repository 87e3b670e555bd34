// Start, stop and restart of the two services: the window thread prepares the
// progress dialog and shows it modally while a worker runs the service operation.
#pragma once

#include "Thread.h"
#include "WinUtilsUnit.h"

#include <string>

// The commands for service Index (0 the web service, 1 the database service); window thread.
void StartServiceAt(int Index);
void StopServiceAt(int Index);
void RestartServiceAt(int Index);

// Runs one start or stop; on failure shows ErrorMessage after closing its dialog.
class TStartStopServiceThread : public TThread {
public:
    TStartStopServiceThread(std::wstring AServiceName, std::wstring ACode)
        : _serviceName(std::move(AServiceName)), _code(std::move(ACode))
    {
    }
    TSvcControlProc SvcProc = nullptr;
    std::wstring ErrorMessage;

protected:
    void Execute() override;

private:
    void CloseControlForm();
    std::wstring _serviceName;
    std::wstring _code;
};

// Stops the service, then starts it; the dialog follows while it still belongs to this restart.
class TReStartServiceThread : public TThread {
public:
    TReStartServiceThread(std::wstring AServiceName, std::wstring ACode)
        : _serviceName(std::move(AServiceName)), _code(std::move(ACode))
    {
    }

protected:
    void Execute() override;

private:
    void CloseControlForm();
    void ChangeLabel();
    std::wstring _serviceName;
    std::wstring _code;
};

// Closes the progress dialog when it still belongs to the operation code; window thread.
void CloseControlFormOf(const std::wstring& code);
// The warning box of a failed operation, from any thread.
void ShowOperationWarning(const std::wstring& text);
// Reads the connector ports into the main window again; window thread.
void ReloadJavaPort();
