#include "JavaRuntimePaths.h"

#include <algorithm>

namespace {
bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// The folder part of a path, without its trailing separator.
std::string FolderOf(const std::string& path)
{
    const size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}
} // namespace

std::string NormalizeWindowsPath(std::string_view path)
{
    std::string root;
    bool absolute = false;
    size_t pos = 0;
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        // A UNC root keeps its server and share: ".." never leaves the share.
        pos = 2;
        root = "\\\\";
        for (int part = 0; part < 2 && pos < path.size(); ++part) {
            const size_t end = std::min(path.find_first_of("\\/", pos), path.size());
            root += std::string(path.substr(pos, end - pos)) + (part == 0 ? "\\" : "");
            pos = end < path.size() ? end + 1 : end;
        }
        absolute = true;
    } else if (path.size() >= 2 && path[1] == ':') {
        root = std::string(path.substr(0, 2));
        pos = 2;
        if (pos < path.size() && IsSeparator(path[pos])) {
            absolute = true;
            root += '\\';
        }
    } else if (!path.empty() && IsSeparator(path[0])) {
        root = "\\";
        absolute = true;
    }

    std::vector<std::string_view> parts;
    while (pos <= path.size()) {
        const size_t end = std::min(path.find_first_of("\\/", pos), path.size());
        const std::string_view part = path.substr(pos, end - pos);
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!absolute)
                parts.push_back(part);
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        pos = end + 1;
    }

    std::string result = root;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0 || (!result.empty() && result.back() != '\\' && result.back() != ':'))
            result += '\\';
        result += parts[i];
    }
    return result;
}

bool IsAbsoluteWindowsPath(std::string_view path)
{
    if (path.size() >= 3 && IsSeparator(path[0]) && IsSeparator(path[1]))
        return !IsSeparator(path[2]);
    const bool letter = path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    return letter && path[1] == ':' && IsSeparator(path[2]);
}

std::string JdkRootOf(const std::string& jvmValue, const std::function<bool(const std::string&)>& fileExists)
{
    if (!IsAbsoluteWindowsPath(jvmValue))
        return {};
    std::string root = NormalizeWindowsPath(FolderOf(jvmValue) + "\\..\\..");
    const std::string parent = NormalizeWindowsPath(root + "\\..");
    if (fileExists(parent + "\\bin\\java.exe") && fileExists(parent + "\\bin\\javac.exe"))
        root = parent;
    return root;
}

bool IsRuntimeToProbe(const std::string& root, const std::function<bool(const std::string&)>& fileExists)
{
    return IsAbsoluteWindowsPath(root) && fileExists(NormalizeWindowsPath(root) + "\\bin\\java.exe");
}

std::string VmTypeOf(const std::string& jvmValue)
{
    const std::string folder = FolderOf(jvmValue);
    const size_t cut = folder.find_last_of("\\/");
    return cut == std::string::npos ? folder : folder.substr(cut + 1);
}

std::string VmTestCommand(const std::string& root, const std::string& vmType, const std::string& programFolder)
{
    std::string command = "\"" + root + "\\bin\\java.exe\"";
    if (!vmType.empty())
        command += " -" + vmType;
    return command + " -jar \"" + programFolder + "vmtest.jar\"";
}

int PreferredVmIndex(const std::vector<std::string>& vmTypes)
{
    if (vmTypes.size() == 1)
        return 0;
    const auto server = std::find_if(vmTypes.begin(), vmTypes.end(),
                                     [](const std::string& t) { return EqualsIgnoringAsciiCase(t, "server"); });
    return server == vmTypes.end() ? -1 : static_cast<int>(server - vmTypes.begin());
}
