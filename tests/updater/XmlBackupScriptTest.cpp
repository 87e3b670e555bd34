#include "InstallationFactsUnit.h"
#include "ScriptCommand.h"
#include "UpdaterTestSupport.h"
#include "WinText.h"
#include "WinUtilsUnit.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace {
std::wstring Variable(const wchar_t* name)
{
    std::wstring value(32767, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size())));
    return value;
}

// Sets an environment variable of this process, which the script inherits, for the
// scope of one test, as the Updater does for the script it runs.
class TScopedVariable {
public:
    TScopedVariable(std::wstring name, const std::wstring& value)
        : _name(std::move(name)), _old(Variable(_name.c_str()))
    {
        EXPECT_TRUE(SetEnvironmentVariableW(_name.c_str(), value.c_str()));
    }
    ~TScopedVariable() { SetEnvironmentVariableW(_name.c_str(), _old.empty() ? nullptr : _old.c_str()); }
    TScopedVariable(const TScopedVariable&) = delete;
    TScopedVariable& operator=(const TScopedVariable&) = delete;

private:
    std::wstring _name;
    std::wstring _old;
};

// The old installation's layout around the script, below a folder whose name holds
// the characters that cmd treats specially outside quotes, as in "Program Files (x86)".
class XmlBackupScriptTest : public testing::Test {
protected:
    TScratchFolder scratch;
    const std::filesystem::path root = scratch.Path() / L"Program Files (x86) & ^Co @1";
    const std::string webInf = "Program Files (x86) & ^Co @1/tomcat/webapps/kestrin/WEB-INF/";

    std::filesystem::path Sql() const { return (root / "tomcat/webapps/kestrin/WEB-INF/sql/mysql").make_preferred(); }
    std::string SqlName() const { return Sql().u8string(); }
    // Where the Updater puts the option file: a folder apart from the old installation.
    const std::string optionsName = "connection/" + std::string(MySqlClientOptionsFileName);
    std::filesystem::path Options() const { return (scratch.Path() / optionsName).make_preferred(); }
    // A file of the option file's name beside the script, which nothing of the script reads.
    void PlantOptionsBesideTheScript() const
    {
        scratch.Write(webInf + "sql/mysql/" + MySqlClientOptionsFileName,
                      "[client]\nhost=\"planted\"\nuser=\"planted\"\n");
    }

    void SetUp() override { scratch.Write(webInf + "sql/mysql/xml-backup.bat", XmlBackupScriptText()); }

    // Puts the stand-in mysqldump.exe into a folder below the root.
    std::filesystem::path InstallMysqldump(const std::string& folder) const
    {
        std::filesystem::create_directories(root / folder);
        const std::filesystem::path program = (root / folder / "mysqldump.exe").make_preferred();
        std::filesystem::copy_file(FakeMysqldumpPath(), program);
        return program;
    }

    // Runs the script as the Updater runs every script: its command line in the installation's
    // command interpreter, standard input NUL, the script's folder as working folder. Returns
    // what the stand-in mysqldump recorded; the script's output goes into the failure message.
    std::string Run()
    {
        const std::wstring script = (Sql() / "xml-backup.bat").wstring();
        std::wstring command = Utf8ToWide(ScriptCommandLine(WideToUtf8(TWinUtils::GetCommandInterpreter()), WideToUtf8(script)));
        SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
        const HANDLE input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                         OPEN_EXISTING, 0, nullptr);
        const std::wstring outputName = (scratch.Path() / "script-output.txt").wstring();
        const HANDLE output =
            CreateFileW(outputName.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable, CREATE_ALWAYS, 0, nullptr);
        EXPECT_NE(input, INVALID_HANDLE_VALUE);
        EXPECT_NE(output, INVALID_HANDLE_VALUE);
        STARTUPINFOW si{};
        si.cb = sizeof(si);
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = input;
        si.hStdOutput = output;
        si.hStdError = output;
        PROCESS_INFORMATION pi{};
        const bool started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                            Sql().wstring().c_str(), &si, &pi);
        EXPECT_TRUE(started) << GetLastError();
        if (started) {
            WaitForSingleObject(pi.hProcess, INFINITE);
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
        }
        CloseHandle(input);
        CloseHandle(output);
        _output = ReadBytes(outputName);
        return ReadBytes(Sql() / "full-backup.xml");
    }

    // The options that follow the connection, the same in every run.
    std::string DumpOptions(const char* charset) const
    {
        return std::string("--default-character-set=") + charset +
               "\n--xml\n--hex-blob\n--single-transaction\n--quick\n--skip-tz-utc\n--max-allowed-packet=1G\n"
               "--result-file=" +
               SqlName() + "\\full-backup.xml\n";
    }

    std::string _output;
};

