#include "LoggerUtilsUnit.h"
#include "ResourceStrings.h"
#include "StartPage.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#ifdef _WIN32
#include "ProgramFiles.h"
#endif

namespace {
// One line of the language as it is stored, Key=Text. Escapes in Text stay unresolved: a line
// break is still a backslash followed by n.
struct Line {
    const char* Key;
    const char* Text;
};

// The built-in language, line by line: 45 message and configuration keys, then 63 form keys.
const Line Expected[] = {
    {"language_name", "English"},
    {"res_service_notinstalled", "Service %s is not installed"},
    {"res_error", "Error"},
    {"res_error_check_interval_error", "Service check interval must be an positive number"},
    {"res_error_java_mem_error", "Java Virtual Machine maximum size must be a non-negative number over 64 MB"},
    {"res_error_save_java_settings", "Error saving JVM settings"},
    {"res_error_web_server_port_error", "Web server port must be an integer between 1 and 65536"},
    {"res_manager_lang_error", "Must select a language for the manager"},
    {"res_na", "<not available>"},
    {"res_running_on_port", "Kestrin Web service is running on %d port"},
    {"res_service_cannot_start", "Can not start %s Service"},
    {"res_service_cannot_stop", "Can not stop %s Service"},
    {"res_web_service_not_installed", "Kestrin Web Service is not installed"},
    {"res_web_service_not_work", "Kestrin Web Service is not running"},
    {"res_error_settings_save", "Error saving settings"},
    {"res_web_service_lang_error", "Must select Web interface language"},
    {"res_try_to_start", "Server Manager is attempting to start the following service on Local Computer"},
    {"res_try_to_stop", "Server Manager is attempting to stop the following service on Local Computer"},
    {"res_svc_not_installed", "%s is not installed"},
    {"res_svc_running", "%s is running"},
    {"res_svc_start_pending", "%s is starting"},
    {"res_svc_stopped", "%s is stopped"},
    {"res_svc_stop_pending", "%s is stopping"},
    {"res_error_no_admin_rights",
     "Local system administrator's privileges are required to run Kestrin Server Manager.\\nProgram will now exit."},
    {"setting_start_page_template", "http%s://127.0.0.1:%d/kestrin"},
    {"res_manager_refresh_regkey", "SOFTWARE\\Quenmoor\\ServiceManager\\RefreshTime"},
    {"res_manager_language_regkey", "SOFTWARE\\Quenmoor\\ServiceManager\\Language"},
    {"res_failed_folder", "Path is not a JDK Root. Java executable was not found"},
    {"res_can_not_find_jdk", "Can not find JDK or JRE in this folder"},
    {"res_please_wait", "Please wait..."},
    {"res_select_folder", "Select the root directory of the JRE or JDK installation:"},
    {"res_running_on_port_secure", "Kestrin is running on ports: %d (HTTP), %d (HTTPS)"},
    {"res_error_https_port_error", "Secure HTTP port must be an integer between 1 and 65536"},
    {"res_error_equal_port", "HTTP and Secure HTTP ports must be different"},
    {"res_log_name", "kestrin"},
    {"res_log_file_path", "\\..\\tomcat\\webapps\\kestrin\\WEB-INF\\classes\\logging.properties"},
    {"res_error_debug_mode", "Can not change debug mode parameter"},
    {"res_backup_title", "Backup"},
    {"res_backup_question",
     "This backup operation will disable Kestrin Service for the duration of the backup. Kestrin will be brought up "
     "automatically after backup is completed. Click OK to proceed or CANCEL to quit."},
    {"res_backup_select_file", "Backup Location"},
    {"res_backup_data", "Backing up data... please wait"},
    {"res_backup_in_progress", "Backup in Progress..."},
    {"backup_script_path", "..\\tomcat\\webapps\\kestrin\\WEB-INF\\sql\\postgresql\\full-backup.bat"},
    {"res_backup_error_message", "An unexpected error happened during backup. Error details:%s"},
    {"res_backup_success_message", "Backup completed successfully. Backup duration: %.3f sec."},
    {"TMainForm", "Kestrin Server Manager"},
    {"TMainFormTntLabel4", "Kestrin Server Manager"},
    {"TMainFormInstallButton", "Install Service"},
    {"TMainFormSettingsButton", "Settings"},
    {"TMainFormBackupButton", "Backup Data"},
    {"TMainFormTntLabel8", "IP:"},
    {"TMainFormTntLabel7", "Host"},
    {"TMainFormListServices0", "Kestrin Server"},
    {"TMainFormListServices1", "PostgreSQL Server"},
    {"TMainFormStartLabel", "Start"},
    {"TMainFormStopLabel", "Stop"},
    {"TMainFormRestartLabel", "Restart"},
    {"TMainFormOpenAction", "Open Server Manager"},
    {"TMainFormStartPageAction", "Start Page"},
    {"TMainFormStartAction", "Start Kestrin"},
    {"TMainFormStopAction", "Stop Kestrin"},
    {"TMainFormRestartAction", "Restart Kestrin"},
    {"TMainFormCloseAction", "Exit"},
    {"TMainFormSettingsAction", "Settings..."},
    {"TMainFormAboutAction", "About"},
    {"TSettingsForm", "Settings"},
    {"TSettingsFormOkButton", "OK"},
    {"TSettingsFormCancelButton", "Cancel"},
    {"TSettingsFormLabelWebServerPort", "Web-server port:"},
    {"TSettingsFormTntLabel1", "Changes will take effect after restarting  Kestrin server"},
    {"TSettingsFormLabelWebServicenotInstalled", "Kestrin service is not installed"},
    {"TSettingsFormCheckWebServiceAutostart", "Automatic Startup"},
    {"TSettingsFormLabelMySqlNotInstalled", "PostgreSQL service is not installed"},
    {"TSettingsFormCheckMySQLAutoStart", "Automatic Startup"},
    {"TSettingsFormLabelJavaMaxMem", "Maximum memory size (MB):"},
    {"TSettingsFormTntLabel2", "Changes will take effect after restarting  Kestrin server"},
    {"TSettingsFormLabelCheckInterval", "Service status check interval (sec.):"},
    {"TSettingsFormLabelManagerLanguage", "Interface language:"},
    {"TSettingsFormCheckManagerAutostart", "Automatic Startup"},
    {"TSettingsFormTreeMenu0", "Kestrin"},
    {"TSettingsFormTreeMenu1", "PostgreSQL"},
    {"TSettingsFormTreeMenu2", "Java Machine"},
    {"TSettingsFormTreeMenu3", "Kestrin Server Manager"},
    {"TSettingsFormTntLabel4", "Path:"},
    {"TSettingsFormLabelJDKPath", "c:\\temp"},
    {"TSettingsFormTntLabel3", "Version"},
    {"TSettingsFormChangeJDKButton", "Change JDK"},
    {"TSettingsFormGroupBox", "JDK"},
    {"TSettingsFormCheckHttpsEnabled", "Enable Secure HTTP"},
    {"TSettingsFormLabelHttpsPort", "Secure HTTP port"},
    {"TSettingsFormCheckDebugModeHint", "Warning: Generates large logs. Enable only if instructed by Kestrin Support."},
    {"TAboutForm", "About"},
    {"TAboutFormTntLabel1", "Kestrin Server Manager"},
    {"TAboutFormTntLabel2", "Version:"},
    {"TAboutFormTntLabel3", "Copyright (c) 2026 Quenmoor. All rights reserved."},
    {"TAboutFormOkButton", "Ok"},
    {"TServiceControlForm", "Service Control"},
    {"TServiceControlFormLabelCaption",
     "Server Manager is attempting to start the following service on Local Computer"},
    {"TServiceControlFormLabelSvcName", "and here too"},
    {"TServiceControlFormButtonClose", "Close"},
    {"TChooseJDKForm", "Choose JDK"},
    {"TChooseJDKFormTntLabel1", "Path"},
    {"TChooseJDKFormTntLabel2", "VM Type"},
    {"TChooseJDKFormTntLabel3", "Version"},
    {"TChooseJDKFormButtonChooseDir", "..."},
    {"TChooseJDKFormOkButton", "OK"},
    {"TChooseJDKFormCancelButton", "Cancel"},
    {"TChooseJDKFormDefaultButton", "Use default"},
};

// Gives one more line than there are CR LF pairs, so the result is never empty: "a\r\n" gives "a"
// and an empty line, and an empty text gives one empty line. A CR or LF standing alone does not
// split and stays inside its line.
std::vector<std::string> SplitAtCrLf(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // The search resumes two bytes on, behind the pair. For "a\r\nb" the first hit is at 1, "a" is
    // stored and start becomes 3; the next search finds nothing and the loop ends.
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    // What follows the last break belongs to no hit of the loop. If the text ends with a break,
    // start equals the size, for which substr is still valid and returns an empty string.
    lines.push_back(text.substr(start));
    return lines;
}

#ifdef _WIN32
// Under Windows the language is read out of the built program, as the program reads it itself.
std::string BuiltInFile()
{
    // The file name is appended directly, so ProgramFolder has to end with a separator.
    const std::wstring program = ProgramFolder() + L"KsManager.exe";
    // Loaded as data, the program is mapped for its resources only: its entry point does not run
    // and its imports are not resolved. The handle is therefore of use for reading resources and
    // not for calling functions.
    const HMODULE module =
        LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    // An empty result makes the tests fail at their first assertion instead of comparing nothing.
    if (!module)
        return {};
    // The bytes are copied into a string of their own before FreeLibrary, because the memory of a
    // resource is gone once its module is unloaded.
    const std::string bytes(RcDataResource(module, L"LANGFILE"));
    FreeLibrary(module);
    return bytes;
}
#else
// The file is copied beside the test's working folder as it is stored.
std::string BuiltInFile()
{
    return ReadBytes("LANGFILE.lng");
}
#endif

TEST(BuiltInLanguageTest, HoldsTheTabledLinesInOrderAsAsciiWithCrLfBetween)
{
    const std::string file = BuiltInFile();
    ASSERT_FALSE(file.empty()) << "the built-in language was not found";
    // Where char is signed, bytes from 0x80 up are negative, so c > 0 rejects them along with
    // zero. A tab fails as well, since 9 is below 32 and only CR and LF are excepted.
    for (const char c : file)
        ASSERT_TRUE(c > 0 && (c >= 32 || c == '\r' || c == '\n')) << "not plain ASCII: " << int(c);
    const std::vector<std::string> lines = SplitAtCrLf(file);
    // This has to stop the test, because the loop below uses the index of a line to reach into
    // Expected. With more lines than rows it would read past the end of the array.
    ASSERT_EQ(lines.size(), std::size(Expected)) << "a break after the last line would add an empty one";
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i], std::string(Expected[i].Key) + "=" + Expected[i].Text) << "line " << i + 1;
        // Finds a lone CR or LF, which SplitAtCrLf leaves inside the line.
        EXPECT_EQ(lines[i].find_first_of("\r\n"), std::string::npos) << "line " << i + 1;
    }
    // These two look at the table and not at the file. They fix the border between message keys
    // and form keys at index 45, so a row added to or removed from the first part has to be
    // reflected here.
    EXPECT_EQ(std::string(Expected[44].Key), "res_backup_success_message");
    EXPECT_EQ(std::string(Expected[45].Key), "TMainForm");
}

