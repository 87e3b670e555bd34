// The command line that runs one of the installation's batch scripts in the command interpreter.
#pragma once

#include <string>
#include <vector>

// "interpreter" /s /c ""script" "argument"..." (UTF-8): with /s, cmd takes everything between the
// outer quotes as it is, so the script's path and the arguments may hold blanks and "(", ")",
// "&", "^" or "@". Neither the paths nor the arguments may hold a double quote (no Windows path
// can).
std::string ScriptCommandLine(const std::string& interpreter, const std::string& script,
                              const std::vector<std::string>& arguments = {});
