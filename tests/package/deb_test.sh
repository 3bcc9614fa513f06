#!/usr/bin/env bash
# Checks the Debian package that CPack made in a build folder.
#
#   deb_test.sh contents|maintainer-scripts|lintian BUILD_DIR VERSION
#
# contents: unpacks the .deb into a scratch root (dpkg-deb -x), checks its
#   file list, its control fields and declared dependencies, and runs the
#   unpacked tool: its built-in folders are Debian's.
# maintainer-scripts: installs, upgrades, removes and purges the package with
#   dpkg on a scratch root (the scripts run without chroot, below DPKG_ROOT),
#   and checks what happens to /etc/tovrik/tovrik.conf there.
# lintian: Debian's package checker reports no tag that the package does not
#   override with its reason.
set -euo pipefail

check=$1 build=$2 version=$3
here="$(cd "$(dirname "$0")" && pwd)"
arch=$(dpkg --print-architecture)
deb="$build/tovrik_${version}_${arch}.deb"
[[ -f $deb ]] || { echo "no package $deb: run cpack in $build first" >&2; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
expect_eq() {  # what, got, want
  [[ $2 == "$3" ]] || fail "$1: got [$2], want [$3]"
}

# The files of an installation below /usr, as the install test expects them.
expected_files() {
  {
    sed 's|^|usr/|' "$here/../e2e/data/installed-files.txt"
    echo "usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/tovrik/tovrik-tls.so"
  } | sort
}

# Every file below a root that is no folder, relative to it, sorted.
files_below() { (cd "$1" && find . ! -type d | sed 's|^\./||' | sort); }

# The package that holds a file, asked by its path as found and as resolved,
# each with and without /usr (with merged /usr, dpkg knows only one of them).
package_of() {
  local real p
  real=$(readlink -f "$1")
  for p in "$1" "$real" "${1#/usr}" "${real#/usr}" "/usr${1#/usr}" "/usr${real#/usr}"; do
    if dpkg -S "$p" >"$scratch/owner" 2>/dev/null; then
      awk -F: 'NR == 1 { print $1 }' "$scratch/owner"
      return
    fi
  done
  fail "no package holds $1"
}

check_contents() {
  local root="$scratch/root"
  dpkg-deb -x "$deb" "$root"
  expect_eq "unpacked files" "$(files_below "$root")" "$(expected_files)"
  expect_eq "listed files" \
    "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' | sort)" \
    "$(expected_files)"

  expect_eq Package "$(dpkg-deb -f "$deb" Package)" tovrik
  expect_eq Version "$(dpkg-deb -f "$deb" Version)" "$version"
  expect_eq Architecture "$(dpkg-deb -f "$deb" Architecture)" "$arch"
  expect_eq Section "$(dpkg-deb -f "$deb" Section)" admin
  [[ $(dpkg-deb -f "$deb" Maintainer) =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] ||
    fail "Maintainer is no name and address: $(dpkg-deb -f "$deb" Maintainer)"
  [[ $(dpkg-deb -f "$deb" Description | wc -l) -ge 3 ]] ||
    fail "Description has no long text"

  # Depends names exactly the packages of the shared libraries that the tool
  # and its key module link.
  local tool="$root/usr/sbin/tovrik" lib path pkgs=()
  local module="$root/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/tovrik/tovrik-tls.so"
  for lib in $(objdump -p "$tool" "$module" | awk '$1 == "NEEDED" { print $2 }' | sort -u); do
    path=$(ldconfig -p | awk -v l="$lib" '$1 == l && !found++ { print $NF }')
    [[ -n $path ]] || { fail "$lib not found"; continue; }
    pkgs+=("$(package_of "$path")")
  done
  expect_eq "packages of the linked libraries" \
    "$(printf '%s\n' "${pkgs[@]}" | sort -u)" \
    "$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//' | sort -u)"

  # The unpacked tool runs.
  local help
  help=$("$tool" --help)
  [[ $help == *"Control interface to the TovRIK Cluster Provisioning System."* ]] ||
    fail "unpacked tool: unexpected help page"

  # Its built-in folders are Debian's: a file that needs its network settings
  # completed is written back with every default.
  local conf="$scratch/written.conf" line
  printf 'ipaddr: 127.0.0.1\n' >"$conf"
  TOVRIK_CONF= "$tool" --tovrikconf "$conf" config || fail "config exited with $?"
  for line in "  bindir: /usr/bin" "  sysconfdir: /etc" "  localstatedir: /var/lib" \
    "  cachedir: /var/cache" "  srvdir: /srv" "  systemddir: /usr/lib/systemd/system" \
    "  datadir: /usr/share" "  tftproot: /srv/tftp"; do
    grep -qxF -- "$line" "$conf" || fail "written file lacks \"$line\""
  done

  # The TLS key store of a file without a paths section is /etc/tovrik/tls.
  # The unprivileged user cannot write there, so nothing is written.
  chmod 0755 "$scratch" "$root" "$root/usr" "$root/usr/sbin"
  local tls="$scratch/tls.conf" status=0 as_user=()
  [[ $(id -u) -ne 0 ]] || as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  printf 'ipaddr: 127.0.0.1\nnetmask: 255.0.0.0\nnetwork: 127.0.0.0\ntovrik:\n  tls: true\n' >"$tls"
  chmod 0644 "$tls"
  "${as_user[@]}" "$tool" --tovrikconf "$tls" config --all >/dev/null 2>"$scratch/err" ||
    status=$?
  expect_eq "config --all as an unprivileged user" "$status" 255
  grep -q ' /etc/tovrik' "$scratch/err" ||
    fail "the key store is not looked for below /etc/tovrik: $(cat "$scratch/err")"

  # No installed file but the program holds a placeholder.
  local f text
  while read -r f; do
    [[ $f == usr/sbin/tovrik || $f == *.so ]] && continue
    if [[ $f == *.gz ]]; then text=$(gzip -dc "$root/$f"); else text=$(cat "$root/$f"); fi
    if grep -qE '@[A-Z0-9_]+@' <<<"$text"; then fail "$f holds a placeholder"; fi
  done < <(expected_files)

  # The manual page names the file the postinst creates.
  gzip -dc "$root/usr/share/man/man8/tovrik.8.gz" | grep -qxF '\fI/etc/tovrik/tovrik.conf\fR' ||
    fail "tovrik(8) does not name /etc/tovrik/tovrik.conf"

  # Stripped as dh_strip strips: no .comment or .note section is left.
  local sections
  for f in "$tool" "$module"; do
    sections=$(readelf -SW "$f" | awk '{ for (i = 1; i <= NF; i++) if ($i ~ /^\./) { print $i; break } }')
    if grep -qxE '\.comment|\.note' <<<"$sections"; then fail "$f keeps .comment or .note"; fi
  done
}

# dpkg on a scratch root of its own; the maintainer scripts run outside a
# chroot, with DPKG_ROOT set to the root. The libraries the package depends on
# are not in that root's database, hence --force-depends; a user other than
# root installs files as their own.
dpkg_on() {
  local root=$1 not_root=()
  shift
  [[ $(id -u) -eq 0 ]] || not_root=(--force-not-root)
  dpkg --root="$root" --force-script-chrootless --force-depends "${not_root[@]}" --log=/dev/null "$@" \
    >"$scratch/dpkg.out" 2>&1 || { cat "$scratch/dpkg.out" >&2; fail "dpkg $*"; }
}

new_root() {
  mkdir -p "$1/var/lib/dpkg/info" "$1/var/lib/dpkg/updates" "$1/var/lib/dpkg/triggers"
  touch "$1/var/lib/dpkg/status" "$1/var/lib/dpkg/available"
}

check_maintainer_scripts() {
  local host_before
  host_before=$(ls -la /etc/tovrik 2>&1 || true)

  # A later version of the same package, to upgrade to.
  local newer="$scratch/newer.deb" tree="$scratch/newer"
  dpkg-deb -R "$deb" "$tree"
  sed -i "s/^Version: .*/Version: ${version}+1/" "$tree/DEBIAN/control"
  dpkg-deb --root-owner-group -b "$tree" "$newer" >/dev/null

  local root="$scratch/root" conf
  conf="$root/etc/tovrik/tovrik.conf"
  new_root "$root"

  # First install: the starting configuration, which the tool loads.
  dpkg_on "$root" -i "$deb"
  cmp -s "$conf" "$root/usr/share/tovrik/tovrik.conf" ||
    fail "first install: $conf is not the starting configuration"
  expect_eq "mode of the new file" "$(stat -c %a "$conf" 2>/dev/null)" 644
  TOVRIK_CONF= "$root/usr/sbin/tovrik" --tovrikconf "$conf" config dhcp >/dev/null ||
    fail "the starting configuration does not load"

  # Upgrade: the admin's edit stays.
  printf 'fqdn: ctl.cluster.example\n' >>"$conf"
  cp "$conf" "$scratch/edited"
  dpkg_on "$root" -i "$newer"
  expect_eq "version after the upgrade" \
    "$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Version}' tovrik)" "${version}+1"
  cmp -s "$conf" "$scratch/edited" || fail "upgrade: the edited file changed"

  # Remove: the file stays, the program goes.
  dpkg_on "$root" -r tovrik
  [[ ! -e $root/usr/sbin/tovrik ]] || fail "remove: the program is still there"
  cmp -s "$conf" "$scratch/edited" || fail "remove: the file changed"

  # Purge: the file and its folder go.
  dpkg_on "$root" -P tovrik
  [[ ! -e $conf && ! -e $root/etc/tovrik ]] || fail "purge: $root/etc/tovrik is still there"

  # An admin's file that is there before the first install is kept; purging
  # keeps a TLS key store the tool made, and so the folder.
  local other="$scratch/other"
  new_root "$other"
  mkdir -p "$other/etc/tovrik/tls"
  printf 'ipaddr: 10.0.0.1\n' >"$other/etc/tovrik/tovrik.conf"
  printf 'key\n' >"$other/etc/tovrik/tls/tovrik.key"
  dpkg_on "$other" -i "$deb"
  expect_eq "an admin's file after the first install" \
    "$(cat "$other/etc/tovrik/tovrik.conf")" "ipaddr: 10.0.0.1"
  dpkg_on "$other" -P tovrik
  [[ ! -e $other/etc/tovrik/tovrik.conf ]] || fail "purge: the admin's file is still there"
  [[ -f $other/etc/tovrik/tls/tovrik.key ]] || fail "purge: the key store is gone"

  expect_eq "the host's /etc/tovrik" "$(ls -la /etc/tovrik 2>&1 || true)" "$host_before"
}

check_lintian() {
  # No tag at all, down to the pedantic ones, but those the package's
  # overrides explain.
  local status=0
  lintian --pedantic --display-info --fail-on error,warning,info,pedantic --tag-display-limit 0 \
    "$deb" >"$scratch/lintian" 2>&1 || status=$?
  grep -v 'running with root privileges' "$scratch/lintian" || true
  expect_eq "lintian's exit status" "$status" 0
  expect_eq "lintian's tags" "$(grep -E '^[EWIPX]: ' "$scratch/lintian" || true)" ""
}

case $check in
  contents) check_contents ;;
  maintainer-scripts) check_maintainer_scripts ;;
  lintian) check_lintian ;;
  *)
    echo "unknown check $check" >&2
    exit 2
    ;;
esac

if [[ $failures -ne 0 ]]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "$check: all checks passed"
