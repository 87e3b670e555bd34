#include "ServiceCommandMark.h"

#include "StatusView.h"
#include "WinText.h"

namespace {
// Machine-wide names first (a script may run as another user, in another session), the
// session's own when the system refuses those.
const wchar_t* const Namespaces[] = {L"Global\\", L""};

struct TBegunCounts {
    volatile LONG Begun[ServiceCount];
};

// The counts live in memory that every Server Manager process maps and keeps mapped for its
// life; a process that cannot map it counts for itself alone.
TBegunCounts& Counts()
{
    static TBegunCounts* const counts = [] {
        static TBegunCounts own{};
        for (const wchar_t* space : Namespaces) {
            const std::wstring name = std::wstring(space) + L"KestrinServerManagerCommandsBegun";
            const HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                                      sizeof(TBegunCounts), name.c_str());
            if (!mapping)
                continue;
            if (void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(TBegunCounts)))
                return static_cast<TBegunCounts*>(view);
            CloseHandle(mapping);
        }
        return &own;
    }();
    return *counts;
}

// While a command acts on a service its process holds an object of this name; the object goes
// with the last handle, so a killed command leaves nothing behind.
std::wstring ActingName(const wchar_t* space, int index)
{
    return std::wstring(space) + L"KestrinServerManagerCommand-" + Utf8ToWide(ServiceNames[static_cast<size_t>(index)]);
}
} // namespace

int ServiceIndexOf(const std::wstring& serviceName)
{
    for (int i = 0; i < ServiceCount; ++i)
        if (_wcsicmp(serviceName.c_str(), Utf8ToWide(ServiceNames[static_cast<size_t>(i)]).c_str()) == 0)
            return i;
    return -1;
}

TServiceCommandMark::TServiceCommandMark(const std::wstring& serviceName) : _index(ServiceIndexOf(serviceName))
{
    if (_index < 0)
        return;
    InterlockedIncrement(&Counts().Begun[_index]);
    for (const wchar_t* space : Namespaces)
        if ((_acting = CreateMutexW(nullptr, FALSE, ActingName(space, _index).c_str())))
            break;
}

TServiceCommandMark::~TServiceCommandMark()
{
    if (_acting)
        CloseHandle(_acting);
}

unsigned ServiceCommandsBegun(int index) { return static_cast<unsigned>(Counts().Begun[index]); }

bool ServiceCommandActing(int index)
{
    for (const wchar_t* space : Namespaces)
        if (const HANDLE acting = OpenMutexW(SYNCHRONIZE, FALSE, ActingName(space, index).c_str())) {
            CloseHandle(acting);
            return true;
        }
    return false;
}
