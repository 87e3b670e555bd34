#!/usr/bin/env bash
# Shows both programs at work in a Wine prefix of their own, building them when needed:
#   1. the Server Manager (KsManager.exe) on a demo Kestrin installation with stand-in
#      Tomcat8 and pgsql services;
#   2. the Updater (Updater.exe) upgrading a demo old installation that keeps its data
#      in MySQL: its XML dump converted into one PostgreSQL script, the old tree archived
#      and its stand-in uninstaller run.
#   - With a display (DISPLAY set), the programs open there; end the Server Manager from
#     its tray menu (Exit) to go on to the Updater.
#   - Without one, they run on a virtual display and screenshots are saved.
#   usage: scripts/demo.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

# How long each phase took, printed at the end.
phases=() phase_start=$SECONDS phase_name=
phase() {
  if [ -n "$phase_name" ]; then
    phases+=("$(printf '%4d s  %s' $((SECONDS - phase_start)) "$phase_name")")
  fi
  phase_name=$1 phase_start=$SECONDS
  if [ -n "$1" ]; then echo "== $1"; fi
}

phase "preparing the build machine (packages and third-party libraries, cached after the first run)"
deps=$("$top/scripts/bootstrap.sh" | tee >(grep -v '^deps: ' >&2) | sed -n 's/^deps: //p' | tail -1)
export KESTRIN_DEPS=$deps
phase "building the Windows programs (win32, the build we ship)"
cmake --preset win32 > /dev/null
# One line per compiled or linked file, so a long first build shows that it is moving.
build_log=$top/build/demo-build.log
if ! cmake --build --preset win32 --target KsManager Updater fakesvc conchild urlcatcher 2>&1 | tee "$build_log" |
     sed -u -n 's/^\[\([0-9]*\/[0-9]*\)\] \(Building\|Linking\) [A-Z]* [a-z]* \(.*\)$/   [\1] \3/p'; then
  echo "demo: the build failed; the end of $build_log:" >&2
  tail -30 "$build_log" >&2
  exit 1
fi

demo=$top/build/demo
prefix=$demo/wineprefix
shots=$demo/screenshots
export WINEPREFIX=$prefix WINEDEBUG=-all WINELOADER=/usr/lib/wine/wine64
wine=$top/cmake/wine64.sh
bin=$top/build/win32/bin

OWN_DISPLAY_PID=
cleanup() {
  "$top/scripts/wine-session.sh" stop "$prefix" >/dev/null 2>&1 || true
  [ -n "$OWN_DISPLAY_PID" ] && kill "$OWN_DISPLAY_PID" 2>/dev/null || true
}
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  . "$top/scripts/own-display.sh"
  own_display 1024x768x24
fi

phase "preparing the demo Wine prefix ($prefix)"
"$top/scripts/wine-session.sh" start "$prefix"
run() { "$wine" "$@" </dev/null >/dev/null 2>&1; }

# The installation, as the server's installer leaves it (C:\Kestrin inside the prefix).
root=$prefix/drive_c/Kestrin
rm -rf "$root"
mkdir -p "$root"/{bin,manager,backup,jre/bin,pgsql/bin,tomcat/conf,demo-services} \
         "$root/tomcat/webapps/kestrin/WEB-INF/classes" "$root/tomcat/webapps/kestrin/WEB-INF/sql/postgresql"
cp "$bin/KsManager.exe" "$root/manager/"
cp "$bin/fakesvc.exe" "$root/demo-services/"
cp "$bin/conchild.exe" "$root/pgsql/bin/psql.exe"
printf '@echo off\r\n"%%~dp0..\\demo-services\\fakesvc.exe" /install Tomcat8 /startdelay=2000 /listen=8080\r\n' \
  > "$root/bin/install_tomcat_service.bat"
printf '@echo off\r\n"%%~dp0..\\demo-services\\fakesvc.exe" /install pgsql /startdelay=1000\r\n' \
  > "$root/bin/install_pgsql_service.bat"
cat > "$root/tomcat/conf/server.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Server port="8005" shutdown="SHUTDOWN">
  <Service name="Catalina">
    <!-- The web application's plain and secure connectors, and Apache's AJP link. -->
    <Connector port="8080" protocol="HTTP/1.1" connectionTimeout="20000" redirectPort="8443"/>
    <Connector port="8443" maxHttpHeaderSize="8192" maxThreads="150" scheme="https" secure="true" clientAuth="false" keystoreFile="./.keystore" sslProtocol="TLS" SSLEnabled="true" sslEnabledProtocols="TLSv1,TLSv1.1,TLSv1.2" URIEncoding="ISO-8859-1"/>
    <Connector port="8009" protocol="AJP/1.3" redirectPort="8443"/>
    <Engine name="Catalina" defaultHost="localhost"/>
  </Service>
