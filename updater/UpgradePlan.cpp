#include "UpgradePlan.h"

#include <algorithm>
#include <cctype>

namespace {
// Empty text counts as blank too, as nothing but blanks is found in it.
bool IsBlank(const std::string& text) { return text.find_first_not_of(" \t") == std::string::npos; }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::string Trimmed(std::string_view text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const size_t last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

// "C:" and "C:Old" are not rooted: Windows takes them from the drive's current folder. The cast
// matters because isalpha must not be given a negative char.
bool IsDriveRooted(std::string_view path)
{
    return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
           IsSeparator(path[2]);
}

bool IsUnc(std::string_view path) { return path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]); }

// "C:\" or "\\server\share": a root a folder of its own cannot be.
bool IsRoot(std::string_view path)
{
    // Trailing separators go first, so "\\server\share\" is a root like "\\server\share", while
    // "\\server\share\Old" has a further separator and is not.
    const std::string bare = WithoutTrailingSeparator(std::string(path));
    if (IsDriveRooted(bare))
        return bare.size() == 3;
    if (!IsUnc(bare))
        return false;
    // \\server\share has one separator after the server's name.
    const size_t server = bare.find_first_of("\\/", 2);
    return server == std::string::npos || bare.find_first_of("\\/", server + 1) == std::string::npos;
}

// The same text with / as \, so that names compare alike.
std::string Backslashed(std::string path)
{
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

std::string Join(const std::string& folder, const char* name)
{
    // "C:\" gives "C:\backup" and "C:\New" gives "C:\New\backup", without a doubled separator.
    return folder + (!folder.empty() && IsSeparator(folder.back()) ? "" : "\\") + name;
}
} // namespace

std::string ExitCodeMeaning(TUpdaterExitCode code)
{
    switch (code) {
    case ecUpgraded:
        return "the previous version's data arrived, it was archived and uninstalled";
    case ecOldInstallationKept:
        return "the previous version was left in place";
    case ecNothingDone:
        return "nothing was done";
    }
    return {};
}

