// The named parts of a form that translation and the language export walk:
// controls of a dialog template, actions and menu items. Each knows its kind
// and how to read and replace its texts.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>
#include <vector>

enum TComponentKind {
    ckLabel,
    ckButton,
    ckBitBtn,
    ckSpeedButton,
    ckCheckBox,
    ckAction,
    ckRadioGroup,
    ckGroupBox,
    ckMenuItem,
    ckComboBox,
    ckListBox,
    ckTreeView,
    ckOther
};

// Whether an owner-drawn item should get its focus mark: it has the focus, and neither
// the control nor its window hides focus marks (Windows hides them after a mouse
// activation until the user presses a key, and shows them at once after Tab).
bool FocusMarkShown(const DRAWITEMSTRUCT& item);

class TComponent {
public:
    TComponent(std::wstring name, TComponentKind kind) : FName(std::move(name)), FKind(kind) {}
    virtual ~TComponent() = default;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    const std::wstring& Name() const { return FName; }
    TComponentKind Kind() const { return FKind; }

    virtual std::wstring Caption() const { return {}; }
    virtual void SetCaption(const std::wstring&) {}
    const std::wstring& Hint() const { return FHint; }
    virtual void SetHint(const std::wstring& hint) { FHint = hint; }
    // Items of a list or combo box, or the nodes of a tree in tree order.
    virtual int ItemCount() const { return 0; }
    virtual std::wstring Item(int) const { return {}; }
    virtual void SetItem(int, const std::wstring&) {}
    virtual int ItemIndex() const { return -1; }
    virtual void SetItemIndex(int) {}

private:
    std::wstring FName;
    TComponentKind FKind;
    std::wstring FHint;
};

// A child control of a form's dialog, addressed by its identifier.
class TControl : public TComponent {
public:
    TControl(HWND parent, int id, std::wstring name, TComponentKind kind);
    HWND Handle() const { return FHandle; }
    int Id() const { return FId; }
    std::wstring Caption() const override;
    void SetCaption(const std::wstring& text) override;
    bool Enabled() const;
    void SetEnabled(bool enabled);
    bool Visible() const;
    void SetVisible(bool visible);

private:
    // Found once: a dialog's controls live as long as the dialog, and under Wine every look-up
    // by identifier is a round trip to its server.
    HWND FHandle;
    int FId;
};

// A list box or combo box control: its items are its texts.
class TListControl : public TControl {
public:
    using TControl::TControl;
    int ItemCount() const override;
    std::wstring Item(int index) const override;
    void SetItem(int index, const std::wstring& text) override;
    int ItemIndex() const override;
    void SetItemIndex(int index) override;
    void AddItem(const std::wstring& text);

private:
    bool IsCombo() const { return Kind() == ckComboBox; }
};

// A tree view control; items count every node depth first, parents before children.
class TTreeControl : public TControl {
public:
    using TControl::TControl;
    int ItemCount() const override;
    std::wstring Item(int index) const override;
    void SetItem(int index, const std::wstring& text) override;
    std::vector<HTREEITEM> Nodes() const;
};

class TMenuItem;

// A command with a caption and an enabled state shared by the buttons and menu
// items linked to it.
class TAction : public TComponent {
public:
    TAction(std::wstring name, std::wstring caption, std::function<void()> onExecute, bool enabled = true);
    std::wstring Caption() const override { return FCaption; }
    // Linked controls and menu items take the new caption when theirs still equals the old one.
    void SetCaption(const std::wstring& text) override;
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool enabled);
    // Runs the handler when the action is enabled; true when it ran.
    bool Execute();
    // A linked control follows the action's enabled state and, unless told to keep its own
    // caption, takes the action's caption too.
    void Link(TControl* control, bool takeCaption = true);
    void Link(TMenuItem* item);

private:
    std::wstring FCaption;
    std::function<void()> FOnExecute;
    bool FEnabled;
    std::vector<TControl*> FControls;
    std::vector<TMenuItem*> FItems;
};

// One entry of a popup menu; separators have no command.
class TMenuItem : public TComponent {
public:
    TMenuItem(HMENU menu, UINT command, std::wstring name, std::wstring caption, bool isDefault);
    UINT Command() const { return FCommand; }
    std::wstring Caption() const override { return FCaption; }
    void SetCaption(const std::wstring& text) override;
    void SetEnabled(bool enabled);
    TAction* Action() const { return FAction; }
    void SetAction(TAction* action) { FAction = action; }

private:
    HMENU FMenu;
    UINT FCommand;
    std::wstring FCaption;
    TAction* FAction = nullptr;
};
