// The progress dialog shown while a service starts or stops or a backup runs,
// created once at start-up and reused by every command. The command that owns it
// now is named by Guid: a worker changes or closes it only while it carries its own.
#pragma once

#include "Form.h"

#include <string>

class TServiceControlForm : public TForm {
public:
    explicit TServiceControlForm(HWND owner);

    // The GUID text of the operation that owns the dialog now.
    std::wstring Guid;
    TControl* LabelCaption;
    TControl* LabelSvcName;
    TControl* ButtonClose;

    // Closes the dialog, by its owner's worker, the Close button or a newer command.
    void Close();

protected:
    bool HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;

private:
    HWND Video() const;
};

TServiceControlForm* ServiceControlForm();
void CreateServiceControlForm(HWND owner);
// A fresh GUID in its usual text form with braces, which names one command.
std::wstring NewOperationCode();
