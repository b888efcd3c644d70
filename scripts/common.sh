# Shared by the scripts of this folder: enters the checkout, installs what is missing, configures and builds.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

jobs=${QEL_JOBS:-$(nproc)}

install_missing_packages() {
    local package missing=() sudo=()
    for package in $(sed 's/#.*//' scripts/packages.txt); do
        dpkg-query -W -f '${Status}\n' "$package" 2>/dev/null | grep -q 'ok installed' || missing+=("$package")
    done
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing ${missing[*]}"
        "${sudo[@]}" apt-get update -qq
        "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -qq -y --no-install-recommends "${missing[@]}"
    fi
    # The tests save and load under a locale with a decimal comma.
    locale -a 2>/dev/null | grep -qix 'de_DE.utf8' || "${sudo[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8
}

configure() { # PRESET
    install_missing_packages
    cmake --preset "$1" --log-level=WARNING >/dev/null
}

build() { # PRESET [TARGET...]
    ninja -C "build/$1" -j "$jobs" "${@:2}"
}
