#!/bin/sh
# Writes CHANGELOG.md as a Debian changelog, compressed as Debian packages
# carry it (gzip -9, no name or time stamp in the header): one entry per
# "## VERSION (YYYY-MM-DD)" heading, its list as the entry's items.
#
#   debian-changelog.sh CHANGELOG.md PACKAGE "NAME <MAIL>" OUT.gz
set -eu
in=$1
package=$2
maintainer=$3
out=$4

awk -v package="$package" -v maintainer="$maintainer" '
function close_entry() {
    if (version == "")
        return
    cmd = "LC_ALL=C date -u -R -d \"" date " 00:00:00 UTC\""
    cmd | getline stamp
    close(cmd)
    if (stamp == "") {
        print "bad release date: " date > "/dev/stderr"
        exit 1
    }
    printf "\n -- %s  %s\n", maintainer, stamp
    version = ""
}
/^## / {
    close_entry()
    if (!match($0, /^## [^ ]+ \([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]\)$/)) {
        print "not a release heading: " $0 > "/dev/stderr"
        exit 1
    }
    version = $2
    date = substr($3, 2, 10)
    if (entries++)
        print ""
    printf "%s (%s) unstable; urgency=medium\n\n", package, version
    next
}
version == "" || /^ *$/ { next }
{
    gsub(/`/, "")
    if (sub(/^- /, ""))
        print "  * " $0
    else
        print "    " substr($0, match($0, /[^ ]/))
}
END { close_entry() }
' "$in" | gzip -9 -n >"$out.tmp"
mv "$out.tmp" "$out"
