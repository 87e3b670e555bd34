// A window made from a dialog template, with the registry of its named
// components in the order the form creates them. Subclasses handle messages
// in HandleMessage and build their components in their constructor.
#pragma once

#include "Components.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

class TForm {
public:
    // Creates the (hidden) window from the template; className is the form's class
    // name, which is also its window class, so other programs can find it.
    TForm(const wchar_t* className, int templateId, HWND owner);
    virtual ~TForm();
    TForm(const TForm&) = delete;
    TForm& operator=(const TForm&) = delete;

    HWND Handle() const { return FHandle; }
    const std::wstring& ClassName() const { return FClassName; }
    std::wstring Caption() const;
    void SetCaption(const std::wstring& text);

    // Named components in creation order; translation and the language export walk them.
    const std::vector<std::unique_ptr<TComponent>>& Components() const { return FComponents; }
    TComponent* FindComponent(const std::wstring& name) const;

    virtual void Show();
    void Hide();
    bool Visible() const;
    // Runs the form modally over its owner until CloseModal; returns the code given there.
    int ShowModal();
    void CloseModal(int result);
    bool IsModal() const { return FModal; }

protected:
    template <class T, class... Args> T* Add(Args&&... args)
    {
        auto component = std::make_unique<T>(std::forward<Args>(args)...);
        T* raw = component.get();
        FComponents.push_back(std::move(component));
        return raw;
    }
    TControl* AddControl(int id, const wchar_t* name, TComponentKind kind);
    TAction* AddAction(const wchar_t* name, const wchar_t* caption, std::function<void()> onExecute,
                       bool enabled = true);

    // Returns true with result set when the message was handled.
    virtual bool HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, INT_PTR& result);
    // A command from a control or menu: runs the action linked to it.
    bool ExecuteCommand(UINT command);

private:
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

    std::wstring FClassName;
    HWND FHandle = nullptr;
    std::vector<std::unique_ptr<TComponent>> FComponents;
    bool FModal = false;
    // Whether the dialog has had the focus once.
    bool FFocusGiven = false;
    int FModalResult = 0;
};
