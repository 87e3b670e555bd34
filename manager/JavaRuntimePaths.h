// Where a Java runtime's parts are, worked out from path texts alone (UTF-8,
// Windows separators): the root of the runtime that Procrun's jvm.dll path
// names, its VM type, the probe's command lines and the preferred VM type.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Backslashes only, no doubled separators, "." and ".." resolved; "..", which cannot climb above
// a drive ("C:\"), a UNC share ("\\server\share") or the root ("\"), is dropped there. No trailing
// separator except on a bare drive root.
std::string NormalizeWindowsPath(std::string_view path);

// "C:\..." or "\\server\share\...": a path that names the same place whatever the current folder
// and drive are.
bool IsAbsoluteWindowsPath(std::string_view path);

// The JDK or JRE root of a jvm.dll path (ROOT\jre\bin\TYPE\jvm.dll or ROOT\bin\TYPE\jvm.dll): two
// levels above the dll's folder, and one more when that is the "jre" of a JDK (its parent's bin
// holds java.exe and javac.exe, asked through fileExists). Empty when the value names no runtime:
// empty, Procrun's "auto" (its default: the runtime registered as the system's), or any other
// path that is not absolute, whose root would depend on the current drive ("\" is "C:\", where
// anybody may create a bin\java.exe that the elevated manager would then run).
std::string JdkRootOf(const std::string& jvmValue, const std::function<bool(const std::string&)>& fileExists);

// Whether a runtime root may be probed, that is its java.exe started: only an absolute path
// whose bin\java.exe exists (asked through fileExists), never a half-typed or relative one.
bool IsRuntimeToProbe(const std::string& root, const std::function<bool(const std::string&)>& fileExists);

// The name of the folder that holds jvm.dll ("server" for ...\bin\server\jvm.dll); empty when none.
std::string VmTypeOf(const std::string& jvmValue);

// The runtime's java.exe under `root`, quoted, asked to run programFolder's vmtest.jar, with the
// VM type switch ("-server") unless vmType is empty.
std::string VmTestCommand(const std::string& root, const std::string& vmType, const std::string& programFolder);

// The entry to select among the VM types found: the only one, else "server" in any letter case;
// -1 when there is no such entry.
int PreferredVmIndex(const std::vector<std::string>& vmTypes);
