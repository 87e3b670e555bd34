// Turns the XML dump of the old MySQL database into one PostgreSQL script that
// inserts the rows of the listed tables inside one transaction.
#pragma once

#include "DumpXmlReader.h"
#include "InstallationFactsUnit.h"
#include "TableListUnit.h"

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The input or output file cannot be opened, read or written.
class EFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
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

    // Writes the whole script (UTF-8, CR LF lines). True when the dump was read to
    // its end and the script commits. False when the dump is not well formed or a
    // row does not match its table's columns: the problem is logged with its line
    // and column and the script ends in ROLLBACK, so loading it commits nothing.
    // Throws EFileError when a file cannot be opened, read or written; a script
    // already begun then ends in ROLLBACK where it still can be written.
    bool Process();

    // The column name as the column list writes it: unchanged when PostgreSQL takes
    // it as a plain identifier; a key word PostgreSQL reserves in double quotes and
    // in lower case, as PostgreSQL folds plain names; any other name in double
    // quotes as it is, with inner quotes doubled.
    static std::string QuoteIdentifier(std::string_view name);

    void SAXStartElement(std::string_view name, const TXmlAttribute* attributes, size_t count);
    void SAXEndElement(std::string_view name);
    void SAXCharacters(std::string_view text);

private:
    void StartElement(std::string_view name, const TXmlAttribute* attributes, size_t count) override;
    void EndElement(std::string_view name) override;
    void Characters(std::string_view text) override;

    void FlushRows();
    void WriteRollback();
    void EndRow();
    void Write(std::string_view bytes);
    void WriteOut();
    void RowMismatch(std::string_view what);

    std::string FTableName;
    std::vector<std::string> FFieldsList;
    std::FILE* FOutputFile = nullptr;
    bool FFieldListCreated = false;
    bool FWorkFlag = false;
    bool FInRow = false;
    bool FInField = false;
    bool FIsNull = false;
    bool FSaveText = false;
    int32_t FCounter = 0;
    bool FHexBinary = false;
    size_t FFieldIndex = 0;
    std::string FCurrentFieldValue; // the field's text, quotes already doubled
    std::string FRow;               // the current row's value texts joined by ","
    std::string FStatementHead;     // "INSERT INTO t (cols) VALUES " and LF
    std::string FOut;               // bytes waiting for the next write
    std::string FMismatch;          // why the dump's rows cannot be trusted
    std::string InputFileName;
    std::string OutputFileName;
    const TTableList& FTables;
};

// The conversion step of a MySQL upgrade: destDir + "\backup\full-backup.xml" into
// destDir + "\backup\full-backup.sql" with the table list chosen by the command
// line from tablesXml. Logs its progress and any error. The XML dump is deleted
// once it has been converted and kept when the conversion failed. True on success.
bool ConvertMySQLDump(const std::string& destDir, const TCommandLine& cmd, std::string_view tablesXml);
