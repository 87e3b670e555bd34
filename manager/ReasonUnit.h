// The dialog that says why a service is not up: the sentence, its exit codes with the system's
// text, the known causes with their explanations and the logs' last lines, the cause lines marked
// and the first of them selected. Its text can be copied.
#pragma once

#include "FailureReason.h"
#include "Form.h"

#include <string>
#include <vector>

// What went wrong with one service, in a sentence, and why.
struct TFailureReport {
    std::wstring Sentence;
    TFailureReason Reason;
};

class TReasonForm : public TForm {
public:
    explicit TReasonForm(HWND owner);
    ~TReasonForm() override;
    // Shows the reports, replacing what the dialog showed: their sentences above, and below
    // the reason of each, headed by its sentence when there are several; window thread.
    void ShowReasons(const std::vector<TFailureReport>& reports);

protected:
    bool HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;

private:
    void CopyButtonClick();
    TControl* LabelSentence;
    TControl* MemoDetails;
    HFONT FBoldFont = nullptr;
};

// Creates the reason dialog on first use, with the main window as owner, and shows the reports
// in it; window thread.
void ShowFailureReasons(const std::vector<TFailureReport>& reports);
