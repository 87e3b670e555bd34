// What one of the installation's batch scripts sees when our programs run it, recorded by the
// script itself. The scripts were written for the 32-bit programs we ship, so from either build
// they run in the 32-bit command interpreter: x86 as the processor, the 32-bit Program Files and
// the 32-bit registry view for the reg.exe they call.
#pragma once

#include <gtest/gtest.h>

#include <string>

// A value "View" under HKLM\SOFTWARE\KestrinScriptView: "32" in the 32-bit registry view and "64"
// in the 64-bit one, so a script's reg.exe tells which it reads; removed again at the end.
class TScriptViewMarker {
public:
    TScriptViewMarker();
    ~TScriptViewMarker();
    TScriptViewMarker(const TScriptViewMarker&) = delete;
    TScriptViewMarker& operator=(const TScriptViewMarker&) = delete;
};

// Batch lines (after "@echo off") that write the script's world into the file `record`.
std::string RecordScriptWorld(const std::wstring& record);
// Whether the record shows the 32-bit interpreter's world.
::testing::AssertionResult SawThe32BitWorld(const std::wstring& record);
