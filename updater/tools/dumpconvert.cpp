// Converts one MySQL XML dump into a PostgreSQL script, as the Updater's
// conversion step does, with the tables named on the command line.
//   usage: dumpconvert DUMP.xml SCRIPT.sql TABLE[,TABLE...]
// Exit code 0 when the script commits, 1 when the dump failed to convert, 2 on an error.
// Its last line on standard error counts the rows of every table read:
//   tables: room 27 converted, app_cache 1 skipped
#include "DataConverterUnit.h"
#include "LoggerUnit.h"

#include <cstdio>
#include <exception>
#include <sstream>

namespace {
class TStderrHandler : public TLoggerHandler {
public:
    TStderrHandler() : TLoggerHandler(logFinest) {}
    void SetActive(bool Value) override { FActive = Value; }
    void Notify(const std::string& AMessage) override { std::fprintf(stderr, "%s\n", AMessage.c_str()); }
};
} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: dumpconvert DUMP.xml SCRIPT.sql TABLE[,TABLE...]\n");
        return 2;
    }
    TStderrHandler log;
    log.SetActive(true);
    std::vector<std::string> names;
    std::istringstream list(argv[3]);
    for (std::string name; std::getline(list, name, ',');)
        names.push_back(name);
    const TTableList tables(names);
    TDataConverter converter(argv[1], argv[2], tables);
    int status = 2;
    try {
        status = converter.Process() ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "dumpconvert: %s\n", e.what());
    }
    std::string counts = "tables:";
    for (const TTableCount& table : converter.TableCounts())
        counts += (counts.size() > 7 ? ", " : " ") + table.Name + " " + std::to_string(table.Rows) +
                  (table.Converted ? " converted" : " skipped");
    std::fprintf(stderr, "%s\n", counts.c_str());
    return status;
}
