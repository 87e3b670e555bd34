/*
 * Fills one reusable window with failure reports. ShowFailureReasons creates it on the first
 * request and passes every request on to ShowReasons, which turns the reports into two texts: the
 * joined sentences for the label and the reason lines for the edit. Copying joins those two
 * captions again, since the reports themselves are not kept. Closing only hides the window, so the
 * pointer in Form stays good for the next request.
 */
#include "ReasonUnit.h"

#include "ClipboardText.h"
#include "MUISupportUnit.h"
#include "MainUnit.h"
#include "MegaUtils.h"
#include "MessageBox.h"
#include "ResourceStrings.h"
#include "WinText.h"
#include "res/resource.h"

namespace {
TReasonForm* Form = nullptr;
}

TReasonForm::TReasonForm(HWND owner) : TForm(L"TReasonForm", IDD_REASON, owner)
{
    LabelSentence = AddControl(IDC_RS_SENTENCE, L"LabelSentence", ckOther);
    MemoDetails = AddControl(IDC_RS_DETAILS, L"MemoDetails", ckOther);
    AddControl(IDC_RS_COPY, L"CopyButton", ckButton);
    AddControl(IDC_RS_CLOSE, L"CloseButton", ckButton);
    TranslateForm(AppStrings(), *this);

    // Starting from the dialog's own font changes only the weight and keeps face and size.
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(Handle(), WM_GETFONT, 0, 0)), sizeof(font), &font);
    font.lfWeight = FW_BOLD;
    FBoldFont = CreateFontIndirectW(&font);
    if (FBoldFont)
        SendMessageW(LabelSentence->Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(FBoldFont), FALSE);
    // Logs hold long lines; the edit's default limit of 32K characters would cut them off.
    SendMessageW(MemoDetails->Handle(), EM_SETLIMITTEXT, 0, 0);
}

TReasonForm::~TReasonForm()
{
    // WM_SETFONT does not pass on ownership, so the font is deleted here.
    if (FBoldFont)
        DeleteObject(FBoldFont);
}

void TReasonForm::ShowReasons(const std::vector<TFailureReport>& reports)
{
    std::wstring sentences;
    std::wstring text;
    long firstCause = -1;
    for (const TFailureReport& report : reports) {
        sentences += (sentences.empty() ? L"" : L" ") + report.Sentence;
        // The leading break makes a blank line between reports: S1 with line A and S2 with line B
        // give "S1\r\nA\r\n\r\nS2\r\nB\r\n".
        if (reports.size() > 1)
            text += (text.empty() ? L"" : L"\r\n") + report.Sentence + L"\r\n";
        for (const std::string& line : FailureReasonLines(report.Reason, AppStrings())) {
            // Taken before the line is appended, so it is the offset of the line's first
            // character.
            if (firstCause < 0 && line.rfind(CauseLineMark, 0) == 0)
                firstCause = static_cast<long>(text.size());
            text += Utf8ToWide(line) + L"\r\n";
        }
    }
    LabelSentence->SetCaption(sentences);
    MemoDetails->SetCaption(text);
    // The first cause line stays selected, so it shows highlighted even without the focus; the
    // caret at the line's start scrolls the view to it, not to its far end.
    if (firstCause >= 0) {
        // Every line was appended with CR LF, so the search finds an end. A 10-character cause
        // line at offset 4 gives 14, and the selection runs from 14 back to 4.
        const size_t end = text.find(L"\r\n", static_cast<size_t>(firstCause));
        SendMessageW(MemoDetails->Handle(), EM_SETSEL, static_cast<WPARAM>(end), static_cast<LPARAM>(firstCause));
        SendMessageW(MemoDetails->Handle(), EM_SCROLLCARET, 0, 0);
    }
    Show();
}

void TReasonForm::CopyButtonClick()
{
    std::wstring error;
    if (!CopyTextToClipboard(Handle(), LabelSentence->Caption() + L"\r\n\r\n" + MemoDetails->Caption(), error))
        ShowMessageBox(GetText("res_clipboard_failed", "The text could not be put on the clipboard: ") + error,
                       GetText("res_error", "Error"), MB_OK | MB_ICONWARNING);
}

bool TReasonForm::HandleMessage(UINT msg, WPARAM wParam, LPARAM, INT_PTR& result)
{
    if (msg == WM_COMMAND && LOWORD(wParam) == IDC_RS_COPY) {
        CopyButtonClick();
        result = 0;
        return true;
    }
    // IDCANCEL is what the dialog manager sends for Esc.
    if ((msg == WM_COMMAND && (LOWORD(wParam) == IDC_RS_CLOSE || LOWORD(wParam) == IDCANCEL)) || msg == WM_CLOSE) {
        Hide();
        result = 0;
        return true;
    }
    return false;
}

void ShowFailureReasons(const std::vector<TFailureReport>& reports)
{
    // The main window must exist by the first call, since its handle becomes the owner.
    if (!Form)
        Form = new TReasonForm(MainForm()->Handle());
    Form->ShowReasons(reports);
}
