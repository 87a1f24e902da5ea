# Installs the Debian packages that building, running and testing need; sourced by the other
# scripts. Asks apt only when something is missing, so a second run is quick.
HETONG_PACKAGES=(
    build-essential cmake pkg-config ccache
    qt6-base-dev qt6-base-dev-tools libgl-dev qt6-image-formats-plugins
    libsqlcipher-dev libssl-dev libfreexl-dev libsodium-dev libturbojpeg0-dev shared-mime-info
    fonts-wqy-microhei adwaita-icon-theme qt6-translations-l10n
    xvfb xauth libspreadsheet-writeexcel-perl
    libminizip-dev libxlsxwriter-dev poppler-utils
    postgresql-15 libpq-dev openssl
)

hetong_install_deps() {
    hetong_no_system_cluster
    hetong_install_packages "${HETONG_PACKAGES[@]}"
}

# The server's package would make and start a system-wide cluster on install; the tests make
# their own throwaway cluster (scripts/pg-cluster), so tell it not to, before it is installed.
hetong_no_system_cluster() {
    local conf=/etc/postgresql-common/createcluster.conf
    grep -qs '^ *create_main_cluster *= *false' "$conf" && return 0
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo mkdir -p "$(dirname "$conf")"
    echo "create_main_cluster = false" | $sudo tee -a "$conf" >/dev/null
}

# hetong_install_packages <package...>: installs those of the packages that are missing.
hetong_install_packages() {
    local missing=()
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    # Keeping the local createcluster.conf over the package's.
    $sudo env DEBIAN_FRONTEND=noninteractive UCF_FORCE_CONFFOLD=1 \
        apt-get install -y -qq --no-install-recommends \
        "${missing[@]}"
}

# hetong_build <build dir> <build type> [cmake options...]
hetong_build() {
    cmake -S "$HETONG_ROOT" -B "$1" -DCMAKE_BUILD_TYPE="$2" "${@:3}" >/dev/null
    cmake --build "$1" -j2
}
