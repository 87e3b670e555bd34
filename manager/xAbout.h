// The about box: logo, program name, the running program's version and the maker's notice.
#pragma once

#include "Form.h"

class TAboutForm : public TForm {
public:
    explicit TAboutForm(HWND owner);
    ~TAboutForm() override;
    void Show() override;

protected:
    bool HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;

private:
    void TntFormShow();
    TControl* LabelVersionNum;
    HBITMAP FLogo = nullptr;
};

// Creates the about box on first use, with the main window as owner, and shows it or brings it forward.
void ShowAboutBox();
