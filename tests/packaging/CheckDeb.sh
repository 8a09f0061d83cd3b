#!/usr/bin/env bash
# Builds the Debian package from a build folder with cpack and checks it: the files it
# holds, dependencies found by dpkg-shlibdeps, the service pointing at /usr/bin, and,
# where lintian is installed, no lintian errors.
# Usage: CheckDeb.sh BUILD_DIR SCRATCH_DIR
set -euo pipefail
build=$1
scratch=$2
rm -rf -- "$scratch"
mkdir -p -- "$scratch"
trap 'rm -rf -- "$scratch"' EXIT
(cd "$build" && cpack -G DEB -B "$scratch" >"$scratch/cpack.log" 2>&1) ||
  { cat "$scratch/cpack.log"; exit 1; }
debs=("$scratch"/quillmere_*.deb)
deb=${debs[0]}
[ -f "$deb" ] || { echo "no package made"; cat "$scratch/cpack.log"; exit 1; }
echo "made $(basename "$deb")"

dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' > "$scratch/files"
for path in \
  /usr/bin/quillmere \
  /usr/bin/quillmere-cli \
  /usr/share/man/man1/quillmere.1.gz \
  /usr/share/man/man1/quillmere-cli.1.gz \
  /usr/share/applications/quillmere.desktop \
  /usr/share/icons/hicolor/scalable/apps/quillmere.svg \
  /usr/share/icons/hicolor/256x256/apps/quillmere.png \
  /usr/share/metainfo/org.quillmere.quillmere.metainfo.xml \
  /usr/lib/systemd/user/quillmere-cli@.service \
  /usr/lib/systemd/user/quillmere-cli@.timer \
  /usr/share/bash-completion/completions/quillmere-cli \
  /usr/share/quillmere/quillmere.html \
  /usr/share/doc/quillmere/copyright \
  /usr/share/doc/quillmere/changelog.gz; do
  grep -qx -- "$path" "$scratch/files" || { echo "missing from the package: $path"; exit 1; }
done
if grep -q '^/usr/local' "$scratch/files"; then
  echo "the package installs under /usr/local"; exit 1
fi

depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libstdc++6 libqt6widgets6 libcurl4; do
  [[ $depends == *"$lib "* || $depends == *"$lib," || $depends == *"$lib" ]] ||
    { echo "Depends lacks $lib: $depends"; exit 1; }
done
exec_start=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/lib/systemd/user/quillmere-cli@.service |
  sed -n 's/^ExecStart=//p')
[ "$exec_start" = "/usr/bin/quillmere-cli --yes %E/quillmere/%i.txt" ] ||
  { echo "the service starts $exec_start"; exit 1; }

if command -v lintian >/dev/null 2>&1; then
  # Errors fail the test; warnings are shown.
  status=0
  lintian --fail-on error "$deb" >"$scratch/lintian" 2>&1 || status=$?
  grep -v '^running with root privileges' "$scratch/lintian" || true
  [ "$status" -eq 0 ] || { echo "lintian found errors"; exit 1; }
fi
echo "package checked"
