#!/usr/bin/env bash
# Fuzzes the dump reader with libFuzzer (clang), comparing it with expat.
#   usage: scripts/fuzz-dump.sh [SECONDS (default 120)]
# Findings land in build/fuzz/findings; the corpus grows in build/fuzz/corpus.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=$top/build/fuzz
mkdir -p "$out/corpus" "$out/findings"
clang++ -std=c++17 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -I"$top/updater" -I"$top/common" \
  "$top/tests/fuzz/DumpXmlReaderFuzz.cpp" "$top/updater/DumpXmlReader.cpp" "$top/common/PlatformText.cpp" \
  -lexpat -o "$out/dump-reader-fuzz"
# Seeds: the shapes of a real dump.
printf '<?xml version="1.0"?>\n<mysqldump xmlns:xsi="x">\n<database name="ks">\n\t<table_data name="room">\n\t<row>\n\t\t<field name="id">1</field>\n\t\t<field name="n" xsi:nil="true" />\n\t\t<field name="b" xsi:type="xs:hexBinary">89AB</field>\n\t\t<field name="t">O&apos;Hara &lt;&amp;&gt; &#233;</field>\n\t</row>\n\t</table_data>\n<!-- c --><![CDATA[x]]></database>\n</mysqldump>\n' >"$out/corpus/seed-dump.xml"
"$out/dump-reader-fuzz" -max_total_time="${1:-120}" -max_len=4096 -artifact_prefix="$out/findings/" \
  "$out/corpus" 2>&1 | tail -5
