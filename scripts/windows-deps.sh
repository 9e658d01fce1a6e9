#!/usr/bin/env bash
# Cross-builds the third-party libraries of the Windows plug-in from Debian's sources into
# build-windows/prefix, with cmake/MingwW64Toolchain.cmake. All of them are static, so the
# plug-in and the test programs import nothing but Windows' own DLLs.
# A library is built again only when its version or its build recipe changed.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
OUT="$ROOT/build-windows"
SOURCES="$OUT/sources"
BUILDS="$OUT/build"
STAMPS="$OUT/stamps"
PREFIX="$OUT/prefix"
TOOLCHAIN="$ROOT/cmake/MingwW64Toolchain.cmake"
JOBS="${JOBS:-2}"

# Debian's newer security uploads are not always served: pin what is.
POCO_VERSION=1.11.0-3+deb12u1
ZSTD_VERSION=1.5.4+dfsg2-5
PNG_VERSION=1.6.39-2+deb12u5
JPEG_VERSION=1:2.1.5-2
# bookworm's rapidcheck source (0~1033) is not served at all, and of trixie's only the upstream
# tarball is: that one, checked against its hash (see fetch_rapidcheck). It differs from the Linux build's headers by a
# bit-stream fix and two <cstdint> includes.
RAPIDCHECK_VERSION=0~1048-a5724ea-1
RAPIDCHECK_ORIG_SHA256=a56df6c2fc91ae1a49092666e8115e71801fc2976543b822a616561c8b49a4b7

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive

packages=(
    cmake ninja-build pkg-config dpkg-dev xz-utils bzip2
    g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libz-mingw-w64-dev
    # the GoogleTest sources are built from /usr/src/googletest
    googletest
    # the cross-built tests and the plug-in run under wine, which wants a window manager
    wine wine64 openbox
)
installed=" $({ dpkg-query -W -f='${db:Status-Abbrev}${Package}\n' "${packages[@]}" 2>/dev/null || true; } | awk '/^ii/ { print $2 }' | tr '\n' ' ') "
missing=()
for p in "${packages[@]}"; do
    [[ "$installed" == *" $p "* ]] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    "${sudo_cmd[@]}" apt-get update -qq
    "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Source packages come through an apt state of this build's own (build-windows/apt), whose source
# entries are derived from the machine's own: every configured package entry, in either format
# Debian uses, as a source entry with the same address, suites, components and keys. A machine
# that reaches Debian through a mirror or a proxy gets its sources the same way; the machine's
# apt configuration is left as it is.
APT_DIR="$OUT/apt"
eval "$(apt-config shell SOURCE_LIST Dir::Etc::sourcelist/f SOURCE_PARTS Dir::Etc::sourceparts/d)"

