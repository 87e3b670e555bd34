// Layout, keyboard and window styles of KsManager.exe and Updater.exe under Wine: nothing
// is cut off at 96 or 144 dots per inch, Tab works in a modeless dialog while the progress
// dialog is up, the words beside the glyph buttons are part of them.
#include "SettingsSession.h"
#include "StartedManagerTest.h"
#include "res/resource.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {
// The Updater's dialog and control identifiers (updater/res/resource.h, whose names the
// manager's header shares).
constexpr int UpdaterDialog = 100;
constexpr int UpdaterLabels[] = {1001, 1002, 1003, 1004};

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// The screen resolution a program reads when it starts (Wine: the user's LogPixels);
// the earlier setting comes back when the object goes.
class TLogPixels {
public:
    explicit TLogPixels(DWORD dpi)
    {
        EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0,
                                  KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &_key, nullptr),
                  ERROR_SUCCESS);
        DWORD size = sizeof(_old);
        _hadOld = RegQueryValueExW(_key, L"LogPixels", nullptr, nullptr, reinterpret_cast<BYTE*>(&_old), &size) ==
                  ERROR_SUCCESS;
        EXPECT_EQ(RegSetValueExW(_key, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof(dpi)),
                  ERROR_SUCCESS);
    }
    ~TLogPixels()
    {
        if (_hadOld)
            RegSetValueExW(_key, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&_old), sizeof(_old));
        else
            RegDeleteValueW(_key, L"LogPixels");
        RegCloseKey(_key);
    }

private:
    HKEY _key = nullptr;
    DWORD _old = 0;
    bool _hadOld = false;
};

// A font as a dialog template names it.
struct TFontSpec {
    int Points = 8;
    int Weight = FW_NORMAL;
    bool Italic = false;
    std::wstring Face;
};

// The FONT of a DIALOGEX template in a program file: the font the dialog manager gives
// every control. (A font handle cannot be read from another process.)
TFontSpec TemplateFont(const std::wstring& program, int dialogId)
{
    TFontSpec font;
    const HMODULE module =
        LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    EXPECT_NE(module, nullptr) << Narrow(program);
    const HRSRC resource = module ? FindResourceW(module, MAKEINTRESOURCEW(dialogId), RT_DIALOG) : nullptr;
    const auto* words = resource ? static_cast<const WORD*>(LockResource(LoadResource(module, resource))) : nullptr;
    EXPECT_TRUE(words && words[0] == 1 && words[1] == 0xFFFF) << "no DIALOGEX " << dialogId;
    if (words && words[1] == 0xFFFF) {
        const DWORD style = *reinterpret_cast<const DWORD*>(words + 6);
        const WORD* p = words + 13; // dlgVer, signature, helpID, exStyle, style, cDlgItems, x, y, cx, cy
        for (int field = 0; field < 3; ++field) { // menu, class, title
            if (field < 2 && *p == 0xFFFF)
                p += 2;
            else {
                while (*p)
                    ++p;
                ++p;
            }
        }
        EXPECT_TRUE(style & DS_SETFONT);
        font.Points = p[0];
        font.Weight = p[1];
        font.Italic = (p[2] & 0xFF) != 0;
        font.Face = reinterpret_cast<const wchar_t*>(p + 3);
    }
    if (module)
        FreeLibrary(module);
    return font;
}

class TFont {
public:
    TFont(const TFontSpec& spec, int dpi)
        : _font(CreateFontW(-MulDiv(spec.Points, dpi, 72), 0, 0, 0, spec.Weight, spec.Italic, FALSE, FALSE,
                            DEFAULT_CHARSET, 0, 0, PROOF_QUALITY, FF_DONTCARE, spec.Face.c_str()))
    {
    }
    ~TFont() { DeleteObject(_font); }
    HFONT Handle() const { return _font; }

private:
    HFONT _font;
};

// How each control of a window is drawn: its font by control id.
using TFontOf = std::function<TFontSpec(int id)>;

std::wstring ClassOf(HWND window)
{
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

// A label's text as shown: a single & marks the mnemonic and takes no room.
std::wstring ShownText(const std::wstring& text, bool noPrefix)
{
    if (noPrefix)
        return text;
    std::wstring shown;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'&' && i + 1 < text.size())
            ++i;
        shown += text[i];
    }
    return shown;
}

// What the layout walk carries from control to control.
struct TLayoutWalk {
    int Dpi;
    const TFontOf* FontOf;
    std::vector<std::string> Faults;
};

