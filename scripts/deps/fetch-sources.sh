#!/usr/bin/env bash
# Downloads and unpacks Debian's source packages of pugixml, expat and libzip
# into DEST/<name>.
#   usage: fetch-sources.sh DEST
# The deb-src list is derived at run time from the machine's own apt sources
# ("Types: deb" becomes "Types: deb-src"), so no mirror is named here. The
# derived list, the index lists and the download cache live in a private
# temporary folder: /etc and /var/lib/apt are not touched.
set -euo pipefail
dest=${1:?usage: fetch-sources.sh DEST}
pkgs=(pugixml expat libzip)
mkdir -p "$dest"
dest=$(cd "$dest" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/sources.list.d" "$tmp/lists/partial" "$tmp/cache/archives/partial"

found=0
for f in /etc/apt/sources.list.d/*.sources; do
  [ -r "$f" ] || continue
  sed -e 's/^Types:.*/Types: deb-src/' "$f" > "$tmp/sources.list.d/$(basename "$f" .sources)-src.sources"
  found=1
done
if [ -r /etc/apt/sources.list ]; then
  sed -n -e 's/^deb /deb-src /p' /etc/apt/sources.list > "$tmp/sources.list.d/main-src.list"
  [ -s "$tmp/sources.list.d/main-src.list" ] && found=1
fi
[ $found = 1 ] || { echo "fetch-sources: no apt sources found" >&2; exit 1; }

apt=(apt-get -qq
     -o Dir::Etc::SourceList=/dev/null
     -o Dir::Etc::SourceParts="$tmp/sources.list.d"
     -o Dir::State::Lists="$tmp/lists"
     -o Dir::Cache="$tmp/cache"
     -o APT::Sandbox::User=root)
"${apt[@]}" update
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
cd "$tmp"
for p in "${pkgs[@]}"; do
  # The newest version may come from the security suite, whose source files
  # some mirrors lack; the release suite's version is the fallback.
  "${apt[@]}" source --download-only "$p" >/dev/null 2>&1 ||
    "${apt[@]}" source --download-only "$p/$codename" >/dev/null
  dsc=$(ls -1 "${p}"_*.dsc | sort -V | tail -1)
  rm -rf "${dest:?}/$p"
  dpkg-source --no-check -x "$dsc" "$dest/$p" >/dev/null
  echo "fetch-sources: $(basename "$dsc" .dsc)"
done
