# Shared helpers of the project's scripts (sourced, not run).

# ensure_packages CHECK:PACKAGE ... — CHECK is a command name or an absolute
# path; missing ones are installed with apt-get (as root) or named.
ensure_packages() {
  local missing=() item check package
  for item in "$@"; do
    check=${item%%:*}
    package=${item#*:}
    if [ "${check#/}" != "$check" ]; then
      [ -e "$check" ] || missing+=("$package")
    else
      command -v "$check" >/dev/null 2>&1 || missing+=("$package")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
    echo "Installing: ${missing[*]}"
    if [ -z "${KAP_APT_UPDATED:-}" ]; then
      apt-get update -qq
      export KAP_APT_UPDATED=1
    fi
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  else
    echo "Missing packages (install them first): ${missing[*]}" >&2
    return 1
  fi
}

# configure_folder DIR [CMAKE OPTION...] — configures DIR with the options
# given (with Ninja, when present, the first time).
configure_folder() {
  local dir=$1
  shift
  local generator=()
  command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S . -B "$dir" "${generator[@]}" "$@" >/dev/null
  else
    cmake -S . -B "$dir" "$@" >/dev/null
  fi
}

# configure_and_build DIR [CMAKE OPTION...] — configures and builds every target.
configure_and_build() {
  configure_folder "$@"
  cmake --build "$1" -j "$(nproc)"
}

# configure_and_build_target DIR TARGET [CMAKE OPTION...] — configures as
# configure_and_build does, but builds TARGET alone and what it is made of.
configure_and_build_target() {
  local dir=$1 target=$2
  shift 2
  configure_folder "$dir" "$@"
  cmake --build "$dir" --target "$target" -j "$(nproc)"
}