std::vector<std::string> SplitArguments(std::string_view commandLine)
{
    std::vector<std::string> arguments;
    size_t i = 0;
    // Control characters separate arguments like spaces. The cast keeps bytes of UTF-8 letters,
    // negative as signed char, from counting as blanks.
    const auto blank = [&](size_t at) { return static_cast<unsigned char>(commandLine[at]) <= ' '; };
    while (true) {
        while (i < commandLine.size() && blank(i))
            ++i;
        if (i == commandLine.size())
            break;
        std::string argument;
        bool quoted = false;
        for (; i < commandLine.size() && (quoted || !blank(i)); ++i) {
            if (commandLine[i] == '"')
                quoted = !quoted;
            else
                argument += commandLine[i];
        }
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

bool IsAbsolutePath(std::string_view path) { return IsDriveRooted(path) || IsUnc(path); }

std::string WithoutTrailingSeparator(std::string path)
{
    // "C:\Old\\" becomes "C:\Old", but "C:\" keeps its separator, since "C:" alone would mean the
    // drive's current folder.
    while (!path.empty() && IsSeparator(path.back()) && !(path.size() == 3 && IsDriveRooted(path)))
        path.pop_back();
    return path;
}

TPathRelation RelationOf(std::string_view path, std::string_view folder, const TPlatformText& text)
{
    const std::string inner = Backslashed(WithoutTrailingSeparator(std::string(path)));
    const std::string outer = Backslashed(WithoutTrailingSeparator(std::string(folder)));
    // The result is a position in inner: equal to its size when both paths name the same folder,
    // otherwise the place where the rest of the path begins.
    const size_t end = PrefixLengthIgnoreCase(inner, outer, text);
    if (end == std::string_view::npos)
        return prApart;
    if (end == inner.size())
        return prSame;
    // "C:\Old" holds "C:\Old\x" but not "C:\Older"; a root ends with its separator already.
    return inner[end] == '\\' || IsSeparator(outer.back()) ? prInside : prApart;
}

// Checks the text of both paths before asking the disk, and stops at the first reason found. Only
// the previous directory has to exist. Two equal directories pass, because only prInside is
// refused.
std::string ReasonToRefuseDirectories(const std::string& sourceDir, const std::string& destDir,
                                      const std::function<bool(const std::string&)>& folderExists,
                                      const TPlatformText& text)
{
    if (sourceDir.empty() || destDir.empty())
        return "the previous and the new installation directory must both be given";
    for (const std::string* dir : {&sourceDir, &destDir}) {
        if (!IsAbsolutePath(*dir))
            return "\"" + *dir + "\" is not an absolute path";
        if (IsRoot(*dir))
            return "\"" + *dir + "\" is the root of a drive, not an installation directory";
    }
    if (RelationOf(destDir, sourceDir, text) == prInside)
        return "the new installation directory \"" + destDir + "\" lies inside the previous one \"" + sourceDir +
               "\"";
    if (RelationOf(sourceDir, destDir, text) == prInside)
        return "the previous installation directory \"" + sourceDir + "\" lies inside the new one \"" + destDir +
               "\"";
    if (!folderExists(sourceDir))
        return "the previous installation directory \"" + sourceDir + "\" does not exist";
    return {};
}

bool EndsWithPostgresDumpTrailer(std::string_view tail)
{
    // The last occurrence counts, and it has to start a line. Position 0 is accepted as a line
    // start, since the tail shows nothing before it.
    const size_t at = tail.rfind(PostgresDumpTrailer);
    if (at == std::string_view::npos || (at > 0 && tail[at - 1] != '\n'))
        return false;
    std::string_view rest = tail.substr(at + PostgresDumpTrailer.size());
    bool firstLine = true;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        // Trimming also removes the CR of a CR LF line end, so dumps with either line end are
        // judged alike.
        const std::string line = Trimmed(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // The trailer's own line ends right after its text.
        if (firstLine) {
            firstLine = false;
            if (!line.empty())
                return false;
            continue;
        }
        if (!line.empty() && line != "--" && line.rfind("\\unrestrict ", 0) != 0)
            return false;
    }
    return true;
}

// Hands the verdict back so that a caller can record a check and act on it in one expression.
bool TUpgradeOutcome::Check(const std::string& name, bool passed, const std::string& detail)
{
    Checks.push_back({name, passed, detail});
    return passed;
}

std::vector<std::string> RequiredChecks(bool isPostgres)
{
    if (isPostgres)
        return {gc::PostgresScript, gc::PostgresDump, gc::Services, gc::Archive, gc::ArchiveVerified};
    return {gc::MySqlConnection, gc::Services, gc::Archive,    gc::ArchiveVerified,
            gc::UpgradeScripts,  gc::XmlScript, gc::XmlDump, gc::Conversion};
}

// Looks for a step's error first, then for a failed check, then for a required one that was never
// recorded. An outcome without any checks therefore keeps the old installation, and a failed check
// counts even if the same name also passed.
std::string ReasonToKeepOldInstallation(const TUpgradeOutcome& outcome)
{
    if (!outcome.StepError.empty())
        return "the upgrade stopped on an error: " + outcome.StepError;
    for (const TGateCheck& check : outcome.Checks)
        if (!check.Passed)
            return "check failed: " + check.Name + " (" + check.Detail + ")";
    for (const std::string& name : RequiredChecks(outcome.IsPostgres)) {
        const bool made = std::any_of(outcome.Checks.begin(), outcome.Checks.end(),
                                      [&](const TGateCheck& check) { return check.Name == name; });
        if (!made)
            return "check not made: " + name;
    }
    return {};
}

std::optional<TUninstallPlan> PlanUninstall(const TUninstallFacts& facts,
                                            const std::function<bool(const std::string&)>& fileExists,
                                            std::string& why, const TPlatformText& text)
{
    if (IsBlank(facts.UninstallString)) {
        why = "no uninstall string is registered";
        return std::nullopt;
    }
    if (IsBlank(facts.InstallLocation)) {
        why = "no install location is registered";
        return std::nullopt;
    }
    if (!facts.LocationIsSourceDir) {
        why = "the registered install location \"" + facts.InstallLocation +
              "\" is not the previous installation directory \"" + facts.SourceDir + "\" that was archived";
        return std::nullopt;
    }
    TUninstallPlan plan;
    const std::string command = Trimmed(facts.UninstallString);
    std::string arguments;
    if (command[0] == '"') {
        const size_t close = command.find('"', 1);
        if (close == std::string::npos) {
            why = "the uninstall string " + command + " has no closing quote";
            return std::nullopt;
        }
        plan.Program = command.substr(1, close - 1);
        arguments = Trimmed(std::string_view(command).substr(close + 1));
    } else if (fileExists(command)) {
        plan.Program = command;
    } else {
        const size_t blank = command.find_first_of(" \t");
        plan.Program = command.substr(0, blank);
        if (blank != std::string::npos)
            arguments = Trimmed(std::string_view(command).substr(blank));
    }
    if (!fileExists(plan.Program)) {
        why = "the uninstaller \"" + plan.Program + "\" does not exist";
        return std::nullopt;
    }
    // The switch makes an Inno Setup uninstaller run without windows. Registered arguments are
    // kept before it: "/LOG" becomes "/LOG /VERYSILENT".
    plan.Arguments = arguments.empty() ? "/VERYSILENT" : arguments + " /VERYSILENT";
    plan.WorkingFolder = facts.InstallLocation;
    const std::string backup = Join(facts.DestDir, "backup");
    for (const char* name : {"mysql5", "pgsql", "tomcat\\webapps"}) {
        const std::string folder = Join(WithoutTrailingSeparator(facts.SourceDir), name);
        // A folder that is, or holds, the new installation or its backup goes to KeptFolders. With
        // SourceDir "C:\Old" and DestDir "C:\Old\pgsql\new", "C:\Old\pgsql" is kept and the other
        // two go to Folders.
        const bool holdsNewOnes =
            RelationOf(facts.DestDir, folder, text) != prApart || RelationOf(backup, folder, text) != prApart;
        (holdsNewOnes ? plan.KeptFolders : plan.Folders).push_back(folder);
    }
    return plan;
}
