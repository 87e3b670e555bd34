#include "MainUnit.h"

#include "AppDataUnit.h"
#include "Application.h"
#include "BackupOperations.h"
#include "DiagnosticsFacts.h"
#include "FormatText.h"
#include "LogsUnit.h"
#include "MUISupportUnit.h"
#include "MegaUtils.h"
#include "MessageBox.h"
#include "ReadinessWatch.h"
#include "ReasonUnit.h"
#include "ResourceStrings.h"
#include "ScriptCommand.h"
#include "ServiceControlUnit.h"
#include "ServiceOperations.h"
#include "SettingsUnit.h"
#include "StartPage.h"
#include "StopWaitingUnit.h"
#include "UtilsUnit.h"
#include "WinHandles.h"
#include "WinText.h"
#include "WinUtilsUnit.h"
#include "WinVer.h"
#include "res/resource.h"
#include "xAbout.h"

#include <stdexcept>
#include <utility>

namespace {
// Null until the form's constructor starts; the constructor sets it first, so that MainForm()
// already answers code called while the form is still being built.
TMainForm* Form = nullptr;

// Posted by the constructor to its own window; HandleMessage answers it with FinishStart.
constexpr UINT WM_FINISHSTART = WM_APP + 20;

// In pixels, and not scaled with the screen's resolution as the list's item height is; LoadImages
// turns down a ball of any other size.
constexpr int BallSize = 16;
constexpr COLORREF HeaderColour = RGB(24, 40, 96);
constexpr COLORREF TitleColour = RGB(192, 192, 192);

// The colour of a bitmap's bottom-left pixel, which marks its transparent parts.
COLORREF TransparentColour(HBITMAP bitmap)
{
    // The rows are counted from the top, so the bottom one of a bitmap 16 pixels high is row 15.
    BITMAP info{};
    GetObjectW(bitmap, sizeof(info), &info);
    const HDC dc = CreateCompatibleDC(nullptr);
    const HGDIOBJ old = SelectObject(dc, bitmap);
    const COLORREF colour = GetPixel(dc, 0, info.bmHeight - 1);
    // A bitmap can be selected into one device context at a time, so it is released here before
    // the caller hands it to an image list.
    SelectObject(dc, old);
    DeleteDC(dc);
    return colour;
}

// The "images" folder beside the program, whose pictures replace the built-in ones; empty when
// there is none, as in most installations: one look for the folder instead of one for each picture.
std::wstring ImagesFolder()
{
    // The trailing backslash stays in the result: callers append a file name directly.
    std::wstring folder = ProgramFolder() + L"images\\";
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    // A plain file named "images" counts as no folder.
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return {};
    return folder;
}

// A bitmap from the images folder, else the built-in one.
HBITMAP LoadBitmapImage(const std::wstring& folder, const wchar_t* file, int resource)
{
    // A picture that is missing or cannot be loaded falls through to the built-in one, so each
    // picture can be replaced on its own. The caller owns the bitmap either way and deletes it.
    if (!folder.empty())
        if (auto bitmap = static_cast<HBITMAP>(LoadImageW(nullptr, (folder + file).c_str(), IMAGE_BITMAP, 0, 0,
                                                          LR_LOADFROMFILE | LR_CREATEDIBSECTION)))
            return bitmap;
    return static_cast<HBITMAP>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(resource), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
}

SIZE BitmapSize(HBITMAP bitmap)
{
    // Zeroed first: for a null bitmap GetObjectW fills nothing in and the size comes out as 0 by
    // 0.
    BITMAP info{};
    GetObjectW(bitmap, sizeof(info), &info);
    return {info.bmWidth, info.bmHeight};
}

// A two-state glyph: the bitmap holds the enabled and the disabled image side by side.
HIMAGELIST LoadGlyph(const std::wstring& folder, const wchar_t* file, int resource)
{
    const HBITMAP bitmap = LoadBitmapImage(folder, file, resource);
    const SIZE size = BitmapSize(bitmap);
    // Half the bitmap's width is one image: a bitmap of 48 by 24 gives image 0 (enabled) and image
    // 1 (disabled), each 24 by 24. The lower bound of 1 keeps the width valid when the bitmap is
    // missing or one pixel wide.
    const HIMAGELIST list = ImageList_Create(size.cx / 2 > 0 ? size.cx / 2 : 1, size.cy, ILC_COLOR24 | ILC_MASK, 2, 0);
    ImageList_AddMasked(list, bitmap, TransparentColour(bitmap));
    // The image list holds its own copy of the pixels, so the bitmap can go.
    DeleteObject(bitmap);
    return list;
}

// A file's position in `files` is the index of the image it replaces, so the order of the names
// must match the list's. A file that is missing or cannot be loaded leaves the image that is
// there.
void ReplaceTrayImages(HIMAGELIST list, const std::wstring& folder, const std::array<const wchar_t*, 4>& files)
{
    if (folder.empty())
        return;
    const int cx = GetSystemMetrics(SM_CXSMICON), cy = GetSystemMetrics(SM_CYSMICON);
    for (int i = 0; i < 4; ++i) {
        const std::wstring path = folder + files[static_cast<size_t>(i)];
        if (auto icon = static_cast<HICON>(LoadImageW(nullptr, path.c_str(), IMAGE_ICON, cx, cy, LR_LOADFROMFILE))) {
            // The list copies the icon; the handle stays ours and is destroyed on the next line.
            ImageList_ReplaceIcon(list, i, icon);
            DestroyIcon(icon);
        }
    }
}

std::string Narrow(const std::wstring& text) { return WideToUtf8(text); }

// Dots per inch of the screen, which the dialog font and the design's pixel sizes scale with.
int ScreenDpi()
{
    // The null window means the whole screen. Without a device context, or with a nonsensical
    // answer, 96 is used, at which the design's pixel sizes apply unscaled.
    const HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen)
        ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : 96;
}

} // namespace

