#include "DataConverterUnit.h"

#include "FileNames.h"
#include "LoggerHandlersUnit.h"
#include "LoggerUnit.h"

#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

namespace {
constexpr size_t OutputChunk = 256 * 1024;

// Key words that PostgreSQL refuses as a plain column name: its reserved ones and
// those that may only name types or functions. Each stands between blanks.
constexpr std::string_view ReservedWords =
    " all analyse analyze and any array as asc asymmetric authorization binary both case cast check collate"
    " collation column concurrently constraint create cross current_catalog current_date current_role"
    " current_schema current_time current_timestamp current_user default deferrable desc distinct do else end"
    " except false fetch for foreign freeze from full grant group having ilike in initially inner intersect into"
    " is isnull join lateral leading left like limit localtime localtimestamp natural not notnull null offset on"
    " only or order outer overlaps placing primary references returning right select session_user similar some"
    " symmetric system_user table tablesample then to trailing true union unique user using variadic verbose"
    " when where window with ";

std::string AsciiLower(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

bool IsReservedWord(std::string_view name)
{
    return ReservedWords.find(" " + AsciiLower(name) + " ") != std::string_view::npos;
}

// Letters here are PostgreSQL's: ASCII letters and every byte of a non-ASCII character.
bool IsPlainIdentifier(std::string_view name)
{
    if (name.empty())
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
        const bool later = (c >= '0' && c <= '9') || c == '$';
        if (!letter && !(i > 0 && later))
            return false;
    }
    return true;
}

std::string_view AttributeValue(const TXmlAttribute* attributes, size_t count, std::string_view name, bool& found)
{
    for (size_t i = 0; i < count; ++i)
        if (attributes[i].Name == name) {
            found = true;
            return attributes[i].Value;
        }
    found = false;
    return {};
}

// Appends text with every single quote doubled.
void AppendQuoted(std::string& out, std::string_view text)
{
    for (;;) {
        const size_t quote = text.find('\'');
        if (quote == std::string_view::npos) {
            out.append(text);
            return;
        }
        out.append(text.substr(0, quote + 1));
        out += '\'';
        text.remove_prefix(quote + 1);
    }
}

std::string ErrorTypeName(const std::exception& e)
{
    if (dynamic_cast<const EFileError*>(&e))
        return "EFileError";
    if (dynamic_cast<const ETableListError*>(&e))
        return "ETableListError";
    if (dynamic_cast<const std::bad_alloc*>(&e))
        return "EOutOfMemory";
    return "Exception";
}
} // namespace

TDataConverter::TDataConverter(std::string AnInputFileName, std::string AnOutputFileName, const TTableList& ATables)
    : InputFileName(std::move(AnInputFileName)), OutputFileName(std::move(AnOutputFileName)), FTables(ATables)
{
}

TDataConverter::~TDataConverter()
{
    if (FOutputFile)
        std::fclose(FOutputFile);
}

std::string TDataConverter::QuoteIdentifier(std::string_view name)
{
    if (IsPlainIdentifier(name)) {
        if (!IsReservedWord(name))
            return std::string(name);
        // Quoted as PostgreSQL would have folded it, had it taken the word plain.
        return "\"" + AsciiLower(name) + "\"";
    }
    std::string quoted = "\"";
    for (const char c : name) {
        quoted += c;
        if (c == '"')
            quoted += '"';
    }
    quoted += '"';
    return quoted;
}

void TDataConverter::Write(std::string_view bytes)
{
    FOut.append(bytes);
    if (FOut.size() >= OutputChunk)
        WriteOut();
}

void TDataConverter::WriteOut()
{
    if (!FOut.empty() && std::fwrite(FOut.data(), 1, FOut.size(), FOutputFile) != FOut.size())
        throw EFileError("Cannot write file \"" + OutputFileName + "\". " + LastErrorText());
    FOut.clear();
}

bool TDataConverter::Process()
{
    FOutputFile = OpenFile(OutputFileName, "wb");
    if (!FOutputFile)
        throw EFileError("Cannot create file \"" + OutputFileName + "\". " + LastErrorText());
    FOut.clear();
    FOut.reserve(OutputChunk + 4096);
    FFieldListCreated = FWorkFlag = FSaveText = FHexBinary = FInRow = FInField = false;
    FCurrentFieldValue.clear();
    FCounter = 0;
    FMismatch.clear();
    Write("START TRANSACTION;\r\nSET CONSTRAINTS ALL DEFERRED;\r\n");

    bool ok = false;
    try {
        std::FILE* input = OpenFile(InputFileName, "rb");
        if (!input)
            throw EFileError("Cannot open file \"" + InputFileName + "\". " + LastErrorText());
        struct TCloser {
            std::FILE* File;
            ~TCloser() { std::fclose(File); }
        } closer{input};
        TDumpXmlReader reader([this, input](char* buffer, size_t size) {
            const size_t got = std::fread(buffer, 1, size, input);
            if (got == 0 && std::ferror(input))
                throw EFileError("Cannot read file \"" + InputFileName + "\". " + LastErrorText());
            return got;
        });
        ok = reader.Parse(*this);
        if (!ok) {
            const TXmlError& error = reader.Error();
            TLogger::Fine("XML dump parse error - " + error.Message + " at line " + std::to_string(error.Line) +
                          ", column " + std::to_string(error.Column));
        } else if (!FMismatch.empty()) {
            ok = false;
            TLogger::Fine("XML dump error - " + FMismatch);
        }
        if (ok)
            Write("SET CONSTRAINTS ALL IMMEDIATE;\r\nCOMMIT;\r\n");
        else
            WriteRollback();
        WriteOut();
    } catch (...) {
        try {
            WriteRollback();
            WriteOut();
        } catch (...) {
            // Without COMMIT the script still commits nothing.
        }
        std::fclose(FOutputFile);
        FOutputFile = nullptr;
        throw;
    }
    const int closed = std::fclose(FOutputFile);
    FOutputFile = nullptr;
    if (closed != 0)
        throw EFileError("Cannot write file \"" + OutputFileName + "\". " + LastErrorText());
    return ok;
}