TEST_F(XmlBackupScriptTest, TheUpdatersOptionFileCarriesEveryCharacterOfTheConnection)
{
    const std::filesystem::path mysqldump = InstallMysqldump("mysql5/bin");
    // A continued line and a \u escape, which only a Java reader understands: the
    // database name comes from KS_DB_NAME, not from the script's own reading.
    const TJavaProperties properties = TJavaProperties::Parse(
        "torque.database.maindb.adapter: mysql\r\n"
        "torque.dsfactory.maindb.connection.url = jdbc:mysql://dbhost:3307/\\\r\n"
        "    ksdata?useUnicode=true&characterEncoding=UTF-8\r\n"
        "torque.dsfactory.maindb.connection.user : ks_user@site\r\n"
        "torque.dsfactory.maindb.connection.password = p\xe4ssw\xf6rd\\u20AC%PATH%\"\\\\&^!#;' x \r\n");
    scratch.Write(webInf + "db.properties", "torque.dsfactory.maindb.connection.url=jdbc:mysql://wrong/wrong\r\n");
    scratch.Write(optionsName, MySqlClientOptions(properties));
    PlantOptionsBesideTheScript();
    const TScopedVariable database(Utf8ToWide(MySqlDatabaseVariable), Utf8ToWide(MySqlDatabaseName(properties)));
    const TScopedVariable options(Utf8ToWide(MySqlOptionsVariable), Options().wstring());
    const std::string result = Run();
    EXPECT_EQ(result, "--defaults-extra-file=" + Options().u8string() + "\n" + DumpOptions("utf8mb4") +
                          "ksdata\nMYSQL_PWD=(none)\nprogram=" + mysqldump.u8string() +
                          "\nclient: host=dbhost\nclient: port=3307\nclient: user=ks_user@site\n"
                          "client: password=pässwörd€%PATH%\"\\&^!#;' x \n")
        << _output;
    EXPECT_EQ(_output, "");
}

// Run by hand, without the option file. No non-ASCII character is tested here: cmd
// decodes the file in the console's code page on Windows and in the ANSI one under
// Wine, so what arrives differs between the two; the option file is the way for them.
TEST_F(XmlBackupScriptTest, ByHandTheScriptReadsDbPropertiesWithBlanksAroundTheSeparator)
{
    const std::filesystem::path mysqldump = InstallMysqldump("mysql5/bin");
    scratch.Write(webInf + "db.properties",
                  "# connection\r\ntorque.database.maindb.adapter = mysql\r\n"
                  "  torque.dsfactory.maindb.connection.url = jdbc:mysql://dbhost:3307/"
                  "ksdata?useUnicode=true&characterEncoding=UTF-8\r\n"
                  "torque.dsfactory.maindb.connection.user: ks_user\r\n"
                  "torque.dsfactory.maindb.connection.password =  p%ss&w^rd \"q\" %PATH% (x) !\r\n");
    PlantOptionsBesideTheScript();
    const std::string result = Run();
    EXPECT_EQ(result, "--host=dbhost\n--port=3307\n--user=ks_user\n" + DumpOptions("utf8mb4") +
                          "ksdata\nMYSQL_PWD=p%ss&w^rd \"q\" %PATH% (x) !\nprogram=" + mysqldump.u8string() + "\n")
        << _output;
    EXPECT_EQ(_output, "");
}

