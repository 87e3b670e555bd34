#include "MainUnit.h"

#include "Application.h"
#include "UtilsUnit.h"
#include "WinSecurity.h"
#include "WinText.h"
#include "WorkingThreadUnit.h"
#include "res/resource.h"

#include <commctrl.h>

#include <filesystem>

namespace {
TMainForm* Form = nullptr;

bool PathExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }
} // namespace

TMainForm* MainForm() { return Form; }

TMainForm::TMainForm(const TCommandLine& commandLine)
    : TForm(L"TMainForm", IDD_UPDATER, nullptr), FCommandLine(commandLine)
{
    Form = this;
    Label1 = AddControl(IDC_LABEL1, L"Label1", ckLabel);
    Label2 = AddControl(IDC_LABEL2, L"Label2", ckLabel);
    Label3 = AddControl(IDC_LABEL3, L"Label3", ckLabel);
    Label4 = AddControl(IDC_LABEL4, L"Label4", ckLabel);
    // The template's dialog units give the size, so the window grows with its font and the
    // screen's resolution and no step's caption is cut off, in bold either.
    LOGFONTW font{};
    // The window's own font is copied and only its weight changed, so a bold caption keeps the
    // face and size of the others.
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(Handle(), WM_GETFONT, 0, 0)), sizeof(font), &font);
    font.lfWeight = FW_BOLD;
    FBoldFont = CreateFontIndirectW(&font);
    FormCreate();
}

TMainForm::~TMainForm()
{
    DeleteObject(FBoldFont);
    // Stays null until Start has filled it in, so a form that never started a worker has nothing
    // to close.
    if (FWorkerEnded)
        CloseHandle(FWorkerEnded);
}

void TMainForm::FormCreate()
{
    Animate_OpenEx(GetDlgItem(Handle(), IDC_VIDEO), GetModuleHandleW(nullptr), L"MOVIE");
    SourceDir = FCommandLine.SourceDir();
    DestDir = FCommandLine.DestDir();
    // Comes before the first TLogger call, because lines logged while no handler is active reach
    // no file.
    SetupRunLog();
    TLogger::Fine("Start " + GetProductWord(FCommandLine) + " upgrade");
    TLogger::Fine("Previous installation directory - " + SourceDir);
    TLogger::Fine("New installation directory - " + DestDir);
    LogOldProduct();
    IsPostgresInstallation = UsesPostgres(FCommandLine, SourceDir);
    TLogger::Fine(std::string("Previous version uses ") + (IsPostgresInstallation ? "PostgreSQL" : "MySQL") +
                  " database");
    // The template's captions stay for PostgreSQL; a MySQL upgrade has other steps and replaces
    // all four.
    if (!IsPostgresInstallation) {
        Label1->SetCaption(L"Backing up old installation");
        Label2->SetCaption(L"Extracting database");
        Label3->SetCaption(L"Converting database dump");
        Label4->SetCaption(L"Uninstalling previous version");
    }
    // Reached only when no step above has thrown.
    Ready = true;
}

void TMainForm::SetupRunLog()
{
    const std::wstring folder = Utf8ToWide(DestDir) + L"\\backup";
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(Utf8ToWide(DestDir)), ignored);
    // Everything the run leaves here holds the database (the dumps, the archive with db.properties,
    // server.xml and the keystores): only SYSTEM and the administrators may read it, whatever the
    // installation folder lets users do, and what is created inside inherits that.
    if (const DWORD error = CreateFolderWithDacl(folder, AdministratorsOnlyFolderSddl()); error != ERROR_SUCCESS)
        throw std::runtime_error("the backup folder \"" + WideToUtf8(folder) +
                                 "\" cannot be made readable by the administrators only: " +
                                 WideToUtf8(SystemErrorText(error)));
    const std::wstring log = folder + L"\\Updater.log";
    if (PathExists(log)) {
        for (int n = 1;; ++n) {
            const std::wstring numbered = folder + L"\\Updater." + std::to_wstring(n) + L".log";
            if (!PathExists(numbered)) {
                // Without its number the earlier log would be overwritten: the run does not start.
                if (!MoveFileW(log.c_str(), numbered.c_str()))
                    throw std::runtime_error("the earlier run log \"" + WideToUtf8(log) + "\" cannot be renamed to \"" +
                                             WideToUtf8(numbered) + "\": " + WideToUtf8(SystemErrorText(GetLastError())));
                break;
            }
        }
    }
    FLogHandler = std::make_unique<TFileLoggerHandler>(logFinest, WideToUtf8(log), 0);
    FLogHandler->SetActive(true);
}