// Milliseconds between two checks. The registry holds seconds; a value that cannot be read or is
// out of range gives 5000.
int ReadCheckInterval()
{
    try {
        const std::wstring path =
            GetText("res_manager_refresh_regkey", "SOFTWARE\\Orvane software\\ServiceManager\\RefreshTime");
        const DWORD seconds = ReadRegInteger(path, HKEY_LOCAL_MACHINE);
        // Zero would make the watcher poll without pause, and more than this overflows the milliseconds.
        if (seconds == 0 || seconds > 2147483)
            return 5000;
        // 30 seconds become 30000; the largest value let through, 2147483, becomes 2147483000,
        // just below the int limit of 2147483647.
        return static_cast<int>(seconds) * 1000;
    } catch (const ERegistryError&) {
        return 5000;
    }
}

TMainForm* MainForm() { return Form; }

// The constructor has already set Form to the same object; this assignment changes nothing by
// then.
void CreateMainForm() { Form = new TMainForm(); }

// The order matters: the controls come first, because the menu's actions link to two of the
// buttons, and the tray icon takes the menu after that. Slow work belongs in FinishStart, not
// here, as nothing is painted until the constructor is done.
TMainForm::TMainForm() : TForm(L"TMainForm", IDD_MAIN, Application().Handle())
{
    Form = this;
    // Auto-reset and initially not set: one SetEvent ends one wait and the event clears itself.
    // Set while the watcher is busy with a check, it stays set and ends the next wait at once.
    FIntervalChanged = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    for (int i = 0; i < ServiceCount; ++i) {
        ServiceStates[static_cast<size_t>(i)] = ssNotInstalled;
        // Marks "no state yet"; the watcher's first check leaves it in place, so that the first
        // state found counts as a change.
        PreviousServiceStates[static_cast<size_t>(i)] = -2;
    }
    // The names given here are part of the translation keys: TranslateForm looks a text up under
    // class name plus component name, as in "TMainFormTntLabel4". A renamed control loses its
    // translation.
    TntLabel4 = AddControl(IDC_TITLE, L"TntLabel4", ckLabel);
    TntLabel8 = AddControl(IDC_IPLABEL, L"TntLabel8", ckLabel);
    MemoIPAddresses = AddControl(IDC_IPADDRESSES, L"MemoIPAddresses", ckOther);
    TntLabel7 = AddControl(IDC_HOSTLABEL, L"TntLabel7", ckLabel);
    EditHost = AddControl(IDC_HOST, L"EditHost", ckOther);
    ListServices = static_cast<TListControl*>(AddControl(IDC_SERVICES, L"ListServices", ckListBox));
    StartButton = AddControl(IDC_STARTBUTTON, L"StartButton", ckSpeedButton);
    StartLabel = AddControl(IDC_STARTLABEL, L"StartLabel", ckLabel);
    StopButton = AddControl(IDC_STOPBUTTON, L"StopButton", ckSpeedButton);
    StopLabel = AddControl(IDC_STOPLABEL, L"StopLabel", ckLabel);
    RestartButton = AddControl(IDC_RESTARTBUTTON, L"RestartButton", ckSpeedButton);
    RestartLabel = AddControl(IDC_RESTARTLABEL, L"RestartLabel", ckLabel);
    LabelNoService = AddControl(IDC_NOSERVICE, L"LabelNoService", ckLabel);
    InstallButton = AddControl(IDC_INSTALLBUTTON, L"InstallButton", ckButton);
    BackupButton = AddControl(IDC_BACKUPBUTTON, L"BackupButton", ckButton);
    SettingsButton = AddControl(IDC_SETTINGSBUTTON, L"SettingsButton", ckButton);
    LogsButton = AddControl(IDC_LOGSBUTTON, L"LogsButton", ckButton);
    StatusBar = AddControl(IDC_STATUSBAR, L"StatusBar", ckOther);
    BuildPopupMenu();

    // The order of these two items fixes the service index used everywhere else, and also the
    // number at the end of their translation keys.
    ListServices->AddItem(L"Kestrin Server");
    ListServices->AddItem(L"MySQL Server");
    // The design's 24 pixels are at 96 dots per inch; the item grows with the screen's resolution.
    const int dpi = ScreenDpi();
    // At 144 dots per inch this gives 36 pixels.
    SendMessageW(ListServices->Handle(), LB_SETITEMHEIGHT, 0, MulDiv(24, dpi, 96));
    // The item data carries the ball to draw; ListServicesDrawItem reads it back from there.
    for (int i = 0; i < ServiceCount; ++i)
        SendMessageW(ListServices->Handle(), LB_SETITEMDATA, i, ServiceBallIndexes[static_cast<size_t>(i)]);

    // Kept for the form's life: both the header band and the title's background are painted with
    // it, and Windows goes on using the handle after the message that returned it.
    FHeaderBrush = CreateSolidBrush(HeaderColour);
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(Handle(), WM_GETFONT, 0, 0)), sizeof(font), &font);
    LOGFONTW bold = font;
    bold.lfWeight = FW_BOLD;
    FBoldFont = CreateFontIndirectW(&bold);
    LOGFONTW title = bold;
    // A negative height asks for the height of the characters without the internal leading. 15
    // points at 96 dots per inch are 20 pixels, so -20.
    title.lfHeight = -MulDiv(15, dpi, 72);
    FTitleFont = CreateFontIndirectW(&title);
    // WM_SETFONT hands over no ownership: the control only keeps the handle, so the font must live
    // until the form's destructor deletes it.
    SendMessageW(TntLabel4->Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(FTitleFont), FALSE);
    SendMessageW(LabelNoService->Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(FBoldFont), FALSE);
    // The status bar works out its own place at the window's bottom edge when it gets this
    // message; the zero sizes are ignored.
    SendMessageW(StatusBar->Handle(), WM_SIZE, 0, 0);

    // TntFormCreate, in its order; the tray icon and the status watcher follow the first paint.
    LoadImages();
    TrayIcon.SetPopupMenu(FPopupMenu);
    TrayIcon.OnPopup = [this] { PopupMenuPopup(); };
    TrayIcon.OnCommand = [this](UINT command) { ExecuteCommand(command); };
    TrayIcon.OnDblClick = [this] { OpenAction->Execute(); };
    // Shows the reports of the latest balloon, which ServicesStoppedOnTheirOwn left in
    // FBalloonReports.
    TrayIcon.OnBalloonClick = [this] { ShowFailureReasons(FBalloonReports); };

    // Started this way the program shows up only in the tray.
    if (FirstArgumentLower() == L"/background")
        Application().ShowMainForm = false;
    // The status view describes the selected service, so one must be selected before the first
    // view is made.
    ListServices->SetItemIndex(0);
    // A program that asks the manager to end as soon as it runs must find the event; the thread
    // that waits on it starts after the first paint.
    TStopWaitingThread::OpenStopEvent();
    // Posted messages come before painting: FinishStart paints first.
    if (!PostMessageW(Handle(), WM_FINISHSTART, 0, 0))
        FinishStart();
}

