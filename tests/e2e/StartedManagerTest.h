// The fixture of the tests that drive a Server Manager they start: no other instance may be
// running (its single-instance check would end ours), and Launch starts one with a check
// every second and finds its windows.
#pragma once

#include "ManagerDriver.h"
#include "res/resource.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

class TStartedManagerTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(IsProcessRunning(L"KsManager.exe")); }
    void TearDown() override { EndLaunched(_manager, _launchedRoot); }
    // Starts the manager of installation and waits for its first status check.
    void Launch(const TManagerInstallation& installation)
    {
        _launchedRoot = installation.Root();
        _manager = std::make_unique<TManagerProcess>(installation.Program());
        ASSERT_TRUE(_manager->WaitForFirstCheck());
        _main = _manager->MainWindow();
        _tray = _manager->TrayWindow();
        _progress = _manager->FindWindowOfClass(L"TServiceControlForm");
    }
    // A command of the tray menu.
    void Menu(UINT command) const { PostMessageW(_tray, WM_COMMAND, command, 0); }
    std::wstring Status() const { return TextOf(GetDlgItem(_main, IDC_STATUSBAR)); }
    std::wstring ProgressCaption() const { return TextOf(GetDlgItem(_progress, IDC_SC_CAPTION)); }

    // The progress dialog shown for a command that a hold (TServiceHold) keeps at `pending`, with this
    // caption and the web service's name. The hold keeps both, so a late look still sees them; a
    // dialog that was never shown, or not yet, is not taken for one that has closed again.
    bool SeenPending(DWORD pending, const std::wstring& caption, const wchar_t* service = L"Tomcat8") const
    {
        const bool seen = WaitUntil([&] {
            return IsWindowVisible(_progress) && ServiceState(service) == pending && ProgressCaption() == caption &&
                   TextOf(GetDlgItem(_progress, IDC_SC_SVCNAME)) == L"Kestrin Server";
        });
        EXPECT_TRUE(seen) << "state " << ServiceState(service) << ", caption "
                          << testing::PrintToString(ProgressCaption()) << ", windows shown: " << VisibleWindowsOf(_manager->Id());
        return seen;
    }
    // The command has ended: the service is `after`, the dialog closed and the main window takes input again.
    bool Settled(DWORD after, const wchar_t* service = L"Tomcat8") const
    {
        const bool settled = WaitUntil([&] {
            return ServiceState(service) == after && !IsWindowVisible(_progress) && IsWindowEnabled(_main);
        });
        EXPECT_TRUE(settled) << "state " << ServiceState(service) << ", windows shown: " << VisibleWindowsOf(_manager->Id());
        return settled;
    }
    // One command of the web service, asked for by `issue`: its stop and its start (as it has
    // them) are each held until their dialog has been seen, then let go; true once it has ended.
    bool HeldCommand(const TServiceHold& starting, const TServiceHold& stopping, bool stops, bool starts,
                     const std::function<void()>& issue) const
    {
        if (stops)
            stopping.Hold();
        if (starts)
            starting.Hold();
        issue();
        if (stops) {
            if (!SeenPending(SERVICE_STOP_PENDING, StopCaption))
                return false;
            stopping.Release();
        }
        if (starts) {
            if (!SeenPending(SERVICE_START_PENDING, StartCaption))
                return false;
            starting.Release();
        }
        return Settled(starts ? SERVICE_RUNNING : SERVICE_STOPPED);
    }
    static constexpr wchar_t StartCaption[] =
        L"Server Manager is attempting to start the following service on Local Computer";
    static constexpr wchar_t StopCaption[] = L"Server Manager is attempting to stop the following service on Local Computer";

    TCheckInterval _interval{1};
    std::unique_ptr<TManagerProcess> _manager;
    std::wstring _launchedRoot;
    HWND _main = nullptr, _tray = nullptr, _progress = nullptr;
};
