#include "ChooseJDKUnit.h"

#include "JavaRuntimePaths.h"
#include "MUISupportUnit.h"
#include "MegaUtils.h"
#include "MessageBox.h"
#include "Thread.h"
#include "UtilsUnit.h"
#include "WinHandles.h"
#include "WinText.h"
#include "res/resource.h"

namespace {
constexpr UINT_PTR Timer1 = 1;

bool PathExists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::wstring LastNamePart(const std::wstring& path)
{
    // Without a backslash rfind gives npos, which wraps to 0 when 1 is added, so the whole text is
    // returned.
    return path.substr(path.rfind(L'\\') + 1);
}

// Probes one path off the window thread, so typing goes on while a runtime starts. The manager
// runs elevated: only a folder whose bin\java.exe exists is started, never a path that depends
// on the current drive.
class TJdkProbeThread : public TThread {
public:
    // Takes copies of the path and generation, so that the thread need not touch the form's
    // controls while it works.
    TJdkProbeThread(std::shared_ptr<TChooseJDKForm*> target, unsigned generation, std::wstring path)
        : FTarget(std::move(target)), FGeneration(generation), FPath(std::move(path))
    {
    }

protected:
    void Execute() override
    {
        std::wstring output;
        const bool found =
            IsRuntimeToProbe(WideToUtf8(FPath), [](const std::string& p) { return FileExists(Utf8ToWide(p)); }) &&
            RunAndCapture(Utf8ToWide(VmTestCommand(WideToUtf8(FPath), "", WideToUtf8(ProgramFolder()))), output);
        std::vector<std::wstring> folders;
        if (found) {
            std::vector<std::wstring> subfolders;
            ListSubfolders(FPath + (PathExists(FPath + L"\\jre") ? L"\\jre\\bin" : L"\\bin"), subfolders);
            for (const std::wstring& folder : subfolders)
                if (FileExists(folder + L"\\jvm.dll"))
                    folders.push_back(folder);
        }
        Synchronize([&] {
            if (TChooseJDKForm* form = *FTarget)
                form->ProbeEnded(FGeneration, found, output, folders);
        });
    }

private:
    std::shared_ptr<TChooseJDKForm*> FTarget;
    unsigned FGeneration;
    std::wstring FPath;
};

// Without an owner, or when its rectangle cannot be read, the desktop's work area is used. An
// owner from 100 to 900 and a window 400 wide give a left edge of 100 + (800 - 400) / 2 = 300.
void CenterOnOwner(HWND window, HWND owner)
{
    RECT self{}, area{};
    GetWindowRect(window, &self);
    if (!owner || !GetWindowRect(owner, &area))
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    const int width = self.right - self.left, height = self.bottom - self.top;
    SetWindowPos(window, nullptr, area.left + (area.right - area.left - width) / 2,
                 area.top + (area.bottom - area.top - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
} // namespace

// Appends the full paths of the direct subfolders and does not clear the list first. A folder that
// cannot be searched adds nothing.
void ListSubfolders(const std::wstring& folder, std::vector<std::wstring>& list)
{
    std::wstring base = folder;
    while (!base.empty() && base.back() == L'\\')
        base.pop_back();
    WIN32_FIND_DATAW data{};
    const unique_resource<FindHandleTraits> find(FindFirstFileW((base + L"\\*").c_str(), &data));
    if (!find)
        return;
    do {
        const std::wstring name = data.cFileName;
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && name != L"." && name != L"..")
            list.push_back(base + L"\\" + name);
    } while (FindNextFileW(find.get(), &data));
}

TChooseJDKForm::TChooseJDKForm(HWND owner)
    : TForm(L"TChooseJDKForm", IDD_CHOOSEJDK, owner), FProbeTarget(std::make_shared<TChooseJDKForm*>(this))
{
    TntLabel1 = AddControl(IDC_CJ_PATHLABEL, L"TntLabel1", ckLabel);
    EditJDKPath = AddControl(IDC_CJ_PATH, L"EditJDKPath", ckOther);
    ButtonChooseDir = AddControl(IDC_CJ_CHOOSEDIR, L"ButtonChooseDir", ckButton);
    TntLabel3 = AddControl(IDC_CJ_VERSIONLABEL, L"TntLabel3", ckLabel);
    AddControl(IDC_CJ_INFOPANEL, L"Panel1", ckOther);
    MemoJDKInfo = AddControl(IDC_CJ_INFO, L"MemoJDKInfo", ckOther);
    TntLabel2 = AddControl(IDC_CJ_VMTYPELABEL, L"TntLabel2", ckLabel);
    ComboJVM = static_cast<TListControl*>(AddControl(IDC_CJ_VMTYPE, L"ComboJVM", ckComboBox));
    DefaultButton = AddControl(IDC_CJ_DEFAULTBUTTON, L"DefaultButton", ckButton);
    OkButton = AddControl(IDC_CJ_OKBUTTON, L"OkButton", ckButton);
    CancelButton = AddControl(IDC_CJ_CANCELBUTTON, L"CancelButton", ckButton);
    CenterOnOwner(Handle(), owner);
    TntFormCreate();
}

void TChooseJDKForm::TntFormCreate()
{
    _dllPath.clear();
    _JDKFound = false;
    TranslateForm(AppStrings(), *this);
    // The first probe runs once the dialog is up, so it shows its wait text meanwhile.
    SetTimer(Handle(), Timer1, 15, nullptr);
}

// Probes may still be running; emptying the slot they share makes them drop their results instead
// of calling a destroyed form.
TChooseJDKForm::~TChooseJDKForm()
{
    *FProbeTarget = nullptr;
}

void TChooseJDKForm::Timer1Timer()
{
    KillTimer(Handle(), Timer1);
    FPathChangeAttached = false;
    try {
        EditJDKPath->SetCaption(GetJdkRoot());
    } catch (...) {
        FPathChangeAttached = true;
        throw;
    }
    FPathChangeAttached = true;
    EditJDKPathChange();
    // The service's own runtime, as an administrator chose it.
    ConfirmPath();

    std::wstring jvm;
    ReadRegString(JvmValuePath, HKEY_LOCAL_MACHINE, jvm, false);
    FServiceFolder = jvm.empty() ? std::wstring() : LowerCase(ExpandFileName(FolderOf(jvm)));
    FSelectServiceFolder = true;
}

void TChooseJDKForm::EditJDKPathChange()
{
    ++FProbeGeneration;
    _JDKFound = false;
    FSelectServiceFolder = false;
    FSelectFirstVm = false;
    _dllPath.clear();
    SendMessageW(ComboJVM->Handle(), CB_RESETCONTENT, 0, 0);
    // A path being typed is not probed: each of its beginnings ("C:\") could name a folder
    // anybody may write, whose bin\java.exe would run as the administrator.
    FPathConfirmed = false;
    MemoJDKInfo->SetCaption(GetText("res_jdk_press_enter", "Press Enter to look for a Java runtime in this folder"));
}

void TChooseJDKForm::ConfirmPath()
{
    FPathConfirmed = true;
    if (EditJDKPath->Caption().empty()) {
        MemoJDKInfo->SetCaption(NoRuntimeChosenText());
        return;
    }
    MemoJDKInfo->SetCaption(GetText("res_please_wait", "Please wait..."));
    StartProbe();
}

void TChooseJDKForm::StartProbe()
{
    const unsigned generation = FProbeGeneration;
    // A thread that cannot start is reported as a folder without Java, so the wait text does not
    // stay up.
    if (!(new TJdkProbeThread(FProbeTarget, generation, EditJDKPath->Caption()))->Start())
        ProbeEnded(generation, false, L"", {});
}

void TChooseJDKForm::ProbeEnded(unsigned generation, bool found, const std::wstring& output,
                                const std::vector<std::wstring>& folders)
{
    // Leaves the selection flags alone too, since they belong to the probe still to come.
    if (generation != FProbeGeneration)
        return;
    if (found) {
        MemoJDKInfo->SetCaption(output);
        FillComboJVM(folders);
        _JDKFound = true;
        if (FSelectServiceFolder) {
            // Replaces the preferred choice made by FillComboJVM. When the service's folder is not
            // among those found, -1 leaves nothing selected, so OK is refused until the user picks
            // one.
            int selected = -1;
            for (size_t i = 0; i < _dllPath.size(); ++i)
                if (_dllPath[i] == FServiceFolder)
                    selected = static_cast<int>(i);
            ComboJVM->SetItemIndex(selected);
        }
        if (FSelectFirstVm && ComboJVM->ItemCount() > 0)
            ComboJVM->SetItemIndex(0);
    } else {
        MemoJDKInfo->SetCaption(GetText("res_can_not_find_jdk", "Can not find JDK or JRE in this folder"));
        _JDKFound = false;
        SendMessageW(ComboJVM->Handle(), CB_RESETCONTENT, 0, 0);
    }
    // Both wishes hold for one result only; later probes keep the preferred choice.
    FSelectServiceFolder = false;
    FSelectFirstVm = false;
}

// Item n of the combo must stay the folder at _dllPath[n], so both are filled in the same order.
// The items show the last folder name, while _dllPath keeps the full path in lower case.
void TChooseJDKForm::FillComboJVM(const std::vector<std::wstring>& folders)
{
    const HWND combo = ComboJVM->Handle();
    // Painting is held back while the items change, then switched on again and the combo redrawn
    // as a whole.
    SendMessageW(combo, WM_SETREDRAW, FALSE, 0);
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    std::vector<std::wstring> kept;
    std::vector<std::string> names;
    for (const std::wstring& folder : folders) {
        ComboJVM->AddItem(LastNamePart(folder));
        names.push_back(WideToUtf8(LastNamePart(folder)));
        kept.push_back(LowerCase(folder));
    }
    _dllPath = std::move(kept);
    ComboJVM->SetItemIndex(PreferredVmIndex(names));
    SendMessageW(combo, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(combo, nullptr, TRUE);
}

void TChooseJDKForm::ButtonChooseDirClick()
{
    std::wstring folder = EditJDKPath->Caption();
    if (BrowseForFolder(GetText("res_select_folder", "Select the root directory of the JRE or JDK installation:"), L"",
                        folder)) {
        EditJDKPath->SetCaption(folder);
        ConfirmPath();
    }
}

void TChooseJDKForm::DefaultButtonClick()
{
    EditJDKPath->SetCaption(ExpandFileName(ProgramFolder() + L"../jre"));
    FSelectFirstVm = true;
    ConfirmPath();
}

void TChooseJDKForm::OkButtonClick()
{
    // OK, or Enter in the path, on a path not yet looked at: look at it first.
    if (!FPathConfirmed) {
        ConfirmPath();
        return;
    }
    const int selected = ComboJVM->ItemIndex();
    // While a probe runs nothing is found yet, so OK is refused then as well.
    if (_JDKFound && selected >= 0 && static_cast<size_t>(selected) < _dllPath.size()) {
        // A failed write reaches the general error display and keeps the dialog open.
        WriteRegString(JvmValuePath, _dllPath[static_cast<size_t>(selected)] + L"\\jvm.dll", HKEY_LOCAL_MACHINE, false);
        CloseModal(IDOK);
        return;
    }
    ShowMessageBox(GetText("res_failed_folder", "Path is not a JDK Root. Java executable was not found"),
                   GetText("res_error", "Error"), MB_OK | MB_ICONWARNING);
}

bool TChooseJDKForm::HandleMessage(UINT msg, WPARAM wParam, LPARAM, INT_PTR& result)
{
    switch (msg) {
    case WM_TIMER:
        if (wParam == Timer1) {
            Timer1Timer();
        } else {
            return false;
        }
        result = 0;
        return true;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_CJ_PATH:
            if (HIWORD(wParam) == EN_CHANGE && FPathChangeAttached)
                EditJDKPathChange();
            return true;
        case IDC_CJ_CHOOSEDIR:
            ButtonChooseDirClick();
            return true;
        case IDC_CJ_DEFAULTBUTTON:
            DefaultButtonClick();
            return true;
        case IDC_CJ_OKBUTTON:
        case IDOK:
            OkButtonClick();
            return true;
        case IDC_CJ_CANCELBUTTON:
        case IDCANCEL:
            CloseModal(IDCANCEL);
            return true;
        default:
            return false;
        }
    default:
        return false;
    }
}