void TMainForm::FinishStart()
{
    // Runs once. The flag is set before the work, so a show that arrives meanwhile already fills
    // in host and addresses by itself.
    if (std::exchange(FStarted, true))
        return;
    // Sends the pending paint directly instead of waiting for the message queue to run empty, so
    // the window is drawn before the slower steps below.
    UpdateWindow(Handle());
    TStopWaitingThread::Create();
    ShowTrayIcon();
    // With a hidden start this is left out; TntFormShow does it when the window is first shown.
    if (Visible())
        ShowHostAndAddresses();
    // This form comes into being only here, so it is translated here as well, with the table in
    // use.
    CreateServiceControlForm(Handle());
    TranslateForm(AppStrings(), *ServiceControlForm());
    // Read for the watchers, which start now: the window shows no port before a check finds the
    // web service running.
    CheckInterval = ReadCheckInterval();
    JavaPort = TSettingsForm::ReadJavaPort();
    ReadyTimeout = ReadReadyTimeout();
    // The threads come last: from here on the watcher writes the form's state fields and waits by
    // CheckInterval, so everything they read must be set.
    TServiceWatcherThread::Create(this);
    TReadinessThread::Create(this);
}

// Frees the handles the form made itself. FTrayImages is not among them: it is only borrowed from
// the data module.
TMainForm::~TMainForm()
{
    if (FPopupMenu)
        DestroyMenu(FPopupMenu);
    CloseHandle(FIntervalChanged);
    ImageList_Destroy(ImageBalls);
    for (HIMAGELIST glyph : FGlyphs)
        ImageList_Destroy(glyph);
    DeleteObject(FHeaderBrush);
    DeleteObject(FTitleFont);
    DeleteObject(FBoldFont);
}

void TMainForm::BuildPopupMenu()
{
    OpenAction = AddAction(L"OpenAction", L"Open Service Manager", [this] { OpenActionExecute(); });
    StartPageAction = AddAction(L"StartPageAction", L"Start Page", [this] { StartPageActionExecute(); });
    // The tray menu's commands always act on the web service.
    StartAction = AddAction(L"StartAction", L"Start Kestrin Server", [] { StartServiceAt(0); }, false);
    StopAction = AddAction(L"StopAction", L"Stop Kestrin Server", [] { StopServiceAt(0); }, false);
    RestartAction = AddAction(L"RestartAction", L"Restart Kestrin Server", [] { RestartServiceAt(0); }, false);
    CloseAction = AddAction(L"CloseAction", L"Exit", [this] { CloseActionExecute(); });
    SettingsAction = AddAction(L"SettingsAction", L"Settings...", [this] { SettingsActionExecute(); });
    AboutAction = AddAction(L"AboutAction", L"About...", ShowAboutBox);
    BackupAction = AddAction(L"BackupAction", L"Backup Data", BackupActionExecute);
    BackupAction->Link(BackupButton);
    // The button keeps its own design caption.
    SettingsAction->Link(SettingsButton, false);
    LogsAction = AddAction(L"LogsAction", L"Logs...", [this] { LogsActionExecute(); });

    FPopupMenu = CreatePopupMenu();
    struct TItem {
        const wchar_t* Name;
        UINT Command;
        TAction* Action;
    };
    const TItem items[] = {{L"Open1", IDM_OPEN, OpenAction},
                           {L"StartPage1", IDM_STARTPAGE, StartPageAction},
                           {L"N1", 0, nullptr},
                           {L"Start1", IDM_START, StartAction},
                           {L"Stop1", IDM_STOP, StopAction},
                           {L"Restart1", IDM_RESTART, RestartAction},
                           {L"Settings1", IDM_SETTINGS, SettingsAction},
                           {L"BackupData1", IDM_BACKUP, BackupAction},
                           {L"Logs1", IDM_LOGS, LogsAction},
                           {L"About1", IDM_ABOUT, AboutAction},
                           {L"N2", 0, nullptr},
                           {L"Exit1", IDM_EXIT, CloseAction}};
    for (const TItem& item : items) {
        TMenuItem* menuItem = Add<TMenuItem>(FPopupMenu, item.Command, item.Name,
                                             item.Action ? item.Action->Caption() : L"-", item.Command == IDM_OPEN);
        if (item.Action)
            item.Action->Link(menuItem);
    }
}

