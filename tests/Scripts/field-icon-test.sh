#!/usr/bin/env bash
# scripts/field-icon writes through a settings file that is a link, keeps the
# file's owner and mode (root changing a user's settings), and refuses while a
# Solvane runs on the file, whatever path names it.
set -euo pipefail
script=$1
root=$(mktemp -d)
sleeper=""
trap '[ -n "$sleeper" ] && kill "$sleeper" 2>/dev/null; rm -rf "$root"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
enabled() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["fieldIconEnabled"]["bool"])' "$1"; }

# A link kept by a dotfiles manager: the file it points to changes, the link stays.
mkdir -p "$root/dotfiles" "$root/config/solvane"
echo '{"someOtherSwitch": {"bool": true}}' >"$root/dotfiles/solvane.json"
ln -s ../../dotfiles/solvane.json "$root/config/solvane/io.solvane.app.json"
"$script" on "$root/config/solvane/io.solvane.app.json" >/dev/null
[ -L "$root/config/solvane/io.solvane.app.json" ] || fail "the link was replaced by a plain file"
[ "$(enabled "$root/dotfiles/solvane.json")" = True ] || fail "the linked file was not changed"
grep -q someOtherSwitch "$root/dotfiles/solvane.json" || fail "another setting was lost"
[ -z "$(find "$root" -name '.field-icon.*')" ] || fail "a temporary file was left behind"

# Root on a user's settings: the file stays the user's, with its mode; a new
# file belongs to the folder's owner.
if [ "$(id -u)" = 0 ] && id nobody >/dev/null 2>&1; then
  chmod 755 "$root"
  user_dir=$root/home/.config/solvane
  mkdir -p "$user_dir"
  echo '{}' >"$user_dir/io.solvane.app.json"
  chown -R nobody "$root/home"
  chmod 640 "$user_dir/io.solvane.app.json"
  "$script" on "$user_dir/io.solvane.app.json" >/dev/null
  [ "$(stat -c '%U %a' "$user_dir/io.solvane.app.json")" = "nobody 640" ] \
    || fail "the user's file is now $(stat -c '%U %a' "$user_dir/io.solvane.app.json")"
  rm "$user_dir/io.solvane.app.json"
  "$script" off "$user_dir/io.solvane.app.json" >/dev/null
  [ "$(stat -c '%U' "$user_dir/io.solvane.app.json")" = nobody ] || fail "a new settings file is not the user's"
  setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups cat \
    "$user_dir/io.solvane.app.json" >/dev/null || fail "the user cannot read the settings written for them"
else
  echo "skipped the owner cases: they need root and the user nobody"
fi

# A Solvane running on the file: refused by its own path, through a link and
# by another spelling; a file it does not use is changed.
mkdir -p "$root/bin"
cp "$(command -v sleep)" "$root/bin/solvane"
XDG_CONFIG_HOME=$root/config "$root/bin/solvane" 60 &
sleeper=$!
for named in "$root/config/solvane/io.solvane.app.json" "$root/dotfiles/solvane.json" \
             "$root/config/../config/solvane/io.solvane.app.json"; do
  before=$(cat "$root/dotfiles/solvane.json")
  if "$script" off "$named" 2>"$root/err"; then fail "changed $named under a running Solvane"; fi
  grep -q "Solvane is running" "$root/err" || fail "no word that Solvane is running ($named)"
  [ "$(cat "$root/dotfiles/solvane.json")" = "$before" ] || fail "$named changed anyway"
done
echo '{}' >"$root/other.json"
"$script" on "$root/other.json" >/dev/null || fail "a file no Solvane uses was refused"
echo ok
