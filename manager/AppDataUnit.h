// The non-visual container of the tray icon images, created before the main window.
#pragma once

#include <windows.h>
#include <commctrl.h>

class TAppDataModule {
public:
    TAppDataModule() = default;
    ~TAppDataModule();
    TAppDataModule(const TAppDataModule&) = delete;
    TAppDataModule& operator=(const TAppDataModule&) = delete;

    // Fills both lists from the program's icons; once, when the tray icon first shows, so the
    // loading waits behind the main window's first paint. Later calls do nothing.
    void LoadTrayImages();

    // Four tray images each (0 stopped, 1 checking while stopped, 2 running, 3 checking
    // while running): full colour, and 16 colours for older shells. Empty until loaded.
    HIMAGELIST ImageTrayIcons = nullptr;
    HIMAGELIST ImageTrayIcons16 = nullptr;
};

// The program's one data module; created by the start-up before the main window.
TAppDataModule* AppDataModule();
void CreateAppDataModule();