void TMainForm::LoadImages()
{
    const std::array<std::pair<const wchar_t*, int>, 3> glyphs = {
        {{L"start.bmp", IDB_START}, {L"stop.bmp", IDB_STOP}, {L"restart.bmp", IDB_RESTART}}};
    const std::wstring folder = ImagesFolder();
    // The order start, stop, restart is the one DrawSpeedButton counts on when it picks glyph 0, 1
    // or 2.
    for (size_t i = 0; i < glyphs.size(); ++i)
        FGlyphs[i] = LoadGlyph(folder, glyphs[i].first, glyphs[i].second);

    // The three balls take the indexes 0 (not installed), 1 (stopped) and 2 (running) in the order
    // they are added; ListServicesDrawItem adds one to the view's ball index to reach them.
    ImageBalls = ImageList_Create(BallSize, BallSize, ILC_COLOR24 | ILC_MASK, 3, 0);
    const std::array<std::pair<const wchar_t*, int>, 3> balls = {
        {{L"na_ball.bmp", IDB_NA_BALL}, {L"stop_ball.bmp", IDB_STOP_BALL}, {L"run_ball.bmp", IDB_RUN_BALL}}};
    for (const auto& [file, resource] : balls) {
        HBITMAP bitmap = LoadBitmapImage(folder, file, resource);
        const SIZE size = BitmapSize(bitmap);
        if (size.cx != BallSize || size.cy != BallSize) {
            // A ball of another size would split into several images and shift the others.
            DeleteObject(bitmap);
            // Loaded from the program itself and not through LoadBitmapImage, which would return
            // the same unsuitable file from the images folder again.
            bitmap = static_cast<HBITMAP>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(resource),
                                                     IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
        }
        ImageList_AddMasked(ImageBalls, bitmap, TransparentColour(bitmap));
        DeleteObject(bitmap);
    }
}

// Fills both sets of tray images, lets files from the images folder replace single ones, then
// picks one set by Windows version and shows the icon.
void TMainForm::ShowTrayIcon()
{
    TAppDataModule& data = *AppDataModule();
    data.LoadTrayImages();
    const std::wstring folder = ImagesFolder();
    // The names stand in the order of the image indexes: stopped, checking while stopped, running,
    // checking while running.
    ReplaceTrayImages(data.ImageTrayIcons, folder,
                      {L"stopped.ico", L"check_stopped.ico", L"running.ico", L"check_running.ico"});
    ReplaceTrayImages(data.ImageTrayIcons16, folder,
                      {L"stopped4.ico", L"check_stopped4.ico", L"running4.ico", L"check_running4.ico"});
    FTrayImages = IsNtMinorAtLeast1() ? data.ImageTrayIcons : data.ImageTrayIcons16;
    TrayIcon.SetImages(FTrayImages);
    // Until the first check has run the icon shows the stopped state; the image is set before Show
    // so that the icon never appears without one.
    TrayIcon.SetImageIndex(tiStopped);
    TrayIcon.Show();
}

std::wstring TMainForm::GetRunningOnPortText() const
{
    // The leading :: reaches the free function; without it the name would mean this member, which
    // takes no arguments.
    return Utf8ToWide(::GetRunningOnPortText(JavaPort, AppStrings()));
}

// Gathers everything the view depends on into one input, has DecideStatusView decide, and applies
// the answer. It is called after each check, on a show, on a change of selection and on a change
// of readiness, so it must work from the stored fields alone.
void TMainForm::UpdateStatusView()
{
    TStatusInput input;
    input.Checked = ServicesChecked;
    for (int i = 0; i < ServiceCount; ++i) {
        const auto n = static_cast<size_t>(i);
        input.States[n] = ServiceStates[n];
        input.PreviousStates[n] = PreviousServiceStates[n];
        // The texts are taken from the list as shown, so the messages name the services in the
        // language in use.
        input.ListTexts[n] = Narrow(ListServices->Item(i));
        input.InstallFileExists[n] = FileExists(ProgramFolder() + Utf8ToWide(ServiceInstallFiles[n]));
    }
    input.WindowVisible = Visible();
    input.Selected = ListServices->ItemIndex();
    input.JavaPort = JavaPort;
    input.ServiceJavaPort = ServiceJavaPort;
    // Read and cleared in one step: a restart is told to one view only, or each later view would
    // report it again.
    input.WebServiceRestarted = std::exchange(FWebRestarted, false);
    // A service seen running before the readiness worker has looked is starting, not yet known to answer.
    for (int i = 0; i < ServiceCount; ++i) {
        const auto n = static_cast<size_t>(i);
        // Stored back in the form and not only passed on, so that the next call goes on from this
        // state.
        Readiness[n] = FollowServiceState(Readiness[n], input.States[n], false, GetTickCount64());
    }
    input.Readiness = Readiness;
    input.WebReadinessChanged = std::exchange(FWebReadinessChanged, false);
    const TStatusView view = DecideStatusView(input, AppStrings());

    // An absent hint means that the present one stays. It is applied before the return below
    // because the tray icon is there even when the window is hidden.
    if (view.TrayHint)
        TrayIcon.SetHint(Utf8ToWide(*view.TrayHint));
    if (!view.UpdateWindow)
        return;
    StatusBar->SetCaption(Utf8ToWide(view.StatusText));
    ServiceBallIndexes = view.BallIndexes;
    for (int i = 0; i < ServiceCount; ++i)
        SendMessageW(ListServices->Handle(), LB_SETITEMDATA, i, ServiceBallIndexes[static_cast<size_t>(i)]);
    // The service commands and the "no service" text with its install button take turns in the
    // same frame: showing one group hides the other.
    for (TControl* control : {StartButton, StartLabel, StopButton, StopLabel, RestartButton, RestartLabel})
        control->SetVisible(view.ShowControls);
    LabelNoService->SetVisible(!view.ShowControls);
    if (!view.ShowControls) {
        LabelNoService->SetCaption(Utf8ToWide(view.NoServiceText));
        InstallButton->SetVisible(view.InstallButtonVisible);
    } else {
        InstallButton->SetVisible(false);
        StartButton->SetEnabled(view.StartEnabled);
        StartLabel->SetEnabled(view.StartEnabled);
        StopButton->SetEnabled(view.StopEnabled);
        StopLabel->SetEnabled(view.StopEnabled);
        RestartButton->SetEnabled(view.RestartEnabled);
        RestartLabel->SetEnabled(view.RestartEnabled);
    }
    // Setting item data repaints nothing, so the list is told to redraw for the new balls to show.
    InvalidateRect(ListServices->Handle(), nullptr, TRUE);
}

