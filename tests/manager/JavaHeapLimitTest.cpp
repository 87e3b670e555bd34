/*
 * Builds small PE images in memory to check how the bitness of a Java runtime is read from its
 * bytes, then checks when a maximum heap size is refused. Bitness links the two halves: the value
 * JvmBitnessOfImage returns is of the type MaxHeapRefusal takes, together with the heap and the
 * machine's memory in MB. Both tests are tables, and no file or installed runtime is needed.
 */
#include "JavaHeapLimit.h"

#include <gtest/gtest.h>

#include <string>

namespace {
// The leading bytes of an image: "MZ", the PE header's offset at 0x3C, "PE\0\0" and the machine there.
std::string Image(uint16_t machine, uint32_t peOffset = 0x80)
{
    // Room for the 4-byte signature and the 20-byte file header after it. peOffset must be at
    // least 0x40, or the header would overwrite the offset field at 0x3C to 0x3F.
    std::string bytes(peOffset + 24, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    // The offset is stored with its low byte first: 0x3F00 becomes 00 3F 00 00.
    for (int i = 0; i < 4; ++i)
        bytes[0x3C + i] = static_cast<char>(peOffset >> (8 * i));
    // The length is given because a plain literal would end at its first zero byte and lose both
    // zeros of the signature.
    bytes.replace(peOffset, 4, std::string("PE\0\0", 4));
    bytes[peOffset + 4] = static_cast<char>(machine & 0xFF);
    bytes[peOffset + 5] = static_cast<char>(machine >> 8);
    return bytes;
}

TEST(JavaHeapLimitTest, BitnessComesFromTheMachineOfTheImagesPeHeader)
{
    const std::string i386 = Image(0x014C);
    std::string wrongDosMagic = i386;
    wrongDosMagic[0] = 'N';
    std::string wrongPeMagic = i386;
    wrongPeMagic[0x81] = 'X';
    std::string offsetBeyondTheBytes = i386;
    // This is the highest byte of the offset, so 0x80 turns into 0x7F000080, far past the end of
    // the string.
    offsetBeyondTheBytes[0x3F] = '\x7F';
    // The machine field takes two bytes after the signature, at 0x84 and 0x85. An image cut to
    // 0x80 + 6 bytes just holds it, while 0x80 + 5 leaves half of it and must give jbUnknown.
    const struct {
        const char* Case;
        std::string Bytes;
        TJvmBitness Bitness;
    } rows[] = {
        {"I386", i386, jb32},
        {"AMD64", Image(0x8664), jb64},
        {"ARM64", Image(0xAA64), jb64},
        {"IA64 is not a runtime this machine runs", Image(0x0200), jbUnknown},
        {"header far into the file", Image(0x8664, 0x3F00), jb64},
        {"header at the very end of the bytes", Image(0x014C).substr(0, 0x80 + 6), jb32},
        {"machine field cut off", Image(0x014C).substr(0, 0x80 + 5), jbUnknown},
        {"PE signature cut off", Image(0x014C).substr(0, 0x80 + 2), jbUnknown},
        {"DOS header cut off before the offset", i386.substr(0, 0x3E), jbUnknown},
        {"empty file", "", jbUnknown},
        {"wrong DOS magic", wrongDosMagic, jbUnknown},
        {"wrong PE magic", wrongPeMagic, jbUnknown},
        {"offset beyond the bytes read", offsetBeyondTheBytes, jbUnknown},
        {"a text file", "just some text, not an image at all, long enough to hold an offset field.....", jbUnknown},
    };
    for (const auto& r : rows)
        EXPECT_EQ(JvmBitnessOfImage(r.Bytes), r.Bitness) << r.Case;
}

TEST(JavaHeapLimitTest, HeapIsRefusedAboveTheSmallerOfTheRuntimesAndTheMachinesLimit)
{
    const std::string bit32 = "res_error_java_mem_32bit", memory = "res_error_java_mem_physical", none = "";
    // The limit itself is still allowed: 1400 passes for jb32 and 1401 does not. With both limits
    // known the smaller one names the reason, so 1000 on a machine with 512 is refused for memory.
    // An unknown bitness or unknown memory drops that limit. Limit is 0 in rows without a refusal
    // and is not compared there.
    const struct {
        int64_t Heap;
        TJvmBitness Bitness;
        std::optional<int64_t> Physical;
        std::string Key;
        int64_t Limit;
    } rows[] = {
        {1400, jb32, 8192, none, 0},
        {1401, jb32, 8192, bit32, 1400},
        {100000, jb32, 8192, bit32, 1400},
        {1401, jb32, std::nullopt, bit32, 1400},
        {1000, jb32, 512, memory, 512},
        {1401, jbUnknown, 8192, none, 0},
        {8192, jb64, 8192, none, 0},
        {8193, jb64, 8192, memory, 8192},
        {100000, jbUnknown, 8192, memory, 8192},
        {100000, jb64, std::nullopt, none, 0},
        {100000, jbUnknown, std::nullopt, none, 0},
    };
    for (const auto& r : rows) {
        const auto refusal = MaxHeapRefusal(r.Heap, r.Bitness, r.Physical);
        const std::string what = std::to_string(r.Heap) + " MB, bitness " + std::to_string(r.Bitness);
        EXPECT_EQ(refusal ? refusal->TextKey : none, r.Key) << what;
        if (refusal) {
            EXPECT_EQ(refusal->Limit, r.Limit) << what;
        }
    }
    // The result is dereferenced unchecked, so these inputs must be refused ones: 2000 is over
    // 1400, and 9000 is over 8192.
    EXPECT_STREQ(MaxHeapRefusal(2000, jb32, 8192)->DefaultText,
                 "Java Virtual Machine maximum size is too large: a 32-bit Java runtime can use at most %d MB");
    EXPECT_STREQ(MaxHeapRefusal(9000, jb64, 8192)->DefaultText,
                 "Java Virtual Machine maximum size is too large: this machine has %d MB of memory");
}
} // namespace
