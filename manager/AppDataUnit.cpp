/*
 * Builds the two tray image lists from the program's icon resources and keeps them in one heap
 * object, which AppDataModule returns as null until CreateAppDataModule has run.
 */
#include "AppDataUnit.h"

#include "res/resource.h"

namespace {
TAppDataModule* Module = nullptr;

HIMAGELIST LoadIconList(int firstIcon, UINT colourFlag)
{
    const int cx = GetSystemMetrics(SM_CXSMICON), cy = GetSystemMetrics(SM_CYSMICON);
    const HIMAGELIST list = ImageList_Create(cx, cy, colourFlag | ILC_MASK, 4, 0);
    // The four icons need consecutive resource ids: list index 2 comes from firstIcon + 2.
    for (int i = 0; i < 4; ++i) {
        const auto icon = static_cast<HICON>(
            LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(firstIcon + i), IMAGE_ICON, cx, cy, 0));
        ImageList_AddIcon(list, icon);
        // The image list holds its own copy of the picture.
        DestroyIcon(icon);
    }
    return list;
}
} // namespace

void TAppDataModule::LoadTrayImages()
{
    if (!ImageTrayIcons)
        ImageTrayIcons = LoadIconList(IDI_STOPPED, ILC_COLOR32);
    if (!ImageTrayIcons16)
        ImageTrayIcons16 = LoadIconList(IDI_STOPPED4, ILC_COLOR4);
}

TAppDataModule::~TAppDataModule()
{
    if (ImageTrayIcons)
        ImageList_Destroy(ImageTrayIcons);
    if (ImageTrayIcons16)
        ImageList_Destroy(ImageTrayIcons16);
}

TAppDataModule* AppDataModule() { return Module; }

void CreateAppDataModule() { Module = new TAppDataModule(); }
