// The database backup: the window thread asks and lets the user choose the file,
// a worker stops the web service, runs the installation's dump script and starts
// the service again, then reports the outcome.
#pragma once

#include "Thread.h"

#include <string>

// The backup command; window thread.
void BackupActionExecute();

class TBackupThread : public TThread {
public:
    TBackupThread(std::wstring AFileName, std::wstring ACode)
        : _fileName(std::move(AFileName)), _code(std::move(ACode))
    {
    }

protected:
    void Execute() override;

private:
    void ChangeLabelBackupData();
    void ChangeLabelServiceStop();
    void CloseControlForm();
    std::wstring _fileName;
    std::wstring _code;
    std::wstring _serviceName;
};
