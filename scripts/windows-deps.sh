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
# tarball is: that one, checked against its hash. It differs from the Linux build's headers by a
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

src_list=/etc/apt/sources.list.d/debian-src.sources
if [ ! -f "$src_list" ]; then
    echo "Adding Debian's source packages to apt"
    printf '%s\n' \
        'Types: deb-src' \
        'URIs: http://deb.debian.org/debian' \
        'Suites: bookworm bookworm-updates' \
        'Components: main' \
        'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' |
        "${sudo_cmd[@]}" tee "$src_list" >/dev/null
fi
# The source index may be older than the list file (or never fetched).
if ! apt-cache showsrc --only-source poco 2>/dev/null | grep -qx "Version: $POCO_VERSION"; then
    "${sudo_cmd[@]}" apt-get update -qq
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
    (cd "$SOURCES" && apt-get -q -o APT::Sandbox::User=root source "$name=$version")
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
}
fetch poco "$POCO_VERSION"
poco_src="$SRC"
poco_off=(
    ENCODINGS ENCODINGS_COMPILER JSON UTIL NETSSL NETSSL_WIN CRYPTO JWT DATA DATA_SQLITE
    DATA_MYSQL DATA_POSTGRESQL DATA_ODBC MONGODB REDIS ZIP SEVENZIP PAGECOMPILER
    PAGECOMPILER_FILE2PAGE PDF CPPPARSER POCODOC ACTIVERECORD ACTIVERECORD_COMPILER
    APACHECONNECTOR PROMETHEUS TESTS SAMPLES
)
poco_args=(-DENABLE_FOUNDATION=ON -DENABLE_NET=ON -DENABLE_XML=ON -DPOCO_UNBUNDLED=OFF)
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

# Fetches trixie's rapidcheck tarball through an apt state of its own, so the machine's sources
# stay bookworm's. apt fails on the missing Debian packaging once the tarball is in: the hash
# decides. Sets SRC.
fetch_rapidcheck() {
    local upstream="${RAPIDCHECK_VERSION%-*}"
    SRC="$SOURCES/rapidcheck-$upstream"
    if [ -f "$SRC/.grovik-unpacked" ]; then
        return
    fi
    echo "== Fetching rapidcheck $RAPIDCHECK_VERSION (upstream tarball)"
    local apt_dir="$OUT/apt-trixie" tarball="$SOURCES/rapidcheck_$upstream.orig.tar.xz"
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian trixie main" \
        >"$apt_dir/sources.list"
    local apt_opts=(
        -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
        -o "Dir::Etc::SourceList=$apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
        -o APT::Sandbox::User=root
    )
    if ! echo "$RAPIDCHECK_ORIG_SHA256  $tarball" | sha256sum -c --status 2>/dev/null; then
        apt-get -qq "${apt_opts[@]}" update
        (cd "$SOURCES" && apt-get -q "${apt_opts[@]}" source --download-only "rapidcheck=$RAPIDCHECK_VERSION") || true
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
