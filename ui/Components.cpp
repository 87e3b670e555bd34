#include "Components.h"

#include <commctrl.h>

namespace {
std::wstring WindowText(HWND hwnd)
{
    // One extra character makes room for the terminating null: "Save" needs a buffer of 5, and the
    // resize to the 4 characters copied drops the null again.
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
    return text;
}
} // namespace

bool FocusMarkShown(const DRAWITEMSTRUCT& item)
{
    if (!(item.itemState & ODS_FOCUS) || (item.itemState & ODS_NOFOCUSRECT))
        return false;
    return !(SendMessageW(item.hwndItem, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS);
}

TControl::TControl(HWND parent, int id, std::wstring name, TComponentKind kind)
    : TComponent(std::move(name), kind), FHandle(GetDlgItem(parent, id)), FId(id)
{
}

std::wstring TControl::Caption() const { return WindowText(Handle()); }

void TControl::SetCaption(const std::wstring& text)
{
    SetWindowTextW(Handle(), text.c_str());
    InvalidateRect(Handle(), nullptr, TRUE);
}

bool TControl::Enabled() const { return IsWindowEnabled(Handle()) != FALSE; }

void TControl::SetEnabled(bool enabled)
{
    if (Enabled() != enabled)
        EnableWindow(Handle(), enabled);
}

// Reads the control's own style bit; IsWindowVisible would also be false whenever the parent form
// is hidden.
bool TControl::Visible() const { return (GetWindowLongW(Handle(), GWL_STYLE) & WS_VISIBLE) != 0; }

void TControl::SetVisible(bool visible)
{
    // SW_SHOWNA shows the control without activating it.
    if (Visible() != visible)
        ShowWindow(Handle(), visible ? SW_SHOWNA : SW_HIDE);
}

int TListControl::ItemCount() const
{
    return static_cast<int>(SendMessageW(Handle(), IsCombo() ? CB_GETCOUNT : LB_GETCOUNT, 0, 0));
}

std::wstring TListControl::Item(int index) const
{
    const auto length = SendMessageW(Handle(), IsCombo() ? CB_GETLBTEXTLEN : LB_GETTEXTLEN, index, 0);
    // Both list kinds answer an invalid index with -1, which becomes an empty text here.
    if (length < 0)
        return {};
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    SendMessageW(Handle(), IsCombo() ? CB_GETLBTEXT : LB_GETTEXT, index, reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(length));
    return text;
}

void TListControl::SetItem(int index, const std::wstring& text)
{
    // Replacing an item's text means deleting and re-inserting it; its data goes with it.
    const HWND list = Handle();
    // Must be read before the deletion, which discards it.
    const LRESULT data = SendMessageW(list, IsCombo() ? CB_GETITEMDATA : LB_GETITEMDATA, index, 0);
    SendMessageW(list, IsCombo() ? CB_DELETESTRING : LB_DELETESTRING, index, 0);
    // Inserting at an index does not sort, even in a sorted list, so the same index still names
    // this item when its data is set.
    SendMessageW(list, IsCombo() ? CB_INSERTSTRING : LB_INSERTSTRING, index, reinterpret_cast<LPARAM>(text.c_str()));
    SendMessageW(list, IsCombo() ? CB_SETITEMDATA : LB_SETITEMDATA, index, data);
}

int TListControl::ItemIndex() const
{
    return static_cast<int>(SendMessageW(Handle(), IsCombo() ? CB_GETCURSEL : LB_GETCURSEL, 0, 0));
}

void TListControl::SetItemIndex(int index) { SendMessageW(Handle(), IsCombo() ? CB_SETCURSEL : LB_SETCURSEL, index, 0); }

void TListControl::AddItem(const std::wstring& text)
{
    SendMessageW(Handle(), IsCombo() ? CB_ADDSTRING : LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

std::vector<HTREEITEM> TTreeControl::Nodes() const
{
    std::vector<HTREEITEM> nodes;
    const HWND tree = Handle();
    HTREEITEM item = TreeView_GetRoot(tree);
    while (item) {
        nodes.push_back(item);
        // Goes down to the first child if there is one; otherwise climbs until some ancestor has a
        // next sibling. For A with child B, followed by C: B has neither child nor sibling, so the
        // climb reaches A and finds C. Climbing past a root leaves both handles null and ends the
        // walk.
        HTREEITEM next = TreeView_GetChild(tree, item);
        while (!next && item) {
            next = TreeView_GetNextSibling(tree, item);
            if (!next)
                item = TreeView_GetParent(tree, item);
        }
        item = next;
    }
    return nodes;
}

int TTreeControl::ItemCount() const { return static_cast<int>(Nodes().size()); }

std::wstring TTreeControl::Item(int index) const
{
    // The index is a position in a fresh walk of the tree, so adding or removing nodes shifts the
    // indexes after them.
    const auto nodes = Nodes();
    if (index < 0 || index >= static_cast<int>(nodes.size()))
        return {};
    // Holds at most 511 characters and the terminating null; longer node texts are cut.
    wchar_t buffer[512] = {};
    TVITEMW item{};
    item.mask = TVIF_TEXT;
    item.hItem = nodes[static_cast<size_t>(index)];
    item.pszText = buffer;
    item.cchTextMax = static_cast<int>(std::size(buffer));
    TreeView_GetItem(Handle(), &item);
    return buffer;
}

void TTreeControl::SetItem(int index, const std::wstring& text)
{
    const auto nodes = Nodes();
    if (index < 0 || index >= static_cast<int>(nodes.size()))
        return;
    TVITEMW item{};
    item.mask = TVIF_TEXT;
    item.hItem = nodes[static_cast<size_t>(index)];
    item.pszText = const_cast<wchar_t*>(text.c_str());
    TreeView_SetItem(Handle(), &item);
}

TAction::TAction(std::wstring name, std::wstring caption, std::function<void()> onExecute, bool enabled)
    : TComponent(std::move(name), ckAction), FCaption(std::move(caption)), FOnExecute(std::move(onExecute)),
      FEnabled(enabled)
{
}

void TAction::SetCaption(const std::wstring& text)
{
    // Compares with the old caption: when "Start" becomes "Stop", a button still reading "Start"
    // follows, while one given its own text keeps it.
    for (TControl* control : FControls)
        if (control->Caption() == FCaption)
            control->SetCaption(text);
    for (TMenuItem* item : FItems)
        if (item->Caption() == FCaption)
            item->SetCaption(text);
    // Replaced last, because both loops above still need the old caption.
    FCaption = text;
}

void TAction::SetEnabled(bool enabled)
{
    FEnabled = enabled;
    for (TControl* control : FControls)
        control->SetEnabled(enabled);
    for (TMenuItem* item : FItems)
        item->SetEnabled(enabled);
}

bool TAction::Execute()
{
    if (!FEnabled || !FOnExecute)
        return false;
    FOnExecute();
    return true;
}

void TAction::Link(TControl* control, bool takeCaption)
{
    FControls.push_back(control);
    if (takeCaption && control->Caption() != FCaption)
        control->SetCaption(FCaption);
    control->SetEnabled(FEnabled);
}

void TAction::Link(TMenuItem* item)
{
    FItems.push_back(item);
    // Lets a chosen menu command be traced back to this action.
    item->SetAction(this);
    if (item->Caption() != FCaption)
        item->SetCaption(FCaption);
    item->SetEnabled(FEnabled);
}

TMenuItem::TMenuItem(HMENU menu, UINT command, std::wstring name, std::wstring caption, bool isDefault)
    : TComponent(std::move(name), ckMenuItem), FMenu(menu), FCommand(command), FCaption(std::move(caption))
{
    // A caption of "-" makes a separator, appended with identifier 0 whatever command was passed.
    if (FCaption == L"-")
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    else
        AppendMenuW(menu, MF_STRING, command, FCaption.c_str());
    if (isDefault)
        SetMenuDefaultItem(menu, command, FALSE);
}

void TMenuItem::SetCaption(const std::wstring& text)
{
    FCaption = text;
    // Without a command the entry cannot be addressed in the menu, so only the stored caption
    // changes.
    if (!FCommand)
        return;
    MENUITEMINFOW info{sizeof(info)};
    info.fMask = MIIM_STRING;
    // The cast is only for the structure's type; setting an item reads the text and does not write
    // to it.
    info.dwTypeData = const_cast<wchar_t*>(FCaption.c_str());
    SetMenuItemInfoW(FMenu, FCommand, FALSE, &info);
}

void TMenuItem::SetEnabled(bool enabled)
{
    if (FCommand)
        EnableMenuItem(FMenu, FCommand, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
}
