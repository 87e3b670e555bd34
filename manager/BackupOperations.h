// The database backup: the window thread asks and lets the user choose the file,
// a worker stops the web service, runs the installation's dump script and starts
// the service again, then reports the outcome.
#pragma once

#include "ServiceOperations.h"

#include <string>

// The backup command; window thread.
void BackupActionExecute();

class TBackupThread : public TControlFormWorker {
public:
    TBackupThread(std::wstring AFileName, std::wstring ACode)
        : TControlFormWorker(std::move(ACode)), _fileName(std::move(AFileName))
    {
    }

protected:
    void Execute() override;

private:
    void ChangeLabelBackupData();
    void ChangeLabelServiceStop();
    std::wstring _fileName;
    std::wstring _serviceName;
};
