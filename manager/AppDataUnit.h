// The non-visual container of the tray icon images, created before the main window.
#pragma once

#include <windows.h>
#include <commctrl.h>

class TAppDataModule {
public:
    TAppDataModule();
    ~TAppDataModule();
    TAppDataModule(const TAppDataModule&) = delete;
    TAppDataModule& operator=(const TAppDataModule&) = delete;

    // Four tray images each (0 stopped, 1 checking while stopped, 2 running, 3 checking
    // while running): full colour, and 16 colours for older shells.
    HIMAGELIST ImageTrayIcons;
    HIMAGELIST ImageTrayIcons16;
};

// The program's one data module; created by the start-up before the main window.
TAppDataModule* AppDataModule();
void CreateAppDataModule();
