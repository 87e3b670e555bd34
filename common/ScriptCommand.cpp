#include "ScriptCommand.h"

std::string ScriptCommandLine(const std::string& interpreter, const std::string& script,
                              const std::vector<std::string>& arguments)
{
    std::string command = "\"" + interpreter + "\" /s /c \"\"" + script + "\"";
    for (const std::string& argument : arguments)
        command += " \"" + argument + "\"";
    return command + "\"";
}
