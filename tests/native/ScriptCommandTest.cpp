#include "ScriptCommand.h"

#include <gtest/gtest.h>

namespace {

TEST(ScriptCommandTest, InterpreterScriptAndArgumentsEachQuotedInsideOneOuterPair)
{
    struct Row {
        const char* Case;
        std::string Script;
        std::vector<std::string> Arguments;
        std::string Expected;
    };
    const std::string cmd = "C:\\Windows\\SysWOW64\\cmd.exe";
    const std::vector<Row> rows = {
        {"a script alone", "C:\\Kestrin\\full-backup.bat", {},
         "\"C:\\Windows\\SysWOW64\\cmd.exe\" /s /c \"\"C:\\Kestrin\\full-backup.bat\"\""},
        {"blanks in the script and the target", "C:\\Kestrin Server\\full-backup.bat",
         {"C:\\My Backups\\2017-03-05 14.07.09.sql"},
         "\"C:\\Windows\\SysWOW64\\cmd.exe\" /s /c \"\"C:\\Kestrin Server\\full-backup.bat\" "
         "\"C:\\My Backups\\2017-03-05 14.07.09.sql\"\""},
        {"the characters cmd would take for its own", "C:\\Program Files (x86)\\K & ^ @\\x.bat", {"a&b", "(c)"},
         "\"C:\\Windows\\SysWOW64\\cmd.exe\" /s /c \"\"C:\\Program Files (x86)\\K & ^ @\\x.bat\" \"a&b\" \"(c)\"\""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ScriptCommandLine(cmd, row.Script, row.Arguments), row.Expected) << row.Case;
}

} // namespace
