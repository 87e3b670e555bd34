@echo off
rem Dumps the old installation's MySQL database as XML for the Updater's conversion.
rem Runs from WEB-INF\sql\mysql of the old web application and leaves full-backup.xml there.
rem mysqldump writes the file itself (--result-file), so no byte passes through the
rem console's newline translation, and binary columns come as hexadecimal (--hex-blob).
rem TIMESTAMP values are dumped as the server shows them, not moved to UTC (--skip-tz-utc),
rem and rows of up to 1 GB fit in one packet (--max-allowed-packet).
rem
rem The connection: the Updater reads db.properties as Java does, refuses values that are no
rem host, port, user or database name, writes host, port, user and password into a MySQL
rem option file in UTF-8 (which mysqldump reads itself, so no character of them passes
rem through cmd) in a folder only administrators reach, names that file in the environment
rem variable KS_DB_OPTIONS and the database in KS_DB_NAME, and deletes the file when the
rem script has ended; db.properties is not read here then, nor any option file beside it.
rem Without them (the script run by hand) the connection is read here from "key=value",
rem "key = value" and "key: value" lines of db.properties; \uXXXX escapes and continued
rem lines are not understood then, and non-ASCII characters may not survive cmd's code
rem pages.
rem A value read from a file or the environment is only ever expanded as !VAR!, which cmd
rem does after it has parsed the line: no quote, "&", "|", "<", ">", "(" or "%" in it can
rem start a command. (Wine's cmd expands a "!" inside such a value once more; the Updater
rem hands over no value with one.)
setlocal EnableExtensions DisableDelayedExpansion
cd /d "%~dp0"

set "HERE=%~dp0"
set "DBHOST=localhost"
set "DBPORT=3306"
set "DBNAME=kestrin"
set "DBUSER=root"
set "MYSQL_PWD="
set "XMLBACKUP_URL="
set "XMLBACKUP_HOSTPORT="
set "XMLBACKUP_PORT="
set "OPTIONS="
set "PROPS=%~dp0..\..\db.properties"
set "PARTS=%~dp0xml-backup-url.tmp"
if defined KS_DB_NAME if defined KS_DB_OPTIONS goto :connection
rem FOR variables are not expanded again, so "%", "&", "^", "!" and quotes in a value stay
rem as they are; the password goes to mysqldump through the environment.
if exist "%PROPS%" for /f "usebackq eol=# tokens=1,* delims=:= " %%a in ("%PROPS%") do (
  if /i "%%a"=="torque.dsfactory.maindb.connection.url" set "XMLBACKUP_URL=%%b"
  if /i "%%a"=="torque.dsfactory.maindb.connection.user" set "DBUSER=%%b"
  if /i "%%a"=="torque.dsfactory.maindb.connection.password" set "MYSQL_PWD=%%b"
)
rem jdbc:mysql://host:port/name?options, split from a file that "set" writes (NAME=value):
rem the value is never expanded into a command line on the way.
if defined XMLBACKUP_URL (
  > "%PARTS%" set XMLBACKUP_URL
  for /f "usebackq tokens=2,3 delims=/?" %%a in ("%PARTS%") do (
    set "XMLBACKUP_HOSTPORT=%%a"
    set "DBNAME=%%b"
  )
)
if defined XMLBACKUP_HOSTPORT (
  > "%PARTS%" set XMLBACKUP_HOSTPORT
  for /f "usebackq tokens=2,3 delims==:" %%a in ("%PARTS%") do (
    set "DBHOST=%%a"
    set "XMLBACKUP_PORT=%%b"
  )
)
if exist "%PARTS%" del /f /q "%PARTS%"
:connection
setlocal EnableDelayedExpansion
if defined XMLBACKUP_PORT set "DBPORT=!XMLBACKUP_PORT!"
if defined KS_DB_NAME if defined KS_DB_OPTIONS (
  set "DBNAME=!KS_DB_NAME!"
  set "OPTIONS=!KS_DB_OPTIONS!"
)

rem The old installation's root is six folders up; its MySQL server lives in mysql5
rem (mysql in some older ones). A mysqldump on the PATH is the last resort.
set "ROOT=!HERE!..\..\..\..\..\..\"
set "MYSQLDUMP=!ROOT!mysql5\bin\mysqldump.exe"
if not exist "!MYSQLDUMP!" set "MYSQLDUMP=!ROOT!mysql\bin\mysqldump.exe"
if not exist "!MYSQLDUMP!" set "MYSQLDUMP=mysqldump.exe"
if exist "full-backup.xml" del /f /q "full-backup.xml"

set "CHARSET=utf8mb4"
:dump
rem mysqldump reads --defaults-extra-file only as its first option.
if defined OPTIONS (
  "!MYSQLDUMP!" "--defaults-extra-file=!OPTIONS!" --default-character-set=!CHARSET! --xml --hex-blob --single-transaction --quick --skip-tz-utc --max-allowed-packet=1G "--result-file=!HERE!full-backup.xml" "!DBNAME!"
) else (
  "!MYSQLDUMP!" "--host=!DBHOST!" "--port=!DBPORT!" "--user=!DBUSER!" --default-character-set=!CHARSET! --xml --hex-blob --single-transaction --quick --skip-tz-utc --max-allowed-packet=1G "--result-file=!HERE!full-backup.xml" "!DBNAME!"
)
if not errorlevel 1 goto :done
if "!CHARSET!"=="utf8" goto :done
rem Servers before MySQL 5.5 know no utf8mb4.
echo Retrying with the utf8 character set
set "CHARSET=utf8"
goto :dump
:done
endlocal
endlocal
