#include "UpdaterTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {
// The old installation's layout around the script, with the stand-in mysqldump.exe.
class XmlBackupScriptTest : public testing::Test {
protected:
    TScratchFolder root;
    std::filesystem::path Sql() const
    {
        return (root.Path() / "tomcat/webapps/kestrin/WEB-INF/sql/mysql").make_preferred();
    }

    void SetUp() override
    {
        root.Write("tomcat/webapps/kestrin/WEB-INF/sql/mysql/xml-backup.bat", XmlBackupScriptText());
        std::filesystem::create_directories(root.Path() / "mysql/bin");
        std::filesystem::copy_file(FakeMysqldumpPath(), root.Path() / "mysql/bin/mysqldump.exe");
    }

    // Runs the script as the Updater does, through cmd.exe, from its own folder.
    std::string Run()
    {
        const std::wstring script = (Sql() / "xml-backup.bat").wstring();
        const std::wstring command = L"cmd.exe /c \"\"" + script + L"\"\" >nul 2>&1";
        _wsystem(command.c_str());
        return ReadBytes(Sql() / "full-backup.xml");
    }
};

TEST_F(XmlBackupScriptTest, DumpsWithTheWebApplicationsConnectionIntoItsResultFile)
{
    // cmd.exe keeps a "%" that a FOR variable brings in; Wine's cmd drops it, so none is tested here.
    root.Write("tomcat/webapps/kestrin/WEB-INF/db.properties",
               "# connection\r\ntorque.database.maindb.adapter=mysql\r\n"
               "torque.dsfactory.maindb.connection.url=jdbc:mysql://dbhost:3307/"
               "ksdata?useUnicode=true&characterEncoding=UTF-8\r\n"
               "torque.dsfactory.maindb.connection.user=ks_user\r\n"
               "torque.dsfactory.maindb.connection.password=p&ss word^!\r\n");
    const std::string result = Run();
    const std::string expected = "--host=dbhost\n--port=3307\n--user=ks_user\n--default-character-set=utf8mb4\n"
                                 "--xml\n--hex-blob\n--single-transaction\n--quick\n--result-file=" +
                                 (Sql() / "full-backup.xml").u8string() + "\nksdata\nMYSQL_PWD=p&ss word^!\n";
    EXPECT_EQ(result, expected);
}

TEST_F(XmlBackupScriptTest, FallsBackToDefaultsAndToUtf8ForOldServers)
{
    root.Write("mysql/bin/old-server", "");
    const std::string result = Run();
    EXPECT_NE(result.find("--host=localhost\n--port=3306\n--user=root\n--default-character-set=utf8\n"),
              std::string::npos)
        << result;
    EXPECT_NE(result.find("\nkestrin\nMYSQL_PWD=(none)\n"), std::string::npos) << result;
}
} // namespace
