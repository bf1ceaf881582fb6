#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds Qt 6.4.2 for 64-bit Windows from Debian bookworm's sources with
# Debian's MinGW-w64 (posix threads): qtbase with Core, Gui, Widgets, Sql and
# its SQLite driver, Test, and the windows, offscreen and minimal platforms;
# then Qt Serial Port. Its code generators are the host's (Debian's
# qt6-base-dev-tools, the same 6.4.2). scripts/windows-qt runs it, with the
# packages it needs installed, when no prebuilt tree is at hand.
#
#   windows/qt/build-qt.sh WORKDIR PREFIX QTSERIALPORT_SRC_DIR [JOBS]
#
# QTSERIALPORT_SRC_DIR: an unpacked Qt Serial Port 6.4.2 source tree. Debian's
# archive lists the qt6-serialport 6.4.2-2 source package but does not serve
# its files; shared/windows-qt/qtserialport-6.4.2-src.tar.xz is the upstream one.
set -euo pipefail
if [[ $# -lt 3 ]]; then
  echo "usage: windows/qt/build-qt.sh WORKDIR PREFIX QTSERIALPORT_SRC_DIR [JOBS]" >&2
  exit 2
fi
toolchain=$(cd "$(dirname "$0")/../../cmake" && pwd)/mingw-w64-compilers.cmake
mkdir -p "$1"
work=$(cd "$1" && pwd) prefix=$2 serialport_src=$(cd "$3" && pwd) jobs=${4:-8}
cd "$work"

# Debian's source packages through an apt state of our own, so that the
# system's package lists stay as they are; from the archive the system
# installs from.
mkdir -p apt/lists/partial apt/cache/archives/partial src
uri=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n 1)
printf 'Types: deb-src\nURIs: %s\nSuites: bookworm\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
  "${uri:-http://deb.debian.org/debian}" >apt/src.sources
apt_state=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$work/apt"
  -o Dir::State::Lists="$work/apt/lists" -o Dir::Cache="$work/apt/cache")
apt-get "${apt_state[@]}" update -qq
(cd src && apt-get "${apt_state[@]}" source --download-only qt6-base=6.4.2+dfsg-10 sqlite3 >/dev/null)

rm -rf qtbase-src sqlite-src sqlite-amalgamation
dpkg-source -x src/qt6-base_6.4.2+dfsg-10.dsc qtbase-src >/dev/null
dpkg-source -x src/sqlite3_*.dsc sqlite-src >/dev/null

# Debian's +dfsg tarball leaves out src/3rdparty/sqlite: the amalgamation is
# made from Debian's sqlite3 source and put where Qt's bundled SQLite build
# looks for it.
mkdir sqlite-amalgamation
(cd sqlite-amalgamation && ../sqlite-src/configure >/dev/null && make sqlite3.c >/dev/null)
mkdir -p qtbase-src/src/3rdparty/sqlite
cp sqlite-amalgamation/sqlite3.c sqlite-amalgamation/sqlite3.h sqlite-amalgamation/sqlite3ext.h \
  qtbase-src/src/3rdparty/sqlite/

# tabletevent off: the +dfsg tarball has no src/3rdparty/wintab (wintab.h).
# freetype on, bundled: only with it is the offscreen platform built.
# zstd off: there is no zstd for MinGW here (so rcc needs --no-zstd).
cmake -S qtbase-src -B build-qtbase -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
  -DFEATURE_dbus=OFF -DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF \
  -DFEATURE_network=OFF -DFEATURE_printsupport=OFF -DFEATURE_xml=OFF -DFEATURE_concurrent=OFF \
  -DFEATURE_sql=ON -DFEATURE_sql_sqlite=ON -DFEATURE_system_sqlite=OFF \
  -DFEATURE_sql_odbc=OFF -DFEATURE_sql_psql=OFF -DFEATURE_sql_mysql=OFF -DFEATURE_sql_ibase=OFF \
  -DFEATURE_sql_oci=OFF -DFEATURE_sql_db2=OFF -DFEATURE_testlib=ON \
  -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF \
  -DFEATURE_system_harfbuzz=OFF -DFEATURE_freetype=ON -DFEATURE_system_freetype=OFF \
  -DFEATURE_fontconfig=OFF -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF -DFEATURE_zstd=OFF \
  -DFEATURE_pkg_config=OFF -DFEATURE_tabletevent=OFF >configure-qtbase.log
cmake --build build-qtbase --parallel "$jobs" >build-qtbase.log
cmake --install build-qtbase >/dev/null

cmake -S "$serialport_src" -B build-serialport -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$prefix/lib/cmake/Qt6/qt.toolchain.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF >configure-serialport.log
cmake --build build-serialport --parallel "$jobs" >build-serialport.log
cmake --install build-serialport >/dev/null
echo "Qt for Windows in $prefix ($(du -sh "$prefix" | cut -f1))"
