#include "DataConverterUnit.h"

#include "FileNames.h"
#include "LoggerHandlersUnit.h"
#include "LoggerUnit.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

namespace {
constexpr size_t OutputChunk = 256 * 1024;

// The script does not depend on the target database's settings: it is UTF-8 whatever
// the database's client encoding, and a backslash in a value is an ordinary character.
constexpr std::string_view ScriptHead = "SET client_encoding = 'UTF8';\r\nSET standard_conforming_strings = on;\r\n"
                                        "START TRANSACTION;\r\nSET CONSTRAINTS ALL DEFERRED;\r\n";
constexpr std::string_view ScriptCommit = "SET CONSTRAINTS ALL IMMEDIATE;\r\nCOMMIT;\r\n";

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

// The length of the well-formed UTF-8 character that p begins (n bytes there), 0 when
// the bytes there are none: overlong forms, surrogates and code points past U+10FFFF
// are refused as PostgreSQL refuses them.
size_t Utf8CharLength(const unsigned char* p, size_t n)
{
    const unsigned char c = p[0];
    if (c < 0x80)
        return 1;
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        low = c == 0xE0 ? 0xA0 : 0x80;
        high = c == 0xED ? 0x9F : 0xBF;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        low = c == 0xF0 ? 0x90 : 0x80;
        high = c == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (n < length || p[1] < low || p[1] > high)
        return 0;
    for (size_t k = 2; k < length; ++k)
        if ((p[k] & 0xC0) != 0x80)
            return 0;
    return length;
}

// Where the first byte stands that a UTF-8 script cannot carry: a NUL (psql ends the
// line there and loses track of the quotes) or a byte of malformed UTF-8; npos when
// there is none.
size_t FindUnfitByte(std::string_view text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    constexpr uint64_t Ones = 0x0101010101010101, Highs = 0x8080808080808080;
    size_t i = 0;
    while (i < n) {
        size_t stop = n;
        if (n - i >= 8) {
            uint64_t word;
            std::memcpy(&word, p + i, 8);
            // Eight ASCII bytes none of which is NUL, the common case, a word at a time.
            if (((word | (word - Ones)) & Highs) == 0) {
                i += 8;
                continue;
            }
            stop = i + 8;
        }
        // Byte by byte through these eight bytes (or the last few).
        while (i < stop) {
            if (p[i] == 0)
                return i;
            if (p[i] < 0x80) {
                ++i;
                continue;
            }
            const size_t length = Utf8CharLength(p + i, n - i);
            if (length == 0)
                return i;
            i += length;
        }
    }
    return std::string_view::npos;
}

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether the eight bytes of word are all hexadecimal digits. For bytes below 0x80,
// adding 0x80 - lo sets a byte's high bit exactly when it is lo or more, with no
// carry into the next byte.
bool AreHexDigits(uint64_t word)
{
    constexpr uint64_t Ones = 0x0101010101010101, Highs = 0x8080808080808080;
    const auto between = [](uint64_t x, uint64_t lo, uint64_t hi) {
        return (x + Ones * (0x80 - lo)) & ~(x + Ones * (0x7F - hi)) & Highs;
    };
    // Setting bit 0x20 makes A-F a-f and brings no other byte into a-f.
    return (word & Highs) == 0 && (between(word, '0', '9') | between(word | Ones * 0x20, 'a', 'f')) == Highs;
}

// Where the first byte stands that is not a hexadecimal digit; npos when there is none.
size_t FindNonHexDigit(std::string_view text)
{
    size_t i = 0;
    for (uint64_t word; text.size() - i >= 8; i += 8) {
        std::memcpy(&word, text.data() + i, 8);
        if (!AreHexDigits(word))
            break;
    }
    for (; i < text.size(); ++i)
        if (!IsHexDigit(text[i]))
            return i;
    return std::string_view::npos;
}

bool IsWhiteSpace(std::string_view text)
{
    for (const char c : text)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            return false;
    return true;
}

// A name or message from the dump as one line of printable text: control bytes and
// bytes of malformed UTF-8 are written as \xNN.
std::string Printable(std::string_view text)
{
    constexpr char Digits[] = "0123456789ABCDEF";
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const size_t length = p[i] < 0x20 || p[i] == 0x7F ? 0 : Utf8CharLength(p + i, text.size() - i);
        if (length == 0) {
            out += "\\x";
            out += Digits[p[i] >> 4];
            out += Digits[p[i] & 15];
            ++i;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

// The statement that ends a failed script after its ROLLBACK: psql reports the fault
// as an error (and stops there with ON_ERROR_STOP), so nobody takes the load for a
// success. The text stands in a string literal inside a dollar-quoted body: quotes
// are doubled and a dollar sign, which could end the body, is written as \x24.
std::string FailureStatement(std::string_view fault)
{
    std::string sql = "DO $$ BEGIN RAISE EXCEPTION 'dump conversion failed: %', '";
    for (const char c : Printable(fault)) {
        if (c == '$')
            sql += "\\x24";
        else if (c == '\'')
            sql += "''";
        else
            sql += c;
    }
    return sql + "'; END $$;\r\n";
}

// Compares with a literal whose length the compiler knows, so no library call is made.
template <size_t N> bool Is(std::string_view text, const char (&literal)[N])
{
    return text.size() == N - 1 && std::memcmp(text.data(), literal, N - 1) == 0;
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
        const char* found = FindByte(text.data(), '\'', text.size());
        if (!found) {
            out.append(text);
            return;
        }
        const size_t quote = static_cast<size_t>(found - text.data());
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
    FFieldListCreated = FWorkFlag = FInTableData = FSaveText = FHexBinary = FInRow = FInField = false;
    FCounter = 0;
    FCounts.clear();
    Write(ScriptHead);

    std::string fault;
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
        try {
            if (!reader.Parse(*this)) {
                const TXmlError& error = reader.Error();
                fault = "XML dump parse error - " + error.Message + " at line " + std::to_string(error.Line) +
                        ", column " + std::to_string(error.Column);
            }
        } catch (const EDumpError& e) {
            fault = std::string("XML dump error - ") + e.what();
        }
        if (fault.empty()) {
            Write(ScriptCommit);
        } else {
            TLogger::Fine(fault);
            WriteRollback(fault);
        }
        WriteOut();
    } catch (const std::exception& e) {
        try {
            WriteRollback(e.what());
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
    return fault.empty();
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

void TDataConverter::Fault(std::string_view what, std::optional<std::string_view> column) const
{
    std::string where = "table " + Printable(FTableName);
    if (FInRow)
        where += ", row " + std::to_string(FCounts.back().Rows);
    if (column)
        where += ", column " + (column->empty() ? "#" + std::to_string(FFieldIndex) : Printable(*column));
    throw EDumpError(where + ": " + std::string(what));
}

void TDataConverter::SAXStartElement(std::string_view name, const TXmlAttribute* attributes, size_t count)
{
    FSaveText = false;
    if (FInField) {
        // A value is text only; anything else in it would be dropped silently.
        Fault("element <" + Printable(name) + "> inside the value", FFieldsList[FFieldIndex - 1]);
    }
    bool found = false;
    if (Is(name, "field")) {
        if (!FWorkFlag || !FInRow)
            return;
        // One pass over the attributes: this runs for every value of the dump.
        std::string_view fieldName;
        FIsNull = FHexBinary = false;
        for (size_t i = 0; i < count; ++i) {
            const std::string_view attribute = attributes[i].Name;
            if (Is(attribute, "name")) {
                fieldName = attributes[i].Value;
                found = true;
            } else if (Is(attribute, "xsi:nil")) {
                FIsNull = Is(attributes[i].Value, "true");
            } else if (Is(attribute, "xsi:type")) {
                FHexBinary = Is(attributes[i].Value, "xs:hexBinary");
            }
        }
        ++FFieldIndex;
        if (!found)
            Fault("the field has no name attribute", std::string_view());
        if (!FFieldListCreated) {
            if (FindUnfitByte(fieldName) != std::string_view::npos)
                Fault("the column name holds a NUL byte or is not valid UTF-8", fieldName);
            FFieldsList.emplace_back(fieldName);
        } else if (FFieldIndex > FFieldsList.size() || FFieldsList[FFieldIndex - 1] != fieldName) {
            Fault("a row's columns differ from those of its first row", fieldName);
        }
        FInField = true;
        if (FFieldIndex > 1)
            FRow += ',';
        if (FIsNull) {
            FHexBinary = false;
            FRow += "NULL";
        } else {
            FSaveText = true;
            // The text goes straight into the row, checked when the field ends.
            if (FHexBinary)
                FRow += "decode('";
            else
                FRow += '\'';
            FValueStart = FRow.size();
        }
    } else if (Is(name, "row")) {
        if (!FInTableData)
            return;
        if (FInRow)
            Fault("a row inside the row");
        FInRow = true;
        ++FCounts.back().Rows;
        FFieldIndex = 0;
        FRow.clear();
    } else if (Is(name, "table_data")) {
        const std::string_view tableName = AttributeValue(attributes, count, "name", found);
        if (FInTableData)
            Fault("table_data " + Printable(tableName) + " inside it");
        FInTableData = true;
        FFieldsList.clear();
        FFieldListCreated = false;
        FInRow = false;
        FTableName = tableName;
        FWorkFlag = FTables.Contains(FTableName);
        FCounts.push_back({FTableName, 0, FWorkFlag});
        if (!FWorkFlag)
            TLogger::Fine("Skipping table - " + FTableName);
        else if (FindUnfitByte(FTableName) != std::string_view::npos)
            Fault("the table name holds a NUL byte or is not valid UTF-8");
        FCounter = 0;
    }
}

void TDataConverter::SAXCharacters(std::string_view text)
{
    if (FSaveText) {
        AppendQuoted(FRow, text);
    } else if (FWorkFlag && FInRow) {
        // The dump tool writes only white space between the fields of a row, and no
        // text in a NULL field: any other text would be lost.
        if (FInField && !text.empty())
            Fault("a NULL value (xsi:nil) with text", FFieldsList[FFieldIndex - 1]);
        if (!FInField && !IsWhiteSpace(text))
            Fault("text outside a field");
    }
}

void TDataConverter::SAXEndElement(std::string_view name)
{
    if (Is(name, "field")) {
        if (FInField)
            EndField();
    } else if (Is(name, "row")) {
        if (!FInRow)
            return;
        if (FWorkFlag)
            EndRow();
        FInRow = false;
    } else if (Is(name, "table_data")) {
        if (!FInTableData)
            return;
        FlushRows();
        if (!FWorkFlag)
            TLogger::Fine("Table " + FTableName + " not converted: " + std::to_string(FCounts.back().Rows) + " rows");
        FFieldsList.clear();
        FWorkFlag = false;
        FInTableData = false;
        FInRow = false;
    }
}

void TDataConverter::EndField()
{
    FInField = false;
    FSaveText = false;
    if (FIsNull)
        return;
    const std::string& column = FFieldsList[FFieldIndex - 1];
    const std::string_view value = std::string_view(FRow).substr(FValueStart);
    if (FHexBinary) {
        if (const size_t bad = FindNonHexDigit(value); bad != std::string_view::npos)
            Fault("the hexadecimal value holds a non-hexadecimal character at byte " + std::to_string(bad + 1), column);
        if (value.size() % 2 != 0)
            Fault("the hexadecimal value has an odd number of digits", column);
        FRow += "', 'hex')";
        FHexBinary = false;
    } else {
        if (const size_t bad = FindUnfitByte(value); bad != std::string_view::npos) {
            // Counted in the dump's value, whose quotes are single.
            const auto quotes = std::count(value.begin(), value.begin() + bad, '\'');
            Fault(value[bad] == '\0' ? "a NUL byte in the value"
                                     : "the value is not valid UTF-8 at byte " + std::to_string(bad - quotes / 2 + 1),
                  column);
        }
        FRow += '\'';
    }
}

void TDataConverter::EndRow()
{
    if (FFieldIndex == 0)
        Fault("a row without fields");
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
        Fault("a row's columns differ from those of its first row");
    }
    // Rows go out as they end; a statement stays open until its 50th row or the table's end.
    Write(FCounter == 0 ? std::string_view(FStatementHead) : std::string_view(",\n"));
    Write("(");
    Write(FRow);
    Write(")");
    if (++FCounter == RowsPerStatement)
        FlushRows();
}

void TDataConverter::WriteRollback(std::string_view fault)
{
    // Rows written so far stay in one closed statement; the transaction is undone.
    FlushRows();
    Write("ROLLBACK;\r\n");
    Write(FailureStatement(fault));
}

void TDataConverter::FlushRows()
{
    if (FCounter > 0)
        Write(";\r\n\r\n");
    FCounter = 0;
}

namespace {
// A script already in place may be all that is left of an earlier run's data: it is never replaced.
void RefuseExisting(const std::string& name)
{
    std::error_code ec;
    const bool exists = std::filesystem::exists(FsPath(name), ec);
    if (ec)
        throw EFileError("Cannot check file \"" + name + "\". " + ec.message());
    if (exists)
        throw EFileError("Cannot write file \"" + name + "\": it exists already");
}
} // namespace

bool ConvertMySQLDump(const std::string& destDir, const TCommandLine& cmd, std::string_view tablesXml,
                      std::vector<TTableCount>* counts)
{
    TLogger::Fine("Step 3: Converting MySQL database");
    const std::string xmlName = destDir + "\\backup\\full-backup.xml";
    const std::string sqlName = destDir + "\\backup\\full-backup.sql";
    // Until it is complete and commits, the script has a name no one takes for a finished one.
    const std::string partName = sqlName + ".part";
    const std::string failedName = destDir + "\\backup\\full-backup.failed.sql";
    if (counts)
        counts->clear();
    bool ok = false;
    std::error_code ec;
    try {
        const TTableList tables = LoadTableList(tablesXml, cmd);
        TLogger::Fine("Tables for export - " + tables.CommaText());
        RefuseExisting(sqlName);
        TDataConverter converter(xmlName, partName, tables);
        try {
            ok = converter.Process();
        } catch (...) {
            if (counts)
                *counts = converter.TableCounts();
            throw;
        }
        if (counts)
            *counts = converter.TableCounts();
        if (ok) {
            RefuseExisting(sqlName);
            std::filesystem::rename(FsPath(partName), FsPath(sqlName), ec);
            if (ec)
                throw EFileError("Cannot rename \"" + partName + "\" to \"" + sqlName + "\". " + ec.message());
        }
    } catch (const std::exception& e) {
        ok = false;
        TLogger::Fine(ErrorTypeName(e) + ": " + e.what());
    }
    if (!ok && std::filesystem::exists(FsPath(partName), ec)) {
        std::filesystem::rename(FsPath(partName), FsPath(failedName), ec);
        TLogger::Fine(ec ? "The failed script cannot be renamed, it stays - " + partName + ". " + ec.message()
                         : "Conversion failed, its script is kept - " + failedName);
    }
    if (std::filesystem::exists(FsPath(xmlName), ec)) {
        if (ok)
            std::filesystem::remove(FsPath(xmlName), ec);
        else
            TLogger::Fine("Conversion failed, the dump is kept - " + xmlName);
    }
    return ok;
}
