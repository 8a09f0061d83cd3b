#!/usr/bin/env bash
# Publishes a release for the update check of Quillmere:
#
#   scripts/publish-release.sh [--no-ask] PROGRAM VERSION SECRET_KEY OUT_DIR BASE_URL
#
# signs PROGRAM with the minisign secret key SECRET_KEY and fills OUT_DIR so that any
# static web server serving OUT_DIR at BASE_URL answers the program's version query:
#
#   OUT_DIR/ver/checkver.php   LastVer;VERSION;1;BASE_URL/NAME;   (ask flag 0 with --no-ask)
#   OUT_DIR/NAME               PROGRAM, NAME being its file name
#   OUT_DIR/NAME.minisig       its signature, trusted comment "version:VERSION file:NAME timestamp:T"
#
# The program installs a release only when the trusted comment names the version the
# answer announced, so the signature of an older release cannot be passed off as a new
# one. OUT_DIR may be new, empty or an earlier publication of the same NAME; anything
# else in it is refused. The answer is written last, so a server never announces a
# release whose files are not in place. A key made with `minisign -G -W` needs no
# password; for one with a password minisign asks for it on the terminal (twice: to sign,
# and to check the signature with the key's public half).
set -euo pipefail

usage() {
  echo "usage: $0 [--no-ask] PROGRAM VERSION SECRET_KEY OUT_DIR BASE_URL" >&2
  exit 2
}
fail() {
  echo "publish-release: $*" >&2
  exit 1
}

ask=1
if [ "${1-}" = "--no-ask" ]; then
  ask=0
  shift
fi
[ $# -eq 5 ] || usage
program=$1 version=$2 secret_key=$3 out_dir=$4 base_url=${5%/}

command -v minisign >/dev/null || fail "minisign is not installed (apt-get install minisign)"
[ -f "$program" ] || fail "no such program file: $program"
[ -f "$secret_key" ] || fail "no such secret key file: $secret_key"
# Four numbers, as the program's own version text, so the program can tell newer from older.
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$ ]] ||
  fail "VERSION must be four numbers joined by points, such as 1.2.0.0: $version"
# The answer's fields end with ";": a URL cannot hold one, nor blanks or control characters.
[[ $base_url =~ ^https?://[^[:space:][:cntrl:]\;]+$ ]] ||
  fail "BASE_URL must be an http:// or https:// address without blanks or ';': $base_url"
name=$(basename -- "$program")
# The name becomes part of a URL and of the trusted comment.
[[ $name =~ ^[A-Za-z0-9._+-]+$ && $name != .* ]] ||
  fail "the program's file name may hold only letters, digits and . _ + -: $name"
[ "$name" != ver ] || fail "the program may not be called ver"

mkdir -p -- "$out_dir"
shopt -s dotglob nullglob
for entry in "$out_dir"/*; do
  case "$(basename -- "$entry")" in
    "$name" | "$name.minisig" | ver) ;;
    *) fail "$out_dir holds $(basename -- "$entry"); publish into a new or empty folder" ;;
  esac
done
shopt -u dotglob nullglob

# Everything is made in a folder beside the result and moved in place at the end; the
# folder goes away on every way out.
staging=$(mktemp -d "$out_dir/.publish.XXXXXX")
trap 'rm -rf -- "$staging"' EXIT

cp -- "$program" "$staging/$name"
chmod 0644 "$staging/$name"
comment="version:$version file:$name timestamp:$(date +%s)"
# minisign leaves a partial signature behind when it fails: its result is checked.
minisign -S -s "$secret_key" -m "$staging/$name" -x "$staging/$name.minisig" -t "$comment" \
  >/dev/null || fail "minisign could not sign $program"
# The public key of the secret key, to check what was just signed.
minisign -R -s "$secret_key" -p "$staging/key.pub" >/dev/null ||
  fail "minisign could not read the public key from $secret_key"
minisign -V -q -p "$staging/key.pub" -m "$staging/$name" -x "$staging/$name.minisig" ||
  fail "the new signature does not verify"
printf 'LastVer;%s;%s;%s/%s;' "$version" "$ask" "$base_url" "$name" >"$staging/checkver.php"

mkdir -p -- "$out_dir/ver"
mv -f -- "$staging/$name" "$out_dir/$name"
mv -f -- "$staging/$name.minisig" "$out_dir/$name.minisig"
mv -f -- "$staging/checkver.php" "$out_dir/ver/checkver.php"
echo "publish-release: $name $version in $out_dir, announced at $base_url/ver/checkver.php"
