#include "ServiceCommandMark.h"

#include "NamedObjects.h"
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
            // Memory that someone else mapped first is not shared with them: they could count
            // commands that never began, and no stop would be reported.
            const TNamedObject named = CreateNamedMapping(std::wstring(space) + L"KestrinServerManagerCommandsBegun",
                                                          sizeof(TBegunCounts));
            if (!named.Handle)
                continue;
            const HANDLE mapping = named.Handle;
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
    // A name someone else holds is skipped: the marks of that namespace are not believed.
    for (const wchar_t* space : Namespaces)
        if ((_acting = CreateNamedMutex(ActingName(space, _index), false).Handle))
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
    // Only an administrator's mark counts: anyone may make an object of the name, and one that
    // stayed would hide every stop of the service.
    for (const wchar_t* space : Namespaces)
        if (const HANDLE acting = OpenNamedMutex(ActingName(space, index), SYNCHRONIZE).Handle) {
            CloseHandle(acting);
            return true;
        }
    return false;
}
