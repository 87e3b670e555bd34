#include "BackupZipWriter.h"

#include "BackupTestTree.h"

#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

namespace {
namespace fs = std::filesystem;

std::uint32_t Crc(const std::string& data)
{
    return static_cast<std::uint32_t>(
        crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// The CRC is filled into a local header once the entry's data is through; by then the header
// may lie in the file, in the buffer, or across the edge between them, a byte or three of it
// already written.
TEST(BackupZipWriterTest, FillsTheCrcWhereverTheBufferEdgeCutsTheHeader)
{
    TTestFolder out;
    constexpr std::size_t LocalHeader = 30;
    constexpr std::size_t CrcField = 14;
    const std::string first = "\\first.bin";
    const std::string second = "\\second.bin";
    for (std::size_t before = 0; before <= 8; ++before) {
        SCOPED_TRACE(before);
        // The second entry's CRC field starts `before` bytes ahead of the buffer's edge.
        const std::size_t firstSize = TBackupZipWriter::BufferSize - before - CrcField - LocalHeader - first.size();
        const std::string firstData(firstSize, 'a');
        const std::string secondData = "second entry's data";
        const fs::path archive = out.At("edge" + std::to_string(before) + ".zip");
        TBackupTempFile file(archive);
        std::error_code error;
        ASSERT_TRUE(file.Create(error)) << error.message();
        TBackupZipWriter writer(file);
        writer.BeginEntry({first, 0, 0, firstSize, firstSize, 0, 0, 0});
        // In pieces small enough to go through the buffer.
        for (std::size_t at = 0; at < firstSize; at += 1000)
            writer.WriteData(firstData.data() + at, std::min<std::size_t>(1000, firstSize - at));
        writer.EndEntry(Crc(firstData));
        writer.BeginEntry({second, 0, 0, secondData.size(), secondData.size(), 0, 0, 0});
        writer.WriteData(secondData.data(), secondData.size());
        writer.EndEntry(Crc(secondData));
        writer.Finish();
        ASSERT_TRUE(file.Commit(error)) << error.message();

        const std::vector<TArchiveEntry> entries = ReadArchive(archive);
        ASSERT_EQ(EntryNames(entries), (std::vector<std::string>{first, second}));
        EXPECT_EQ(entries[1].Data, secondData);
    }
}
} // namespace