# Writes the source entries derived from the configured ones: derive_source_entries <one-line
# list> <deb822 list> [suite]. With a suite, only the entries that name the machine's own
# release, with that suite in its place (for a package the release does not serve). Returns 1
# when there are none.
derive_source_entries() {
    local one_line="$1" deb822="$2" suite="${3:-}" release
    release="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
    local files=()
    [ -f "$SOURCE_LIST" ] && files+=("$SOURCE_LIST")
    for f in "$SOURCE_PARTS"/*.list; do [ -f "$f" ] && files+=("$f"); done
    # One-line format: "deb [options] URI suite components", or deb-src the same.
    awk -v suite="$suite" -v release="$release" '
        $1 == "deb" || $1 == "deb-src" {
            $1 = "deb-src"
            if (suite != "") {
                field = ($2 ~ /^\[/) ? 0 : 3
                if (field == 0) { for (i = 2; i <= NF; ++i) if ($i ~ /\]$/) { field = i + 2; break } }
                if ($field != release) next
                $field = suite
            }
            print
        }' ${files[@]+"${files[@]}"} >"$one_line"
    files=()
    for f in "$SOURCE_PARTS"/*.sources; do [ -f "$f" ] && files+=("$f"); done
    # deb822: stanzas separated by blank lines; continuation lines (an inline key) begin with a
    # space and stay with their field.
    awk -v suite="$suite" -v release="$release" '
        function flush() {
            if (stanza != "" && enabled && (types ~ /(^|[ \t])deb(-src)?([ \t]|$)/) && (suite == "" || named_release)) {
                print stanza
                print ""
            }
            stanza = ""; types = ""; enabled = 1; named_release = 0
        }
        BEGIN { enabled = 1 }
        FNR == 1 { flush() }
        /^#/ { next }
        /^[ \t]*$/ { flush(); next }
        {
            line = $0
            if (tolower($1) == "types:") { types = substr($0, index($0, ":") + 1); line = "Types: deb-src" }
            else if (tolower($1) == "enabled:" && tolower($2) == "no") enabled = 0
            else if (suite != "" && tolower($1) == "suites:") {
                for (i = 2; i <= NF; ++i) if ($i == release) named_release = 1
                line = "Suites: " suite
            }
            stanza = stanza (stanza == "" ? "" : "\n") line
        }
        END { flush() }' ${files[@]+"${files[@]}"} >"$deb822"
    [ -s "$one_line" ] || [ -s "$deb822" ]
}

# apt-get with an apt state of its own: apt_state <folder> <apt-get arguments…>
apt_state() {
    local dir="$1"
    shift
    apt-get -o "Dir::State::Lists=$dir/lists" -o "Dir::Cache=$dir/cache" \
        -o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$dir/sources.list.d" \
        -o APT::Sandbox::User=root "$@"
}
apt_cache_state() {
    local dir="$1"
    shift
    apt-cache -o "Dir::State::Lists=$dir/lists" -o "Dir::Cache=$dir/cache" \
        -o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$dir/sources.list.d" "$@"
}

# Sets up an apt state with entries derived from the machine's: prepare_apt_state <folder>
# [suite]. Fetches the indexes again only when the entries changed or were never fetched.
prepare_apt_state() {
    local dir="$1" suite="${2:-}"
    mkdir -p "$dir/lists/partial" "$dir/cache/archives/partial" "$dir/sources.list.d"
    derive_source_entries "$dir/derived.list" "$dir/derived.sources" "$suite" || return 1
    if ! cmp -s "$dir/derived.list" "$dir/sources.list.d/machine.list" ||
        ! cmp -s "$dir/derived.sources" "$dir/sources.list.d/machine.sources" ||
        [ ! -f "$dir/updated" ]; then
        rm -f "$dir/updated" "$dir/sources.list.d"/*
        [ -s "$dir/derived.list" ] && cp "$dir/derived.list" "$dir/sources.list.d/machine.list"
        [ -s "$dir/derived.sources" ] && cp "$dir/derived.sources" "$dir/sources.list.d/machine.sources"
        apt_state "$dir" -qq update
        touch "$dir/updated"
    fi
}

if ! prepare_apt_state "$APT_DIR"; then
    echo "No package sources are configured on this machine (in $SOURCE_LIST or $SOURCE_PARTS)." >&2
    echo "The Windows build takes POCO, zstd, libpng and libjpeg-turbo from Debian 12's source packages:" >&2
    echo "configure an entry for Debian 12 (bookworm), main, as this machine reaches Debian." >&2
    exit 1
fi
# A pinned version the indexes do not list yet: they may be older than the archive.
if ! apt_cache_state "$APT_DIR" showsrc --only-source poco 2>/dev/null | grep -qx "Version: $POCO_VERSION"; then
    rm -f "$APT_DIR/updated"
    prepare_apt_state "$APT_DIR"
fi

mkdir -p "$SOURCES" "$BUILDS" "$STAMPS" "$PREFIX"

# Fetches and unpacks (with Debian's patches) a source package once: fetch <name> <version>.
# Sets SRC to the unpacked folder.
fetch() {
    local name="$1" version="$2" upstream
    upstream="${version#*:}"
    upstream="${upstream%-*}"
    SRC="$SOURCES/$name-$upstream"
    if [ -f "$SRC/.grovik-unpacked" ]; then
        return
    fi
    rm -rf "$SRC"
    echo "== Fetching $name $version"
    # apt drops to the _apt user to download unless told not to; that user can't write here.
    (cd "$SOURCES" && apt_state "$APT_DIR" -q source "$name=$version") || {
        echo "The configured package sources do not offer $name $version's sources (Debian 12, bookworm, main)." >&2
        return 1
    }
    touch "$SRC/.grovik-unpacked"
}

# Patches (with a function that may run again on patched sources, or -), configures, builds and
# installs one CMake project unless its stamp says it is done:
# build_lib <name> <version> <source dir> <patch function> <cmake args…>
build_lib() {
    local name="$1" version="$2" src="$3" patch="$4"
    shift 4
    local stamp="$STAMPS/$name.stamp" recipe patch_body=""
    if [ "$patch" != - ]; then
        patch_body="$(declare -f "$patch")"
    fi
    # The stamp holds everything that decides the result, so a changed one rebuilds.
    recipe="$(printf '%s\n' "$name $version" "$src" "$patch_body" "$@"; sha256sum "$TOOLCHAIN" | cut -d' ' -f1)"
    if [ -f "$stamp" ] && [ "$(cat "$stamp")" == "$recipe" ]; then
        echo "== $name $version: up to date"
        return
    fi
    echo "== Building $name $version"
    if [ "$patch" != - ]; then
        "$patch" "$src"
    fi
    local dir="$BUILDS/$name"
    rm -rf "$dir"
    cmake -S "$src" -B "$dir" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
        -DGROVIK_WINDOWS_PREFIX="$PREFIX" \
        -DCMAKE_INSTALL_PREFIX="$PREFIX" \
        -DCMAKE_BUILD_TYPE=Release \
        -DBUILD_SHARED_LIBS=OFF \
        -DBUILD_TESTING=OFF \
        "$@" >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; return 1; }
    cmake --build "$dir" -j "$JOBS"
    cmake --install "$dir" >/dev/null
    printf '%s\n' "$recipe" >"$stamp"
}

# POCO: Foundation, Net and XML only, with its own pcre, expat and zlib.
patch_poco() {
    local src="$1"
    # MinGW's Windows headers are all lower case, and Linux file names are case sensitive.
    { grep -rliE '#\s*include\s*<(winsock2|iphlpapi|ws2tcpip|windows|wincrypt|iprtrmib|iptypes|icmpapi)\.h>' \
        "$src"/{Foundation,Net,XML} || true; } | xargs -r sed -E -i \
        's/(#\s*include\s*<)(winsock2|iphlpapi|ws2tcpip|windows|wincrypt|iprtrmib|iptypes|icmpapi)\.h>/\1\L\2\E.h>/I'
    # wincrypt.h, pulled in by the Windows headers, defines TIMESTAMP_REQUEST as a macro.
    local icmp_header="$src/Net/include/Poco/Net/ICMPv4PacketImpl.h"
    if ! grep -q 'undef TIMESTAMP_REQUEST' "$icmp_header"; then
        sed -i '0,/^#include <cstddef>$/s//&\n\n\n#ifdef TIMESTAMP_REQUEST\n#undef TIMESTAMP_REQUEST\n#endif/' \
            "$icmp_header"
        grep -q 'undef TIMESTAMP_REQUEST' "$icmp_header"
    fi
    # Users link these by their plain names, as MinGW's libws2_32.a and libiphlpapi.a.
    sed -i -e 's/"iphlpapi\.lib"/iphlpapi/' -e 's/"ws2_32\.lib"/ws2_32/' "$src/Net/CMakeLists.txt"
    # Built as a unity build (a quarter of the compile time), except the files that would leak
    # into the next file of a batch or clash with it: the C sources (the bundled pcre, zlib and
    # expat), the files with an anonymous namespace (several name their singleton alike) and the
    # files that define macros of their own (SHA-1's S, MD5's F...).
    local dir kept
    for dir in Foundation Net XML; do
        grep -q SKIP_UNITY_BUILD_INCLUSION "$src/$dir/CMakeLists.txt" && continue
        kept="$(cd "$src/$dir" && { ls src/*.c 2>/dev/null || true; grep -lE '^\s*namespace\s*(\{|$)|^\s*#\s*define' src/*.cpp; } | sort -u | tr '\n' ' ')"
        printf '\nset_source_files_properties(%s PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)\n' "$kept" \
            >>"$src/$dir/CMakeLists.txt"
    done
}
fetch poco "$POCO_VERSION"
poco_src="$SRC"
poco_off=(
    ENCODINGS ENCODINGS_COMPILER JSON UTIL NETSSL NETSSL_WIN CRYPTO JWT DATA DATA_SQLITE
    DATA_MYSQL DATA_POSTGRESQL DATA_ODBC MONGODB REDIS ZIP SEVENZIP PAGECOMPILER
    PAGECOMPILER_FILE2PAGE PDF CPPPARSER POCODOC ACTIVERECORD ACTIVERECORD_COMPILER
    APACHECONNECTOR PROMETHEUS TESTS SAMPLES
)
poco_args=(-DENABLE_FOUNDATION=ON -DENABLE_NET=ON -DENABLE_XML=ON -DPOCO_UNBUNDLED=OFF -DCMAKE_UNITY_BUILD=ON)
for c in "${poco_off[@]}"; do
    poco_args+=("-DENABLE_$c=OFF")
done
build_lib poco "$POCO_VERSION" "$poco_src" patch_poco "${poco_args[@]}"

fetch libzstd "$ZSTD_VERSION"
build_lib zstd "$ZSTD_VERSION" "$SRC/build/cmake" - \
    -DZSTD_BUILD_STATIC=ON -DZSTD_BUILD_SHARED=OFF -DZSTD_BUILD_PROGRAMS=OFF \
    -DZSTD_BUILD_TESTS=OFF -DZSTD_BUILD_CONTRIB=OFF

# libpng links Debian's MinGW zlib, the static one (the toolchain asks FindZLIB for it).
fetch libpng1.6 "$PNG_VERSION"
build_lib libpng "$PNG_VERSION" "$SRC" - \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF

fetch libjpeg-turbo "$JPEG_VERSION"
build_lib libjpeg-turbo "$JPEG_VERSION" "$SRC" - \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF \
    -DWITH_JAVA=OFF
# JUCE's loader asks for the library's internals, which Debian's own package installs too. It
# includes the library inside a namespace of its own after the Windows headers, and names that
# namespace's boolean: declare it there even when the Windows headers have declared theirs (the
# same unsigned char, so the two never disagree).
install -m 644 "$SRC/jpegint.h" "$PREFIX/include/jpegint.h"
sed -i 's|^#ifndef __RPCNDR_H__ .*|#if 1 /* always: a namespace may wrap this file (see scripts/windows-deps.sh) */|' "$PREFIX/include/jconfig.h"

gtest_version="$(dpkg-query -W -f='${Version}' googletest)"
build_lib googletest "$gtest_version" /usr/src/googletest - \
    -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -Dgtest_disable_pthreads=OFF

# RapidCheck's sources: Debian 12 does not serve them, Debian 13 (trixie) serves its upstream
# tarball. Taken from a configured entry that offers them, else from the address of the entries
# for the machine's own release with trixie in its place (an apt state of its own, so the
# machine's release stays what the other libraries come from). apt fails on the missing Debian
# packaging once the tarball is in: the hash decides. Sets SRC.
RAPIDCHECK_RELEASE=trixie
fetch_rapidcheck() {
    local upstream="${RAPIDCHECK_VERSION%-*}"
    SRC="$SOURCES/rapidcheck-$upstream"
    if [ -f "$SRC/.grovik-unpacked" ]; then
        return
    fi
    echo "== Fetching rapidcheck $RAPIDCHECK_VERSION (upstream tarball)"
    local tarball="$SOURCES/rapidcheck_$upstream.orig.tar.xz" state="$APT_DIR"
    if ! echo "$RAPIDCHECK_ORIG_SHA256  $tarball" | sha256sum -c --status 2>/dev/null; then
        if ! apt_cache_state "$state" showsrc --only-source rapidcheck 2>/dev/null | grep -qx "Version: $RAPIDCHECK_VERSION"; then
            state="$OUT/apt-$RAPIDCHECK_RELEASE"
            if ! prepare_apt_state "$state" "$RAPIDCHECK_RELEASE" ||
                ! apt_cache_state "$state" showsrc --only-source rapidcheck 2>/dev/null | grep -qx "Version: $RAPIDCHECK_VERSION"; then
                echo "No configured package source offers rapidcheck $RAPIDCHECK_VERSION's sources, which Debian 13 ($RAPIDCHECK_RELEASE) serves" >&2
                echo "(Debian 12 does not). Configure an entry for $RAPIDCHECK_RELEASE, main (deb-src is enough), as this machine reaches Debian," >&2
                echo "or one for the machine's own release at an address that also serves $RAPIDCHECK_RELEASE." >&2
                return 1
            fi
        fi
        (cd "$SOURCES" && apt_state "$state" -q source --download-only "rapidcheck=$RAPIDCHECK_VERSION") || true
        echo "$RAPIDCHECK_ORIG_SHA256  $tarball" | sha256sum -c --quiet
    fi
    rm -rf "$SRC"
    mkdir -p "$SRC"
    tar -xf "$tarball" -C "$SRC"
    touch "$SRC/.grovik-unpacked"
}

fetch_rapidcheck
build_lib rapidcheck "$RAPIDCHECK_VERSION" "$SRC" - \
    -DRC_ENABLE_GTEST=ON -DRC_ENABLE_GMOCK=ON -DRC_ENABLE_TESTS=OFF -DRC_ENABLE_EXAMPLES=OFF
test -f "$PREFIX/include/rapidcheck/gtest.h"

echo "Windows libraries installed in $PREFIX"
