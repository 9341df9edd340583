# Sourced by scripts/setup.sh, scripts/cross.sh and scripts/fresh_machine.sh.
# unstable_install PKG...
# downloads the named packages (PKG or PKG:ARCH) from the `unstable` suite of
# the machine's own configured Debian source, through a temporary apt
# configuration that leaves the system's untouched, and installs them with
# dpkg. Debian 12 has no yyjson package; this is where it comes from.
# debian_uri prints the first Debian archive URI of the machine's own
# sources (deb822 or one-line format), excluding the security archive, or
# fails when there is none.
debian_uri() {
  local uri="" u f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    u=$(awk '/^URIs:/ {print $2}' "$f" | grep -v security | head -n 1 || true)
    if [ -n "$u" ]; then uri=$u; break; fi
  done
  if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
    uri=$(awk '$1=="deb" && $0 !~ /security/ { for (i=2;i<=NF;i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' /etc/apt/sources.list)
  fi
  [ -n "$uri" ] || { echo "setup: no Debian source configured" >&2; return 1; }
  printf '%s\n' "$uri"
}

unstable_install() {
  local tmp uri
  uri=$(debian_uri) || return 1
  tmp=$(mktemp -d)
  local keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  mkdir -p "$tmp/lists/partial" "$tmp/archives/partial" "$tmp/sources.list.d"
  echo "deb [signed-by=$keyring] $uri unstable main" > "$tmp/sources.list"
  local opts=(-o "Dir::Etc::SourceList=$tmp/sources.list" -o "Dir::Etc::SourceParts=$tmp/sources.list.d"
        -o "Dir::State::Lists=$tmp/lists" -o "Dir::Cache::Archives=$tmp/archives"
        -o "Dir::Cache::pkgcache=$tmp/pkgcache.bin" -o "Dir::Cache::srcpkgcache=$tmp/srcpkgcache.bin"
        -o "APT::Get::List-Cleanup=0" -o "APT::Sandbox::User=root")
  local rc=0
  ${SUDO:-} apt-get "${opts[@]}" update -qq &&
    (cd "$tmp" && ${SUDO:-} apt-get "${opts[@]}" download "$@" >/dev/null) &&
    ${SUDO:-} dpkg -i "$tmp"/*.deb >/dev/null || rc=$?
  rm -rf "$tmp"
  return "$rc"
}
