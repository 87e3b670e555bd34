// The settings dialog: the web and database services' start types, the connector
// ports, the Java runtime and heap, debug logging, the manager's own autostart and
// check interval, on four pages behind a tree.
#pragma once

#include "ConnectorEdit.h"
#include "Form.h"
#include "JavaPortInfoUnit.h"

#include <string>
#include <vector>

class TSettingsForm : public TForm {
public:
    // Creates the (hidden) dialog, translated from the current string table.
    TSettingsForm();
    ~TSettingsForm() override;

    // The connector ports of the installation's server.xml ("..\tomcat\conf\server.xml"
    // beside the program's folder), read afresh; never fails.
    static TJavaPortInfo ReadJavaPort();

    // Reloads every value from its store and shows the dialog on page 0, without modality.
    void Show() override;
    // The Java page's runtime description, handed over by the JDK query on the window thread.
    void SetJdkInfo(const std::wstring& text);

protected:
    bool HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;

private:
    void TntFormCreate();
    void TntFormShow();
    void TreeMenuClick();
    void TreeMenuChange();
    void CheckHttpsEnabledClick();
    void OkButtonClick();
    void CancelButtonClick();
    void ChangeJDKButtonClick();
    void TntTabSheet3Show();
    void LoadSettings();
    bool ValidateSettings();
    // The connector checks of ValidateSettings: ports Tomcat already uses, the keystore, the Tomcat
    // version a new HTTPS connector needs, and (asked) ports another program listens on.
    bool ValidateConnectors();
    bool SaveSettings();
    // The port, HTTPS and keystore controls as the connector edit takes them.
    TConnectorSettings ConnectorSettingsFromControls() const;
    // Switches to page 0, shows `text` in an error box and focuses `field`.
    void RefuseField(const std::wstring& text, TControl* field);

    // Shows page n's controls and hides the others'.
    void SetActivePage(int page);
    void SelectPage(int page);
    // A control's own visibility, which shows only while its page is active.
    void SetControlVisible(TControl* control, bool visible);
    bool ControlVisible(const TControl* control) const;
    void ShowErrorBox(const char* key, const char* defaultText);
    // Marks the debug switch as debug mode stands; a custom logging configuration disables it.
    void ShowDebugModeState();
    // Says once what could not be read, with the reasons; nothing when everything was read.
    void ReportLoadFailures();
    // Shows the control's hint while the mouse rests on it.
    void AddHint(TControl* control);

    TTreeControl* TreeMenu;
    TControl* CaptionPanel;
    TControl* CheckWebServiceAutostart;
    TControl* LabelWebServicenotInstalled;
    TControl* LabelWebServerPort;
    TControl* EditWebServerPort;
    TControl* CheckHttpsEnabled;
    TControl* LabelHttpsPort;
    TControl* EditHttpsPort;
    TControl* LabelKeystoreFile;
    TControl* EditKeystoreFile;
    TControl* LabelKeystorePassword;
    TControl* EditKeystorePassword;
    TControl* CheckDebugMode;
    TControl* LabelCustomLogging;
    TControl* TntLabel1;
    TControl* CheckMySQLAutoStart;
    TControl* LabelMySqlNotInstalled;
    TControl* LabelJavaMaxMem;
    TControl* EditJavaMaxMem;
    TControl* GroupBox;
    TControl* TntLabel4;
    TControl* LabelJDKPath;
    TControl* TntLabel3;
    TControl* MemoJDKInfo;
    TControl* ChangeJDKButton;
    TControl* TntLabel2;
    TControl* CheckManagerAutostart;
    TControl* LabelCheckInterval;
    TControl* EditCheckInterval;
    TControl* LabelReadyTimeout;
    TControl* EditReadyTimeout;
    TControl* LanguagePanel;
    TControl* LabelManagerLanguage;
    TListControl* ComboManagerLanguage;
    TControl* OkButton;
    TControl* CancelButton;

    bool FJDKInfoLoaded = false;
    int FActivePage = -1;
    // Every page control with its page and its own visibility.
    struct TPageControl {
        TControl* Control;
        int Page;
        bool Visible;
    };
    std::vector<TPageControl> FPages;
    HFONT FCaptionFont = nullptr;
    HFONT FBoldFont = nullptr;
    HBRUSH FCaptionBrush = nullptr;
};

// The one settings dialog, created on first use; null before.
TSettingsForm* SettingsForm();
// Shows the settings dialog, creating it on first use, or brings it to the front when visible.
void ShowSettingsForm();