TEST(BuiltInLanguageTest, LoadsIntoTheTableWithEveryKeyOnceAndTheLineBreakEscapeApplied)
{
    const TCp1252Text cp1252;
    TResourceStrings table(cp1252);
    ASSERT_TRUE(table.LoadFromStream(BuiltInFile()));
    EXPECT_EQ(table.Count(), std::size(Expected));
    for (const Line& l : Expected) {
        std::string text = l.Text;
        if (const size_t escape = text.find("\\n"); escape != std::string::npos)
            text.replace(escape, 2, "\n\r");
        EXPECT_EQ(table.GetString(l.Key, "<missing>"), text) << l.Key;
    }
    EXPECT_EQ(table.GetString("res_error_no_admin_rights", ""),
              "Local system administrator's privileges are required to run Kestrin Server Manager.\n\r"
              "Program will now exit.");
    EXPECT_EQ(table.GetString("TSettingsFormTntLabel2", ""),
              "Changes will take effect after restarting  Kestrin server");
}

// A language file in lang\ is written by whoever may write there, and the program runs elevated:
// what the program runs, opens, writes or reads its own values from stays the built-in language's.
TEST(TranslationTest, AHostileLanguageFileChangesTextsButNoConfiguration)
{
    const TCp1252Text cp1252;
    TResourceStrings builtIn(cp1252);
    ASSERT_TRUE(builtIn.LoadFromStream(BuiltInFile()));
    const TJavaPortInfo ports{true, 8080, false, 8443};
    // What the program makes of each key, with the defaults its lookups pass.
    const auto lookup = [](const char* key, const char* fallback) {
        return [key, fallback](const TResourceStrings& strings) { return strings.GetString(key, fallback); };
    };
    const auto backupScript =
        lookup("backup_script_path", "..\\tomcat\\webapps\\kestrin\\WEB-INF\\sql\\postgresql\\full-backup.bat");
    const auto refreshKey = lookup("res_manager_refresh_regkey", "SOFTWARE\\Orvane software\\ServiceManager\\RefreshTime");
    const auto languageKey = lookup("res_manager_language_regkey", "SOFTWARE\\Orvane software\\ServiceManager\\Language");
    const auto startPage = [&ports](const TResourceStrings& strings) { return StartPageUrl(ports, strings); };
    const auto logFile = [](const TResourceStrings& strings) {
        return GetLoggingPropertiesPath("C:\\Kestrin\\manager\\", strings);
    };
    const auto logBytes = [&cp1252](const TResourceStrings& strings) { return LoggingPropertiesBytes(strings, cp1252); };
    struct Row {
        const char* Line;
        const char* WrittenName;
        std::function<std::string(const TResourceStrings&)> Used;
        std::string BuiltIn;
    };
    const Row rows[] = {
        {"backup_script_path=..\\..\\..\\users\\Public\\x\\evil.bat", "backup_script_path", backupScript,
         "..\\tomcat\\webapps\\kestrin\\WEB-INF\\sql\\postgresql\\full-backup.bat"},
        {"  BACKUP_Script_Path = C:\\Users\\Public\\evil.bat", "BACKUP_Script_Path", backupScript,
         "..\\tomcat\\webapps\\kestrin\\WEB-INF\\sql\\postgresql\\full-backup.bat"},
        {"setting_start_page_template=file:///C:/Users/Public/evil.hta", "setting_start_page_template", startPage,
         "http://127.0.0.1:8080/kestrin"},
        {"setting_start_page_template=http%s://evil.example:%d/", "setting_start_page_template", startPage,
         "http://127.0.0.1:8080/kestrin"},
        {"res_log_file_path=\\..\\..\\Windows\\System32\\drivers\\etc\\hosts", "res_log_file_path", logFile,
         "C:\\Kestrin\\manager\\\\..\\tomcat\\webapps\\kestrin\\WEB-INF\\classes\\logging.properties"},
        {"res_log_name=x\\n.handlers = evil", "res_log_name", logBytes, LoggingPropertiesBytes(builtIn, cp1252)},
        {"res_manager_refresh_regkey=SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run\\Evil",
         "res_manager_refresh_regkey", refreshKey, "SOFTWARE\\Quenmoor\\ServiceManager\\RefreshTime"},
        {"res_manager_language_regkey=SOFTWARE\\Public\\Language", "res_manager_language_regkey", languageKey,
         "SOFTWARE\\Quenmoor\\ServiceManager\\Language"},
    };
    TTempFolder folder;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Line);
        // The key before and after texts, so neither the first nor the last entry is special.
        const std::string path = folder.WriteFile(
            "hostile.lng", std::string("language_name=Hostile\r\nres_error=Fehler\r\n") + row.Line +
                               "\r\nTMainFormStartLabel=Starten\r\n" + row.Line + "\r\n");
        TResourceStrings table(cp1252);
        ASSERT_TRUE(table.LoadFromStream(BuiltInFile()));
        const TTranslationLoad load = table.LoadTranslation(path, builtIn);
        EXPECT_TRUE(load.Opened);
        EXPECT_TRUE(load.Complete);
        EXPECT_EQ(load.IgnoredKeys, (std::vector<std::string>{row.WrittenName, row.WrittenName}));
        EXPECT_EQ(row.Used(table), row.BuiltIn);
        EXPECT_EQ(table.GetString("res_error", ""), "Fehler") << "the file's texts are taken";
        EXPECT_EQ(table.GetString("TMainFormStartLabel", ""), "Starten");
        EXPECT_EQ(table.GetString("res_please_wait", ""), "Please wait...") << "what the file lacks is English";
    }
}

TEST(TranslationTest, AFileThatCannotBeOpenedLeavesTheTableAlone)
{
    const TCp1252Text cp1252;
    TResourceStrings builtIn(cp1252);
    ASSERT_TRUE(builtIn.LoadFromStream(BuiltInFile()));
    TTempFolder folder;
    TResourceStrings table(cp1252);
    ASSERT_TRUE(table.LoadTranslation(folder.WriteFile("de.lng", "res_error=Fehler\r\n"), builtIn).Opened);
    for (const std::filesystem::path& path : {folder.Path() / "missing.lng", folder.Path()}) {
        const TTranslationLoad load = table.LoadTranslation(path.u8string(), builtIn);
        EXPECT_FALSE(load.Opened) << path;
        EXPECT_EQ(table.GetString("res_error", ""), "Fehler") << path;
        EXPECT_EQ(table.Count(), builtIn.Count()) << path;
    }
}
} // namespace