</Server>
XML
printf 'handlers = java.util.logging.ConsoleHandler\r\n' > "$root/tomcat/webapps/kestrin/WEB-INF/classes/logging.properties"
printf '@echo off\r\necho -- demo dump > %%1\r\n' > "$root/tomcat/webapps/kestrin/WEB-INF/sql/postgresql/full-backup.bat"

# Stand-in services: the web service runs and answers on its HTTP port, the database service is
# installed and stopped.
run "C:\\Kestrin\\demo-services\\fakesvc.exe" /uninstall Tomcat8 || true
run "C:\\Kestrin\\demo-services\\fakesvc.exe" /uninstall pgsql || true
run "C:\\Kestrin\\demo-services\\fakesvc.exe" /install Tomcat8 /startdelay=1500 /listen=8080
run "C:\\Kestrin\\demo-services\\fakesvc.exe" /install pgsql /startdelay=1000
run sc start Tomcat8
# Checks every 2 seconds instead of 5, so changes show quickly.
run reg add 'HKLM\SOFTWARE\Quenmoor\ServiceManager' /v RefreshTime /t REG_DWORD /d 2 /f /reg:32

phase "the Server Manager: C:\\Kestrin\\manager\\KsManager.exe"
"$wine" 'C:\Kestrin\manager\KsManager.exe' </dev/null >/dev/null 2>&1 &
manager=$!

rm -rf "$shots"; mkdir -p "$shots"
# The largest window on screen with this title: the program's hidden windows carry the same
# title but are unmapped or 1x1.
window_geometry() {
  local id best= best_area=0
  for id in $(xwininfo -root -tree | awk -v t="\"$1\"" 'index($0, t) {print $1}'); do
    xwininfo -id "$id" 2>/dev/null | awk '
      /Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} /Width:/ {w=$NF} /Height:/ {h=$NF}
      /Map State:/ {m=$NF} END {if (m == "IsViewable" && w > 1 && h > 1) printf "%d %dx%d+%d+%d\n", w*h, w, h, x, y}'
  done | sort -n | tail -1 | cut -d' ' -f2
}

# The whole screen and one window alone, named by its title.
shoot() {
  sleep "$2"
  import -window root "$shots/$1-screen.png" ||
    { echo "demo: could not take a screenshot (ImageMagick's import)" >&2; return 1; }
  local geometry
  geometry=$(window_geometry "$3")
  if [ -n "$geometry" ]; then
    convert "$shots/$1-screen.png" -crop "$geometry" +repage "$shots/$1.png"
  else
    echo "demo: no window \"$3\" on screen for $1.png" >&2
  fi
}

if [ -z "$OWN_DISPLAY_PID" ]; then
  cat <<TEXT

The Server Manager runs on your display ($DISPLAY) against the demo installation
$root
  - its window lists the web service (running, green ball) and the database service
    (stopped, red ball); select one to see its state in the status bar;
  - closing the window keeps it in the notification area; choose Exit from the tray
    menu (or press Ctrl+C here) to end it.
TEXT
  wait "$manager" || true
else
  shoot 1-web-service-running 6 "Kestrin Server Manager"
  run sc stop Tomcat8
  shoot 2-web-service-stopped 4 "Kestrin Server Manager"
  cat <<TEXT

The Server Manager ran on a virtual display against the demo installation
$root (C:\\Kestrin in the demo Wine prefix), with stand-in services Tomcat8 and pgsql.

