#!/usr/bin/env bash
# The data path end to end with the real servers: MariaDB holds every kind of
# value the server product stores, mariadb-dump writes its XML dump with the
# options of the Updater's xml-backup.bat, dumpconvert turns it into the
# PostgreSQL script, psql loads it, and every value is compared. Dumps that
# cannot be converted without loss must leave a script that psql refuses.
# Both servers run from data folders below WORK, on unix sockets only, as their
# own unprivileged users, and are stopped whatever happens.
#   usage: dump-roundtrip.sh DUMPCONVERT WORK
# Exit code 77 (skipped) only when the servers cannot be started at all: not
# installed, or no root to run them as their own users. A server that is there
# and does not start fails the test.
set -euo pipefail
convert=$1
work=$2
bat=$(cd "$(dirname "$0")/../../updater/res" && pwd)/xml-backup.bat
skip() { echo "SKIPPED: $*"; exit 77; }

# No PostgreSQL at all leaves the list empty: a skip below, not a failed pipeline here.
pgbin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1 || true)
[ -n "$pgbin" ] || skip "PostgreSQL's server is not installed (scripts/bootstrap.sh installs it)"
for tool in /usr/sbin/mariadbd mariadb-install-db mariadb-dump mariadb psql "$pgbin/initdb" "$pgbin/pg_ctl"; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/bootstrap.sh installs it)"
done
id mysql >/dev/null 2>&1 && id postgres >/dev/null 2>&1 || skip "no mysql or postgres user"
[ "$(id -u)" -eq 0 ] || skip "not root: cannot run the servers as their own users"
fail() { echo "FAILED: $1"; shift; cat "$@" 2>/dev/null; exit 1; }

rm -rf "$work"
mkdir -p "$work/mysql" "$work/mysql-run" "$work/pg" "$work/run"
chown mysql: "$work/mysql" "$work/mysql-run"
chown postgres: "$work/pg" "$work/run"
chmod 755 "$work" "$work/run" "$work/mysql-run"
# The server users must reach the data folders through the build tree.
d=$work
while [ "$d" != / ]; do
  runuser -u postgres -- test -x "$d" || fail "postgres cannot enter $d"
  d=$(dirname "$d")
done

mysock=$work/mysql-run/mysql.sock
mariadbd_pid=
cleanup() {
  set +e
  if [ -n "$mariadbd_pid" ]; then
    kill "$mariadbd_pid" 2>/dev/null
    wait "$mariadbd_pid" 2>/dev/null
  fi
  [ -f "$work/pg/postmaster.pid" ] && runuser -u postgres -- "$pgbin/pg_ctl" -D "$work/pg" -m immediate stop >/dev/null 2>&1
}
trap cleanup EXIT

# MariaDB: refuses root, so it runs as mysql; no TCP port.
mariadb-install-db --no-defaults --user=mysql --datadir="$work/mysql" --auth-root-authentication-method=normal \
  >"$work/mysql-install.log" 2>&1 || fail "mariadb-install-db" "$work/mysql-install.log"
# Not UTC, so that a dump that writes TIMESTAMPs in UTC shows; rows of tens of megabytes.
/usr/sbin/mariadbd --no-defaults --user=mysql --datadir="$work/mysql" --socket="$mysock" --skip-networking \
  --pid-file="$work/mysql-run/mysql.pid" --log-error="$work/mysql-run/mysql.err" --character-set-server=utf8mb4 \
  --default-time-zone=+02:00 --max-allowed-packet=256M &
mariadbd_pid=$!
for _ in $(seq 100); do
  mariadb-admin --no-defaults --socket="$mysock" -uroot ping >/dev/null 2>&1 && break
  kill -0 "$mariadbd_pid" 2>/dev/null || { mariadbd_pid=; fail "mariadbd did not start" "$work/mysql-run/mysql.err"; }
  sleep 0.2
done
my() { mariadb --no-defaults --socket="$mysock" -uroot --default-character-set=utf8mb4 "$@"; }

# mariadb-dump runs with the options of xml-backup.bat's mysqldump line, so the round trip
# follows the shipped script; its connection options (they hold !variables!) give way to
# the test server's socket.
dumpoptions=()
read -ra tokens <<<"$(grep -iv '^[[:space:]]*rem' "$bat" | grep -m1 -e '--xml' | tr -d '\r')"
for token in "${tokens[@]}"; do
  token=${token//\"/}
  case $token in
    *%* | *!*) ;;
    --*) dumpoptions+=("$token") ;;
  esac