// One control of the layout walk; a named callback, as the 32-bit calling convention needs.
BOOL CALLBACK CheckControlLayout(HWND control, LPARAM lParam)
{
    auto& walk = *reinterpret_cast<TLayoutWalk*>(lParam);
    if (!IsWindowVisible(control))
        return TRUE;
    const int id = GetDlgCtrlID(control);
    const std::string name = Narrow(ClassOf(control)) + " " + std::to_string(id);
    const HWND parent = GetParent(control);
    RECT client{}, box{};
    GetClientRect(parent, &client);
    GetWindowRect(control, &box);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&box), 2);
    if (box.left < client.left || box.top < client.top || box.right > client.right ||
        box.bottom > client.bottom)
        walk.Faults.push_back(name + " at (" + std::to_string(box.left) + "," + std::to_string(box.top) +
                              ")-(" + std::to_string(box.right) + "," + std::to_string(box.bottom) +
                              ") is outside its parent's client area of " + std::to_string(client.right) +
                              " x " + std::to_string(client.bottom));
    const LONG style = GetWindowLongW(control, GWL_STYLE);
    const LONG type = style & SS_TYPEMASK;
    const std::wstring text = TextOf(control);
    if (_wcsicmp(ClassOf(control).c_str(), L"Static") != 0 || text.empty() || (style & SS_ELLIPSISMASK) ||
        !(type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT || type == SS_LEFTNOWORDWRAP ||
          type == SS_SIMPLE))
        return TRUE;
    const bool noPrefix = (style & SS_NOPREFIX) != 0;
    const TFont font((*walk.FontOf)(id), walk.Dpi);
    EXPECT_NE(font.Handle(), nullptr) << name;
    const HDC dc = GetDC(nullptr);
    const HGDIOBJ old = SelectObject(dc, font.Handle());
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    GetClientRect(control, &box);
    SIZE needed{};
    bool fits = false;
    if (type == SS_LEFTNOWORDWRAP || type == SS_SIMPLE || box.bottom < 2 * metrics.tmHeight) {
        const std::wstring shown = ShownText(text, noPrefix);
        GetTextExtentPoint32W(dc, shown.c_str(), static_cast<int>(shown.size()), &needed);
        fits = needed.cx <= box.right && needed.cy <= box.bottom;
    } else {
        RECT wrapped{0, 0, box.right, 0};
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &wrapped,
                  DT_CALCRECT | DT_WORDBREAK | (noPrefix ? DT_NOPREFIX : 0));
        needed = {wrapped.right, wrapped.bottom};
        fits = wrapped.right <= box.right && wrapped.bottom <= box.bottom;
    }
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    if (!fits)
        walk.Faults.push_back(name + " \"" + Narrow(text) + "\" needs " + std::to_string(needed.cx) + " x " +
                              std::to_string(needed.cy) + ", has " + std::to_string(box.right) + " x " +
                              std::to_string(box.bottom));
    return TRUE;
}

// Every visible control of window: its rectangle inside its parent's client area, and
// the text of every label within its rectangle with the font it is drawn in at dpi. A
// label one line high must hold its text on one line; a higher one may wrap it by words.
std::vector<std::string> LayoutFaults(HWND window, int dpi, const TFontOf& fontOf)
{
    TLayoutWalk walk{dpi, &fontOf, {}};
    EnumChildWindows(window, CheckControlLayout, reinterpret_cast<LPARAM>(&walk));
    return walk.Faults;
}

// The windows of a started manager, opened one by one.
class LayoutE2ETest : public TStartedManagerTest {
protected:
    HWND OpenSettings()
    {
        PostMessageW(_main, WM_COMMAND, IDC_SETTINGSBUTTON, 0);
        const HWND settings = _manager->FindWindowOfClass(L"TSettingsForm");
        EXPECT_TRUE(WaitUntil([&] { return Shown(settings); }));
        return settings;
    }
};

class LayoutDpiE2ETest : public LayoutE2ETest, public testing::WithParamInterface<int> {};

