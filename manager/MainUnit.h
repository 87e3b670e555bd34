// The main window: host, addresses and the two services with their state;
// the tray icon and its menu; the watcher thread that keeps them current.
#pragma once

#include "FailureReason.h"
#include "Form.h"
#include "JavaPortInfoUnit.h"
#include "ReasonUnit.h"
#include "ServiceStatusCheck.h"
#include "StatusView.h"
#include "Thread.h"
#include "TrayIcon.h"

#include <array>
#include <atomic>
#include <optional>
#include <string>
#include <vector>

// A service that stopped while no command of ours acted on it.
struct TServiceStop {
    int Index;
    TServiceExitCodes Codes;
    TFailureReason Reason;
};

class TMainForm : public TForm {
public:
    TMainForm();
    ~TMainForm() override;

    // Milliseconds between two checks; written by the settings dialog through SetCheckInterval.
    std::atomic<int> CheckInterval{5000};
    // Changes the check period at once: a watcher waiting out the old period checks again now.
    void SetCheckInterval(int milliseconds);
    // Waits for the next check: CheckInterval, or less when the interval changes meanwhile.
    void WaitForNextCheck() const;
    // The ports in server.xml, as last read.
    TJavaPortInfo JavaPort;
    // The ports the running web service took when it started; window thread.
    std::optional<TJavaPortInfo> ServiceJavaPort;
    // After each check, on the window thread: the web service's process (0 when it has none)
    // tells whether it took the ports of server.xml since the last check.
    void FollowWebServiceProcess(unsigned long processId);
    // Last and previous queried state of each service (1..7, or -1 not installed);
    // written by the watcher only.
    std::array<std::atomic<int>, ServiceCount> ServiceStates;
    std::array<std::atomic<int>, ServiceCount> PreviousServiceStates;
    // Set by the watcher once its first check has written ServiceStates: the window shows no state
    // it has not asked for.
    std::atomic<bool> ServicesChecked{false};
    std::array<int, ServiceCount> ServiceBallIndexes{-1, -1};
    // Whether each running service answers on its ports; window thread, from the readiness worker.
    std::array<TReadinessState, ServiceCount> Readiness{};
    // Milliseconds a started service has to answer; written by the settings dialog.
    std::atomic<int> ReadyTimeout{DefaultReadyTimeoutSeconds * 1000};
    // Takes the readiness worker's new finding for service `index` and shows it; window thread.
    void FollowReadiness(int index, const TReadinessState& readiness);

    // Brings the tray hint and, when visible, the window up to date with ServiceStates.
    void UpdateStatusView();
    std::wstring GetRunningOnPortText() const;
    // Refreshes the view, the host name and the addresses; runs on every show.
    void TntFormShow();
    // What the first look at the window does not need, run once right after its first paint
    // (posted by the constructor): the stop event's thread, the tray icon, the host name and
    // addresses, the progress dialog and the status watcher. Run at once by a start that needs
    // every form before the message loop (the language export); later calls do nothing.
    void FinishStart();
    // The watcher's tray images, on the window thread.
    void ShowCheckingTrayIcon();
    void ShowStateTrayIcon();

    // The service list's text of item index, as translated.
    std::wstring ListText(int index) const { return ListServices->Item(index); }

    TTrayIcon TrayIcon;
    // The services that one check found stopped on their own: one tray balloon says so for all of
    // them (a second would take the first one's place) and a click on it shows their reasons;
    // window thread.
    void ServicesStoppedOnTheirOwn(const std::vector<TServiceStop>& stops);

protected:
    bool HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;

private:
    // The glyphs and balls the window paints with.
    void LoadImages();
    void PaintBackground(HDC hdc) const;
    // Loads the tray images (the "images" folder's icons over the built-in ones) and shows the icon.
    void ShowTrayIcon();
    void ShowHostAndAddresses();
    void BuildPopupMenu();
    void ListServicesDrawItem(const DRAWITEMSTRUCT& item);
    void DrawSpeedButton(const DRAWITEMSTRUCT& item);
    // A click on StartLabel, StopLabel or RestartLabel presses the button beside it (when
    // enabled); false when labelId is none of them.
    bool ClickLabelButton(int labelId);
    void PopupMenuPopup();
    void OpenActionExecute();
    void SettingsActionExecute();
    void CloseActionExecute();
    void InstallButtonClick();
    void StartPageActionExecute();
    void LogsActionExecute();
    int SelectedIndex() const { return ListServices->ItemIndex(); }

    TControl* TntLabel4;
    TControl* TntLabel8;
    TControl* TntLabel7;
    TControl* EditHost;
    TControl* MemoIPAddresses;
    TListControl* ListServices;
    TControl* StartButton;
    TControl* StartLabel;
    TControl* StopButton;
    TControl* StopLabel;
    TControl* RestartButton;
    TControl* RestartLabel;
    TControl* LabelNoService;
    TControl* InstallButton;
    TControl* BackupButton;
    TControl* SettingsButton;
    TControl* LogsButton;
    TControl* StatusBar;
    TAction* OpenAction;
    TAction* StartPageAction;
    TAction* StartAction;
    TAction* StopAction;
    TAction* RestartAction;
    TAction* CloseAction;
    TAction* SettingsAction;
    TAction* AboutAction;
    TAction* BackupAction;
    TAction* LogsAction;
    // The reasons that the balloon's click shows.
    std::vector<TFailureReport> FBalloonReports;

    unsigned long FWebProcessId = 0;
    bool FWebRestarted = false;
    bool FWebReadinessChanged = false;
    HANDLE FIntervalChanged = nullptr;
    HMENU FPopupMenu = nullptr;
    HIMAGELIST FTrayImages = nullptr;
    bool FStarted = false;
    HIMAGELIST ImageBalls = nullptr;
    std::array<HIMAGELIST, 3> FGlyphs{};
    HBRUSH FHeaderBrush = nullptr;
    HFONT FTitleFont = nullptr;
    HFONT FBoldFont = nullptr;
};

// Asks both services for their state every CheckInterval and makes the main window follow.
class TServiceWatcherThread : public TThread {
public:
    static void Create(TMainForm* form);

protected:
    void Execute() override;

private:
    explicit TServiceWatcherThread(TMainForm* form);
    void QueryServiceStates();
    TMainForm* FForm;
    TServiceStatusCheck FStatusCheck;
    unsigned long FWebProcessId = 0;
    bool FFirstQuery = true;
    // The commands of ours begun on each service as of the previous check.
    std::array<unsigned, ServiceCount> FCommandsBegun{};
    std::array<bool, ServiceCount> FCommandActing{};
    // After a check: each service that went from running to stopped without a command of ours.
    void ReportStopsOnTheirOwn();
};

// The check interval in milliseconds from the registry path that the string table names;
// 5000 when it cannot be read or is not a usable number of seconds.
int ReadCheckInterval();

TMainForm* MainForm();
void CreateMainForm();
