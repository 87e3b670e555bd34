// The version texts of the running program's own version resource, read from
// its US English, code page 1252 string table ("040904E4").
#pragma once

#include <array>
#include <string>

enum TVersionType {
    vtCompanyName,
    vtFileDescription,
    vtFileVersion,
    vtInternalName,
    vtLegalCopyright,
    vtLegalTradeMark,
    vtOriginalFileName,
    vtProductName,
    vtProductVersion,
    vtComments
};

class TrpVersionInfo {
public:
    // Reads all ten texts at once; a text that cannot be read stays empty.
    TrpVersionInfo();
    const std::wstring& FileVersion() const { return FVersionInfo[vtFileVersion]; }
    const std::wstring& Text(TVersionType type) const { return FVersionInfo[type]; }

private:
    std::array<std::wstring, 10> FVersionInfo;
};
