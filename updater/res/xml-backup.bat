@echo off
rem Dumps the old installation's MySQL database as XML for the Updater's conversion.
rem Runs from WEB-INF\sql\mysql of the old web application and leaves full-backup.xml there.
rem mysqldump writes the file itself (--result-file), so no byte passes through the
rem console's newline translation, and binary columns come as hexadecimal (--hex-blob).
rem TIMESTAMP values are dumped as the server shows them, not moved to UTC (--skip-tz-utc),
rem and rows of up to 1 GB fit in one packet (--max-allowed-packet).
rem
rem The connection: the Updater reads db.properties as Java does, writes host, port, user
rem and password beside this script into mysql-client.cnf (a MySQL option file in UTF-8,
rem which mysqldump reads itself, so no character of them passes through cmd), names the
rem database in the environment variable KS_DB_NAME (without it, the database of the URL
rem in db.properties is dumped), and deletes the file when the script has ended.
rem Without that file (the script run by hand) the connection is read here from
rem "key=value", "key = value" and "key: value" lines of db.properties; \uXXXX escapes and
rem continued lines are not understood then, and non-ASCII characters may not survive
rem cmd's code pages.
setlocal EnableExtensions DisableDelayedExpansion
cd /d "%~dp0"

set "DBHOST=localhost"
set "DBPORT=3306"
set "DBNAME=kestrin"
set "DBUSER=root"
set "DBURL="
set "DBHOSTPORT="
set "MYSQL_PWD="
set "OPTIONS=%~dp0mysql-client.cnf"
set "PROPS=%~dp0..\..\db.properties"
rem FOR variables are not expanded again, so "%", "&", "^" and quotes in a value stay
rem as they are; the password goes to mysqldump through the environment.
if exist "%PROPS%" for /f "usebackq eol=# tokens=1,* delims=:= " %%a in ("%PROPS%") do (
  if /i "%%a"=="torque.dsfactory.maindb.connection.url" set "DBURL=%%b"
  if not exist "%OPTIONS%" if /i "%%a"=="torque.dsfactory.maindb.connection.user" set "DBUSER=%%b"
  if not exist "%OPTIONS%" if /i "%%a"=="torque.dsfactory.maindb.connection.password" set "MYSQL_PWD=%%b"
)
rem jdbc:mysql://host:port/name?options
if defined DBURL for /f "tokens=2,3 delims=/?" %%a in ("%DBURL%") do (
  set "DBHOSTPORT=%%a"
  set "DBNAME=%%b"
)
if defined DBHOSTPORT for /f "tokens=1,2 delims=:" %%a in ("%DBHOSTPORT%") do (
  set "DBHOST=%%a"
  if not "%%b"=="" set "DBPORT=%%b"
)
if defined KS_DB_NAME set "DBNAME=%KS_DB_NAME%"

rem The old installation's root is six folders up; its MySQL server lives in mysql5
rem (mysql in some older ones). A mysqldump on the PATH is the last resort.
set "ROOT=%~dp0..\..\..\..\..\..\"
set "MYSQLDUMP=%ROOT%mysql5\bin\mysqldump.exe"
if not exist "%MYSQLDUMP%" set "MYSQLDUMP=%ROOT%mysql\bin\mysqldump.exe"
if not exist "%MYSQLDUMP%" set "MYSQLDUMP=mysqldump.exe"
if exist "full-backup.xml" del /f /q "full-backup.xml"

set "CHARSET=utf8mb4"
:dump
rem mysqldump reads --defaults-extra-file only as its first option.
if exist "%OPTIONS%" (
  "%MYSQLDUMP%" "--defaults-extra-file=%OPTIONS%" --default-character-set=%CHARSET% --xml --hex-blob --single-transaction --quick --skip-tz-utc --max-allowed-packet=1G "--result-file=%~dp0full-backup.xml" "%DBNAME%"
) else (
  "%MYSQLDUMP%" "--host=%DBHOST%" "--port=%DBPORT%" "--user=%DBUSER%" --default-character-set=%CHARSET% --xml --hex-blob --single-transaction --quick --skip-tz-utc --max-allowed-packet=1G "--result-file=%~dp0full-backup.xml" "%DBNAME%"
)
if not errorlevel 1 goto :done
if "%CHARSET%"=="utf8" goto :done
rem Servers before MySQL 5.5 know no utf8mb4.
echo Retrying with the utf8 character set
set "CHARSET=utf8"
goto :dump
:done
endlocal