void TDataConverter::StartElement(std::string_view name, const TXmlAttribute* attributes, size_t count)
{
    SAXStartElement(name, attributes, count);
}

void TDataConverter::EndElement(std::string_view name)
{
    SAXEndElement(name);
}

void TDataConverter::Characters(std::string_view text)
{
    SAXCharacters(text);
}

void TDataConverter::RowMismatch(std::string_view what)
{
    if (FMismatch.empty())
        FMismatch = "table " + FTableName + ": " + std::string(what);
}

void TDataConverter::SAXStartElement(std::string_view name, const TXmlAttribute* attributes, size_t count)
{
    FSaveText = false;
    if (FInField) {
        // A value is text only; anything else in it would be dropped silently.
        RowMismatch("element <" + std::string(name) + "> inside a field value");
        return;
    }
    bool found = false;
    if (name == "field") {
        if (!FWorkFlag || !FInRow)
            return;
        FInField = true;
        FHexBinary = false;
        const std::string_view fieldName = AttributeValue(attributes, count, "name", found);
        if (!FFieldListCreated)
            FFieldsList.emplace_back(fieldName);
        else if (FFieldIndex >= FFieldsList.size() || FFieldsList[FFieldIndex] != fieldName)
            RowMismatch("a row's columns differ from those of its first row");
        ++FFieldIndex;
        FCurrentFieldValue.clear();
        FIsNull = AttributeValue(attributes, count, "xsi:nil", found) == "true";
        if (!FIsNull) {
            FSaveText = true;
            FHexBinary = AttributeValue(attributes, count, "xsi:type", found) == "xs:hexBinary";
        }
    } else if (name == "row") {
        if (!FWorkFlag)
            return;
        FInRow = true;
        FFieldIndex = 0;
        FRow.clear();
    } else if (name == "table_data") {
        FlushRows();
        FFieldsList.clear();
        FFieldListCreated = false;
        FInRow = false;
        FTableName = AttributeValue(attributes, count, "name", found);
        FWorkFlag = FTables.Contains(FTableName);
        if (!FWorkFlag)
            TLogger::Fine("Skipping table - " + FTableName);
        FCounter = 0;
    }
}

void TDataConverter::SAXCharacters(std::string_view text)
{
    if (FSaveText)
        AppendQuoted(FCurrentFieldValue, text);
}

void TDataConverter::SAXEndElement(std::string_view name)
{
    if (name == "field") {
        if (!FInField)
            return;
        FInField = false;
        FSaveText = false;
        if (FFieldIndex > 1)
            FRow += ',';
        if (FIsNull) {
            FRow += "NULL";
        } else if (FHexBinary) {
            FRow += "decode('";
            FRow += FCurrentFieldValue;
            FRow += "', 'hex')";
        } else {
            FRow += '\'';
            FRow += FCurrentFieldValue;
            FRow += '\'';
        }
        FHexBinary = false;
    } else if (name == "row") {
        if (FWorkFlag && FInRow && !FInField)
            EndRow();
    } else if (name == "table_data") {
        FlushRows();
        FFieldsList.clear();
        FWorkFlag = false;
        FInRow = false;
    }
}

void TDataConverter::EndRow()
{
    FInRow = false;
    if (!FFieldListCreated) {
        FFieldListCreated = true;
        FStatementHead = "INSERT INTO " + QuoteIdentifier(FTableName) + " (";
        for (size_t i = 0; i < FFieldsList.size(); ++i) {
            if (i > 0)
                FStatementHead += ',';
            FStatementHead += QuoteIdentifier(FFieldsList[i]);
        }
        FStatementHead += ") VALUES \n";
    } else if (FFieldIndex != FFieldsList.size()) {
        RowMismatch("a row's columns differ from those of its first row");
    }
    // Rows go out as they end; a statement stays open until its 50th row or the table's end.
    Write(FCounter == 0 ? std::string_view(FStatementHead) : std::string_view(",\n"));
    Write("(");
    Write(FRow);
    Write(")");
    if (++FCounter == RowsPerStatement)
        FlushRows();
}

void TDataConverter::WriteRollback()
{
    // Rows written so far stay in one closed statement; the transaction is undone.
    FlushRows();
    Write("ROLLBACK;\r\n");
}

void TDataConverter::FlushRows()
{
    if (FCounter > 0)
        Write(";\r\n\r\n");
    FCounter = 0;
}

bool ConvertMySQLDump(const std::string& destDir, const TCommandLine& cmd, std::string_view tablesXml)
{
    TLogger::Fine("Step 3: Converting MySQL database");
    const std::string xmlName = destDir + "\\backup\\full-backup.xml";
    const std::string sqlName = destDir + "\\backup\\full-backup.sql";
    bool ok = false;
    try {
        const TTableList tables = LoadTableList(tablesXml, cmd);
        TLogger::Fine("Tables for export - " + tables.CommaText());
        TDataConverter converter(xmlName, sqlName, tables);
        ok = converter.Process();
    } catch (const std::exception& e) {
        TLogger::Fine(ErrorTypeName(e) + ": " + e.what());
    }
    std::error_code ec;
    if (std::filesystem::exists(FsPath(xmlName), ec)) {
        if (ok)
            std::filesystem::remove(FsPath(xmlName), ec);
        else
            TLogger::Fine("Conversion failed, the dump is kept - " + xmlName);
    }
    return ok;
}