TEST_P(LayoutDpiE2ETest, ManagerWindowsHoldEveryControlAndText)
{
    const int dpi = GetParam();
    const TLogPixels resolution(static_cast<DWORD>(dpi));
    TFakeService tomcat(L"/startdelay=30000 /waithint=60000", SERVICE_DEMAND_START, L"Tomcat8");
    TManagerInstallation installation({PlainServerXml, false, true});
    Launch(installation);
    const std::wstring program = installation.Program();
    const TFontSpec mainFont = TemplateFont(program, IDD_MAIN);
    const TFontOf mainFonts = [&](int id) {
        TFontSpec font = mainFont;
        // The header's title is drawn in 15-point bold, the missing service's notice in bold.
        if (id == IDC_TITLE)
            font.Points = 15;
        if (id == IDC_TITLE || id == IDC_NOSERVICE)
            font.Weight = FW_BOLD;
        return font;
    };
    ASSERT_SOON(Status() == L"Kestrin Server is stopped");
    EXPECT_EQ(LayoutFaults(_main, dpi, mainFonts), std::vector<std::string>{}) << "main window, web service";
    SelectService(_main, 1);
    ASSERT_SOON(Shown(GetDlgItem(_main, IDC_NOSERVICE)));
    EXPECT_EQ(LayoutFaults(_main, dpi, mainFonts), std::vector<std::string>{}) << "main window, missing database";
    SelectService(_main, 0);

    Menu(IDM_START);
    ASSERT_SOON(Shown(_progress));
    const TFontSpec progressFont = TemplateFont(program, IDD_SERVICECONTROL);
    EXPECT_EQ(LayoutFaults(_progress, dpi, [&](int) { return progressFont; }), std::vector<std::string>{})
        << "progress dialog";
    PressButton(_progress, IDC_SC_CLOSE);
    ASSERT_SOON(!Shown(_progress));

    const HWND settings = OpenSettings();
    ASSERT_TRUE(settings);
    const TFontSpec settingsFont = TemplateFont(program, IDD_SETTINGS);
    const HWND tree = GetDlgItem(settings, IDC_ST_TREEMENU);
    int page = 0;
    for (auto node = reinterpret_cast<HTREEITEM>(Ask(tree, TVM_GETNEXTITEM, TVGN_ROOT)); node;
         node = reinterpret_cast<HTREEITEM>(Ask(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(node))),
              ++page) {
        Ask(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(node));
        EXPECT_EQ(LayoutFaults(settings, dpi, [&](int) { return settingsFont; }), std::vector<std::string>{})
            << "settings page " << page;
    }
    EXPECT_EQ(page, 4);
    PressButton(settings, IDC_ST_CANCELBUTTON);
    ASSERT_SOON(!Shown(settings));

    Menu(IDM_ABOUT);
    const HWND about = _manager->FindWindowOfClass(L"TAboutForm");
    ASSERT_SOON(Shown(about));
    const TFontSpec aboutFont = TemplateFont(program, IDD_ABOUT);
    EXPECT_EQ(LayoutFaults(about, dpi, [&](int) { return aboutFont; }), std::vector<std::string>{}) << "about box";
}

// The windows that tell why a service is not up: the reason of a failed start and the list of logs.
TEST_P(LayoutDpiE2ETest, ReasonAndLogsWindowsHoldEveryControlAndText)
{
    const int dpi = GetParam();
    const TLogPixels resolution(static_cast<DWORD>(dpi));
    TFakeService tomcat(L"/failstart=1066 /servicecode=3", SERVICE_DEMAND_START, L"Tomcat8");
    TManagerInstallation installation({PlainServerXml, false, true});
    Launch(installation);
    const std::wstring program = installation.Program();
    ASSERT_SOON(Status() == L"Kestrin Server is stopped");

    PressButton(_main, IDC_STARTBUTTON);
    HWND reason = nullptr;
    ASSERT_SOON((reason = _manager->FindWindowOfClass(L"TReasonForm", 0)) && Shown(reason));
    const TFontSpec reasonFont = TemplateFont(program, IDD_REASON);
    EXPECT_EQ(LayoutFaults(reason, dpi, [&](int) { return reasonFont; }), std::vector<std::string>{})
        << "reason dialog";
    PressButton(reason, IDC_RS_CLOSE);
    ASSERT_SOON(!Shown(reason));

    Menu(IDM_LOGS);
    HWND logs = nullptr;
    ASSERT_SOON((logs = _manager->FindWindowOfClass(L"TLogsForm", 0)) && Shown(logs));
    const TFontSpec logsFont = TemplateFont(program, IDD_LOGS);
    EXPECT_EQ(LayoutFaults(logs, dpi, [&](int) { return logsFont; }), std::vector<std::string>{}) << "logs dialog";
}

