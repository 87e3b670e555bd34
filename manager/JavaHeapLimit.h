// How large a maximum Java heap can work: the bitness of the runtime's jvm.dll,
// read from its PE header, and the machine's memory decide it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

enum TJvmBitness { jbUnknown, jb32, jb64 };

// The bitness of a Windows image from its leading bytes: the DOS header's "MZ", the offset at
// 0x3C, "PE\0\0" there and the machine field after it (I386 is 32-bit, AMD64 and ARM64 64-bit).
// Anything else, including a header beyond the bytes given, is jbUnknown.
TJvmBitness JvmBitnessOfImage(std::string_view image);

// How many leading bytes of jvm.dll JvmBitnessOfImage needs at most; real images keep their
// PE header well within it.
constexpr size_t JvmImageHeadBytes = 64 * 1024;

// The most heap a 32-bit JVM on Windows can be given: it must reserve the heap as one
// contiguous range, and a 32-bit process's 2 GB address space, split by the DLLs loaded into
// it, rarely holds much more than 1.5 GB in one piece. 1400 MB leaves room for that.
constexpr int64_t Max32BitHeapMB = 1400;

// Why a maximum heap cannot work: the message key, its English text (its %d is Limit) and the limit.
struct THeapRefusal {
    const char* TextKey;
    const char* DefaultText;
    int64_t Limit;
};

// The refusal of `heapMB` for a runtime of this bitness on a machine with `physicalMB` of memory
// (unknown when empty): above Max32BitHeapMB for a 32-bit runtime, above the memory for any;
// the smaller limit speaks when both are passed. Empty when the heap can work.
std::optional<THeapRefusal> MaxHeapRefusal(int64_t heapMB, TJvmBitness bitness, std::optional<int64_t> physicalMB);
