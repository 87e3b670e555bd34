#include "Form.h"

#include "Application.h"
#include "HandlerError.h"

#include <exception>
#include <utility>

namespace {
void RegisterFormClass(HINSTANCE instance, const wchar_t* className)
{
    WNDCLASSEXW wc{sizeof(wc)};
    if (GetClassInfoExW(instance, className, &wc))
        return;
    wc = WNDCLASSEXW{sizeof(wc)};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = DefDlgProcW;
    wc.cbWndExtra = DLGWINDOWEXTRA;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    // The icon's own small image. Left out, the class would make one by reading the resource
    // again and scaling, which under Wine takes longer than loading both.
    wc.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), 0));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = className;
    RegisterClassExW(&wc);
}
} // namespace

TForm::TForm(const wchar_t* className, int templateId, HWND owner) : FClassName(className)
{
    const HINSTANCE instance = Application().Instance();
    RegisterFormClass(instance, className);
    FHandle = CreateDialogParamW(instance, MAKEINTRESOURCEW(templateId), owner, DialogProc,
                                 reinterpret_cast<LPARAM>(this));
    Application().AddForm(this);
}

TForm::~TForm()
{
    Application().RemoveForm(this);
    if (FHandle)
        DestroyWindow(FHandle);
}

std::wstring TForm::Caption() const
{
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(FHandle)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(FHandle, text.data(), static_cast<int>(text.size()))));
    return text;
}

void TForm::SetCaption(const std::wstring& text) { SetWindowTextW(FHandle, text.c_str()); }

TComponent* TForm::FindComponent(const std::wstring& name) const
{
    for (const auto& component : FComponents)
        if (component->Name() == name)
            return component.get();
    return nullptr;
}

TControl* TForm::AddControl(int id, const wchar_t* name, TComponentKind kind)
{
    if (kind == ckComboBox || kind == ckListBox)
        return Add<TListControl>(FHandle, id, name, kind);
    if (kind == ckTreeView)
        return Add<TTreeControl>(FHandle, id, name, kind);
    return Add<TControl>(FHandle, id, name, kind);
}

TAction* TForm::AddAction(const wchar_t* name, const wchar_t* caption, std::function<void()> onExecute, bool enabled)
{
    return Add<TAction>(name, caption, std::move(onExecute), enabled);
}

void TForm::Show()
{
    ShowWindow(FHandle, SW_SHOW);
    SetForegroundWindow(FHandle);
}

void TForm::Hide() { ShowWindow(FHandle, SW_HIDE); }

bool TForm::Visible() const { return IsWindowVisible(FHandle) != FALSE; }

int TForm::ShowModal()
{
    const HWND owner = GetWindow(FHandle, GW_OWNER);
    const bool ownerWasEnabled = owner && IsWindowEnabled(owner);
    if (ownerWasEnabled)
        EnableWindow(owner, FALSE);
    FModal = true;
    FModalResult = 0;
    Show();
    MSG msg;
    while (FModal) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got <= 0) {
            // The application is ending: leave the quit request for the main loop.
            PostQuitMessage(got == 0 ? static_cast<int>(msg.wParam) : 0);
            FModal = false;
            break;
        }
        if (!Application().DispatchToDialogs(msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    if (ownerWasEnabled)
        EnableWindow(owner, TRUE);
    Hide();
    return FModalResult;
}

void TForm::CloseModal(int result)
{
    FModalResult = result;
    if (FModal) {
        FModal = false;
        // Wakes the modal loop, which may be waiting for a message.
        PostMessageW(FHandle, WM_NULL, 0, 0);
    } else {
        Hide();
    }
}

bool TForm::ExecuteCommand(UINT command)
{
    for (const auto& component : FComponents) {
        TAction* action = nullptr;
        if (component->Kind() == ckMenuItem) {
            auto* item = static_cast<TMenuItem*>(component.get());
            if (item->Command() == command)
                action = item->Action();
        }
        if (action) {
            action->Execute();
            return true;
        }
    }
    return false;
}

bool TForm::HandleMessage(UINT, WPARAM, LPARAM, INT_PTR&) { return false; }

INT_PTR CALLBACK TForm::DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    TForm* form = nullptr;
    if (msg == WM_INITDIALOG) {
        form = reinterpret_cast<TForm*>(lParam);
        form->FHandle = hwnd;
        SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        // No focus yet: focusing a control of the hidden dialog activates the input method for
        // the thread, which under Wine starts COM, about ten milliseconds before the first window
        // of the program can show. The first focus the shown dialog gets goes on (below).
        return FALSE;
    }
    form = reinterpret_cast<TForm*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    if (!form)
        return FALSE;
    if (msg == WM_SETFOCUS && !std::exchange(form->FFocusGiven, true)) {
        // As the dialog manager gives it at creation: to the first control with a tab stop. Not
        // as it restores a dialog's focus later, which would select an edit's whole text and undo
        // the selection the form made before showing.
        const HWND first = GetNextDlgTabItem(hwnd, nullptr, FALSE);
        if (first && first != hwnd)
            SetFocus(first);
        return TRUE;
    }
    if (msg == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, DWLP_USER, 0);
        form->FHandle = nullptr;
        return FALSE;
    }
    INT_PTR result = 0;
    try {
        if (!form->HandleMessage(msg, wParam, lParam, result))
            return FALSE;
    } catch (const std::exception& e) {
        ShowHandlerError(hwnd, e);
        return TRUE;
    }
    if (msg == WM_CTLCOLORSTATIC || msg == WM_CTLCOLORDLG || msg == WM_CTLCOLORBTN || msg == WM_CTLCOLOREDIT ||
        msg == WM_CTLCOLORLISTBOX)
        return result;
    SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, result);
    return TRUE;
}