TEST_P(LayoutDpiE2ETest, UpdaterWindowHoldsEveryStepInBold)
{
    const int dpi = GetParam();
    const TLogPixels resolution(static_cast<DWORD>(dpi));
    // The old database's dump script takes its time, so the window stays up.
    TTempFolder folder;
    folder.WriteFile(L"old\\tomcat\\webapps\\kestrin\\WEB-INF\\db.properties",
                     "torque.database.maindb.adapter=postgresql\r\n");
    folder.WriteFile(L"old\\tomcat\\webapps\\kestrin\\WEB-INF\\sql\\postgresql\\full-backup.bat",
                     "@\"" + Narrow(HelperPath(L"conchild.exe")) + "\" /sleep=8000\r\n");
    folder.WriteFile(L"new\\readme.txt", "");
    const std::wstring program = folder.Path() + L"\\Updater.exe";
    ASSERT_TRUE(CopyFileW(HelperPath(L"Updater.exe").c_str(), program.c_str(), FALSE));
    TManagerProcess updater(program, L"\"" + folder.Path() + L"\\old\" \"" + folder.Path() + L"\\new\"");
    const HWND window = updater.MainWindow();
    ASSERT_TRUE(window);
    ASSERT_SOON(Shown(window) && Shown(GetDlgItem(window, 1005)));
    // Every step turns bold when it begins, so each caption must fit in bold.
    TFontSpec bold = TemplateFont(program, UpdaterDialog);
    bold.Weight = FW_BOLD;
    EXPECT_EQ(LayoutFaults(window, dpi, [&](int) { return bold; }), std::vector<std::string>{});
    for (int id : UpdaterLabels)
        EXPECT_FALSE(TextOf(GetDlgItem(window, id)).empty());
    // Ended the hard way in the middle of its dump, the Updater now and then left Wine's registry
    // hanging for the next write (the resolution put back); it ends by itself once the dump fails.
    EXPECT_TRUE(updater.WaitForExit(60000));
}

INSTANTIATE_TEST_SUITE_P(Dpi, LayoutDpiE2ETest, testing::Values(96, 144));

// The focused window of a thread of another process.
HWND FocusOf(HWND window)
{
    GUITHREADINFO info{sizeof(info)};
    return GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) ? info.hwndFocus : nullptr;
}

// Makes `window` the foreground window with the focus inside it. The program shows a dialog and
// then makes it the foreground window; a dialog seen visible may not have had that activation yet,
// which would then take the focus back after the move. A message sent to `shownLast`, the dialog
// the program showed last, is answered only from a message loop, so once it is answered the showing
// and its activation are over and the move is the last one.
bool MoveForeground(HWND window, HWND shownLast)
{
    DWORD_PTR ignored = 0;
    if (!SendMessageTimeoutW(shownLast, WM_NULL, 0, 0, SMTO_NORMAL, 20000, &ignored))
        return false;
    SetForegroundWindow(window);
    return WaitUntil([window] { return GetForegroundWindow() == window && IsChild(window, FocusOf(window)); });
}

void PostKey(HWND target, UINT key)
{
    PostMessageW(target, WM_KEYDOWN, key, 1);
    PostMessageW(target, WM_KEYUP, key, 1 | (1u << 30) | (1u << 31));
}

TEST_F(LayoutE2ETest, TabAndEscWorkInTheSettingsDialogWhileTheProgressDialogIsOpen)
{
    TFakeService tomcat(L"/startdelay=30000 /waithint=60000", SERVICE_DEMAND_START, L"Tomcat8");
    TManagerInstallation installation({PlainServerXml});
    Launch(installation);
    ASSERT_SOON(Status() == L"Kestrin Server is stopped");
    const HWND settings = OpenSettings();
    ASSERT_TRUE(settings);
    Menu(IDM_START);
    ASSERT_SOON(Shown(_progress));
    // The settings dialog is not the modal one's owner: it stays usable.
    EXPECT_TRUE(IsWindowEnabled(settings));
    EXPECT_FALSE(IsWindowEnabled(_main));
    ASSERT_TRUE(MoveForeground(settings, _progress));

    const HWND first = FocusOf(settings);
    PostKey(first, VK_TAB);
    EXPECT_SOON(FocusOf(settings) != first && IsChild(settings, FocusOf(settings)));
    const HWND second = FocusOf(settings);
    PostKey(second, VK_TAB);
    EXPECT_SOON(FocusOf(settings) != second && IsChild(settings, FocusOf(settings)));

    PostKey(FocusOf(settings), VK_ESCAPE);
    EXPECT_SOON(!Shown(settings));
    EXPECT_TRUE(Shown(_progress));
    // The modal state holds: the main window is still disabled under the progress dialog.
    EXPECT_FALSE(IsWindowEnabled(_main));
}

