#!/bin/sh
# The package's postinst against what a member of the operators' group can
# plant in the settings directory, and against the administrator's udev rule
# coming and going. Every run configures a tree of its own (DPKG_ROOT), never
# the machine's /var/lib or /etc; the "member" is a user number nobody has.
#   postinst-check.sh POSTINST planted|capability
# Needs root (it gives files to other owners); exits 77 (skipped) otherwise.
set -eu
postinst=$1
what=$2
[ "$(id -u)" = 0 ] || { echo "SKIP: needs root to own files as root and as another user"; exit 77; }
command -v setpriv >/dev/null || { echo "SKIP: no setpriv"; exit 77; }
unset DPKG_MAINTSCRIPT_PACKAGE

member=47011
gid=47012
work=$(mktemp -d /tmp/vodrik2-postinst.XXXXXX)
trap 'rm -rf "$work"' EXIT
chmod 0755 "$work"
root=$work/root
ini=$root/var/lib/vodrik2/Vodrik2.INI
secret=$root/etc/secret
failures=0

fail() { echo "FAIL ($case): $*"; failures=$((failures + 1)); }

# A tree as an earlier version left it: the group's directory 2775 with a
# settings file in it, a file only root may read in /etc, the program.
fresh_tree() {
    rm -rf "$root"
    mkdir -p "$root/etc/udev/rules.d" "$root/var/lib/vodrik2" "$root/usr/lib/vodrik2"
    echo "vodrik2:x:$gid:" >"$root/etc/group"
    printf 'root password\n' >"$secret"
    chmod 0600 "$secret"
    chown root:"$gid" "$root/var/lib/vodrik2"
    chmod 2775 "$root/var/lib/vodrik2"
    printf '#!/bin/sh\n' >"$root/usr/lib/vodrik2/vodrik2"
    chmod 0755 "$root/usr/lib/vodrik2/vodrik2"
}

configure() {
    DPKG_ROOT=$root timeout 60 sh "$postinst" configure >"$work/out" 2>&1 ||
        { fail "postinst configure failed: $(cat "$work/out")"; return 1; }
}

secret_untouched() {
    [ "$(stat -c '%u:%g %a' "$secret")" = "0:0 600" ] || fail "the root-only file became $(stat -c '%u:%g %a' "$secret")"
    [ "$(cat "$secret")" = "root password" ] || fail "the root-only file was changed"
}

settings_file_is_roots() {
    [ ! -L "$ini" ] && [ -f "$ini" ] || fail "Vodrik2.INI is no regular file"
    [ "$(stat -c '%u:%g %a %h' "$ini")" = "0:$gid 664 1" ] || fail "Vodrik2.INI is $(stat -c '%u:%g %a %h' "$ini")"
    ! grep -q 'root password' "$ini" || fail "the root-only file's text was copied into Vodrik2.INI"
}

opening_setup_in_file() {
    grep -q '^Baud=57600$' "$ini" || fail "Vodrik2.INI holds no opening setup: $(cat "$ini")"
}

planted() {
    case=link-to-root-file
    fresh_tree
    ln -s "$secret" "$ini"
    chown -h "$member:$gid" "$ini"
    configure && { secret_untouched; settings_file_is_roots; opening_setup_in_file; }

    case=dangling-link
    fresh_tree
    ln -s "$root/etc/made-by-root" "$ini"
    chown -h "$member:$gid" "$ini"
    configure && { settings_file_is_roots; opening_setup_in_file; }
    [ ! -e "$root/etc/made-by-root" ] || fail "root created the dangling link's target"

    case=hard-link-to-root-file
    fresh_tree
    ln "$secret" "$ini"
    configure && { secret_untouched; settings_file_is_roots; opening_setup_in_file; }

    case=fifo
    fresh_tree
    mkfifo "$ini"
    chown -h "$member:$gid" "$ini"
    configure && { settings_file_is_roots; opening_setup_in_file; }

    case=members-file-keeps-its-text
    fresh_tree
    printf '[MAIN]\nBaud=9600\n\n[PORTS]\nCOM1=/dev/ttyUSB0\n' >"$ini"
    chown "$member:$gid" "$ini"
    chmod 0664 "$ini"
    configure && settings_file_is_roots
    [ "$(cat "$ini")" = "$(printf '[MAIN]\nBaud=9600\n\n[PORTS]\nCOM1=/dev/ttyUSB0\n')" ] ||
        fail "the member's settings were not carried over: $(cat "$ini")"

    case=roots-file-kept
    fresh_tree
    printf '[MAIN]\nBaud=19200\n' >"$ini"
    chmod 0600 "$ini"
    inode=$(stat -c %i "$ini")
    configure && settings_file_is_roots
    [ "$(stat -c %i "$ini")" = "$inode" ] || fail "root's own file was replaced"
    grep -q '^Baud=19200$' "$ini" || fail "root's own file lost its text"

    case=lock-file-planted
    fresh_tree
    ln -s "$secret" "$ini.lock"
    chown -h "$member:$gid" "$ini.lock"
    configure && secret_untouched
    [ ! -L "$ini.lock" ] && [ -f "$ini.lock" ] &&
        [ "$(stat -c '%u:%g %a %s' "$ini.lock")" = "0:$gid 664 0" ] ||
        fail "the lock file is not root's, empty and 0664"

    case=old-place-link
    fresh_tree
    mkdir -p "$root/opt/vodrik2"
    chmod 2775 "$root/opt/vodrik2"
    ln -s "$secret" "$root/opt/vodrik2/Vodrik2.INI"
    configure && { secret_untouched; settings_file_is_roots; opening_setup_in_file; }

    case=sticky-directory
    fresh_tree
    configure
    [ "$(stat -c '%u:%g %a' "$root/var/lib/vodrik2")" = "0:$gid 3775" ] ||
        fail "the settings directory is $(stat -c '%u:%g %a' "$root/var/lib/vodrik2")"
    settings_file_is_roots
    opening_setup_in_file
    configure
    [ -z "$(find "$root/var/lib/vodrik2" -name '.*' -print)" ] || fail "temporary files left behind"
}

capability() {
    command -v setcap >/dev/null && command -v getcap >/dev/null || { echo "SKIP: no setcap"; exit 77; }
    program=$root/usr/lib/vodrik2/vodrik2
    case=rule-present
    fresh_tree
    touch "$root/etc/udev/rules.d/60-vodrik2-port.rules"
    configure
    if ! getcap "$program" | grep -q cap_sys_rawio; then
        # Some file systems keep no capabilities at all; nothing to show then.
        setcap cap_sys_rawio+ep "$program" 2>/dev/null || { echo "SKIP: $work takes no file capabilities"; exit 77; }
        fail "no capability with the rule present"
    fi
    [ "$(stat -c '%u:%g %a' "$program")" = "0:$gid 750" ] || fail "program is $(stat -c '%u:%g %a' "$program")"

    case=rule-gone
    rm "$root/etc/udev/rules.d/60-vodrik2-port.rules"
    configure
    [ -z "$(getcap "$program")" ] || fail "capability kept without the rule: $(getcap "$program")"
    [ "$(stat -c '%u:%g %a' "$program")" = "0:0 755" ] || fail "program is $(stat -c '%u:%g %a' "$program")"
}

"$what"
if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "PASS ($what)"
