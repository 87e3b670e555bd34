// The Logs dialog: the log files of both services with their folder, size and time, newest
// first; opens the logs folder, and copies the diagnostics report to the clipboard and saves it
// beside the logs.
#pragma once

#include "Form.h"

class TLogsForm : public TForm {
public:
    explicit TLogsForm(HWND owner);
    // Lists the files afresh, then shows the dialog.
    void Show() override;

protected:
    bool HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;

private:
    void ListLogFiles();
    void OpenFolderButtonClick();
    void CopyButtonClick();
    TControl* ListLogs;
    TControl* LabelStatus;
};

// Creates the Logs dialog on first use, with the main window as owner, and shows it or brings it forward.
void ShowLogsForm();
