// The progress dialog shown while a service starts or stops, created once at
// start-up and reused by every command.
#pragma once

#include "Form.h"

class TServiceControlForm : public TForm {
public:
    explicit TServiceControlForm(HWND owner);

    TControl* LabelCaption;
    TControl* LabelSvcName;
    TControl* ButtonClose;

protected:
    bool HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;
};

TServiceControlForm* ServiceControlForm();
void CreateServiceControlForm(HWND owner);