done
for option in --xml --hex-blob; do
  [[ " ${dumpoptions[*]} " == *" $option "* ]] || fail "xml-backup.bat's mysqldump line has no $option"
done
echo "dump options of xml-backup.bat: ${dumpoptions[*]}"
mydump() { mariadb-dump --no-defaults --socket="$mysock" -uroot "${dumpoptions[@]}" "$@"; }

# PostgreSQL: refuses root too; runs as postgres, unix socket only.
runuser -u postgres -- "$pgbin/initdb" -D "$work/pg" -U postgres -E UTF8 --locale=C --auth=trust \
  >"$work/pg-init.log" 2>&1 || fail "initdb" "$work/pg-init.log"
runuser -u postgres -- "$pgbin/pg_ctl" -D "$work/pg" -l "$work/run/pg.log" -w \
  -o "-k $work/run -c listen_addresses=''" start >/dev/null || fail "postgres did not start" "$work/run/pg.log"
pg() { psql -X -q -h "$work/run" -U postgres -v ON_ERROR_STOP=1 "$@"; }
# The script must not lean on the database's settings: with these, UTF-8 read as WIN1252
# would be stored as mojibake, and a backslash before a closing quote would escape it.
pg -c "ALTER DATABASE postgres SET client_encoding = 'WIN1252'" \
  -c "ALTER DATABASE postgres SET standard_conforming_strings = off"

# The same tables on both sides; MariaDB's mixed-case Station_Log meets PostgreSQL's station_log.
my -e "CREATE DATABASE kestrin CHARACTER SET utf8mb4"
my kestrin <<'SQL'
CREATE TABLE room (id INT PRIMARY KEY, name VARCHAR(200), note TEXT, capacity SMALLINT, big BIGINT,
  price DECIMAL(12,4), created DATETIME, day DATE, at_time TIME, active TINYINT(1), photo BLOB, tag VARBINARY(16),
  `order` INT, `first name` VARCHAR(200), `user` VARCHAR(200));
CREATE TABLE Station_Log (id INT PRIMARY KEY, message LONGTEXT, data LONGBLOB);
CREATE TABLE app_cache (id INT PRIMARY KEY, junk TEXT);
CREATE TABLE event (id INT PRIMARY KEY, at TIMESTAMP NULL, body LONGTEXT, data LONGBLOB);
SQL
pg -c "CREATE TABLE room (id int PRIMARY KEY, name varchar(200), note text, capacity smallint, big bigint,
  price numeric(12,4), created timestamp, day date, at_time time, active smallint, photo bytea, tag bytea,
  \"order\" int, \"first name\" varchar(200), \"user\" varchar(200));
  CREATE TABLE station_log (id int PRIMARY KEY, message text, data bytea);
  CREATE TABLE event (id int PRIMARY KEY, at timestamp, body text, data bytea);"

hex() { printf '%s' "$1" | od -An -v -tx1 | tr -d ' \n'; }
text() { if [ "$1" = NULL ]; then echo NULL; else echo "CONVERT(X'$(hex "$1")' USING utf8mb4)"; fi; }
values=(
  "plain" "" NULL "O'Hara Hall" "''" "say \"hi\"" 'back\slash\\' 'a\nb' "comma, and; semicolon"
  $'tab\there' $'line\nfeed' $'carriage\rreturn' $'crlf\r\nline' $'\r\n' $'\n\n' $'\r'
  $'ctrl\x01\x02\x0b\x0c\x1b\x1f\x7f' "<tag> & &amp; ]]> &#65;" "  spaces  " "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"
  "Grüße, Ærøskøbing, 東京" "-- not a comment" "/* nor this */" ":var \\\\ \$1" "\\. \\q"
)
sql=""
id=0
for v in "${values[@]}"; do
  id=$((id + 1))
  sql+="INSERT INTO room VALUES ($id, $(text "$v"), $(text "$v"), $((id * 100 - 1000)), $((id * 123456789012)),
    $id.0625, '2016-03-07 14:05:$(printf %02d $id)', '1999-12-31', '23:59:$(printf %02d $id)', $((id % 2)),
    X'$(hex "$v")00ff', X'$(printf %02x $id)', $id, $(text "$v"), $(text "$v"));"
