/*
 * Turns the argument list into one TCommand and supplies the usage text. The first argument,
 * lower-cased, picks the branch, and each branch then checks its own remaining arguments. A
 * refusal returns a fresh ckUsage command instead of the partly filled one, so its other fields
 * hold their defaults. Nothing is executed or printed here; messages come from the string table,
 * with English defaults.
 */
#include "CommandLine.h"

#include "FormatText.h"

#include <algorithm>

namespace {
// Shifts only ASCII A to Z ('A' 65 becomes 'a' 97), so the bytes of multi-byte UTF-8 characters
// pass through unchanged.
std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return text;
}

TCommand Usage(std::string problem)
{
    TCommand command;
    command.Kind = ckUsage;
    command.Problem = std::move(problem);
    return command;
}

TCommand Unexpected(const std::string& argument, const TResourceStrings& strings)
{
    return Usage(FormatText(strings.GetString("res_cli_unexpected_argument", "Unexpected argument: %s"), {argument}));
}
} // namespace

TCommand ParseCommandLine(const std::vector<std::string>& args, const TResourceStrings& strings)
{
    TCommand command;
    if (args.empty())
        return command;
    const std::string first = Lower(args[0]);
    if (first == "/?" || first == "/help") {
        command.Kind = ckHelp;
        return command;
    }
    if (first == "/status") {
        command.Kind = ckStatus;
        for (size_t i = 1; i < args.size(); ++i) {
            // A repeated "/json" is refused too: in "/status /json /json" the second one finds
            // Json already set.
            if (Lower(args[i]) != "/json" || command.Json)
                return Unexpected(args[i], strings);
            command.Json = true;
        }
        return command;
    }
    if (first == "/start" || first == "/stop" || first == "/restart") {
        command.Kind = first == "/start" ? ckStart : first == "/stop" ? ckStop : ckRestart;
        // Surplus arguments are reported before the service name is looked at, so "/start foo bar"
        // complains about "bar".
        if (args.size() > 2)
            return Unexpected(args[2], strings);
        // Without a name, as with "all", Services keeps its default scAll.
        if (args.size() == 2) {
            const std::string which = Lower(args[1]);
            if (which == "web")
                command.Services = scWeb;
            else if (which == "db")
                command.Services = scDatabase;
            else if (which != "all")
                return Usage(FormatText(
                    strings.GetString("res_cli_unknown_service", "Unknown service \"%s\": use web, db or all."),
                    {args[1]}));
        }
        return command;
    }
    if (first == "/backup" || first == "/diagnostics") {
        command.Kind = first == "/backup" ? ckBackup : ckDiagnostics;
        // An empty name ("") counts as missing; the message quotes the switch as it was typed.
        if (args.size() < 2 || args[1].empty())
            return Usage(FormatText(strings.GetString("res_cli_file_missing", "%s needs the name of the file to write."),
                                    {args[0]}));
        if (args.size() > 2)
            return Unexpected(args[2], strings);
        // Taken from args, not through Lower, so the file name keeps its case.
        command.File = args[1];
        return command;
    }
    return command;
}

std::string CommandLineUsage(const TResourceStrings& strings)
{
    return strings.GetString(
        "res_cli_usage",
        "Kestrin Server Manager\r\n"
        "  KsManager.exe [/background]           the tray program\r\n"
        "  KsManager.exe /status [/json]         both services: state, ports and whether they answer\r\n"
        "  KsManager.exe /start [web|db|all]     start and wait until the service answers\r\n"
        "  KsManager.exe /stop [web|db|all]      stop and wait until stopped\r\n"
        "  KsManager.exe /restart [web|db|all]   stop, start and wait until the service answers\r\n"
        "  KsManager.exe /backup \"file.sql\"      back up the database (the web service stops meanwhile)\r\n"
        "  KsManager.exe /diagnostics \"file.txt\" write the diagnostics report\r\n"
        "Exit code: 0 done (for /status: both services run and answer), 1 not done, 2 wrong arguments.\r\n"
        "From a command prompt use start /wait KsManager.exe ... to wait for the exit code.\r\n");
}
