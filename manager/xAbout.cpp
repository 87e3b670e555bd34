/*
 * Shows a single about box that is created on first request and then reused. The constructor
 * registers the controls, translates them and sets the logo; every later Show fills in the version
 * before the window appears. Closing only hides the window, so the pointer kept here stays usable
 * for the next request.
 */
#include "xAbout.h"

#include "MUISupportUnit.h"
#include "MainUnit.h"
#include "ProgramFiles.h"
#include "rpVersionInfo.h"
#include "res/resource.h"

namespace {
TAboutForm* Form = nullptr;

// The logo is a whole bitmap file stored as raw data; nothing is shown when it cannot be read.
HBITMAP LoadLogo()
{
    const std::string_view resource = RcDataResource(nullptr, L"LOGO");
    const auto* bytes = reinterpret_cast<const unsigned char*>(resource.data());
    const size_t size = resource.size();
    // Both headers must fit before either is read through a cast pointer.
    if (size < sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER))
        return nullptr;
    const auto* file = reinterpret_cast<const BITMAPFILEHEADER*>(bytes);
    // 0x4D42 is "BM", the mark of a bitmap file. The pixel offset counts from the start of the
    // file and has to lie inside the resource.
    if (file->bfType != 0x4D42 || file->bfOffBits >= size)
        return nullptr;
    const auto* header = reinterpret_cast<const BITMAPINFO*>(bytes + sizeof(BITMAPFILEHEADER));
    const HDC screen = GetDC(nullptr);
    const HBITMAP bitmap =
        CreateDIBitmap(screen, &header->bmiHeader, CBM_INIT, bytes + file->bfOffBits, header, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    return bitmap;
}
} // namespace

TAboutForm::TAboutForm(HWND owner) : TForm(L"TAboutForm", IDD_ABOUT, owner)
{
    AddControl(IDC_AB_IMAGE, L"Image1", ckOther);
    AddControl(IDC_AB_NAME, L"TntLabel1", ckLabel);
    AddControl(IDC_AB_VERSIONCAPTION, L"TntLabel2", ckLabel);
    LabelVersionNum = AddControl(IDC_AB_VERSION, L"LabelVersionNum", ckLabel);
    AddControl(IDC_AB_NOTICE, L"TntLabel3", ckLabel);
    AddControl(IDC_AB_OK, L"OkButton", ckButton);

    // TntFormCreate
    TranslateForm(AppStrings(), *this);
    FLogo = LoadLogo();
    if (FLogo)
        SendDlgItemMessageW(Handle(), IDC_AB_IMAGE, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(FLogo));
}

TAboutForm::~TAboutForm()
{
    // The image control does not take ownership of a bitmap set with STM_SETIMAGE, so the form
    // deletes it.
    if (FLogo)
        DeleteObject(FLogo);
}

void TAboutForm::TntFormShow() { LabelVersionNum->SetCaption(TrpVersionInfo().FileVersion()); }

void TAboutForm::Show()
{
    TntFormShow();
    TForm::Show();
}

bool TAboutForm::HandleMessage(UINT msg, WPARAM wParam, LPARAM, INT_PTR& result)
{
    // IDCANCEL is what a dialog sends for the Esc key, so Esc, the button and the window's close
    // box all end here.
    if ((msg == WM_COMMAND && (LOWORD(wParam) == IDC_AB_OK || LOWORD(wParam) == IDCANCEL)) || msg == WM_CLOSE) {
        Hide();
        result = 0;
        return true;
    }
    return false;
}

void ShowAboutBox()
{
    if (!Form)
        Form = new TAboutForm(MainForm()->Handle());
    if (Form->Visible())
        SetForegroundWindow(Form->Handle());
    else
        Form->Show();
}
