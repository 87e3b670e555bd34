// The Updater's decisions over plain facts: whether its command line names two
// folders it may work on, whether the old installation may be removed, and what
// the uninstall runs and deletes.
#pragma once

#include "PlatformText.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The Updater's exit codes, which the installer that starts it acts on.
enum TUpdaterExitCode {
    // The old installation's data arrived, it was archived and uninstalled.
    ecUpgraded = 0,
    // Something failed; the old installation was left in place, the reason is in the log.
    ecOldInstallationKept = 1,
    // Nothing was done: wrong command line, another Updater running, no run log.
    ecNothingDone = 2,
};

// What an exit code means, for the log's last line.
std::string ExitCodeMeaning(TUpdaterExitCode code);

// Splits a command line into arguments as Windows programs of the old tool chain did: blanks
// (and control characters) separate arguments outside double quotes; a double quote only
// switches quoting and is dropped; a backslash is an ordinary character, so "C:\Old\" is C:\Old\.
std::vector<std::string> SplitArguments(std::string_view commandLine);

// How a path relates to a folder, compared as Windows compares names (case ignored, trailing
// separators ignored, / and \ alike). Both are full paths in one form (no "." or "..").
enum TPathRelation { prApart, prSame, prInside };
TPathRelation RelationOf(std::string_view path, std::string_view folder, const TPlatformText& text = SystemText());

// "C:\..." or "\\server\share\...": a path that does not depend on the current folder or drive.
bool IsAbsolutePath(std::string_view path);

// The path without trailing separators, unless that would leave a drive root ("C:\").
std::string WithoutTrailingSeparator(std::string path);

// Empty when the two folders may be upgraded: both given, both absolute, neither a drive or
// share root, neither inside the other (the same folder is allowed), and the old one exists
// (`folderExists`). Otherwise the reason, for the message box. Expects the folders as
// GetFullPathName gives them.
std::string ReasonToRefuseDirectories(const std::string& sourceDir, const std::string& destDir,
                                      const std::function<bool(const std::string&)>& folderExists,
                                      const TPlatformText& text = SystemText());

// True when the tail of a plain-format pg_dump file shows the dump ran to its end: its
// completion trailer, followed by nothing but comment dashes, blank lines or the closing
// meta-command that newer pg_dump writes after it.
bool EndsWithPostgresDumpTrailer(std::string_view tail);
// The line pg_dump writes last into a complete plain-format dump.
constexpr std::string_view PostgresDumpTrailer = "-- PostgreSQL database dump complete";

// One fact the uninstall depends on, as the run established it.
struct TGateCheck {
    std::string Name;
    bool Passed = false;
    // What was seen, for the log ("exit code 1", "entries 1204, 3.2 MB").
    std::string Detail;
};

// What the steps before the uninstall achieved.
struct TUpgradeOutcome {
    bool IsPostgres = true;
    // The checks in the order they were made.
    std::vector<TGateCheck> Checks;
    // The message of the error that ended the steps, empty when they all ran.
    std::string StepError;

    // Records a check; returns `passed`.
    bool Check(const std::string& name, bool passed, const std::string& detail);
};

// The checks that must all have passed before the old installation may be removed.
std::vector<std::string> RequiredChecks(bool isPostgres);
// Names of the checks.
namespace gc {
constexpr const char* MySqlConnection = "MySQL connection of db.properties";
constexpr const char* Services = "services stopped";
constexpr const char* PostgresScript = "dump script exit code";
constexpr const char* PostgresDump = "dump complete";
constexpr const char* UpgradeScripts = "upgrade scripts exit codes";
constexpr const char* XmlScript = "XML dump script exit code";
constexpr const char* XmlDump = "XML dump of this run";
constexpr const char* Conversion = "conversion completed";
constexpr const char* Archive = "archive written";
constexpr const char* ArchiveVerified = "archive read back";
} // namespace gc

// Empty when the old installation may be uninstalled; else why it is kept, for the log:
// the error that ended the steps, the first check that failed, or a required check never made.
std::string ReasonToKeepOldInstallation(const TUpgradeOutcome& outcome);

// What the uninstall step runs and deletes.
struct TUninstallPlan {
    // The uninstaller's full path, started as it is (never split at blanks).
    std::string Program;
    // Its registered arguments followed by "/VERYSILENT".
    std::string Arguments;
    std::string WorkingFolder;
    // The old installation's folders that the uninstaller leaves behind.
    std::vector<std::string> Folders;
    // Those of them kept because they hold the new installation or its backup folder.
    std::vector<std::string> KeptFolders;
};

// The facts the uninstall plan is made from.
struct TUninstallFacts {
    std::string UninstallString;
    std::string InstallLocation;
    // The old installation's root that was archived.
    std::string SourceDir;
    // The new installation's root; its backup folder holds the archive and the dumps.
    std::string DestDir;
    // Whether the install location names the same folder as SourceDir (file identity).
    bool LocationIsSourceDir = false;
};

// The uninstaller with " /VERYSILENT" and the folders "mysql5", "pgsql" and "tomcat\webapps"
// of SourceDir, leaving out any that holds DestDir or its backup folder. Nothing (with the
// reason in `why`) when a value is missing, the install location is another folder than the
// one archived, or the uninstaller is not an existing file (`fileExists`). An unquoted string
// is taken whole when it names an existing file, else up to its first blank.
std::optional<TUninstallPlan> PlanUninstall(const TUninstallFacts& facts,
                                            const std::function<bool(const std::string&)>& fileExists,
                                            std::string& why, const TPlatformText& text = SystemText());
