// A program with the code each hardening flag instruments: a local array (the canary of
// -fstack-protector-strong) filled by memcpy with a length known only at run time into a
// destination of known size (FORTIFY's __memcpy_chk; the length is not checked here on purpose,
// or the compiler would prove the copy fits and call memcpy itself). Built once without each
// flag, it is what check-hardening.py must refuse; it is never run.
#include <cstdio>
#include <cstring>

int main(int, char** argv)
{
    char copy[64];
    std::memcpy(copy, argv[0], std::strlen(argv[0]) + 1);
    std::puts(copy);
    return 0;
}