// Keeps track of which process the web service runs in, and of the port that process was started
// with, which can differ from the port now in the settings.
void TMainForm::FollowWebServiceProcess(unsigned long processId)
{
    const int web = ServiceStates[0];
    if (ServiceTakesServerXmlPorts(web, processId, FWebProcessId)) {
        // FWebProcessId still holds the id of the check before. If it was 4100 and the service now
        // runs as 5200, it was restarted between two checks without being seen stopped. An id of 0
        // means it was not seen running, so this is a start and not a restart.
        FWebRestarted = web == SERVICE_RUNNING && FWebProcessId != 0;
        // At the first sight of a running service, ports recorded before (by a save that came
        // first) are the ones it runs with; a stopped or restarted service takes server.xml's.
        const bool firstSight = web == SERVICE_RUNNING && FWebProcessId == 0;
        if (!firstSight || !ServiceJavaPort)
            ServiceJavaPort = JavaPort;
    }
    // Updated last, since the comparisons above need the old id. A service that is not running
    // resets it to 0, which makes the next running state a first sight; a running one whose id
    // came back as 0 keeps the id known before.
    if (web != SERVICE_RUNNING)
        FWebProcessId = 0;
    else if (processId != 0)
        FWebProcessId = processId;
}

void TMainForm::FollowReadiness(int index, const TReadinessState& readiness)
{
    Readiness[static_cast<size_t>(index)] = readiness;
    // Only the web service, index 0, raises the flag; UpdateStatusView takes it and clears it.
    FWebReadinessChanged = FWebReadinessChanged || index == 0;
    UpdateStatusView();
}

void TMainForm::TntFormShow()
{
    // Done at once instead of waiting for the next check, which may be a whole interval away.
    UpdateStatusView();
    // At the first show they follow the first paint (FinishStart).
    if (FStarted)
        ShowHostAndAddresses();
}

void TMainForm::ShowHostAndAddresses()
{
    // Read afresh at each show: the addresses can change while the window is hidden in the tray.
    EditHost->SetCaption(TWinUtils::GetComputerNetName());
    std::wstring addresses;
    TWinUtils::EnumIP(addresses);
    MemoIPAddresses->SetCaption(addresses);
}

// Takes the previous state because ServiceStates already holds the new one by now: while the
// checking image shows, the icon still tells the old state, and ShowStateTrayIcon then changes it
// to the new.
void TMainForm::ShowCheckingTrayIcon() { TrayIcon.SetImageIndex(CheckingTrayImage(PreviousServiceStates[0])); }

void TMainForm::ShowStateTrayIcon() { TrayIcon.SetImageIndex(StateTrayImage(ServiceStates[0])); }

void TMainForm::PopupMenuPopup()
{
    // Decided as the menu opens, from the web service's state at the last check.
    const TTrayMenuEnabling enabling = DecideTrayMenu(ServiceStates[0]);
    StartAction->SetEnabled(enabling.Start);
    StopAction->SetEnabled(enabling.Stop);
    RestartAction->SetEnabled(enabling.Restart);
}

void TMainForm::OpenActionExecute()
{
    // A minimised window would stay minimised with SW_SHOW, so it needs SW_RESTORE; a hidden one
    // is just shown.
    ShowWindow(Handle(), IsIconic(Handle()) ? SW_RESTORE : SW_SHOW);
    SetForegroundWindow(Handle());
}

void TMainForm::SettingsActionExecute() { ShowSettingsForm(); }

void TMainForm::SetCheckInterval(int milliseconds)
{
    // Stored before the event is set: the watcher, once woken, checks at once and then reads the
    // interval for its next wait. The other way round it could still read the old one.
    CheckInterval = milliseconds;
    SetEvent(FIntervalChanged);
}

void TMainForm::WaitForNextCheck() const
{
    // Ends when the interval has passed or when SetCheckInterval sets the event; both lead to a
    // check, so the result is not looked at. The interval is read anew for each wait.
    WaitForSingleObject(FIntervalChanged, static_cast<DWORD>(CheckInterval.load()));
}

// The way to really end the program from the window or tray menu; closing the window only hides
// it.
void TMainForm::CloseActionExecute() { Application().Terminate(); }