// A mouse click where the user sees the word, through the display as a user's click: the
// program itself decides which of its windows gets it (the etched frame around the words
// lies above them and lets clicks through). The pointer's move and the button go in one input,
// in this order, so the press lands where the pointer went however late the display follows.
void ClickOnWord(HWND label)
{
    RECT box{};
    GetWindowRect(label, &box);
    const LONG x = (box.left + box.right) / 2, y = (box.top + box.bottom) / 2;
    const LONG width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    INPUT click[3]{};
    for (INPUT& input : click)
        input.type = INPUT_MOUSE;
    // An absolute position is in 65536ths of the screen; rounded up, it maps back to this pixel.
    click[0].mi.dx = static_cast<LONG>((x * 65536LL + width - 1) / width);
    click[0].mi.dy = static_cast<LONG>((y * 65536LL + height - 1) / height);
    click[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    click[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    click[2].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    EXPECT_EQ(SendInput(3, click, sizeof(INPUT)), 3u);
    POINT at{};
    GetCursorPos(&at);
    EXPECT_TRUE(at.x == x && at.y == y) << "the pointer went to " << at.x << "," << at.y << ", not " << x << "," << y;
}

TEST_F(LayoutE2ETest, ClickingTheWordBesideAGlyphButtonPressesTheButton)
{
    // Every start and stop stays pending until the test has seen it with its dialog: a command seen
    // ended is then one whose dialog has closed, and the next word is not clicked under it.
    const TServiceHold starting(L"/holdstartwhile="), stopping(L"/holdstopwhile=");
    TFakeService tomcat(starting.Option() + L" " + stopping.Option(), SERVICE_DEMAND_START, L"Tomcat8");
    TManagerInstallation installation({PlainServerXml});
    Launch(installation);
    ASSERT_SOON(Status() == L"Kestrin Server is stopped");
    SetForegroundWindow(_main);
    // A word whose button is disabled does nothing: a stop of the stopped service would warn
    // once the start below has run. (Posted messages come before the input of the click below.)
    ASSERT_FALSE(IsWindowEnabled(GetDlgItem(_main, IDC_STOPBUTTON)));
    PostMessageW(GetDlgItem(_main, IDC_STOPLABEL), WM_LBUTTONDOWN, MK_LBUTTON, 0);
    PostMessageW(GetDlgItem(_main, IDC_STOPLABEL), WM_LBUTTONUP, 0, 0);
    struct Row {
        int Label;
        DWORD Before;
        bool Stops, Starts;
    };
    for (const Row& row : {Row{IDC_STARTLABEL, SERVICE_STOPPED, false, true},
                           Row{IDC_RESTARTLABEL, SERVICE_RUNNING, true, true},
                           Row{IDC_STOPLABEL, SERVICE_RUNNING, true, false}}) {
        SCOPED_TRACE(row.Label);
        ASSERT_SOON(ServiceState(L"Tomcat8") == row.Before && IsWindowEnabled(GetDlgItem(_main, row.Label)));
        ASSERT_TRUE(HeldCommand(starting, stopping, row.Stops, row.Starts,
                                [&] { ClickOnWord(GetDlgItem(_main, row.Label)); }));
    }
    EXPECT_EQ(_manager->FindWindowOfClass(L"#32770", 0), nullptr) << "no warning";
}

TEST_F(LayoutE2ETest, MainWindowHasNoMinimizeBoxAndTheProgressDialogClosesByItsCloseBoxWhileTheCommandGoesOn)
{
    TFakeService tomcat(L"/startdelay=3000 /waithint=10000", SERVICE_DEMAND_START, L"Tomcat8");
    TManagerInstallation installation({PlainServerXml});
    Launch(installation);
    ASSERT_SOON(Status() == L"Kestrin Server is stopped");
    EXPECT_EQ(GetWindowLongW(_main, GWL_STYLE) & WS_MINIMIZEBOX, 0);
    EXPECT_NE(GetWindowLongW(_main, GWL_STYLE) & WS_SYSMENU, 0);
    Menu(IDM_START);
    ASSERT_SOON(Shown(_progress));
    EXPECT_NE(GetWindowLongW(_progress, GWL_STYLE) & WS_SYSMENU, 0);
    PostMessageW(_progress, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_SOON(!Shown(_progress));
    EXPECT_NE(ServiceState(L"Tomcat8"), static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_SOON(ServiceState(L"Tomcat8") == SERVICE_RUNNING);
    EXPECT_EQ(_manager->FindWindowOfClass(L"#32770", 0), nullptr) << "no warning";
}
} // namespace
