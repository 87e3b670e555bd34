@echo off
rem Dumps the old installation's MySQL database as XML for the Updater's conversion.
rem Runs from WEB-INF\sql\mysql of the old web application and leaves full-backup.xml there.
rem mysqldump writes the file itself (--result-file), so no byte passes through the
rem console's newline translation, and binary columns come as hexadecimal (--hex-blob).
setlocal EnableExtensions DisableDelayedExpansion
cd /d "%~dp0"

set "DBHOST=localhost"
set "DBPORT=3306"
set "DBNAME=kestrin"
set "DBUSER=root"
set "DBPASS="
set "DBURL="
rem The connection the web application itself uses.
set "PROPS=%~dp0..\..\db.properties"
if exist "%PROPS%" for /f "usebackq eol=# tokens=1,* delims==" %%a in ("%PROPS%") do (
  if /i "%%a"=="torque.dsfactory.maindb.connection.url" set "DBURL=%%b"
  if /i "%%a"=="torque.dsfactory.maindb.connection.user" set "DBUSER=%%b"
  if /i "%%a"=="torque.dsfactory.maindb.connection.password" set "DBPASS=%%b"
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
rem The password goes through the environment: no quoting rules of cmd apply to it there.
set "MYSQL_PWD=%DBPASS%"

set "MYSQLDUMP=%~dp0..\..\..\..\..\..\mysql\bin\mysqldump.exe"
if not exist "%MYSQLDUMP%" set "MYSQLDUMP=mysqldump.exe"
if exist "full-backup.xml" del /f /q "full-backup.xml"

"%MYSQLDUMP%" "--host=%DBHOST%" "--port=%DBPORT%" "--user=%DBUSER%" --default-character-set=utf8mb4 --xml --hex-blob --single-transaction --quick "--result-file=%~dp0full-backup.xml" "%DBNAME%"
if not errorlevel 1 goto :done
rem Servers before MySQL 5.5 know no utf8mb4.
echo Retrying with the utf8 character set
"%MYSQLDUMP%" "--host=%DBHOST%" "--port=%DBPORT%" "--user=%DBUSER%" --default-character-set=utf8 --xml --hex-blob --single-transaction --quick "--result-file=%~dp0full-backup.xml" "%DBNAME%"
:done
endlocal
