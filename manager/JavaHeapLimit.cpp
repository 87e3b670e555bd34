#include "JavaHeapLimit.h"

namespace {
constexpr uint16_t MachineI386 = 0x014C;
constexpr uint16_t MachineAmd64 = 0x8664;
constexpr uint16_t MachineArm64 = 0xAA64;

uint32_t LittleEndianAt(std::string_view bytes, size_t offset, size_t size)
{
    uint32_t value = 0;
    for (size_t i = size; i-- > 0;)
        value = value << 8 | static_cast<unsigned char>(bytes[offset + i]);
    return value;
}
} // namespace

TJvmBitness JvmBitnessOfImage(std::string_view image)
{
    constexpr size_t OffsetField = 0x3C;
    if (image.size() < OffsetField + 4 || image.substr(0, 2) != "MZ")
        return jbUnknown;
    const uint64_t pe = LittleEndianAt(image, OffsetField, 4);
    if (pe + 6 > image.size() || image.substr(static_cast<size_t>(pe), 4) != std::string_view("PE\0\0", 4))
        return jbUnknown;
    switch (LittleEndianAt(image, static_cast<size_t>(pe) + 4, 2)) {
    case MachineI386:
        return jb32;
    case MachineAmd64:
    case MachineArm64:
        return jb64;
    default:
        return jbUnknown;
    }
}

std::optional<THeapRefusal> MaxHeapRefusal(int64_t heapMB, TJvmBitness bitness, std::optional<int64_t> physicalMB)
{
    std::optional<THeapRefusal> refusal;
    if (bitness == jb32 && heapMB > Max32BitHeapMB)
        refusal =
            THeapRefusal{"res_error_java_mem_32bit",
                         "Java Virtual Machine maximum size is too large: a 32-bit Java runtime can use at most %d MB",
                         Max32BitHeapMB};
    if (physicalMB && heapMB > *physicalMB && (!refusal || *physicalMB < refusal->Limit))
        refusal = THeapRefusal{"res_error_java_mem_physical",
                               "Java Virtual Machine maximum size is too large: this machine has %d MB of memory",
                               *physicalMB};
    return refusal;
}
