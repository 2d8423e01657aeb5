#!/usr/bin/env bash
# Builds the .deb with CPack and checks what a user gets from it: the program, the device
# library and the virtual VELKOPAD where they find each other, the help where the help engine
# looks, the icon in the hicolor theme, a valid desktop entry that starts the program with that
# icon, and a Depends line that covers every library the packaged programs link; its
# copyright, changelog and manual pages, metadata a software centre accepts, and no lintian
# error or warning.
# Usage: check-deb.sh <build dir> <scratch dir>
set -uo pipefail
build=$1
work=$2
app=example.varnel.TstVelkoWin

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

rm -rf "$work" && mkdir -p "$work"
if ! (cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >cpack.log 2>&1); then
  cat "$work/cpack.log"
  echo "FAIL: cpack"
  exit 1
fi
debs=("$work"/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: expected one .deb in $work"; exit 1; }
deb=${debs[0]}
echo "package: $(basename "$deb")"

dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|' >"$work/contents.txt"
has() { grep -qxF "$1" "$work/contents.txt" || fail "missing $1"; }

has /usr/bin/TstVelkoWin
has /usr/lib/tstvelkowin/libVelkoWin.so
has /usr/lib/tstvelkowin/libVelkoWinApi.so
has /usr/lib/tstvelkowin/velkopad-virtual
has /usr/lib/tstvelkowin/velkopad-ctl
has /usr/lib/tstvelkowin/velkopad-run
has /usr/lib/python3/dist-packages/velkopad/__init__.py
has /usr/lib/python3/dist-packages/velkopad/pytest_plugin.py
has /usr/share/tstvelkowin/help/tstrulvan_32.html
has /usr/share/tstvelkowin/help/VELKO_32.html
has /usr/share/applications/$app.desktop
has /usr/share/metainfo/$app.metainfo.xml
has /usr/share/doc/tstvelkowin/copyright
has /usr/share/doc/tstvelkowin/changelog.gz
for command in TstVelkoWin velkopad-virtual velkopad-ctl velkopad-run; do
  has /usr/share/man/man1/$command.1.gz
done
for size in 16 22 24 32 48 64 128 256; do
  has /usr/share/icons/hicolor/${size}x${size}/apps/$app.png
done
has /usr/share/icons/hicolor/scalable/apps/$app.svg
# What a POS program builds against: the library's header and its pkg-config file, in the
# architecture's own folder.
has /usr/include/VelkoWin.h
has "/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/pkgconfig/velkowin.pc"
# Nothing else of the build's own: tests, test doubles, static libraries, other headers.
if grep -E '(_test|[Rr]ecording|\.a$|\.h$|/include/)' "$work/contents.txt" |
  grep -v -x -E '/usr/include/(VelkoWin\.h)?'; then
  fail "test or build files in the package"
fi

root="$work/root"
mkdir -p "$root"
dpkg-deb -x "$deb" "$root"

# The device's command line is on the PATH, as a link to the private folder's copy.
ctl="$root/usr/bin/velkopad-ctl"
if [ -L "$ctl" ] && [ -x "$ctl" ]; then
  # Read whole: velkopad-ctl fails when a reader leaves before its output is written.
  help=$("$ctl" --help) || true
  grep -q '^Uso: velkopad-ctl' <<<"$help" || fail "/usr/bin/velkopad-ctl --help"
else
  fail "/usr/bin/velkopad-ctl is not a link to a program"
fi

# The desktop entry starts the packaged program and shows the packaged icon.
entry="$root/usr/share/applications/$app.desktop"
if [ -f "$entry" ]; then
  exec_line=$(sed -n 's/^Exec=//p' "$entry")
  icon_line=$(sed -n 's/^Icon=//p' "$entry")
  program=${exec_line%% *}
  [ -x "$root/usr/bin/$program" ] || fail "desktop entry's Exec=$exec_line is not a packaged program"
  [ "$icon_line" = "$app" ] || fail "desktop entry's Icon=$icon_line is not the packaged icon $app"
  grep -qx 'Type=Application' "$entry" || fail "desktop entry is not an application"
  if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$entry" || fail "desktop-file-validate"
  else
    echo "note: desktop-file-validate not installed; entry checked by the rules above only"
  fi
fi

metainfo="$root/usr/share/metainfo/$app.metainfo.xml"
if [ -f "$metainfo" ]; then
  grep -qF "<launchable type=\"desktop-id\">$app.desktop</launchable>" "$metainfo" ||
    fail "metainfo does not launch the packaged desktop entry"
  if command -v appstreamcli >/dev/null; then
    # As a software centre checks it: with the network checks on, so an address in it that
    # cannot be reached fails here; on a machine that cannot look its addresses up at all
    # (a build machine with no network), without them.
    net=()
    for host in $(grep -o '<url [^>]*>[^<]*' "$metainfo" | sed 's|.*://||; s|[/:].*||' | sort -u); do
      getent hosts "$host" >/dev/null || net=(--no-net)
    done
    [ ${#net[@]} -eq 0 ] || echo "note: the metainfo's addresses cannot be looked up here; validated without the network checks"
    appstreamcli validate "${net[@]}" "$metainfo" >"$work/appstream.log" 2>&1 ||
      { cat "$work/appstream.log"; fail "appstreamcli validate"; }
  fi
fi

# No run path entry that the loader would read against the current folder.
bash "$(dirname "$0")/check-runpath.sh" "$root" || fail "run paths"

# Every program and library in the package finds its libraries from where it is installed
# (the run path points into the package's private folder).
while IFS= read -r file; do
  missing=$(ldd "$file" 2>&1 | grep 'not found')
  [ -z "$missing" ] || fail "$file: $missing"
done < <(find "$root" -type f \( -perm -u+x -o -name '*.so*' \) -exec sh -c 'file -b "$1" | grep -q ELF' _ {} \; -print)

# Every library they link directly is either in the package or comes from a declared
# dependency, so the package installs its own runtime on a fresh system.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
declared=$(echo "$depends" | tr ',' '\n' | sed 's/(.*)//; s/|.*//; s/ //g')
while IFS= read -r file; do
  for needed in $(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    grep -qE "/$needed\$" "$work/contents.txt" && continue
    path=$(ldd "$file" | awk -v lib="$needed" '$1 == lib {print $3}')
    [ -n "$path" ] || { fail "$file: $needed not resolved"; continue; }
    owner=$(dpkg -S "$(readlink -f "$path")" 2>/dev/null | head -n1 | cut -d: -f1)
    [ -n "$owner" ] || owner=$(dpkg -S "$path" 2>/dev/null | head -n1 | cut -d: -f1)
    if [ -z "$owner" ]; then
      fail "$file: $needed ($path) belongs to no package"
      continue
    fi
    grep -qxF "$owner" <<<"$declared" && continue
    # A library renamed by a transition (Debian 13's libqt6core6t64) still provides the old
    # name, so a Depends on that name brings it.
    provided=$(dpkg-query -W -f='${Provides}' "$owner" 2>/dev/null | tr ',' '\n' | sed 's/(.*)//; s/ //g' | grep -v '^$')
    if [ -z "$provided" ] || ! grep -qxFf <(grep -v '^$' <<<"$declared") <<<"$provided"; then
      fail "$file: $needed comes from $owner, which Depends names neither as itself nor as a name it provides"
    fi
  done
done < <(find "$root" -type f \( -perm -u+x -o -name '*.so*' \) -exec sh -c 'file -b "$1" | grep -q ELF' _ {} \; -print)

# Debian's own checks of a package: no errors and no warnings.
if command -v lintian >/dev/null; then
  lintian --allow-root --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 ||
    { cat "$work/lintian.log"; fail "lintian"; }
  grep -E '^[WE]: ' "$work/lintian.log" || true
else
  fail "lintian is not installed (scripts/install-deps.sh installs it)"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "package checks passed"