void TMainForm::InstallButtonClick()
{
    static const wchar_t* const scripts[ServiceCount] = {L"..\\bin\\install_tomcat_service.bat",
                                                         L"..\\bin\\install_pgsql_service.bat"};
    const int index = SelectedIndex();
    if (index < 0 || index >= ServiceCount)
        return;
    InstallButton->SetEnabled(false);
    Application().ProcessMessages();
    const std::wstring script = ProgramFolder() + scripts[index];
    const std::wstring folder = script.substr(0, script.find_last_of(L'\\'));
    const TServiceCommandMark mark(Utf8ToWide(ServiceNames[static_cast<size_t>(index)]));
    if (!SetCurrentDirectoryW(folder.c_str()))
        throw std::runtime_error("Cannot change the current folder to \"" + Narrow(folder) + "\".");
    // The script runs to its end; the window waits, as the installation's scripts are quick.
    const DWORD scriptExitCode = TWinUtils::WinExec32AndWait(
        Utf8ToWide(ScriptCommandLine(WideToUtf8(TWinUtils::GetCommandInterpreter()), WideToUtf8(script))), SW_HIDE);
    InstallButton->SetEnabled(true);
    UpdateStatusView();
    // What counts is whether the service exists now, not the exit code: a batch file ends with its
    // last command's code. A script that left the service missing is said, with its code.
    const std::wstring serviceName = Utf8ToWide(ServiceNames[static_cast<size_t>(index)]);
    if (TServiceUtils::IsServiceInstalled(serviceName, L""))
        return;
    const std::string name = WideToUtf8(ListText(index));
    const std::string shownScript = WideToUtf8(ExpandFileName(script));
    const std::string text =
        scriptExitCode == TWinUtils::Infinite
            ? FormatText(
                  AppStrings().GetString("res_install_script_not_run",
                                         "%s could not be installed: its installation script %s could not be run."),
                  {name, shownScript})
            : FormatText(AppStrings().GetString(
                             "res_install_script_failed",
                             "%s is still not installed: its installation script %s ended with exit code %s."),
                         {name, shownScript, std::to_string(scriptExitCode)});
    ShowMessageBox(Utf8ToWide(text), GetText("res_error", "Error"), MB_OK | MB_ICONWARNING);
}

void TMainForm::LogsActionExecute() { ShowLogsForm(); }

// Makes one balloon for all the services that stopped in the same check, with one sentence for
// each, and keeps the reasons for a click on it.
void TMainForm::ServicesStoppedOnTheirOwn(const std::vector<TServiceStop>& stops)
{
    // Emptied first, so that a click shows the reasons for this balloon and not for earlier ones
    // as well.
    FBalloonReports.clear();
    std::wstring sentences;
    for (const TServiceStop& stop : stops) {
        const std::string name = WideToUtf8(ListText(stop.Index));
        const std::wstring sentence =
            LooksStoppedFromOutside(stop.Codes, stop.Reason)
                ? Utf8ToWide(FormatText(AppStrings().GetString("res_service_stopped_outside",
                                                               "%s was stopped outside the Server Manager."),
                                        {name}))
                : Utf8ToWide(FormatText(
                      AppStrings().GetString("res_service_stopped_unexpectedly", "%s stopped unexpectedly."), {name}));
        FBalloonReports.push_back({sentence, stop.Reason});
        // The space separates the sentences and also the last one from the hint: "Kestrin Server
        // stopped unexpectedly. Click here to see why."
        sentences += sentence + L" ";
    }
    const std::wstring hint = GetText("res_balloon_click_for_reason", "Click here to see why.");
    // Without a balloon (the shell refused it) the reasons are shown at once.
    if (!TrayIcon.ShowBalloon(GetText("res_balloon_title", "Kestrin Server Manager"), sentences + hint))
        ShowFailureReasons(FBalloonReports);
}

void TMainForm::StartPageActionExecute()
{
    const std::wstring url = Utf8ToWide(StartPageUrl(JavaPort, AppStrings()));
    OpenWithShell(Handle(), url);
}

