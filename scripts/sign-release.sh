#!/usr/bin/env bash
# Signs a Remdex package with minisign and puts it, with its signature and manifest entry
# (release.json), into the releases folder that remdex-server serves:
#   RELEASES/{segment}/{arch}/{version}/{file}, {file}.minisig, release.json
# release.json is written last, so the server never offers a half-copied release.
set -euo pipefail

usage() {
  cat >&2 <<'USAGE'
usage: scripts/sign-release.sh --releases DIR --segment linux|linux-portable --version VERSION
                               --key SECRET_KEY [--public-key PUBLIC_KEY] [--arch ARCH] [--name FILE]
                               [--notes TEXT | --notes-file FILE] [--pub-date DATE]
                               [--trusted-comment TEXT] PACKAGE
  --segment      linux (installed copies: PACKAGE is the installer) or linux-portable (PACKAGE is the program)
  --arch         default: the architecture of this machine (uname -m)
  --name         file name in the release folder; default: the package's own name
  --public-key   checks the new signature against this public key before publishing
  --pub-date     default: now, in UTC (2027-01-15T10:00:00Z)
The secret key is asked for its password by minisign when it has one.
USAGE
  exit 2
}

releases="" segment="" version="" key="" public_key="" arch="$(uname -m)" name="" notes="" notes_file=""
pub_date="$(date -u +%Y-%m-%dT%H:%M:%SZ)" trusted="" package=""
while [ $# -gt 0 ]; do
  case "$1" in
    --releases) releases="${2:?}"; shift 2 ;;
    --segment) segment="${2:?}"; shift 2 ;;
    --version) version="${2:?}"; shift 2 ;;
    --key) key="${2:?}"; shift 2 ;;
    --public-key) public_key="${2:?}"; shift 2 ;;
    --arch) arch="${2:?}"; shift 2 ;;
    --name) name="${2:?}"; shift 2 ;;
    --notes) notes="$2"; shift 2 ;;
    --notes-file) notes_file="${2:?}"; shift 2 ;;
    --pub-date) pub_date="$2"; shift 2 ;;
    --trusted-comment) trusted="${2:?}"; shift 2 ;;
    -h|--help) usage ;;
    -*) echo "unknown option: $1" >&2; usage ;;
    *) [ -z "$package" ] || usage; package="$1"; shift ;;
  esac
done
[ -n "$releases" ] && [ -n "$segment" ] && [ -n "$version" ] && [ -n "$key" ] && [ -n "$package" ] || usage
[ -f "$package" ] || { echo "no such package: $package" >&2; exit 1; }
[ -f "$key" ] || { echo "no such secret key: $key" >&2; exit 1; }
command -v minisign >/dev/null || { echo "the minisign command is missing (Debian package minisign)" >&2; exit 1; }
[ -n "$name" ] || name="$(basename "$package")"
[ -z "$notes_file" ] || notes="$(cat "$notes_file")"

# The same rules as the server's, so that what is published here is offered.
case "$segment" in linux|linux-portable) ;; *) echo "segment must be linux or linux-portable" >&2; exit 1 ;; esac
[[ "$arch" =~ ^[A-Za-z0-9_]{1,32}$ ]] || { echo "bad architecture: $arch" >&2; exit 1; }
[[ "$version" =~ ^[0-9]{1,9}(\.[0-9]{1,9}){0,7}$ ]] || { echo "bad version: $version" >&2; exit 1; }
[[ "$name" =~ ^[A-Za-z0-9_-][A-Za-z0-9._-]{0,127}$ ]] || { echo "bad file name: $name" >&2; exit 1; }

folder="$releases/$segment/$arch/$version"
mkdir -p "$folder"
rm -f "$folder/release.json"  # withdrawn while it is replaced
cp -- "$package" "$folder/$name.part"
mv -f -- "$folder/$name.part" "$folder/$name"

sign=(minisign -S -s "$key" -m "$folder/$name" -x "$folder/$name.minisig")
[ -z "$trusted" ] || sign+=(-t "$trusted")
"${sign[@]}" >/dev/null
if [ -n "$public_key" ]; then
  minisign -V -q -p "$public_key" -m "$folder/$name" -x "$folder/$name.minisig" >/dev/null
fi

python3 - "$folder/release.json.part" "$name" "$notes" "$pub_date" <<'PY'
import json, sys
path, file, notes, pub_date = sys.argv[1:5]
entry = {"file": file}
if notes:
    entry["notes"] = notes
if pub_date:
    entry["pub_date"] = pub_date
with open(path, "w", encoding="utf-8") as out:
    json.dump(entry, out, ensure_ascii=False)
    out.write("\n")
PY
mv -f -- "$folder/release.json.part" "$folder/release.json"
echo "$folder"