void TMainForm::LogOldProduct()
{
    const std::wstring path = Utf8ToWide(GetUninstallKey(FCommandLine)) + L"\\DisplayName";
    std::wstring name;
    // A registry error costs only the product's name in the log; the set-up goes on.
    try {
        ReadRegString(path, HKEY_LOCAL_MACHINE, name, true);
        if (name.empty())
            ReadRegString(path, HKEY_LOCAL_MACHINE, name, false);
    } catch (const ERegistryError& e) {
        TLogger::Fine("Old product name cannot be read - " + WideToUtf8(e.Message()));
    }
    TLogger::Fine("Old product - " + WideToUtf8(name));
}

void TMainForm::Show()
{
    TForm::Show();
    FormShow();
}

void TMainForm::FormShow()
{
    Animate_Play(GetDlgItem(Handle(), IDC_VIDEO), 0, -1, -1);
    Application().ProcessMessages();
    auto* worker = new TWorkingThread(IsPostgresInstallation, FCommandLine);
    // The directories are set before Start, since the thread may read them as soon as it runs.
    worker->SourceDir = SourceDir;
    worker->DestDir = DestDir;
    // Without a thread nothing would ever end the message loop, so the form ends it here, with 1
    // in place of the 0 that FExitCode starts with.
    if (!worker->Start(&FWorkerEnded)) {
        TLogger::Fine("The upgrade could not be started: no worker thread");
        Finish(1);
    }
}

void TMainForm::NextStep(TControl* ALabel)
{
    SendMessageW(ALabel->Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(FBoldFont), TRUE);
    RECT label{};
    GetWindowRect(ALabel->Handle(), &label);
    // GetWindowRect gives screen coordinates, while SetWindowPos places a child window in its
    // parent's client area. The RECT is converted as two points; the arrow keeps its own left edge
    // and takes the label's top.
    MapWindowPoints(nullptr, Handle(), reinterpret_cast<POINT*>(&label), 2);
    const HWND arrow = GetDlgItem(Handle(), IDC_ARROWIMAGE);
    RECT current{};
    GetWindowRect(arrow, &current);
    MapWindowPoints(nullptr, Handle(), reinterpret_cast<POINT*>(&current), 2);
    SetWindowPos(arrow, nullptr, current.left, label.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(arrow, SW_SHOWNA);
    InvalidateRect(Handle(), nullptr, TRUE);
    Application().ProcessMessages();
}

void TMainForm::WaitForWorker() const
{
    // A null handle means there is no thread to wait for. The result of the wait is not used:
    // after 30 seconds the program goes on to its exit either way.
    if (FWorkerEnded)
        WaitForSingleObject(FWorkerEnded, 30000);
}

void TMainForm::HideArrow() { ShowWindow(GetDlgItem(Handle(), IDC_ARROWIMAGE), SW_HIDE); }

void TMainForm::Finish(int exitCode)
{
    // Stored before the loop is told to end, because the exit code is read once Run has returned.
    FExitCode = exitCode;
    Application().Terminate();
}

bool TMainForm::HandleMessage(UINT msg, WPARAM wParam, LPARAM, INT_PTR& result)
{
    // The window has no close box; the hidden button is the form's own way to close.
    if (msg == WM_COMMAND && LOWORD(wParam) == IDC_BUTTON1) {
        Finish(0);
        result = 0;
        return true;
    }
    // The user cannot end an upgrade half-way (Alt+F4, Esc).
    if (msg == WM_CLOSE || (msg == WM_COMMAND && LOWORD(wParam) == IDCANCEL)) {
        result = 0;
        return true;
    }
    return false;
}
