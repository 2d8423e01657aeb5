#!/usr/bin/env bash
# Runs a command with one font family as the desktop's sans-serif, whatever fonts the machine
# has and prefers: a private fontconfig file that reads the machine's own (or the one
# FONTCONFIG_FILE already names) and puts the family first. It asks fontconfig which family
# sans-serif now is and stops, saying so, when it is not the one asked for (the family is not
# installed: scripts/install-deps.sh installs the fonts the tests use). The command gets
# VELKO_TEST_FONT with the family, so it can check that its toolkit was given it too.
#
#   with-font.sh FAMILY COMMAND [ARG...]
set -euo pipefail
if [ $# -lt 2 ]; then
  sed -n 's/^#   //p' "$0" >&2
  exit 2
fi
family=$1
shift

base=${FONTCONFIG_FILE:-/etc/fonts/fonts.conf}
dir=$(mktemp -d "${TMPDIR:-/tmp}/velko-font.XXXXXX")
trap 'rm -rf "$dir"' EXIT
# The family as XML text.
xml_family=$(printf '%s' "$family" | sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g')
cat >"$dir/fonts.conf" <<EOF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <include ignore_missing="no">$base</include>
  <alias binding="strong">
    <family>sans-serif</family>
    <prefer><family>$xml_family</family></prefer>
  </alias>
</fontconfig>
EOF
export FONTCONFIG_FILE=$dir/fonts.conf
got=$(fc-match -f '%{family[0]}' sans-serif)
if [ "$got" != "$family" ]; then
  echo "with-font.sh: fontconfig gives \"$got\" for sans-serif, not \"$family\": that font is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
echo "with-font.sh: sans-serif is \"$family\" (fontconfig)"
export VELKO_TEST_FONT=$family
# Not exec: the private file is removed when the command ends.
status=0
"$@" || status=$?
exit "$status"
