#include "SettingsUnit.h"

#include "Application.h"
#include "ChooseJDKUnit.h"
#include "ConnectorChecks.h"
#include "ConnectorEdit.h"
#include "DebugModeUnit.h"
#include "FormatText.h"
#include "JavaHeapLimit.h"
#include "JavaRuntimePaths.h"
#include "MUISupportUnit.h"
#include "MainUnit.h"
#include "ManagerSettingsText.h"
#include "MegaUtils.h"
#include "MessageBox.h"
#include "PortListening.h"
#include "ReadinessWatch.h"
#include "SettingsValidation.h"
#include "TextLines.h"
#include "Thread.h"
#include "TomcatVersion.h"
#include "UtilsUnit.h"
#include "WinHandles.h"
#include "WinText.h"
#include "WinUtilsUnit.h"
#include "res/resource.h"

#include <fstream>
#include <iterator>

namespace {
constexpr const wchar_t* JvmMxValuePath =
    L"SOFTWARE\\Apache Software Foundation\\Procrun 2.0\\Tomcat8\\Parameters\\Java\\JvmMx";
constexpr const wchar_t* RunValuePath = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run\\ServiceManager";
constexpr const wchar_t* WebServiceName = L"Tomcat8";
constexpr const wchar_t* DatabaseServiceName = L"pgsql";
constexpr COLORREF CaptionColour = RGB(31, 83, 146);

TSettingsForm* Form = nullptr;

// The values as read when the dialog was last shown; the save changes what differs from them.
struct TLoadedSettings {
    DWORD JavaMaxMem = 256;
    bool WebServiceInstalled = false;
    bool WebServiceAutostart = false;
    TServerXmlInfo ServerXml;
    DWORD CheckInterval = 5;
    DWORD ReadyTimeout = DefaultReadyTimeoutSeconds;
    bool ManagerAutostart = false;
    bool DatabaseInstalled = false;
    bool DatabaseAutostart = false;
    std::wstring LanguagePath;
};
TLoadedSettings Loaded;
// The language files listed, parallel to ComboManagerLanguage's entries; empty for the built-in language.
std::vector<std::wstring> LanguageFiles;
// The entry the list opened on, the language in effect; only a different choice is recorded.
int LoadedLanguage = -1;

// Tomcat's base folder, against which it resolves relative paths such as the keystore's.
std::wstring TomcatFolder()
{
    return ProgramFolder() + L"..\\tomcat\\";
}

std::string ServerXmlPath()
{
    return WideToUtf8(TomcatFolder() + L"conf\\server.xml");
}

// A text of the string table with its "%s" and "%d" filled.
std::wstring FormattedText(const char* key, const char* defaultText, std::initializer_list<TFormatArg> args)
{
    return Utf8ToWide(FormatText(AppStrings().GetString(key, defaultText), args));
}

bool IsExistingFile(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}
// What could not be read while the dialog was being shown, one line each; the dialog opens
// anyway with defaults for those values and says so once.
std::vector<std::wstring> LoadFailures;

std::wstring RefreshTimePath()
{
    return GetText("res_manager_refresh_regkey", "SOFTWARE\\Orvane software\\ServiceManager\\RefreshTime");
}

std::wstring LanguagePath()
{
    return GetText("res_manager_language_regkey", "SOFTWARE\\Orvane software\\ServiceManager\\Language");
}

bool Checked(const TControl* box)
{
    return SendMessageW(box->Handle(), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void SetChecked(TControl* box, bool checked)
{
    SendMessageW(box->Handle(), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

std::string TextOf(const TControl* control)
{
    return WideToUtf8(control->Caption());
}

// A language file's lines, decoded as the string table reads the file.
std::vector<std::string> FileLines(const std::wstring& path)
{
    std::ifstream file(path.c_str(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return SplitLines<char>(WideToUtf8(DecodeText(bytes)));
}

// The bitness of the jvm.dll that the web service loads; unknown when it cannot be read.
TJvmBitness ServiceJvmBitness()
{
    std::wstring jvm;
    try {
        ReadRegString(JvmValuePath, HKEY_LOCAL_MACHINE, jvm, false);
    } catch (const ERegistryError&) {
        return jbUnknown;
    }
    if (jvm.empty())
        return jbUnknown;
    const HANDLE opened = CreateFileW(jvm.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE)
        return jbUnknown;
    const unique_handle file(opened);
    std::string head(JvmImageHeadBytes, '\0');
    DWORD read = 0;
    if (!ReadFile(file.get(), head.data(), static_cast<DWORD>(head.size()), &read, nullptr))
        return jbUnknown;
    head.resize(read);
    return JvmBitnessOfImage(head);
}

// The machine's physical memory in MB; empty when the system does not say.
std::optional<int64_t> PhysicalMemoryMB()
{
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof(status);
    if (!GlobalMemoryStatusEx(&status))
        return std::nullopt;
    return static_cast<int64_t>(status.ullTotalPhys / (1024 * 1024));
}

// Fetches the runtime's own description once, off the window thread: a JVM takes its time to start.
class TJdkInfoThread : public TThread {
public:
    explicit TJdkInfoThread(TSettingsForm* form) : FForm(form) {}

protected:
    void Execute() override
    {
        std::wstring text;
        try {
            const std::wstring root = GetJdkRoot();
            std::wstring jvm;
            ReadRegString(JvmValuePath, HKEY_LOCAL_MACHINE, jvm, false);
            const std::string vmType = VmTypeOf(WideToUtf8(jvm));
            // Elevated, the manager starts only a java.exe that is there, at the runtime's own path.
            if (root.empty())
                text = NoRuntimeChosenText();
            else if (!IsRuntimeToProbe(WideToUtf8(root),
                                       [](const std::string& p) { return FileExists(Utf8ToWide(p)); }))
                text = GetText("res_can_not_find_jdk", "Can not find JDK or JRE in this folder");
            else
                RunAndCapture(Utf8ToWide(VmTestCommand(WideToUtf8(root), vmType, WideToUtf8(ProgramFolder()))), text);
        } catch (const ERegistryError&) {
            // The value went away since the dialog looked: nothing to describe.
        }
        Synchronize([&] { FForm->SetJdkInfo(text); });
    }

private:
    TSettingsForm* FForm;
};
} // namespace

TSettingsForm* SettingsForm()
{
    return Form;
}

void ShowSettingsForm()
{
    if (!Form)
        Form = new TSettingsForm();
    if (Form->Visible())
        SetForegroundWindow(Form->Handle());
    else
        Form->Show();
}

TJavaPortInfo TSettingsForm::ReadJavaPort()
{
    return ReadJavaPortFrom(ServerXmlPath());
}

TSettingsForm::TSettingsForm() : TForm(L"TSettingsForm", IDD_SETTINGS, Application().Handle())
{
    TreeMenu = static_cast<TTreeControl*>(AddControl(IDC_ST_TREEMENU, L"TreeMenu", ckTreeView));
    CaptionPanel = AddControl(IDC_ST_CAPTIONPANEL, L"CaptionPanel", ckOther);
    CheckWebServiceAutostart = AddControl(IDC_ST_WEBSERVICEAUTOSTART, L"CheckWebServiceAutostart", ckCheckBox);
    LabelWebServicenotInstalled = AddControl(IDC_ST_WEBSERVICENOTINSTALLED, L"LabelWebServicenotInstalled", ckLabel);
    LabelWebServerPort = AddControl(IDC_ST_WEBSERVERPORTLABEL, L"LabelWebServerPort", ckLabel);
    EditWebServerPort = AddControl(IDC_ST_WEBSERVERPORT, L"EditWebServerPort", ckOther);
    CheckHttpsEnabled = AddControl(IDC_ST_HTTPSENABLED, L"CheckHttpsEnabled", ckCheckBox);
    LabelHttpsPort = AddControl(IDC_ST_HTTPSPORTLABEL, L"LabelHttpsPort", ckLabel);
    EditHttpsPort = AddControl(IDC_ST_HTTPSPORT, L"EditHttpsPort", ckOther);
    LabelKeystoreFile = AddControl(IDC_ST_KEYSTOREFILELABEL, L"LabelKeystoreFile", ckLabel);
    EditKeystoreFile = AddControl(IDC_ST_KEYSTOREFILE, L"EditKeystoreFile", ckOther);
    LabelKeystorePassword = AddControl(IDC_ST_KEYSTOREPASSWORDLABEL, L"LabelKeystorePassword", ckLabel);
    EditKeystorePassword = AddControl(IDC_ST_KEYSTOREPASSWORD, L"EditKeystorePassword", ckOther);
    CheckDebugMode = AddControl(IDC_ST_DEBUGMODE, L"CheckDebugMode", ckCheckBox);
    LabelCustomLogging = AddControl(IDC_ST_CUSTOMLOGGING, L"LabelCustomLogging", ckOther);
    TntLabel1 = AddControl(IDC_ST_RESTARTNOTE1, L"TntLabel1", ckLabel);
    CheckMySQLAutoStart = AddControl(IDC_ST_MYSQLAUTOSTART, L"CheckMySQLAutoStart", ckCheckBox);
    LabelMySqlNotInstalled = AddControl(IDC_ST_MYSQLNOTINSTALLED, L"LabelMySqlNotInstalled", ckLabel);
    LabelJavaMaxMem = AddControl(IDC_ST_JAVAMAXMEMLABEL, L"LabelJavaMaxMem", ckLabel);
    EditJavaMaxMem = AddControl(IDC_ST_JAVAMAXMEM, L"EditJavaMaxMem", ckOther);
    GroupBox = AddControl(IDC_ST_JDKGROUP, L"GroupBox", ckGroupBox);
    TntLabel4 = AddControl(IDC_ST_JDKPATHLABEL, L"TntLabel4", ckLabel);
    LabelJDKPath = AddControl(IDC_ST_JDKPATH, L"LabelJDKPath", ckLabel);
    TntLabel3 = AddControl(IDC_ST_JDKINFOLABEL, L"TntLabel3", ckLabel);
    MemoJDKInfo = AddControl(IDC_ST_JDKINFO, L"MemoJDKInfo", ckOther);
    ChangeJDKButton = AddControl(IDC_ST_CHANGEJDK, L"ChangeJDKButton", ckButton);
    TntLabel2 = AddControl(IDC_ST_RESTARTNOTE2, L"TntLabel2", ckLabel);
    CheckManagerAutostart = AddControl(IDC_ST_MANAGERAUTOSTART, L"CheckManagerAutostart", ckCheckBox);
    LabelCheckInterval = AddControl(IDC_ST_CHECKINTERVALLABEL, L"LabelCheckInterval", ckLabel);
    EditCheckInterval = AddControl(IDC_ST_CHECKINTERVAL, L"EditCheckInterval", ckOther);
    LabelReadyTimeout = AddControl(IDC_ST_READYTIMEOUTLABEL, L"LabelReadyTimeout", ckLabel);
    EditReadyTimeout = AddControl(IDC_ST_READYTIMEOUT, L"EditReadyTimeout", ckOther);
    LanguagePanel = AddControl(IDC_ST_LANGUAGEPANEL, L"LanguagePanel", ckOther);
    LabelManagerLanguage = AddControl(IDC_ST_LANGUAGELABEL, L"LabelManagerLanguage", ckLabel);
    ComboManagerLanguage = static_cast<TListControl*>(AddControl(IDC_ST_LANGUAGE, L"ComboManagerLanguage", ckComboBox));
    OkButton = AddControl(IDC_ST_OKBUTTON, L"OkButton", ckButton);
    CancelButton = AddControl(IDC_ST_CANCELBUTTON, L"CancelButton", ckButton);
    CheckDebugMode->SetHint(L"Warning: Generates large logs. Enable only if instructed by Kestrin Support.");

    const struct {
        TControl* Control;
        int Page;
        bool Visible;
    } pages[] = {
        {CheckWebServiceAutostart, 0, true},
        {LabelWebServicenotInstalled, 0, false},
        {LabelWebServerPort, 0, true},
        {EditWebServerPort, 0, true},
        {CheckHttpsEnabled, 0, true},
        {LabelHttpsPort, 0, true},
        {EditHttpsPort, 0, true},
        {LabelKeystoreFile, 0, true},
        {EditKeystoreFile, 0, true},
        {LabelKeystorePassword, 0, true},
        {EditKeystorePassword, 0, true},
        {CheckDebugMode, 0, false},
        {LabelCustomLogging, 0, false},
        {TntLabel1, 0, true},
        {CheckMySQLAutoStart, 1, true},
        {LabelMySqlNotInstalled, 1, false},
        {LabelJavaMaxMem, 2, true},
        {EditJavaMaxMem, 2, true},
        {GroupBox, 2, true},
        {TntLabel4, 2, true},
        {LabelJDKPath, 2, true},
        {TntLabel3, 2, true},
        {MemoJDKInfo, 2, true},
        {ChangeJDKButton, 2, true},
        {TntLabel2, 2, true},
        {CheckManagerAutostart, 3, true},
        {LabelCheckInterval, 3, true},
        {EditCheckInterval, 3, true},
        {LabelReadyTimeout, 3, true},
        {EditReadyTimeout, 3, true},
        {LanguagePanel, 3, true},
        {LabelManagerLanguage, 3, true},
        {ComboManagerLanguage, 3, true},
    };
    for (const auto& p : pages)
        FPages.push_back({p.Control, p.Page, p.Visible});

    const HWND tree = TreeMenu->Handle();
    for (const wchar_t* text : {L"Kestrin", L"PostgreSQL", L"Java Machine", L"Kestrin Server Manager"}) {
        TVINSERTSTRUCTW item{};
        item.hParent = TVI_ROOT;
        item.hInsertAfter = TVI_LAST;
        item.item.mask = TVIF_TEXT;
        item.item.pszText = const_cast<wchar_t*>(text);
        SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }

    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(Handle(), WM_GETFONT, 0, 0)), sizeof(font), &font);
    font.lfWeight = FW_BOLD;
    FBoldFont = CreateFontIndirectW(&font);
    font.lfHeight = -16;
    FCaptionFont = CreateFontIndirectW(&font);
    FCaptionBrush = CreateSolidBrush(CaptionColour);
    SendMessageW(CaptionPanel->Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(FCaptionFont), FALSE);
    for (TControl* label : {LabelWebServicenotInstalled, LabelMySqlNotInstalled})
        SendMessageW(label->Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(FBoldFont), FALSE);
    TntFormCreate();
}

TSettingsForm::~TSettingsForm()
{
    DeleteObject(FCaptionFont);
    DeleteObject(FBoldFont);
    DeleteObject(FCaptionBrush);
}

void TSettingsForm::TntFormCreate()
{
    FJDKInfoLoaded = false;
    TranslateForm(AppStrings(), *this);
    AddHint(CheckDebugMode);
}

void TSettingsForm::AddHint(TControl* control)
{
    const HWND tip =
        CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, Handle(), nullptr, Application().Instance(), nullptr);
    std::wstring text = control->Hint();
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof(tool);
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = Handle();
    tool.uId = reinterpret_cast<UINT_PTR>(control->Handle());
    tool.lpszText = text.data();
    SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

void TSettingsForm::Show()
{
    TntFormShow();
    TForm::Show();
    // Said once per showing, over the dialog: the ports shown are then only the defaults.
    if (!Loaded.ServerXml.Problem.empty())
        ShowMessageBox(FormattedText("res_error_server_xml_read",
                                     "The web server's ports could not be read, the defaults are shown:\n%s",
                                     {Loaded.ServerXml.Problem}),
                       GetText("res_error", "Error"), MB_OK | MB_ICONWARNING);
    ReportLoadFailures();
}

void TSettingsForm::ReportLoadFailures()
{
    if (LoadFailures.empty())
        return;
    std::wstring text =
        GetText("res_error_settings_load", "Some settings could not be read; defaults are shown for them:");
    for (const std::wstring& failure : LoadFailures)
        text += L"\n" + failure;
    LoadFailures.clear();
    ShowMessageBox(text, GetText("res_error", "Error"), MB_OK | MB_ICONWARNING);
}

void TSettingsForm::ShowDebugModeState()
{
    TDebugModeState state;
    try {
        state = DebugModeState();
    } catch (const ERegistryError& e) {
        LoadFailures.push_back(e.Message());
    }
    SetChecked(CheckDebugMode, state.On);
    // Another logging configuration belongs to the administrator: the switch neither replaces nor removes it.
    CheckDebugMode->SetEnabled(!state.Custom);
    LabelCustomLogging->SetCaption(
        GetText("res_debug_mode_custom", "A custom logging configuration is in place; Debug Mode leaves it alone."));
    SetControlVisible(LabelCustomLogging, state.Custom);
}

void TSettingsForm::SetControlVisible(TControl* control, bool visible)
{
    for (TPageControl& p : FPages)
        if (p.Control == control) {
            p.Visible = visible;
            control->SetVisible(visible && p.Page == FActivePage);
        }
}

void TSettingsForm::SetActivePage(int page)
{
    FActivePage = page;
    for (const TPageControl& p : FPages)
        p.Control->SetVisible(p.Visible && p.Page == page);
}

void TSettingsForm::SelectPage(int page)
{
    const auto nodes = TreeMenu->Nodes();
    if (page < 0 || static_cast<size_t>(page) >= nodes.size())
        return;
    SendMessageW(TreeMenu->Handle(), TVM_SELECTITEM, TVGN_CARET,
                 reinterpret_cast<LPARAM>(nodes[static_cast<size_t>(page)]));
    TreeMenuClick();
}

void TSettingsForm::TntFormShow()
{
    LoadFailures.clear();
    SelectPage(0);
    LoadSettings();

    EditJavaMaxMem->SetCaption(std::to_wstring(Loaded.JavaMaxMem));
    SetControlVisible(LabelWebServicenotInstalled, !Loaded.WebServiceInstalled);
    CheckWebServiceAutostart->SetEnabled(Loaded.WebServiceInstalled);
    if (Loaded.WebServiceInstalled)
        SetChecked(CheckWebServiceAutostart, Loaded.WebServiceAutostart);
    EditWebServerPort->SetCaption(std::to_wstring(Loaded.ServerXml.Ports.HttpPort));
    EditHttpsPort->SetCaption(std::to_wstring(Loaded.ServerXml.Ports.HttpsPort));
    EditKeystoreFile->SetCaption(Utf8ToWide(Loaded.ServerXml.KeystoreFile));
    EditKeystorePassword->SetCaption(Utf8ToWide(Loaded.ServerXml.KeystorePassword));
    SetChecked(CheckHttpsEnabled, Loaded.ServerXml.Ports.HttpsEnabled);
    CheckHttpsEnabledClick();
    EditCheckInterval->SetCaption(std::to_wstring(Loaded.CheckInterval));
    EditReadyTimeout->SetCaption(std::to_wstring(Loaded.ReadyTimeout));
    SetControlVisible(LabelMySqlNotInstalled, !Loaded.DatabaseInstalled);
    CheckMySQLAutoStart->SetEnabled(Loaded.DatabaseInstalled);
    if (Loaded.DatabaseInstalled)
        SetChecked(CheckMySQLAutoStart, Loaded.DatabaseAutostart);
    SetChecked(CheckManagerAutostart, Loaded.ManagerAutostart);
    // The Java page is laid out with the dialog: its runtime description is fetched now, once.
    TntTabSheet3Show();
}

void TSettingsForm::LoadSettings()
{
    try {
        Loaded.JavaMaxMem = ReadRegInteger(JvmMxValuePath, HKEY_LOCAL_MACHINE);
    } catch (const std::exception&) {
        Loaded.JavaMaxMem = 256;
    }

    Loaded.WebServiceInstalled = TServiceUtils::IsServiceInstalled(WebServiceName, L"");
    Loaded.WebServiceAutostart =
        Loaded.WebServiceInstalled && TServiceUtils::ServiceGetStartType(WebServiceName, L"") == SERVICE_AUTO_START;

    Loaded.ServerXml = ReadServerXmlInfo(ServerXmlPath());

    try {
        Loaded.CheckInterval = ReadRegInteger(RefreshTimePath(), HKEY_LOCAL_MACHINE);
    } catch (const std::exception&) {
        // The interval read last time stays.
    }
    Loaded.ReadyTimeout = static_cast<DWORD>(ReadReadyTimeout() / 1000);

    try {
        std::wstring run;
        ReadRegString(RunValuePath, HKEY_LOCAL_MACHINE, run, true);
        Loaded.ManagerAutostart = IsManagerAutostartEntry(WideToUtf8(run), WideToUtf8(ProgramFile()), SystemText());
        Loaded.LanguagePath.clear();
        ReadRegString(LanguagePath(), HKEY_LOCAL_MACHINE, Loaded.LanguagePath, false);
    } catch (const ERegistryError& e) {
        // What could not be read keeps its last state.
        LoadFailures.push_back(e.Message());
    }

    try {
        Loaded.DatabaseInstalled = TServiceUtils::IsServiceInstalled(DatabaseServiceName, L"");
        Loaded.DatabaseAutostart = Loaded.DatabaseInstalled &&
                                   TServiceUtils::ServiceGetStartType(DatabaseServiceName, L"") == SERVICE_AUTO_START;
    } catch (const std::exception&) {
    }

    try {
        LanguageFiles.clear();
        LoadedLanguage = -1;
        SendMessageW(ComboManagerLanguage->Handle(), CB_RESETCONTENT, 0, 0);
        std::vector<std::wstring> found;
        ListFiles(ProgramFolder() + L"lang\\*.lng", found);
        std::vector<std::string> files;
        for (const std::wstring& file : found)
            files.push_back(WideToUtf8(file));
        const TLanguageList list =
            MakeLanguageList(files, WideToUtf8(Loaded.LanguagePath), FileExists(Loaded.LanguagePath),
                             WideToUtf8(ProgramFolder() + L"lang\\manager.lng"), SystemText());
        const std::string notAvailable = AppStrings().GetString("res_na", "<not available>");
        for (const std::string& path : list.Paths) {
            LanguageFiles.push_back(Utf8ToWide(path));
            ComboManagerLanguage->AddItem(path.empty() ? GetText("res_builtin_language", "English (built-in)")
                                                       : Utf8ToWide(LanguageNameOf(FileLines(LanguageFiles.back()),
                                                                                   notAvailable)));
        }
        const int selected = static_cast<int>(list.Selected);
        LoadedLanguage = selected;
        ComboManagerLanguage->SetItemIndex(selected);
    } catch (const std::exception&) {
    }

    if (ControlVisible(CheckDebugMode))
        ShowDebugModeState();
}

bool TSettingsForm::ControlVisible(const TControl* control) const
{
    for (const TPageControl& p : FPages)
        if (p.Control == control)
            return p.Visible;
    return control->Visible();
}

void TSettingsForm::TreeMenuClick()
{
    const HWND tree = TreeMenu->Handle();
    const auto selected = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
    if (!selected)
        return;
    const auto nodes = TreeMenu->Nodes();
    int index = 0;
    while (static_cast<size_t>(index) < nodes.size() && nodes[static_cast<size_t>(index)] != selected)
        ++index;
    CaptionPanel->SetCaption(TreeMenu->Item(index));
    Application().ProcessMessages();
    SetActivePage(index);
    Application().ProcessMessages();
    if (FActivePage == 0 && (GetKeyState(VK_CONTROL) & 0x8000)) {
        SetControlVisible(CheckDebugMode, true);
        ShowDebugModeState();
        // While the dialog is being shown, its showing reports what could not be read.
        if (Visible())
            ReportLoadFailures();
    }
}

void TSettingsForm::TreeMenuChange()
{
    TreeMenuClick();
}

void TSettingsForm::CheckHttpsEnabledClick()
{
    const bool enabled = Checked(CheckHttpsEnabled);
    for (TControl* control : {LabelHttpsPort, EditHttpsPort, LabelKeystoreFile, EditKeystoreFile, LabelKeystorePassword,
                              EditKeystorePassword})
        control->SetEnabled(enabled);
}

void TSettingsForm::ShowErrorBox(const char* key, const char* defaultText)
{
    ShowMessageBox(GetText(key, defaultText), GetText("res_error", "Error"), MB_OK | MB_ICONWARNING);
}

bool TSettingsForm::ValidateSettings()
{
    TSettingsValues values;
    values.HttpPort = TextOf(EditWebServerPort);
    values.HttpsEnabled = Checked(CheckHttpsEnabled);
    values.HttpsPort = TextOf(EditHttpsPort);
    values.JavaMaxMem = TextOf(EditJavaMaxMem);
    values.JvmBitness = ServiceJvmBitness();
    values.PhysicalMemoryMB = PhysicalMemoryMB();
    values.CheckInterval = TextOf(EditCheckInterval);
    values.ReadyTimeout = TextOf(EditReadyTimeout);
    values.LanguagePanelVisible = ControlVisible(LanguagePanel);
    values.LanguageListEmpty = ComboManagerLanguage->ItemCount() == 0;
    values.LanguageSelected = ComboManagerLanguage->ItemIndex() >= 0;
    const std::optional<TValidationFailure> failure = ValidateSettingsValues(values);
    if (!failure)
        return ValidateConnectors();
    SelectPage(failure->Page);
    std::wstring text = GetText(failure->TextKey, failure->DefaultText);
    if (failure->Argument != 0)
        text = Utf8ToWide(FormatText(WideToUtf8(text), {static_cast<int32_t>(failure->Argument)}));
    ShowMessageBox(text, GetText("res_error", "Error"), MB_OK | MB_ICONWARNING);
    const TControl* fields[] = {EditWebServerPort, EditHttpsPort, EditJavaMaxMem, EditCheckInterval,
                                ComboManagerLanguage, EditReadyTimeout};
    SetFocus(fields[failure->Field]->Handle());
    return false;
}

TConnectorSettings TSettingsForm::ConnectorSettingsFromControls() const
{
    TConnectorSettings settings;
    settings.HttpPort = TextOf(EditWebServerPort);
    settings.HttpsEnabled = Checked(CheckHttpsEnabled);
    settings.HttpsPort = TextOf(EditHttpsPort);
    settings.KeystoreFile = TextOf(EditKeystoreFile);
    settings.KeystorePassword = TextOf(EditKeystorePassword);
    // Only a connector that is added needs its form, and only then the installation's Tomcat is examined.
    if (settings.HttpsEnabled && !Loaded.ServerXml.Ports.HttpsEnabled)
        settings.Form = ConnectorFormFor(DetectTomcatVersion(WideToUtf8(TomcatFolder())));
    return settings;
}

void TSettingsForm::RefuseField(const std::wstring& text, TControl* field)
{
    SelectPage(0);
    ShowMessageBox(text, GetText("res_error", "Error"), MB_OK | MB_ICONWARNING);
    SetFocus(field->Handle());
}

bool TSettingsForm::ValidateConnectors()
{
    const TConnectorSettings wanted = ConnectorSettingsFromControls();
    // Settings that leave server.xml as it is are not held against the file's own state.
    if (!ConnectorsChanged(wanted, Loaded.ServerXml))
        return true;
    if (const std::optional<TPortConflict> conflict = FindPortConflict(wanted, Loaded.ServerXml)) {
        RefuseField(FormattedText(conflict->TextKey, conflict->DefaultText, {conflict->Port}),
                    conflict->Field == sfHttpPort ? EditWebServerPort : EditHttpsPort);
        return false;
    }
    if (KeystoreNeedsCheck(wanted, Loaded.ServerXml)) {
        const std::wstring keystore =
            ExpandFileName(Utf8ToWide(KeystorePathIn(WideToUtf8(TomcatFolder()), wanted.KeystoreFile)));
        if (wanted.KeystoreFile.empty() || !IsExistingFile(keystore)) {
            RefuseField(FormattedText("res_error_keystore_missing",
                                      "The keystore file %s does not exist. Secure HTTP needs the keystore that holds "
                                      "the server's certificate.",
                                      {WideToUtf8(keystore)}),
                        EditKeystoreFile);
            return false;
        }
    }
    if (wanted.HttpsEnabled && !Loaded.ServerXml.Ports.HttpsEnabled && wanted.Form == cfUnknown) {
        RefuseField(GetText("res_error_tomcat_version_unknown",
                            "The Tomcat version of this installation cannot be found (tomcat\\lib\\catalina.jar, "
                            "tomcat\\RELEASE-NOTES), so no secure HTTP connector can be added"),
                    CheckHttpsEnabled);
        return false;
    }
    for (const int32_t port : PortsToProbe(wanted, Loaded.ServerXml.Ports)) {
        if (!IsPortInUse(port))
            continue;
        SelectPage(0);
        const std::wstring text = FormattedText(
            "res_warning_port_in_use", "Another program already listens on port %d. Save this port anyway?", {port});
        if (ShowMessageBox(text, GetText("res_warning", "Warning"), MB_YESNO | MB_ICONWARNING) != IDYES) {
            const std::optional<int32_t> http = ReadSettingsInteger(wanted.HttpPort);
            SetFocus((http && *http == port ? EditWebServerPort : EditHttpsPort)->Handle());
            return false;
        }
    }
    return true;
}

bool TSettingsForm::SaveSettings()
{
    bool result = true;
    try {
        WriteRegInteger(JvmMxValuePath, static_cast<DWORD>(*ReadSettingsInteger(TextOf(EditJavaMaxMem))),
                        HKEY_LOCAL_MACHINE);
        WriteRegInteger(RefreshTimePath(), static_cast<DWORD>(*ReadSettingsInteger(TextOf(EditCheckInterval))),
                        HKEY_LOCAL_MACHINE);
        const DWORD readyTimeout = static_cast<DWORD>(*ReadSettingsInteger(TextOf(EditReadyTimeout)));
        if (readyTimeout != Loaded.ReadyTimeout)
            WriteRegInteger(ReadyTimeoutPath(), readyTimeout, HKEY_LOCAL_MACHINE);
    } catch (const std::exception&) {
        ShowErrorBox("res_error_save_java_settings", "Error saving JVM settings");
        result = false;
    }

    // Not guarded: a registry error ends the save here and reaches the general error display.
    const bool managerAutostart = Checked(CheckManagerAutostart);
    if (managerAutostart != Loaded.ManagerAutostart) {
        if (managerAutostart)
            WriteRegString(RunValuePath, Utf8ToWide(ManagerAutostartEntry(WideToUtf8(ProgramFile()))),
                           HKEY_LOCAL_MACHINE, true);
        else
            DeleteRegValue(RunValuePath, HKEY_LOCAL_MACHINE, true);
    }
    const int language = ComboManagerLanguage->ItemIndex();
    if (language >= 0 && static_cast<size_t>(language) < LanguageFiles.size() && language != LoadedLanguage)
        WriteRegString(LanguagePath(), LanguageFiles[static_cast<size_t>(language)], HKEY_LOCAL_MACHINE, false);

    // Unchanged controls leave server.xml untouched: not even rewritten.
    if (const TConnectorSettings connectors = ConnectorSettingsFromControls();
        ConnectorsChanged(connectors, Loaded.ServerXml)) {
        try {
            UpdateConnectors(ServerXmlPath(), connectors);
        } catch (const std::exception& e) {
            ShowMessageBox(GetText("res_error_settings_save", "Error saving settings") + L":\n" + Utf8ToWide(e.what()),
                           GetText("res_error", "Error"), MB_OK | MB_ICONWARNING);
            result = false;
        }
    }

    const struct {
        const wchar_t* Service;
        bool Installed;
        bool Autostart;
        TControl* Box;
    } services[] = {{WebServiceName, Loaded.WebServiceInstalled, Loaded.WebServiceAutostart, CheckWebServiceAutostart},
                    {DatabaseServiceName, Loaded.DatabaseInstalled, Loaded.DatabaseAutostart, CheckMySQLAutoStart}};
    for (const auto& service : services) {
        const bool autostart = Checked(service.Box);
        if (!service.Installed || autostart == service.Autostart)
            continue;
        try {
            if (!TServiceUtils::ServiceSetStartType(service.Service,
                                                    autostart ? SERVICE_AUTO_START : SERVICE_DEMAND_START, L"")) {
                const std::wstring reason = SystemErrorText(GetLastError());
                const std::string detail = FormatText(
                    WideToUtf8(GetText("res_error_start_type", "The start type of the service %s was not changed: %s")),
                    {WideToUtf8(service.Service), WideToUtf8(reason)});
                ShowMessageBox(GetText("res_error_settings_save", "Error saving settings") + L"\n" + Utf8ToWide(detail),
                               GetText("res_error", "Error"), MB_OK | MB_ICONWARNING);
                result = false;
            }
        } catch (const std::exception&) {
            ShowErrorBox("res_error_settings_save", "Error saving settings");
            result = false;
        }
    }

    if (ControlVisible(CheckDebugMode)) {
        const bool debugMode = Checked(CheckDebugMode);
        if (debugMode != IsDebugMode() && !SetDebugMode(debugMode)) {
            ShowErrorBox("res_error_debug_mode", "Can not change debug mode parameter");
            result = false;
        }
    }
    return result;
}

void TSettingsForm::OkButtonClick()
{
    if (!ValidateSettings() || !SaveSettings())
        return;
    LoadLanguageFromRegistry();
    // A new language shows at once in every window, this one included.
    TranslateAllForms(AppStrings());
    const DWORD interval = static_cast<DWORD>(*ReadSettingsInteger(TextOf(EditCheckInterval)));
    if (TMainForm* main = MainForm()) {
        if (interval != Loaded.CheckInterval)
            main->SetCheckInterval(static_cast<int>(interval) * 1000);
        main->ReadyTimeout = static_cast<int>(*ReadSettingsInteger(TextOf(EditReadyTimeout))) * 1000;
        // The window's port texts come from its own copy of the ports, which the save has just changed.
        // A web service the watcher has not yet followed still has the ports read before the save.
        if (!main->ServiceJavaPort)
            main->ServiceJavaPort = main->JavaPort;
        main->JavaPort = ReadJavaPort();
        if (main->Visible())
            main->TntFormShow();
    }
    Hide();
}

void TSettingsForm::CancelButtonClick()
{
    Hide();
}

void TSettingsForm::ChangeJDKButtonClick()
{
    TChooseJDKForm chooser(Handle());
    if (chooser.ShowModal() == IDOK) {
        FJDKInfoLoaded = false;
        TntTabSheet3Show();
        ReportLoadFailures();
    }
}

void TSettingsForm::TntTabSheet3Show()
{
    if (FJDKInfoLoaded)
        return;
    Application().ProcessMessages();
    std::wstring root;
    bool unreadable = false;
    try {
        root = GetJdkRoot();
    } catch (const ERegistryError& e) {
        LoadFailures.push_back(e.Message());
        unreadable = true;
    }
    if (root.empty()) {
        // No value, Procrun's "auto" or a relative path: nothing to probe.
        LabelJDKPath->SetCaption(L"JDK not found");
        if (!unreadable)
            MemoJDKInfo->SetCaption(NoRuntimeChosenText());
        return;
    }
    LabelJDKPath->SetCaption(root);
    Application().ProcessMessages();
    MemoJDKInfo->SetCaption(GetText("res_please_wait", "Please wait..."));
    Application().ProcessMessages();
    (new TJdkInfoThread(this))->Start();
}

void TSettingsForm::SetJdkInfo(const std::wstring& text)
{
    MemoJDKInfo->SetCaption(text);
    FJDKInfoLoaded = true;
}

bool TSettingsForm::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, INT_PTR& result)
{
    switch (msg) {
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header->idFrom != IDC_ST_TREEMENU)
            return false;
        if (header->code == TVN_SELCHANGEDW)
            TreeMenuChange();
        else if (header->code == NM_CLICK)
            TreeMenuClick();
        result = 0;
        return true;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_ST_HTTPSENABLED:
            CheckHttpsEnabledClick();
            return true;
        case IDC_ST_OKBUTTON:
            OkButtonClick();
            return true;
        case IDC_ST_CANCELBUTTON:
        case IDCANCEL:
            CancelButtonClick();
            return true;
        case IDC_ST_CHANGEJDK:
            ChangeJDKButtonClick();
            return true;
        default:
            return false;
        }
    case WM_CTLCOLORSTATIC: {
        const auto dc = reinterpret_cast<HDC>(wParam);
        const int id = GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
        if (id == IDC_ST_CAPTIONPANEL) {
            SetTextColor(dc, RGB(255, 255, 255));
            SetBkColor(dc, CaptionColour);
            result = reinterpret_cast<INT_PTR>(FCaptionBrush);
            return true;
        }
        if (id == IDC_ST_WEBSERVICENOTINSTALLED || id == IDC_ST_MYSQLNOTINSTALLED) {
            SetTextColor(dc, RGB(255, 0, 0));
            SetBkMode(dc, TRANSPARENT);
            result = reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}
