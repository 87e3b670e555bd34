// Turns the XML dump of the old MySQL database into one PostgreSQL script that
// inserts the rows of the listed tables inside one transaction.
#pragma once

#include "DumpXmlReader.h"
#include "InstallationFactsUnit.h"
#include "TableListUnit.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The input or output file cannot be opened, read or written.
class EFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The dump holds what the dump tool never writes, or a value the script cannot
// carry (a NUL byte, malformed UTF-8, bad hexadecimal digits): converting it
// would lose data or let data be read as commands. The message names the table
// and, where they apply, the row (1-based within its table) and the column.
class EDumpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One table_data element of the dump: its name, its rows, and whether they went
// into the script (the table is in the list) or were skipped.
struct TTableCount {
    std::string Name;
    int64_t Rows = 0;
    bool Converted = false;
};

// Rows of 50 at most per INSERT statement.
constexpr int32_t RowsPerStatement = 50;

class TDataConverter : private TXmlEvents {
public:
    // Stores the names and borrows the list; opens nothing yet.
    TDataConverter(std::string AnInputFileName, std::string AnOutputFileName, const TTableList& ATables);
    ~TDataConverter() override;
    TDataConverter(const TDataConverter&) = delete;
    TDataConverter& operator=(const TDataConverter&) = delete;

    // Writes the whole script (UTF-8, CR LF lines; it sets the client encoding and
    // standard_conforming_strings itself). True when the dump was read to its end
    // and the script commits. False when the dump is not well formed (logged with
    // its line and column) or raises EDumpError (logged with table, row and
    // column): the conversion stops there, no row from the fault on is written,
    // and the script ends in ROLLBACK and a statement that raises an error naming
    // the fault, so loading it commits nothing and psql -v ON_ERROR_STOP=1 fails.
    // Throws EFileError when a file cannot be opened, read, written or closed; a
    // script already begun then ends the same way where it still can be written.
    bool Process();

    // After Process (also a failed one): every table_data element read, in dump
    // order, with the rows read of it.
    const std::vector<TTableCount>& TableCounts() const { return FCounts; }

    // The column name as the column list writes it: unchanged when PostgreSQL takes
    // it as a plain identifier; a key word PostgreSQL reserves in double quotes and
    // in lower case, as PostgreSQL folds plain names; any other name in double
    // quotes as it is, with inner quotes doubled.
    static std::string QuoteIdentifier(std::string_view name);

    // The parser's events; each throws EDumpError at a fault (see Process).
    void SAXStartElement(std::string_view name, const TXmlAttribute* attributes, size_t count);
    void SAXEndElement(std::string_view name);
    void SAXCharacters(std::string_view text);

private:
    void StartElement(std::string_view name, const TXmlAttribute* attributes, size_t count) override;
    void EndElement(std::string_view name) override;
    void Characters(std::string_view text) override;

    void FlushRows();
    void WriteRollback(std::string_view fault);
    void EndRow();
    void EndField();
    void Write(std::string_view bytes);
    void WriteOut();
    [[noreturn]] void Fault(std::string_view what, std::optional<std::string_view> column = {}) const;

    std::string FTableName;
    std::vector<std::string> FFieldsList;
    std::FILE* FOutputFile = nullptr;
    bool FFieldListCreated = false;
    bool FWorkFlag = false;
    bool FInTableData = false;
    bool FInRow = false;
    bool FInField = false;
    bool FIsNull = false;
    bool FSaveText = false;
    int32_t FCounter = 0;
    bool FHexBinary = false;
    size_t FFieldIndex = 0;
    std::string FRow;           // the current row's value texts joined by ","
    size_t FValueStart = 0;     // where the current field's text begins in FRow
    std::string FStatementHead; // "INSERT INTO t (cols) VALUES " and LF
    std::string FOut;           // bytes waiting for the next write
    std::vector<TTableCount> FCounts;
    std::string InputFileName;
    std::string OutputFileName;
    const TTableList& FTables;
};

// The conversion step of a MySQL upgrade: destDir + "\backup\full-backup.xml" into
// destDir + "\backup\full-backup.sql" with the table list chosen by the command
// line from tablesXml. Logs its progress and any error. The script is written as
// "full-backup.sql.part" and renamed to "full-backup.sql" only once it is complete
// and commits; a failed script is kept as "full-backup.failed.sql" (replacing an
// earlier one), so a failed or interrupted run never leaves a "full-backup.sql".
// An existing "full-backup.sql" is never replaced: the step then fails at once.
// The XML dump is deleted once it has been converted and kept when the
// conversion failed. True on success. counts, when given, receives the
// converter's TableCounts(), also after a failure (then nothing of them loads).
bool ConvertMySQLDump(const std::string& destDir, const TCommandLine& cmd, std::string_view tablesXml,
                      std::vector<TTableCount>* counts = nullptr);