void TMainForm::ListServicesDrawItem(const DRAWITEMSTRUCT& item)
{
    // Windows sends this id when the list is empty and only the focus is to be drawn; there is no
    // item to read then.
    if (item.itemID == static_cast<UINT>(-1))
        return;
    const bool selected = (item.itemState & ODS_SELECTED) != 0;
    FillRect(item.hDC, &item.rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    // The item data -1, 0 or 1 becomes image 0, 1 or 2; anything outside that range is drawn as
    // image 0.
    const int ball = static_cast<int>(item.itemData) + 1;
    // Centres the ball: in an item 24 pixels high it starts 4 pixels below the top.
    const int top = item.rcItem.top + (item.rcItem.bottom - item.rcItem.top - BallSize) / 2;
    ImageList_Draw(ImageBalls, ball >= 0 && ball <= 2 ? ball : 0, item.hDC, item.rcItem.left + 4, top,
                   ILD_TRANSPARENT);
    RECT text = item.rcItem;
    // 4 pixels of margin, the ball and a gap of 9 put the text 29 pixels from the left edge.
    text.left += 4 + BallSize + 9;
    SetBkMode(item.hDC, TRANSPARENT);
    SetTextColor(item.hDC, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    const std::wstring caption = ListServices->Item(static_cast<int>(item.itemID));
    // DT_NOPREFIX shows an ampersand in a name as it is instead of underlining the next letter.
    UINT format = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
    if (GetWindowLongW(ListServices->Handle(), GWL_EXSTYLE) & WS_EX_RTLREADING)
        format |= DT_RTLREADING;
    DrawTextW(item.hDC, caption.c_str(), static_cast<int>(caption.size()), &text, format);
    // The focus frame is drawn by inverting, so a second drawing would erase it; the fill at the
    // top has removed the old one.
    if (FocusMarkShown(item))
        DrawFocusRect(item.hDC, &item.rcItem);
}

bool TMainForm::ClickLabelButton(int labelId)
{
    // The words beside the glyph buttons are part of them: a click on a word is a click on its button.
    const std::array<std::pair<TControl*, TControl*>, 3> pairs = {
        {{StartLabel, StartButton}, {StopLabel, StopButton}, {RestartLabel, RestartButton}}};
    for (const auto& [label, button] : pairs)
        if (label->Id() == labelId) {
            // BM_CLICK makes the button send its own WM_COMMAND, so a click on the word takes the
            // same path through HandleMessage. On a disabled button the click does nothing but
            // still counts as handled.
            if (button->Enabled())
                SendMessageW(button->Handle(), BM_CLICK, 0, 0);
            return true;
        }
    return false;
}

void TMainForm::DrawSpeedButton(const DRAWITEMSTRUCT& item)
{
    // The index into FGlyphs as LoadImages filled it; any button other than start and stop gets
    // the restart glyph.
    size_t glyph = item.CtlID == IDC_STARTBUTTON ? 0 : item.CtlID == IDC_STOPBUTTON ? 1 : 2;
    FillRect(item.hDC, &item.rcItem, GetSysColorBrush(COLOR_BTNFACE));
    const bool disabled = (item.itemState & ODS_DISABLED) != 0;
    RECT edge = item.rcItem;
    // A disabled button is drawn flat, without an edge; a pressed one looks sunken.
    if (!disabled)
        DrawEdge(item.hDC, &edge, (item.itemState & ODS_SELECTED) ? BDR_SUNKENOUTER : BDR_RAISEDINNER, BF_RECT);
    int cx = 0, cy = 0;
    ImageList_GetIconSize(FGlyphs[glyph], &cx, &cy);
    // A pressed button's glyph moves one pixel right and down.
    const int offset = (item.itemState & ODS_SELECTED) ? 1 : 0;
    ImageList_Draw(FGlyphs[glyph], disabled ? 1 : 0, item.hDC,
                   item.rcItem.left + (item.rcItem.right - item.rcItem.left - cx) / 2 + offset,
                   item.rcItem.top + (item.rcItem.bottom - item.rcItem.top - cy) / 2 + offset, ILD_TRANSPARENT);
    if (FocusMarkShown(item)) {
        RECT focus = item.rcItem;
        InflateRect(&focus, -2, -2);
        DrawFocusRect(item.hDC, &focus);
    }
}

// The header band, the lowered panel around the host and its addresses, and the frame of the
// service commands (or, when the service is missing, of its installation) are drawn, not windows:
// under Wine every window costs a few hundred microseconds of the start. In dialog units, as the
// template places the controls on them.
void TMainForm::PaintBackground(HDC hdc) const
{
    const auto place = [this](int x, int y, int width, int height) {
        // As the dialog manager places a control: origin and size converted each on its own.
        RECT units{x, y, width, height};
        MapDialogRect(Handle(), &units);
        return RECT{units.left, units.top, units.left + units.right, units.top + units.bottom};
    };
    RECT client{};
    GetClientRect(Handle(), &client);
    // The whole area is filled first, since HandleMessage reports the background as erased and
    // Windows adds nothing; the band and the edges go on top.
    FillRect(hdc, &client, GetSysColorBrush(COLOR_BTNFACE));
    const RECT header = place(0, 0, 262, 26);
    FillRect(hdc, &header, FHeaderBrush);
    RECT hostPanel = place(6, 32, 250, 44);
    DrawEdge(hdc, &hostPanel, BDR_SUNKENOUTER, BF_RECT);
    RECT commandPanel = place(162, 82, 94, 54);
    DrawEdge(hdc, &commandPanel, EDGE_ETCHED, BF_RECT);
}

// True means that the message was dealt with here, with `result` as its answer; some cases act and
// still return false so that the usual handling follows.
bool TMainForm::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, INT_PTR& result)
{
    switch (msg) {
    case WM_FINISHSTART:
        FinishStart();
        return true;
    case WM_WINDOWPOSCHANGED:
        // Sent once the window is really visible, so the refresh sees it shown.
        if (reinterpret_cast<const WINDOWPOS*>(lParam)->flags & SWP_SHOWWINDOW)
            TntFormShow();
        // The usual handling must still run, since it is what sends the size and move messages.
        return false;
    case WM_CLOSE:
        // Closing only hides the window; the program goes on in the tray.
        if (!Application().Terminated())
            Hide();
        result = 0;
        return true;
    case WM_SYSCOMMAND:
        // Windows uses the low four bits of the command for itself, so they are masked out: 0xF022
        // is SC_MINIMIZE (0xF020) too.
        if ((wParam & 0xFFF0) == SC_MINIMIZE)
            Hide();
        else if ((wParam & 0xFFF0) == SC_RESTORE)
            Show();
        return false;
    case WM_COMMAND:
        // This is what the Esc key sends in a dialog; it hides the window as closing does.
        if (LOWORD(wParam) == IDCANCEL) {
            Hide();
            return true;
        }
        // Shows the newly selected service from the states already known, without waiting for a
        // check.
        if (LOWORD(wParam) == IDC_SERVICES && HIWORD(wParam) == LBN_SELCHANGE) {
            UpdateStatusView();
            return true;
        }
        if (LOWORD(wParam) == IDC_BACKUPBUTTON) {
            BackupAction->Execute();
            return true;
        }
        if (LOWORD(wParam) == IDC_SETTINGSBUTTON) {
            SettingsAction->Execute();
            return true;
        }
        if (LOWORD(wParam) == IDC_LOGSBUTTON) {
            LogsAction->Execute();
            return true;
        }
        // STN_CLICKED is 0, the same as a button's click and a menu command's high word, so those
        // pass this test too. The id decides in ClickLabelButton, which returns false for anything
        // but the three labels and lets the switch below go on.
        if (HIWORD(wParam) == STN_CLICKED && ClickLabelButton(LOWORD(wParam)))
            return true;
        switch (LOWORD(wParam)) {
        case IDC_STARTBUTTON:
            // The window's buttons act on the selected service, unlike the tray menu's commands.
            StartServiceAt(SelectedIndex());
            return true;
        case IDC_STOPBUTTON:
            StopServiceAt(SelectedIndex());
            return true;
        case IDC_RESTARTBUTTON:
            RestartServiceAt(SelectedIndex());
            return true;
        case IDC_INSTALLBUTTON:
            InstallButtonClick();
            return true;
        }
        // Whatever is left is taken for a menu command.
        return ExecuteCommand(LOWORD(wParam));
    case WM_DRAWITEM: {
        const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (item.CtlID == IDC_SERVICES)
            ListServicesDrawItem(item);
        else
            DrawSpeedButton(item);
        result = TRUE;
        return true;
    }
    case WM_ERASEBKGND:
        PaintBackground(reinterpret_cast<HDC>(wParam));
        // Tells Windows that the background is done, so it does not paint over it.
        result = TRUE;
        return true;
    case WM_CTLCOLORSTATIC: {
        const HWND control = reinterpret_cast<HWND>(lParam);
        const auto hdc = reinterpret_cast<HDC>(wParam);
        const int id = GetDlgCtrlID(control);
        if (id == IDC_TITLE) {
            SetTextColor(hdc, TitleColour);
            // The cells behind the letters get the same colour as the brush; otherwise the title
            // would stand on boxes of another colour.
            SetBkColor(hdc, HeaderColour);
            result = reinterpret_cast<INT_PTR>(FHeaderBrush);
            return true;
        }
        if (id == IDC_NOSERVICE) {
            SetTextColor(hdc, RGB(255, 0, 0));
            SetBkMode(hdc, TRANSPARENT);
            // Brushes returned here must outlive the message and are not freed by Windows; a
            // system brush, like the form's own header brush, needs no clean-up after each call.
            result = reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}

// The thread keeps a plain pointer to the form, so the form must live as long as the thread runs.
void TServiceWatcherThread::Create(TMainForm* form) { (new TServiceWatcherThread(form))->Start(); }

// The check gets the names in the order of ServiceNames, so the snapshots it returns line up with
// the indexes of ServiceStates.
TServiceWatcherThread::TServiceWatcherThread(TMainForm* form)
    : FForm(form), FStatusCheck({ServiceNames.begin(), ServiceNames.end()})
{
}

void TServiceWatcherThread::QueryServiceStates()
{
    // The first check keeps the "no state yet" mark as the previous state: copying the
    // initial "not installed" would hide the first change of a service that is missing,
    // and its tray hint would never be set.
    if (!FFirstQuery)
        for (int i = 0; i < ServiceCount; ++i) {
            const auto n = static_cast<size_t>(i);
            // The states are atomic because the window's thread can read them while this thread is
            // storing new ones.
            FForm->PreviousServiceStates[n] = FForm->ServiceStates[n].load();
        }
    FFirstQuery = false;
    const std::vector<TServiceSnapshot> services = FStatusCheck.Query();
    for (size_t i = 0; i < services.size(); ++i)
        FForm->ServiceStates[i] = services[i].Installed ? static_cast<int>(services[i].CurrentState) : ssNotInstalled;
    // Set after the states are stored, so that a view that sees the flag finds the states of a
    // real check.
    FForm->ServicesChecked = true;
    // The thread's own field, not the form's of the same name: the form's still holds the older
    // id, and FollowWebServiceProcess compares the two.
    FWebProcessId = services[0].ProcessId;
    ReportStopsOnTheirOwn();
}

void TServiceWatcherThread::ReportStopsOnTheirOwn()
{
    std::vector<TServiceStop> stops;
    for (int i = 0; i < ServiceCount; ++i) {
        const auto n = static_cast<size_t>(i);
        // Read after the state: a command that began meanwhile counts as ours.
        const unsigned begun = ServiceCommandsBegun(i);
        // The count catches a command that began and ended between two checks: it goes from 3 to 4
        // although nothing is acting at either check.
        const bool begunSinceLastCheck = begun != FCommandsBegun[n];
        FCommandsBegun[n] = begun;
        // A command that acted at the last check and ended since made the stop this check sees.
        const bool acting = ServiceCommandActing(i);
        const bool actedSinceLastCheck = acting || FCommandActing[n];
        // Both memories are brought up to date before the loop can skip a service, so each check
        // compares with the one just before it.
        FCommandActing[n] = acting;
        if (!StoppedOnItsOwn(FForm->PreviousServiceStates[n], FForm->ServiceStates[n], actedSinceLastCheck,
                             begunSinceLastCheck))
            continue;
        const TServiceExitCodes codes = QueryExitCodes(Utf8ToWide(ServiceNames[n]));
        // The exit codes and the reason are fetched on this thread and only for a service that did
        // stop, so the window does not wait for them.
        stops.push_back({i, codes, ServiceFailureReason(i, codes)});
    }
    // One call for all the stops, since each call replaces the balloon reports of the one before.
    if (!stops.empty())
        Synchronize([&] { FForm->ServicesStoppedOnTheirOwn(stops); });
}

void TServiceWatcherThread::Execute()
{
    for (;;) {
        // The query runs on this thread, outside Synchronize, so a slow answer does not hold up
        // the window.
        QueryServiceStates();
        Synchronize([this] { FForm->ShowCheckingTrayIcon(); });
        // Without the pause the next step would replace the checking image before anyone could see
        // it.
        Sleep(150);
        Synchronize([this] { FForm->ShowStateTrayIcon(); });
        // Both calls go in one step: the first sets the restart flag and the service's port, which
        // the second uses and, for the flag, clears.
        Synchronize([this] {
            FForm->FollowWebServiceProcess(FWebProcessId);
            FForm->UpdateStatusView();
        });
        FForm->WaitForNextCheck();
    }
}