Screenshots and files in $shots:
  1-web-service-running.png   the main window (*-screen.png: the whole screen, with the tray
                              icon in Wine's tray at the top left): header band, host name and IPv4 addresses,
                              the web service running (green ball) and the database service
                              stopped (red ball), Start/Stop/Restart, and the status bar with
                              the ports read from tomcat\\conf\\server.xml
  2-web-service-stopped.png   the same window after the web service was stopped from outside:
                              red ball, Start enabled, "Kestrin Server is stopped"
TEXT
fi

phase "the Updater: upgrading a demo old installation that keeps its data in MySQL"
old=$prefix/drive_c/KestrinOld new=$prefix/drive_c/KestrinNew setup=$prefix/drive_c/KestrinSetup
rm -rf "$old" "$new" "$setup"
web=$old/tomcat/webapps/kestrin
mkdir -p "$web/WEB-INF/sql/mysql" "$web/META-INF" "$web/images/maps" "$old/mysql5/bin" "$old/tomcat/conf" \
         "$new" "$setup/update_scripts"
printf 'torque.database.maindb.adapter=mysql\r\n' > "$web/WEB-INF/db.properties"
printf 'servers=demo\r\n' > "$web/WEB-INF/servers.properties"
printf '<Context/>\r\n' > "$web/META-INF/context.xml"
printf 'map' > "$web/images/maps/ground-floor.png"
cp "$root/tomcat/conf/server.xml" "$old/tomcat/conf/"
cp "$bin/urlcatcher.exe" "$old/unins000.exe"
cp "$bin/Updater.exe" "$bin/xml-backup.bat" "$setup/"
cp "$bin/conchild.exe" "$setup/update_scripts/"
# The schema upgrade takes a few seconds, so the progress window can be seen at work.
printf '@echo off\r\necho Upgrading the demo schema...\r\n"%%~dp0conchild.exe" /sleep=4000\r\necho Schema is up to date.\r\n' \
  > "$setup/update_scripts/upgrade_db.bat"
# No MySQL server here: the demo's own dump script hands over a dump that mariadb-dump --xml
# --hex-blob could have written, with the values that are hard to carry over.
printf '@echo off\r\ncopy /y sample-dump.xml full-backup.xml >nul\r\necho XML dump written.\r\n' \
  > "$web/WEB-INF/sql/mysql/xml-backup.bat"
cat > "$web/WEB-INF/sql/mysql/sample-dump.xml" <<'XML'
<?xml version="1.0"?>
<mysqldump xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<database name="kestrin">
	<table_data name="app">
	<row>
		<field name="id">1</field>
		<field name="name">O'Hara Hall, "north" wing</field>
		<field name="path">C:\data\new</field>
		<field name="note" xsi:nil="true" />
		<field name="logo" xsi:type="xs:hexBinary">89504E470D0A1A0A</field>
	</row>
	<row>
		<field name="id">2</field>
		<field name="name">Café Ödön</field>
		<field name="path"></field>
		<field name="note">two
lines</field>
		<field name="logo"></field>
	</row>
	</table_data>
	<table_data name="not_converted">
	<row>
		<field name="id">1</field>
	</row>
	</table_data>
</database>
</mysqldump>
XML
run reg add 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Kestrin Server_is1' /v DisplayName /t REG_SZ /d 'Kestrin Server (demo)' /f /reg:64
run reg add 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Kestrin Server_is1' /v UninstallString /t REG_SZ /d '"C:\KestrinOld\unins000.exe"' /f /reg:64
run reg add 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Kestrin Server_is1' /v InstallLocation /t REG_SZ /d 'C:\KestrinOld' /f /reg:64

"$wine" 'C:\KestrinSetup\Updater.exe' 'C:\KestrinOld' 'C:\KestrinNew' </dev/null >/dev/null 2>&1 &
updater=$!
[ -n "$OWN_DISPLAY_PID" ] && shoot 3-updater-progress 3 "Uninstall previous version progress"
status=0
wait "$updater" || status=$?

cat <<TEXT

The Updater ended with exit code $status (0: upgraded and the old version uninstalled; 1: the old
installation was kept, the log ends with why; 2: nothing was done).
  run log:          $new/backup/Updater.log
  PostgreSQL script: $new/backup/full-backup.sql
  archive:          $(ls "$new"/backup/*.zip 2>/dev/null | head -1)
  loose copies:     $new/backup (servers.properties, context.xml, maps/)
  uninstaller call: $old/urls.log (the stand-in uninstaller's command line)
TEXT
[ -n "$OWN_DISPLAY_PID" ] && cat <<TEXT
  screenshot:       $shots/3-updater-progress.png, the progress window at its second step
TEXT
echo
echo "--- the run log ---"
cat "$new/backup/Updater.log" | tr -d '\r'
echo "--- the PostgreSQL script ---"
cat "$new/backup/full-backup.sql" | tr -d '\r'
[ -z "$OWN_DISPLAY_PID" ] || echo "Run it on your own display with: DISPLAY=:0 scripts/demo.sh"
phase ""
echo
echo "--- time per phase ---"
printf '%s\n' "${phases[@]}"
