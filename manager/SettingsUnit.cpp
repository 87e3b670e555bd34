#include "SettingsUnit.h"

#include "MegaUtils.h"
#include "WinText.h"

TJavaPortInfo TSettingsForm::ReadJavaPort()
{
    return ReadJavaPortFrom(WideToUtf8(ProgramFolder() + L"..\\tomcat\\conf\\server.xml"));
}
