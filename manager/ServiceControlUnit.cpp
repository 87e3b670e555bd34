#include "ServiceControlUnit.h"

#include "Application.h"
#include "res/resource.h"

#include <commctrl.h>
#include <objbase.h>

namespace {
TServiceControlForm* Form = nullptr;
} // namespace

TServiceControlForm::TServiceControlForm(HWND owner) : TForm(L"TServiceControlForm", IDD_SERVICECONTROL, owner)
{
    LabelCaption = AddControl(IDC_SC_CAPTION, L"LabelCaption", ckLabel);
    LabelSvcName = AddControl(IDC_SC_SVCNAME, L"LabelSvcName", ckLabel);
    ButtonClose = AddControl(IDC_SC_CLOSE, L"ButtonClose", ckButton);
    // The template's dialog units give the size: the dialog grows with its font and the
    // screen's resolution, so the Close button is never cut off.
    Animate_OpenEx(Video(), GetModuleHandleW(nullptr), L"MOVIE");
}

HWND TServiceControlForm::Video() const { return GetDlgItem(Handle(), IDC_SC_ANIMATE); }

void TServiceControlForm::Close()
{
    Animate_Stop(Video());
    CloseModal(IDCANCEL);
}

bool TServiceControlForm::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, INT_PTR& result)
{
    switch (msg) {
    case WM_WINDOWPOSCHANGED:
        if (reinterpret_cast<const WINDOWPOS*>(lParam)->flags & SWP_SHOWWINDOW) {
            Animate_Play(Video(), 0, -1, -1);
            // Paint at once: the window thread may be busy right after showing.
            UpdateWindow(Handle());
        }
        return false;
    case WM_COMMAND:
        if (LOWORD(wParam) != IDC_SC_CLOSE && LOWORD(wParam) != IDCANCEL)
            return false;
        Close();
        result = 0;
        return true;
    case WM_CLOSE:
        Close();
        result = 0;
        return true;
    default:
        return false;
    }
}

TServiceControlForm* ServiceControlForm() { return Form; }

void CreateServiceControlForm(HWND owner) { Form = new TServiceControlForm(owner); }

std::wstring NewOperationCode()
{
    GUID guid{};
    CoCreateGuid(&guid);
    wchar_t text[40] = {};
    StringFromGUID2(guid, text, 40);
    return text;
}