// The script runs elevated, and its values come from db.properties or the environment: a
// quote, "&", "%" or "!" in one must never end its argument and start a command. Each row
// plants a command that would leave a file behind.
TEST_F(XmlBackupScriptTest, NoValueIsParsedAsACommand)
{
    InstallMysqldump("mysql5/bin");
    // Written into the script's working folder; no ":" or "/", which the script splits the URL at.
    const std::filesystem::path marker = Sql() / "planted.txt";
    const std::string planted = "\" & echo planted> planted.txt & rem \"";
    struct Row {
        const char* Case;
        // The database name in KS_DB_NAME beside an option file; none when empty.
        std::string Variable;
        std::string Properties;
        // What mysqldump is given as the database, when the row says.
        std::string Database;
    };
    const Row rows[] = {
        {"the database name the Updater hands over", "ks" + planted, "", ""},
        // (Wine's cmd, unlike Windows', expands a "!" inside an expanded value once more.)
        {"percent signs and carets in that name", "ks%PATH%^&", "", "ks%PATH%^&"},
        {"the database name of the URL, by hand", "",
         "torque.dsfactory.maindb.connection.url=jdbc:mysql://dbhost:3307/ks" + planted + "\r\n", ""},
        {"the host of the URL, by hand", "",
         "torque.dsfactory.maindb.connection.url=jdbc:mysql://db" + planted + ":3307/ks\r\n", ""},
        {"the user, by hand", "", "torque.dsfactory.maindb.connection.user=root" + planted + "\r\n", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Case);
        std::error_code ignored;
        std::filesystem::remove(Options(), ignored);
        scratch.Write(webInf + "db.properties", r.Properties);
        std::optional<TScopedVariable> database, options;
        if (!r.Variable.empty()) {
            scratch.Write(optionsName, "[client]\nhost=\"dbhost\"\n");
            database.emplace(Utf8ToWide(MySqlDatabaseVariable), Utf8ToWide(r.Variable));
            options.emplace(Utf8ToWide(MySqlOptionsVariable), Options().wstring());
        }
        const std::string result = Run();
        EXPECT_FALSE(std::filesystem::exists(marker)) << result << _output;
        EXPECT_NE(result.find("\nprogram="), std::string::npos) << "mysqldump ran\n" << result << _output;
        if (!r.Database.empty()) {
            EXPECT_NE(result.find("\n" + r.Database + "\nMYSQL_PWD="), std::string::npos) << result << _output;
        }
        std::filesystem::remove(marker, ignored);
    }
}

TEST_F(XmlBackupScriptTest, TheOldServersMysqldumpIsFoundFirst)
{
    struct Row {
        std::vector<std::string> Folders;
        std::string Expected;
    };
    const Row rows[] = {
        {{"mysql5/bin", "mysql/bin"}, "mysql5/bin"},
        {{"mysql/bin"}, "mysql/bin"},
        {{"tools"}, "tools"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::PrintToString(r.Folders));
        std::error_code ignored;
        for (const char* folder : {"mysql5", "mysql", "tools"})
            std::filesystem::remove_all(root / folder, ignored);
        for (const std::string& folder : r.Folders)
            InstallMysqldump(folder);
        // The last resort is whatever mysqldump the PATH finds.
        const TScopedVariable path(L"PATH", (root / "tools").wstring() + L";" + Variable(L"PATH"));
        const std::string result = Run();
        const std::string expected = "program=" + (root / r.Expected / "mysqldump.exe").make_preferred().u8string();
        EXPECT_NE(result.find(expected + "\n"), std::string::npos) << result << _output;
    }
}

TEST_F(XmlBackupScriptTest, FallsBackToDefaultsAndToUtf8ForOldServers)
{
    InstallMysqldump("mysql5/bin");
    scratch.Write("Program Files (x86) & ^Co @1/mysql5/bin/old-server", "");
    const std::string result = Run();
    EXPECT_EQ(result.rfind("--host=localhost\n--port=3306\n--user=root\n" + DumpOptions("utf8") +
                               "kestrin\nMYSQL_PWD=(none)\n",
                           0),
              0u)
        << result << _output;
}
} // namespace
