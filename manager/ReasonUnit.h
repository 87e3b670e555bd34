// The dialog that says why a service is not up: the sentence, its exit codes with the system's
// text, the known causes with their explanations and the logs' last lines, the cause lines marked
// and the first of them selected. Its text can be copied.
#pragma once

#include "FailureReason.h"
#include "Form.h"

class TReasonForm : public TForm {
public:
    explicit TReasonForm(HWND owner);
    ~TReasonForm() override;
    // Shows `sentence` and the reason, replacing what the dialog showed; window thread.
    void ShowReason(const std::wstring& sentence, const TFailureReason& reason);

protected:
    bool HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;

private:
    void CopyButtonClick();
    TControl* LabelSentence;
    TControl* MemoDetails;
    HFONT FBoldFont = nullptr;
};

// Creates the reason dialog on first use, with the main window as owner, and shows the reason
// in it; window thread.
void ShowFailureReason(const std::wstring& sentence, const TFailureReason& reason);
