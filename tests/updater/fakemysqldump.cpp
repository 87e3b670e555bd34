// Stands in for mysqldump.exe in the test of xml-backup.bat: writes to the file named
// by --result-file the arguments it was given, one a line, the password it found in
// MYSQL_PWD, its own full path, and the [client] options of the file named by a first
// argument --defaults-extra-file, read as mysqldump reads an option file. Fails the
// utf8mb4 attempt when a file "old-server" lies beside it, as a server before MySQL
// 5.5 does.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
std::string Utf8(const std::wstring& text)
{
    std::string utf8(text.size() * 4 + 1, '\0');
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), utf8.data(),
                                      static_cast<int>(utf8.size()), nullptr, nullptr);
    utf8.resize(static_cast<size_t>(n));
    return utf8;
}

void WriteLine(std::FILE* out, const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), out);
    std::fputc('\n', out);
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string TrimSpace(std::string text)
{
    while (!text.empty() && IsSpace(text.back()))
        text.pop_back();
    size_t start = 0;
    while (start < text.size() && IsSpace(text[start]))
        ++start;
    return text.substr(start);
}

// Cuts a "#" comment that stands outside quotes.
std::string WithoutComment(const std::string& line)
{
    char quote = 0;
    bool escape = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if ((c == '\'' || c == '"') && !escape)
            quote = quote == 0 ? c : quote == c ? 0 : quote;
        if (quote == 0 && c == '#')
            return line.substr(0, i);
        escape = quote != 0 && c == '\\' && !escape;
    }
    return line;
}

// A value: unquoted when it starts and ends with the same quote, then its escapes resolved.
std::string OptionValue(std::string value)
{
    if (value.size() > 1 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
        value = value.substr(1, value.size() - 2);
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const char c = value[++i];
        switch (c) {
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case 'b':
            out += '\b';
            break;
        case 's':
            out += ' ';
            break;
        case '"':
        case '\'':
        case '\\':
            out += c;
            break;
        default:
            out += '\\', out += c;
        }
    }
    return out;
}

// "client: name=value" for each option of the [client] group; "unreadable" when the file cannot be opened.
std::vector<std::string> ClientOptions(const std::wstring& file)
{
    std::FILE* in = _wfopen(file.c_str(), L"rb");
    if (!in)
        return {"client: unreadable"};
    std::vector<std::string> options;
    std::string group;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, in)) {
        const std::string line = TrimSpace(buffer);
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        if (line[0] == '[') {
            group = TrimSpace(line.substr(1, line.find(']') - 1));
            continue;
        }
        if (group != "client")
            continue;
        const std::string option = WithoutComment(line);
        const size_t equals = option.find('=');
        if (equals == std::string::npos)
            options.push_back("client: " + TrimSpace(option));
        else
            options.push_back("client: " + TrimSpace(option.substr(0, equals)) + "=" +
                              OptionValue(TrimSpace(option.substr(equals + 1))));
    }
    std::fclose(in);
    return options;
}
} // namespace

int wmain(int argc, wchar_t** argv)
{
    wchar_t module[MAX_PATH];
    wchar_t self[MAX_PATH];
    if (GetModuleFileNameW(nullptr, module, MAX_PATH) == 0 || GetFullPathNameW(module, MAX_PATH, self, nullptr) == 0)
        return 4;
    const std::wstring program = self;
    const std::wstring folder = program.substr(0, program.find_last_of(L'\\') + 1);
    std::wstring resultFile;
    bool utf8mb4 = false;
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        if (arg.rfind(L"--result-file=", 0) == 0)
            resultFile = arg.substr(14);
        if (arg == L"--default-character-set=utf8mb4")
            utf8mb4 = true;
    }
    if (utf8mb4) {
        if (std::FILE* old = _wfopen((folder + L"old-server").c_str(), L"rb")) {
            std::fclose(old);
            return 2;
        }
    }
    std::FILE* out = _wfopen(resultFile.c_str(), L"wb");
    if (!out)
        return 3;
    for (int i = 1; i < argc; ++i)
        WriteLine(out, Utf8(argv[i]));
    const wchar_t* password = _wgetenv(L"MYSQL_PWD");
    WriteLine(out, "MYSQL_PWD=" + (password ? Utf8(password) : std::string("(none)")));
    WriteLine(out, "program=" + Utf8(program));
    const std::wstring extraFile = L"--defaults-extra-file=";
    if (argc > 1 && std::wstring(argv[1]).rfind(extraFile, 0) == 0)
        for (const std::string& option : ClientOptions(std::wstring(argv[1]).substr(extraFile.size())))
            WriteLine(out, option);
    std::fclose(out);
    return 0;
}