done
sql+="INSERT INTO room (id) VALUES (1000);"
sql+="INSERT INTO room (id, photo, tag, name) VALUES (1001, '', '', '');"
my kestrin -e "$sql"
my kestrin -e "INSERT INTO Station_Log SELECT seq, CONCAT('entry ', seq, ' it''s\r\n', REPEAT('x', seq)),
  IF(seq % 7 = 0, NULL, UNHEX(REPEAT(LPAD(HEX(seq % 256), 2, '0'), seq))) FROM seq_1_to_120;
  INSERT INTO app_cache VALUES (1, 'not carried over');"
# 12:00 in the server's time zone; values of 20 MB, text and bytes.
unit=$'x\'y\\z\r\n\x01<&> caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 '
my kestrin -e "INSERT INTO event VALUES (1, '2016-03-07 12:00:00', 'small', X'00');
  INSERT INTO event VALUES (2, NULL, REPEAT(CONVERT(X'$(hex "$unit")' USING utf8mb4), $((20 * 1048576 / ${#unit}))),
    REPEAT(X'00FF275C0D0A', $((20 * 1048576 / 6))));"

# Byte-exact dump: --result-file rather than the shell's redirection, binary columns as hex.
mydump --result-file="$work/full-backup.xml" kestrin ||
  fail "mariadb-dump with the options of xml-backup.bat (a row of 60 MB needs --max-allowed-packet)"
grep -q $'\x01' "$work/full-backup.xml" || { echo "the dump has no raw control character: the test lost its point"; exit 1; }
"$convert" "$work/full-backup.xml" "$work/full-backup.sql" room,station_log,event 2>"$work/convert.log" ||
  fail "dumpconvert" "$work/convert.log"
grep -q "Skipping table - app_cache" "$work/convert.log"
grep -q "Table app_cache not converted: 1 rows" "$work/convert.log"
grep -qx "tables: Station_Log 120 converted, app_cache 1 skipped, event 2 converted, room $((${#values[@]} + 2)) converted" \
  "$work/convert.log" || fail "the row counts" "$work/convert.log"
pg -f "$work/full-backup.sql"

# Every value, as hexadecimal text of its bytes, row by row in id order.
my_rows() {
  my -N -B kestrin -e "SELECT CONCAT_WS('|', id, IFNULL(HEX(CAST(name AS BINARY)), 'N'), IFNULL(HEX(CAST(note AS BINARY)), 'N'),
    IFNULL(capacity, 'N'), IFNULL(big, 'N'), IFNULL(price, 'N'), IFNULL(created, 'N'), IFNULL(day, 'N'),
    IFNULL(at_time, 'N'), IFNULL(active, 'N'), IFNULL(HEX(photo), 'N'), IFNULL(HEX(tag), 'N'), IFNULL(\`order\`, 'N'),
    IFNULL(HEX(CAST(\`first name\` AS BINARY)), 'N'), IFNULL(HEX(CAST(\`user\` AS BINARY)), 'N')) FROM room ORDER BY id;
    SELECT CONCAT_WS('|', id, IFNULL(HEX(CAST(message AS BINARY)), 'N'), IFNULL(HEX(data), 'N')) FROM Station_Log ORDER BY id;"
}
pg_rows() {
  pg -At -c "SELECT concat_ws('|', id, coalesce(upper(encode(convert_to(name, 'UTF8'), 'hex')), 'N'),
    coalesce(upper(encode(convert_to(note, 'UTF8'), 'hex')), 'N'), coalesce(capacity::text, 'N'), coalesce(big::text, 'N'),
    coalesce(price::text, 'N'), coalesce(created::text, 'N'), coalesce(day::text, 'N'), coalesce(at_time::text, 'N'),
    coalesce(active::text, 'N'), coalesce(upper(encode(photo, 'hex')), 'N'), coalesce(upper(encode(tag, 'hex')), 'N'),
    coalesce(\"order\"::text, 'N'), coalesce(upper(encode(convert_to(\"first name\", 'UTF8'), 'hex')), 'N'),
    coalesce(upper(encode(convert_to(\"user\", 'UTF8'), 'hex')), 'N')) FROM room ORDER BY id" \
    -c "SELECT concat_ws('|', id, coalesce(upper(encode(convert_to(message, 'UTF8'), 'hex')), 'N'),
    coalesce(upper(encode(data, 'hex')), 'N')) FROM station_log ORDER BY id"
}
my_rows >"$work/mariadb.txt"
pg_rows >"$work/postgres.txt"
[ "$(wc -l <"$work/mariadb.txt")" -eq $((${#values[@]} + 2 + 120)) ]
diff "$work/mariadb.txt" "$work/postgres.txt"
echo "round trip equal: $(wc -l <"$work/mariadb.txt") rows"

# The large values by length and digest; the TIMESTAMP as the server's clock showed it.
my -N -B kestrin -e "SELECT CONCAT_WS('|', id, IFNULL(at, 'N'), LENGTH(body), MD5(body), LENGTH(data), MD5(data))
  FROM event ORDER BY id" >"$work/mariadb-event.txt"
pg -At -c "SELECT concat_ws('|', id, coalesce(at::text, 'N'), octet_length(body), md5(convert_to(body, 'UTF8')),
  length(data), md5(data)) FROM event ORDER BY id" >"$work/postgres-event.txt"
diff "$work/mariadb-event.txt" "$work/postgres-event.txt"
[ "$(pg -At -c "SELECT at FROM event WHERE id = 1")" = "2016-03-07 12:00:00" ] ||
  fail "the TIMESTAMP 12:00 arrived as $(pg -At -c "SELECT at FROM event WHERE id = 1")" "$work/mariadb-event.txt"
[ "$(pg -At -c "SELECT octet_length(body) >= 20000000 AND length(data) >= 20000000 FROM event WHERE id = 2")" = t ]
echo "TIMESTAMP at 12:00 and values of 20 MB arrive as they were"

# Column names: every key word PostgreSQL knows, and names that need quotes,
# must load into a table that has them all.
mapfile -t words < <(pg -At -c "SELECT word FROM pg_get_keywords() ORDER BY word")
[ "${#words[@]}" -gt 400 ]
odd=('say "hi"' 'Mixed Case' 'x,y' '1st' 'a-b')
columns=""
fields=""
for w in "${words[@]}"; do
  columns+="\"$w\" int,"
  fields+="<field name=\"$w\">1</field>"
done
columns+='"say ""hi""" int, "Mixed Case" int, "x,y" int, "1st" int, "a-b" int'
fields+='<field name="say &quot;hi&quot;">2</field><field name="Mixed Case">3</field><field name="x,y">4</field>'
fields+='<field name="1st">5</field><field name="a-b">6</field>'
pg -c "CREATE TABLE keyword_names ($columns)"
printf '<mysqldump><table_data name="keyword_names"><row>%s</row></table_data></mysqldump>' "$fields" >"$work/names.xml"
"$convert" "$work/names.xml" "$work/names.sql" keyword_names 2>"$work/names.log"
pg -f "$work/names.sql"
[ "$(pg -At -c 'SELECT "select", "say ""hi""", "Mixed Case", "x,y", "1st", "a-b" FROM keyword_names')" = "1|2|3|4|5|6" ]
echo "column names: ${#words[@]} key words and ${#odd[@]} odd names load"

# A dump cut short converts into a script that commits nothing.
pg -c "TRUNCATE room, station_log"
head -c 20000 "$work/full-backup.xml" >"$work/cut.xml"
status=0
"$convert" "$work/cut.xml" "$work/cut.sql" room,station_log 2>"$work/cut.log" || status=$?
[ "$status" -eq 1 ] || { echo "a cut dump converted with status $status"; exit 1; }
grep -q "XML dump parse error - .* at line [0-9]*, column [0-9]*" "$work/cut.log"
[ "$(tail -n 2 "$work/cut.sql" | head -n 1)" = $'ROLLBACK;\r' ]
if grep -q '^COMMIT' "$work/cut.sql"; then fail "the script of a cut dump commits"; fi
status=0
pg -f "$work/cut.sql" >/dev/null 2>"$work/cut-psql.log" || status=$?
[ "$status" -ne 0 ] || fail "psql loaded a failed script without an error" "$work/cut-psql.log"
grep -q "dump conversion failed: XML dump parse error" "$work/cut-psql.log"
[ "$(pg -At -c "SELECT count(*) FROM room") $(pg -At -c "SELECT count(*) FROM station_log")" = "0 0" ]
echo "cut dump: psql fails, nothing committed"

# A failed script, loaded by hand: psql must fail, load nothing and run no command that
# a value holds. Each value psql would run as a shell command, had it lost track of the quotes.
marker=$work/marker
shell=$'\n\\! touch '"$marker"$'\n'
refused() { # name dump.xml table -> dumpconvert refuses it; psql fails on its script and loads nothing
  local name=$1 xml=$2 table=$3 status=0
  "$convert" "$xml" "$work/$name.sql" "$table" 2>"$work/$name.log" || status=$?
  [ "$status" -eq 1 ] || fail "$name: dumpconvert ended with $status" "$work/$name.log"
  grep -qE "] XML dump error - table $table[,:] " "$work/$name.log" || fail "$name: no fault logged" "$work/$name.log"
  ! grep -q '^COMMIT' "$work/$name.sql" || fail "$name: the script commits" "$work/$name.sql"
  status=0
  pg -f "$work/$name.sql" >/dev/null 2>"$work/$name-psql.log" || status=$?
  [ "$status" -ne 0 ] || fail "$name: psql loaded the failed script without an error" "$work/$name-psql.log"
  grep -qE "dump conversion failed: XML dump error - table $table[,:] " "$work/$name-psql.log" ||
    fail "$name: psql did not report the fault" "$work/$name-psql.log"
  [ "$(pg -At -c "SELECT count(*) FROM $table")" = 0 ] || fail "$name: rows were loaded"
  [ ! -e "$marker" ] || fail "$name: psql ran a command from the data"
}

# A NUL byte in a real value: MariaDB keeps it, mariadb-dump writes it raw.
my -e "CREATE DATABASE nul_data CHARACTER SET utf8mb4"
my nul_data -e "CREATE TABLE note (id INT PRIMARY KEY, body TEXT);
  INSERT INTO note VALUES (1, CONVERT(X'$(hex "$shell")' USING utf8mb4)), (2, CONVERT(X'610062' USING utf8mb4)),
    (3, CONVERT(X'$(hex "$shell")' USING utf8mb4));"
mydump --result-file="$work/nul.xml" nul_data
[ "$(tr -cd '\000' <"$work/nul.xml" | wc -c)" -gt 0 ] || fail "the dump holds no NUL byte: the test lost its point"
pg -c "CREATE TABLE note (id int PRIMARY KEY, body text)"
refused nul "$work/nul.xml" note
grep -q "] XML dump error - table note, row 2, column body: a NUL byte in the value$" "$work/nul.log"

# Dumps the dump tool never writes, and values no script can carry. Each case's rows
# follow a first good one whose value psql would run as a command; @NUL@ is a NUL byte.
pg -c "CREATE TABLE bad (id int, v text, b bytea)"
good="<row><field name=\"id\">1</field><field name=\"v\">$shell</field><field name=\"b\" xsi:type=\"xs:hexBinary\">00</field></row>"
row() { echo "<row><field name=\"id\">2</field>$1</row>"; }
cases=(
  "nul|$(row "<field name=\"v\">a@NUL@b'</field>")$(row "<field name=\"v\">$shell</field>")"
  "utf8|$(row $'<field name="v">\xe0\'</field>')$(row "<field name=\"v\">$shell</field>")"
  "hexdigits|$(row '<field name="v">x</field><field name="b" xsi:type="xs:hexBinary">0g</field>')"
  "hexodd|$(row '<field name="v">x</field><field name="b" xsi:type="xs:hexBinary">ABC</field>')"
  "noname|$(row '<field>x</field>')"
  "rowinrow|<row><field name=\"id\">2</field>$(row '')</row>"
  "tableintable|<table_data name=\"bad\">$(row '')</table_data>"
  "emptyrow|<row></row>"
  "niltext|$(row '<field name="v" xsi:nil="true">lost</field>')"
)
for case in "${cases[@]}"; do
  name=${case%%|*}
  printf '<?xml version="1.0"?>\n<mysqldump xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">\n<database name="k">\n<table_data name="bad">%s%s</table_data>\n</database>\n</mysqldump>\n' \
    "$good" "${case#*|}" | perl -pe 's/\@NUL\@/\0/g' >"$work/$name.xml"
  refused "$name" "$work/$name.xml" bad
done
echo "refused dumps: nul_data and ${#cases[@]} malformed ones; psql failed on each script, loaded nothing, ran nothing"
