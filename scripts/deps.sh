# Sourced by the scripts: installs the Debian packages named as arguments when
# they are missing (needs root or sudo; does nothing when all are present).
ensure_packages() {
    local missing=()
    # GStreamer's GL library comes with the base plugins' development files;
    # glfisheyedewarp's tests also need its elements (glupload, gldownload,
    # glimagesink).
    case " $* " in
        *" libgstreamer-plugins-base1.0-dev "*) set -- "$@" gstreamer1.0-gl ;;
    esac
    for p in "$@"; do
        dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "installing: ${missing[*]}" >&2
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
}
