#include "TrayIcon.h"

#include "Application.h"
#include "HandlerError.h"
#include "SystemFunction.h"

#include <shellapi.h>

#include <exception>

namespace {
// The shell's tray request, looked up at the icon's first showing, after the main window's first
// paint: shell32 then loads, not while the program starts. Null when it cannot be loaded, which
// reads as a refused request.
BOOL NotifyShell(DWORD message, NOTIFYICONDATAW* data)
{
    static const auto notify = SystemFunction<decltype(&Shell_NotifyIconW)>(L"shell32.dll", "Shell_NotifyIconW");
    return notify && notify(message, data);
}

constexpr UINT WM_TRAYNOTIFY = WM_APP + 10;
constexpr wchar_t TrayClass[] = L"TTrayIcon";
constexpr UINT TrayId = 1;
} // namespace

// The window is made at the icon's first use, after the main window's first paint: under Wine a
// window costs a few milliseconds, and nothing needs this one before the icon shows.
HWND TTrayIcon::Handle()
{
    if (FHandle)
        return FHandle;
    const HINSTANCE instance = Application().Instance();
    WNDCLASSEXW wc{sizeof(wc)};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.lpszClassName = TrayClass;
    RegisterClassExW(&wc);
    FTaskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
    FHandle = CreateWindowExW(WS_EX_TOOLWINDOW, TrayClass, FHint.c_str(), WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                              instance, this);
    return FHandle;
}

TTrayIcon::~TTrayIcon()
{
    Delete();
    if (FIcon)
        DestroyIcon(FIcon);
    if (FHandle)
        DestroyWindow(FHandle);
}

void TTrayIcon::Notify(DWORD message)
{
    if (FDeleted)
        return;
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = Handle();
    data.uID = TrayId;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = WM_TRAYNOTIFY;
    data.hIcon = FIcon;
    lstrcpynW(data.szTip, FHint.c_str(), static_cast<int>(std::size(data.szTip)));
    // The shell may already hold the icon (or have lost it): the other request is the fallback.
    const DWORD other = message == NIM_ADD ? NIM_MODIFY : NIM_ADD;
    if (NotifyShell(message, &data) || NotifyShell(other, &data))
        FAdded = true;
}

void TTrayIcon::Show() { Notify(NIM_ADD); }

bool TTrayIcon::ShowBalloon(const std::wstring& title, const std::wstring& text)
{
    if (FDeleted)
        return false;
    if (!FBalloonText)
        FBalloonText = CreateWindowExW(0, L"Static", L"", WS_CHILD, 0, 0, 0, 0, Handle(), nullptr,
                                       Application().Instance(), nullptr);
    if (FBalloonText)
        SetWindowTextW(FBalloonText, text.c_str());
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = Handle();
    data.uID = TrayId;
    data.uFlags = NIF_INFO;
    data.dwInfoFlags = NIIF_WARNING;
    lstrcpynW(data.szInfoTitle, title.c_str(), static_cast<int>(std::size(data.szInfoTitle)));
    lstrcpynW(data.szInfo, text.c_str(), static_cast<int>(std::size(data.szInfo)));
    return NotifyShell(NIM_MODIFY, &data) != FALSE;
}

void TTrayIcon::Delete()
{
    if (FDeleted)
        return;
    if (FAdded) {
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof(data);
        data.hWnd = FHandle;
        data.uID = TrayId;
        NotifyShell(NIM_DELETE, &data);
        FAdded = false;
    }
    FDeleted = true;
}

void TTrayIcon::SetImageIndex(int index)
{
    if (!FImages)
        return;
    const HICON icon = ImageList_GetIcon(FImages, index, ILD_NORMAL);
    if (!icon)
        return;
    const HICON old = FIcon;
    FIcon = icon;
    FImageIndex = index;
    SetPropW(Handle(), L"ImageIndex", reinterpret_cast<HANDLE>(static_cast<INT_PTR>(index)));
    Notify(FAdded ? NIM_MODIFY : NIM_ADD);
    if (old)
        DestroyIcon(old);
}

void TTrayIcon::SetHint(const std::wstring& hint)
{
    FHint = hint;
    SetWindowTextW(Handle(), hint.c_str());
    Notify(FAdded ? NIM_MODIFY : NIM_ADD);
}

void TTrayIcon::PopupMenu()
{
    if (!FMenu)
        return;
    if (OnPopup)
        OnPopup();
    POINT at{};
    GetCursorPos(&at);
    // Without this the menu does not close when the user clicks elsewhere.
    SetForegroundWindow(Handle());
    const UINT command = static_cast<UINT>(
        TrackPopupMenu(FMenu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_BOTTOMALIGN, at.x, at.y, 0, FHandle, nullptr));
    PostMessageW(FHandle, WM_NULL, 0, 0);
    if (command && OnCommand)
        OnCommand(command);
}

LRESULT CALLBACK TTrayIcon::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_NCCREATE)
        SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    auto* tray = reinterpret_cast<TTrayIcon*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!tray)
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    try {
        if (msg == WM_TRAYNOTIFY) {
            switch (LOWORD(lParam)) {
            case WM_LBUTTONDBLCLK:
                if (tray->OnDblClick)
                    tray->OnDblClick();
                break;
            case WM_RBUTTONUP:
                tray->PopupMenu();
                break;
            case NIN_BALLOONUSERCLICK:
                if (tray->OnBalloonClick)
                    tray->OnBalloonClick();
                break;
            }
            return 0;
        }
        if (msg == WM_COMMAND && lParam == 0) {
            // Lets other programs choose a menu command without opening the menu.
            if (tray->OnPopup)
                tray->OnPopup();
            if (tray->FMenu && (GetMenuState(tray->FMenu, LOWORD(wParam), MF_BYCOMMAND) & MF_GRAYED) == 0 &&
                tray->OnCommand)
                tray->OnCommand(LOWORD(wParam));
            return 0;
        }
        if (msg == tray->FTaskbarCreated && tray->FTaskbarCreated) {
            tray->Show();
            return 0;
        }
        // The session ends and the process with it, without running anything further.
        if (msg == WM_ENDSESSION && wParam) {
            tray->Delete();
            return 0;
        }
    } catch (const std::exception& e) {
        ShowHandlerError(hwnd, e);
        return 0;
    }
    if (msg == WM_NCDESTROY)
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}
