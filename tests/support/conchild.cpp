// A console child for the process tests. Arguments run in order:
//   /out=N      write N bytes ('a'..'z' repeating, a line break every 64) to standard output
//   /err=N      the same to standard error
//   /say=TEXT   write TEXT and CR LF to standard output
//   /sayerr=TEXT  write TEXT and CR LF to standard error
//   /raw=N      write N bytes 'x' to standard output in one write, no line breaks
//   /sleep=MS   sleep
//   /echoin     read standard input to its end and write "stdin:" and what it read
//   /spawn=ARG  start another conchild with the one argument ARG, sharing this one's
//               standard handles, and go on without waiting for it
//   /spawnwait=ARG  the same, and wait until it has ended
//   /exit=CODE  end at once with this exit code (default: 0 after the last argument)
#include <windows.h>

#include <cwchar>
#include <string>

namespace {
void Write(HANDLE h, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD wrote = 0;
        if (!WriteFile(h, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &wrote, nullptr))
            return;
        done += wrote;
    }
}

std::string Pattern(size_t n)
{
    std::string s;
    s.reserve(n);
    for (size_t i = 0; i < n; ++i)
        s.push_back(i % 65 == 64 ? '\n' : static_cast<char>('a' + i % 26));
    return s;
}

std::string Narrow(const wchar_t* text)
{
    std::string s;
    for (; *text; ++text)
        s.push_back(static_cast<char>(*text));
    return s;
}
} // namespace

int wmain(int argc, wchar_t** argv)
{
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    for (int i = 1; i < argc; ++i) {
        const wchar_t* a = argv[i];
        if (!wcsncmp(a, L"/out=", 5))
            Write(out, Pattern(wcstoul(a + 5, nullptr, 10)));
        else if (!wcsncmp(a, L"/err=", 5))
            Write(err, Pattern(wcstoul(a + 5, nullptr, 10)));
        else if (!wcsncmp(a, L"/raw=", 5))
            Write(out, std::string(wcstoul(a + 5, nullptr, 10), 'x'));
        else if (!wcsncmp(a, L"/say=", 5))
            Write(out, Narrow(a + 5) + "\r\n");
        else if (!wcsncmp(a, L"/sayerr=", 8))
            Write(err, Narrow(a + 8) + "\r\n");
        else if (!wcsncmp(a, L"/spawn=", 7) || !wcsncmp(a, L"/spawnwait=", 11)) {
            const bool wait = a[6] != L'=';
            wchar_t self[MAX_PATH];
            if (!GetModuleFileNameW(nullptr, self, MAX_PATH))
                return 90;
            std::wstring command = L"\"" + std::wstring(self) + L"\" \"" + (wcschr(a, L'=') + 1) + L"\"";
            STARTUPINFOW si{sizeof(si)};
            si.dwFlags = STARTF_USESTDHANDLES;
            si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
            si.hStdOutput = out;
            si.hStdError = err;
            PROCESS_INFORMATION pi{};
            if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi))
                return 90;
            if (wait)
                WaitForSingleObject(pi.hProcess, INFINITE);
            CloseHandle(pi.hProcess);
            CloseHandle(pi.hThread);
        } else if (!wcsncmp(a, L"/sleep=", 7))
            Sleep(wcstoul(a + 7, nullptr, 10));
        else if (!wcscmp(a, L"/echoin")) {
            std::string input;
            char buffer[256];
            DWORD got = 0;
            while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) && got > 0)
                input.append(buffer, got);
            Write(out, "stdin:" + input + "\r\n");
        } else if (!wcsncmp(a, L"/exit=", 6))
            return static_cast<int>(wcstoul(a + 6, nullptr, 10));
    }
    return 0;
}
