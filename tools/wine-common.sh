# shellcheck shell=bash
# Shared by tools/wine-prefix and tools/wine-run (sourced, not run).

# The 64-bit loader directly: Debian's `wine` wrapper would warn about a missing 32-bit Wine on every run.
wine_find_loader() {
    if [ -n "${WINE:-}" ]; then
        echo "$WINE"
    elif command -v wine64 >/dev/null 2>&1; then
        command -v wine64
    elif [ -x /usr/lib/wine/wine64 ]; then
        echo /usr/lib/wine/wine64
    else
        command -v wine
    fi
}

wine_find_server() {
    if [ -n "${WINESERVER:-}" ]; then
        echo "$WINESERVER"
    elif command -v wineserver >/dev/null 2>&1; then
        command -v wineserver
    else
        echo /usr/lib/wine/wineserver
    fi
}

WINE_LOADER=$(wine_find_loader)
WINE_SERVER=$(wine_find_server)
export WINELOADER="${WINELOADER:-$WINE_LOADER}"
export WINESERVER="$WINE_SERVER"
# No menu entries or file associations in $HOME, and no offer to download Mono or Gecko (which would
# wait for a click): our programs need neither.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}winemenubuilder.exe=d;mscoree=d;mshtml=d"

wine_version() {
    "$WINE_LOADER" --version 2>/dev/null
}

# The directories of a prefix that hold only Wine's own DLLs and programs. With the prefix's automatic
# update disabled nothing writes to them, so a run's prefix shares them with the template by hard links.
# shellcheck disable=SC2034  # used by the scripts that source this one
WINE_SHARED_DIRS=(drive_c/windows/system32 drive_c/windows/syswow64 drive_c/windows/winsxs)

# Fills the empty directory PREFIX with a copy of the template prefix TEMPLATE, as tools/wine-run does for
# every run: the shared DLL directories as hard links, the rest as real copies. PREFIX must be on the
# template's file system.
wine_copy_template() {
    local template=$1 prefix=$2 dir
    local shared_excludes=()
    for dir in "${WINE_SHARED_DIRS[@]}"; do
        shared_excludes+=(--exclude="./$dir")
    done
    (cd "$template" && tar -cf - "${shared_excludes[@]}" .) | tar -C "$prefix" -xf -
    for dir in "${WINE_SHARED_DIRS[@]}"; do
        if [ -d "$template/$dir" ]; then
            cp -al "$template/$dir" "$prefix/$dir"
        fi
    done
}
