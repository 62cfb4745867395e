#!/usr/bin/env bash
# Installs the package of each tool of tests/tools/tools.txt that this machine lacks, where this
# user may (root with apt-get), and checks each tool by its own name or path afterwards. Elsewhere
# it names what is missing; the tests that need it are then skipped, except in CI, where they fail.
# First it checks that every package the registry names is in the package lists (Debian 12's:
# the tests are run there), updating the lists where they are absent or more than a week old: a
# misspelt or vanished package fails here, not on the next fresh machine.
#   REGISTRY  another registry file (default tests/tools/tools.txt)
set -euo pipefail
registry=${REGISTRY:-$(dirname "$0")/tools.txt}
lists=/var/lib/apt/lists

names=()
packages=()
while read -r name package extra; do
    case $name in '' | '#'*) continue ;; esac
    [ -n "$package" ] && [ -z "$extra" ] ||
        { echo "$registry: \"$name $package $extra\" is not <name> <package>" >&2; exit 1; }
    for known in ${names[@]+"${names[@]}"}; do
        [ "$known" != "$name" ] || { echo "$registry: $name is there twice" >&2; exit 1; }
    done
    names+=("$name")
    packages+=("$package")
done <"$registry"

# --- Probes: what no name or path shows ---------------------------------------------------------
probe_libclang_rt() {
    echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' |
        clang++ -fsanitize=fuzzer,address,undefined -x c++ - -o /dev/null 2>/dev/null
}

present() { # name
    case $1 in
        probe:*) local probe=${1#probe:} && "probe_${probe//-/_}" ;;
        /*) [ -e "$1" ] ;;
        *) PATH=$PATH:/usr/sbin:/sbin command -v "$1" >/dev/null 2>&1 ;;
    esac
}

root_with_apt() { [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; }

updated=false
update_lists() {
    $updated && return 0
    echo "updating the package lists"
    DEBIAN_FRONTEND=noninteractive apt-get update -qq
    updated=true
}

# The registry's packages that the lists do not hold, one a line: apt-cache shows the others.
unknown_packages() {
    printf '%s\n' "${packages[@]}" | sort -u |
        comm -23 - <(apt-cache show --no-all-versions "${packages[@]}" 2>/dev/null |
            sed -n 's/^Package: //p' | sort -u)
}

if command -v apt-cache >/dev/null 2>&1; then
    # shellcheck source=/dev/null
    release=$(. /etc/os-release 2>/dev/null && echo "${PRETTY_NAME:-unknown}")
    [[ $release == *"Debian GNU/Linux 12"* ]] ||
        echo "warning: the package lists are those of $release; the registry names Debian 12's" >&2
    fresh=$(find "$lists" -maxdepth 1 -name '*_Packages*' -mtime -7 2>/dev/null | head -n 1)
    if [ -z "$fresh" ] && root_with_apt; then
        update_lists
    fi
    unknown=$(unknown_packages)
    if [ -n "$unknown" ] && root_with_apt; then
        update_lists
        unknown=$(unknown_packages)
    fi
    if [ -n "$unknown" ]; then
        for i in "${!names[@]}"; do
            grep -qxF -- "${packages[$i]}" <<<"$unknown" &&
                echo "$registry: ${names[$i]}: no package ${packages[$i]} in the package lists" >&2
        done
        exit 1
    fi
    echo "the $(printf "%s\n" "${packages[@]}" | sort -u | wc -l) packages of the registry are in the package lists of $release"
else
    echo "no apt-cache: the registry's packages are not checked against the package lists" >&2
fi

absent() { # prints the package of each name not present, one a line
    local i
    for i in "${!names[@]}"; do
        present "${names[$i]}" || echo "${packages[$i]}"
    done | sort -u
}

mapfile -t need < <(absent)
[ ${#need[@]} -eq 0 ] && { echo "all ${#names[@]} tools of the registry are installed"; exit 0; }
if ! root_with_apt; then
    echo "missing: ${need[*]} (install them to run every test)" >&2
    exit 0
fi
echo "installing: ${need[*]}"
update_lists
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
# Each is checked by its own name again: a package that does not hold it is a registry's fault.
status=0
for i in "${!names[@]}"; do
    present "${names[$i]}" && continue
    echo "$registry: ${names[$i]} is still missing after installing ${packages[$i]}" >&2
    status=1
done
[ "$status" -eq 0 ] && echo "all ${#names[@]} tools of the registry are installed"
exit "$status"
