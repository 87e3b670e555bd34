#include "ServiceControlUnit.h"

#include "Application.h"
#include "SystemFunction.h"
#include "res/resource.h"

#include <commctrl.h>
#include <objbase.h>

#include <atomic>
#include <cwchar>
#include <iterator>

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
    // ole32 loads with the first command, not while the program starts.
    static const auto createGuid = SystemFunction<decltype(&CoCreateGuid)>(L"ole32.dll", "CoCreateGuid");
    static std::atomic<unsigned long long> fallbackCount{0};
    GUID guid{};
    if (!createGuid || FAILED(createGuid(&guid))) {
        // Still one code per command: the process and a count, where the system gives no GUID.
        guid.Data1 = GetCurrentProcessId();
        const unsigned long long count = ++fallbackCount;
        for (int i = 0; i < 8; ++i)
            guid.Data4[i] = static_cast<unsigned char>(count >> (8 * (7 - i)));
    }
    wchar_t text[40] = {};
    swprintf(text, std::size(text), L"{%08lX-%04hX-%04hX-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.Data1, guid.Data2,
             guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
             guid.Data4[6], guid.Data4[7]);
    return text;
}
