// The program's icon in the notification area, with its hint, its image from
// an image list, a popup menu and a double-click command. Its hidden window
// carries the hint as its text, which lets other programs read what the tray shows.
// An error thrown by a handler is shown like a form's (ShowHandlerError); the icon
// leaves the notification area when the session ends.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>

class TTrayIcon {
public:
    TTrayIcon() = default;
    ~TTrayIcon();
    TTrayIcon(const TTrayIcon&) = delete;
    TTrayIcon& operator=(const TTrayIcon&) = delete;

    // The hidden window, made at its first use.
    HWND Handle();

    void SetImages(HIMAGELIST images) { FImages = images; }
    // Shows image index of the image list.
    void SetImageIndex(int index);
    int ImageIndex() const { return FImageIndex; }
    void SetHint(const std::wstring& hint);
    const std::wstring& Hint() const { return FHint; }
    // The menu shown on a right click; OnPopup runs before it shows, OnCommand gets the chosen command.
    void SetPopupMenu(HMENU menu) { FMenu = menu; }
    std::function<void()> OnPopup;
    std::function<void(UINT)> OnCommand;
    std::function<void()> OnDblClick;
    // A notification balloon over the icon (NIF_INFO, warning icon); a click on it runs
    // OnBalloonClick. Its text is also the text of the hidden window's "Static" child, for other
    // programs to read. False when the shell refused it.
    bool ShowBalloon(const std::wstring& title, const std::wstring& text);
    std::function<void()> OnBalloonClick;
    // Puts the icon into the notification area (again after Explorer restarts).
    void Show();
    // Takes the icon out of the notification area for good, as the program ends: later
    // images, hints and Explorer restarts no longer bring it back. Window thread; may be repeated.
    void Delete();

private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    HWND Window();
    void Notify(DWORD message);
    void PopupMenu();

    HWND FHandle = nullptr;
    HWND FBalloonText = nullptr;
    HIMAGELIST FImages = nullptr;
    HICON FIcon = nullptr;
    int FImageIndex = -1;
    std::wstring FHint;
    HMENU FMenu = nullptr;
    bool FAdded = false;
    bool FDeleted = false;
    UINT FTaskbarCreated = 0;
};
