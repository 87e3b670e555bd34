#include "ServiceControlUnit.h"

#include "res/resource.h"

namespace {
TServiceControlForm* Form = nullptr;
}

TServiceControlForm::TServiceControlForm(HWND owner) : TForm(L"TServiceControlForm", IDD_SERVICECONTROL, owner)
{
    LabelCaption = AddControl(IDC_SC_CAPTION, L"LabelCaption", ckLabel);
    LabelSvcName = AddControl(IDC_SC_SVCNAME, L"LabelSvcName", ckLabel);
    ButtonClose = AddControl(IDC_SC_CLOSE, L"ButtonClose", ckButton);
}

bool TServiceControlForm::HandleMessage(UINT msg, WPARAM wParam, LPARAM, INT_PTR& result)
{
    if ((msg == WM_COMMAND && (LOWORD(wParam) == IDC_SC_CLOSE || LOWORD(wParam) == IDCANCEL)) || msg == WM_CLOSE) {
        CloseModal(IDCANCEL);
        result = 0;
        return true;
    }
    return false;
}

TServiceControlForm* ServiceControlForm() { return Form; }

void CreateServiceControlForm(HWND owner) { Form = new TServiceControlForm(owner); }
