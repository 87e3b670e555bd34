// The fixture of the tests that drive a Server Manager they start: no other instance may be
// running (its single-instance check would end ours), and Launch starts one with a check
// every second and finds its windows.
#pragma once

#include "ManagerDriver.h"
#include "res/resource.h"

#include <gtest/gtest.h>

#include <windows.h>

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

    TCheckInterval _interval{1};
    std::unique_ptr<TManagerProcess> _manager;
    std::wstring _launchedRoot;
    HWND _main = nullptr, _tray = nullptr, _progress = nullptr;
};
