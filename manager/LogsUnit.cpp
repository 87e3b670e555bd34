#include "LogsUnit.h"

#include "ClipboardText.h"
#include "DiagnosticsFacts.h"
#include "FormatText.h"
#include "MUISupportUnit.h"
#include "MainUnit.h"
#include "MegaUtils.h"
#include "PortOwners.h"
#include "ResourceStrings.h"
#include "WinText.h"
#include "res/resource.h"

#include <commctrl.h>

#include <cwchar>

namespace {
TLogsForm* Form = nullptr;

std::wstring Formatted(const char* key, const char* defaultText, std::initializer_list<TFormatArg> args)
{
    return Utf8ToWide(FormatText(AppStrings().GetString(key, defaultText), args));
}

// The time as "yyyy-mm-dd hh:mm:ss" in local time, or with `separator` free of ":" for file names.
std::wstring LocalTimeText(const SYSTEMTIME& time, bool forFileName)
{
    wchar_t text[32] = {};
    swprintf(text, std::size(text), forFileName ? L"%04u-%02u-%02u-%02u%02u%02u" : L"%04u-%02u-%02u %02u:%02u:%02u",
             time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond);
    return text;
}

std::wstring ModifiedText(const FILETIME& modified)
{
    FILETIME local{};
    SYSTEMTIME time{};
    if (!FileTimeToLocalFileTime(&modified, &local) || !FileTimeToSystemTime(&local, &time))
        return L"?";
    return LocalTimeText(time, false);
}

void AddColumn(HWND list, int index, const std::wstring& text, int width)
{
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.pszText = const_cast<wchar_t*>(text.c_str());
    column.cx = width;
    SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&column));
}

void SetCell(HWND list, int item, int subItem, const std::wstring& text)
{
    LVITEMW cell{};
    cell.mask = LVIF_TEXT;
    cell.iItem = item;
    cell.iSubItem = subItem;
    cell.pszText = const_cast<wchar_t*>(text.c_str());
    SendMessageW(list, subItem == 0 ? LVM_INSERTITEMW : LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&cell));
}
} // namespace

TLogsForm::TLogsForm(HWND owner) : TForm(L"TLogsForm", IDD_LOGS, owner)
{
    AddControl(IDC_LG_LABEL, L"LabelLogs", ckLabel);
    ListLogs = AddControl(IDC_LG_LIST, L"ListLogs", ckOther);
    LabelStatus = AddControl(IDC_LG_STATUS, L"LabelStatus", ckOther);
    AddControl(IDC_LG_OPENFOLDER, L"OpenFolderButton", ckButton);
    AddControl(IDC_LG_COPY, L"CopyButton", ckButton);
    AddControl(IDC_LG_CLOSE, L"CloseButton", ckButton);
    TranslateForm(AppStrings(), *this);

    const HWND list = ListLogs->Handle();
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    RECT client{};
    GetClientRect(list, &client);
    const int width = client.right - client.left;
    AddColumn(list, 0, GetText("res_logs_column_name", "Name"), width * 34 / 100);
    AddColumn(list, 1, GetText("res_logs_column_folder", "Folder"), width * 30 / 100);
    AddColumn(list, 2, GetText("res_logs_column_size", "Size"), width * 13 / 100);
    AddColumn(list, 3, GetText("res_logs_column_modified", "Date modified"), width * 23 / 100 - 4);
}

void TLogsForm::ListLogFiles()
{
    const HWND list = ListLogs->Handle();
    SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    std::vector<std::wstring> errors;
    const std::vector<TLogFileInfo> files = ListServiceLogFiles(errors);
    int row = 0;
    for (const TLogFileInfo& file : files) {
        SetCell(list, row, 0, file.Name);
        SetCell(list, row, 1, ExpandFileName(file.Folder));
        SetCell(list, row, 2, std::to_wstring(file.Size));
        SetCell(list, row, 3, ModifiedText(file.Modified));
        ++row;
    }
    std::wstring status;
    for (const std::wstring& error : errors)
        status += Formatted("res_logs_unlisted", "Could not list %s", {WideToUtf8(error)}) + L"\r\n";
    if (files.empty() && errors.empty())
        status = GetText("res_logs_none", "No log file was found.");
    LabelStatus->SetCaption(status);
}

void TLogsForm::Show()
{
    ListLogFiles();
    TForm::Show();
}

void TLogsForm::OpenFolderButtonClick()
{
    const std::wstring folder = ExpandFileName(TomcatLogsFolder());
    if (!OpenWithShell(Handle(), folder))
        LabelStatus->SetCaption(
            Formatted("res_logs_open_failed", "The folder %s could not be opened.", {WideToUtf8(folder)}));
}

void TLogsForm::CopyButtonClick()
{
    // Who holds each port, without probing: the window must not wait on a silent server.
    const std::string report = BuildDiagnosticsReport(GatherPortFacts(false));
    std::wstring status;
    std::wstring error;
    if (CopyTextToClipboard(Handle(), Utf8ToWide(report), error))
        status = GetText("res_diag_copied", "The diagnostics are on the clipboard.");
    else
        status = Formatted("res_diag_not_copied", "The diagnostics could not be put on the clipboard: %s",
                           {WideToUtf8(error)});
    SYSTEMTIME now{};
    GetLocalTime(&now);
    const std::wstring path = ExpandFileName(TomcatLogsFolder() + L"diagnostics-" + LocalTimeText(now, true) + L".txt");
    if (WriteTextFileAtomically(path, report, error))
        status += L" " + Formatted("res_diag_saved", "Saved as %s", {WideToUtf8(path)});
    else
        status += L" " + Formatted("res_diag_not_saved", "It could not be saved as %s: %s",
                                   {WideToUtf8(path), WideToUtf8(error)});
    // The list shows the saved report too; its status line then says where it went.
    ListLogFiles();
    LabelStatus->SetCaption(status);
}

bool TLogsForm::HandleMessage(UINT msg, WPARAM wParam, LPARAM, INT_PTR& result)
{
    if (msg == WM_COMMAND) {
        switch (LOWORD(wParam)) {
        case IDC_LG_OPENFOLDER:
            OpenFolderButtonClick();
            result = 0;
            return true;
        case IDC_LG_COPY:
            CopyButtonClick();
            result = 0;
            return true;
        case IDC_LG_CLOSE:
        case IDCANCEL:
            Hide();
            result = 0;
            return true;
        }
    }
    if (msg == WM_CLOSE) {
        Hide();
        result = 0;
        return true;
    }
    return false;
}

void ShowLogsForm()
{
    if (!Form)
        Form = new TLogsForm(MainForm()->Handle());
    if (Form->Visible())
        SetForegroundWindow(Form->Handle());
    else
        Form->Show();
}
