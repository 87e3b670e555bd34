#!/usr/bin/env bash
# Shows the Server Manager at work: builds the Windows programs when needed, lays
# out a demo Kestrin installation in a Wine prefix of its own, registers stand-in
# Tomcat8 and pgsql services there, and starts KsManager.exe on it.
#   - With a display (DISPLAY set), the program opens there; end it from its tray
#     menu (Exit) or close this script with Ctrl+C.
#   - Without one, it runs on a virtual display and screenshots are saved.
#   usage: scripts/demo.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

deps=$("$top/scripts/bootstrap.sh" | sed -n 's/^deps: //p' | tail -1)
export KESTRIN_DEPS=$deps
echo "== building the Windows programs (win64)"
cmake --preset win64 > /dev/null
cmake --build --preset win64 --target KsManager fakesvc conchild > /dev/null

demo=$top/build/demo
prefix=$demo/wineprefix
shots=$demo/screenshots
export WINEPREFIX=$prefix WINEDEBUG=-all WINELOADER=/usr/lib/wine/wine64
wine=/usr/lib/wine/wine64
bin=$top/build/win64/bin

own_display=
if [ -z "${DISPLAY:-}" ]; then
  display=:$((500 + RANDOM % 400))
  Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
  own_display=$!
  export DISPLAY=$display
  sleep 1
fi
cleanup() {
  "$top/scripts/wine-session.sh" stop "$prefix" >/dev/null 2>&1 || true
  [ -n "$own_display" ] && kill "$own_display" 2>/dev/null || true
}
trap cleanup EXIT

echo "== preparing the demo Wine prefix ($prefix)"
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
printf '@echo off\r\n"%%~dp0..\\demo-services\\fakesvc.exe" /install Tomcat8 /startdelay=2000\r\n' \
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

# Stand-in services: the web service runs, the database service is installed and stopped.
run "C:\\Kestrin\\demo-services\\fakesvc.exe" /uninstall Tomcat8 || true
run "C:\\Kestrin\\demo-services\\fakesvc.exe" /uninstall pgsql || true
run "C:\\Kestrin\\demo-services\\fakesvc.exe" /install Tomcat8 /startdelay=1500
run "C:\\Kestrin\\demo-services\\fakesvc.exe" /install pgsql /startdelay=1000
run sc start Tomcat8
# Checks every 2 seconds instead of 5, so changes show quickly.
run reg add 'HKLM\SOFTWARE\Quenmoor\ServiceManager' /v RefreshTime /t REG_DWORD /d 2 /f /reg:32

echo "== starting the Server Manager: C:\\Kestrin\\manager\\KsManager.exe"
"$wine" 'C:\Kestrin\manager\KsManager.exe' </dev/null >/dev/null 2>&1 &
manager=$!

if [ -z "$own_display" ]; then
  cat <<TEXT

The Server Manager runs on your display ($DISPLAY) against the demo installation
$root
  - its window lists the web service (running, green ball) and the database service
    (stopped, red ball); select one to see its state in the status bar;
  - closing the window keeps it in the notification area; choose Exit from the tray
    menu (or press Ctrl+C here) to end it.
TEXT
  wait "$manager" || true
  exit 0
fi

# The whole screen (with Wine's tray holding the program's icon) and the main window alone.
shoot() {
  sleep "$2"
  import -window root "$shots/$1-screen.png" ||
    { echo "demo: could not take a screenshot (ImageMagick's import)" >&2; return 1; }
  local geometry
  geometry=$(xwininfo -name "Kestrin Server Manager" 2>/dev/null | awk '
    /Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
    /Width:/ {w=$NF} /Height:/ {h=$NF} END {if (w) printf "%dx%d+%d+%d", w, h, x, y}')
  [ -n "$geometry" ] && convert "$shots/$1-screen.png" -crop "$geometry" +repage "$shots/$1.png"
}
rm -rf "$shots"; mkdir -p "$shots"
shoot 1-web-service-running 6
run sc stop Tomcat8
shoot 2-web-service-stopped 4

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

Run it on your own display with: DISPLAY=:0 scripts/demo.sh
TEXT
