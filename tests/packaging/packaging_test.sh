#!/usr/bin/env bash
# Installs the build tree into a temporary prefix and uses the installation
# as firmware code would: checks what was installed, builds the program of
# consumer/ through find_package(quib) and through pkg-config with a plain
# compiler command, and runs both on the simulated machine with the
# environment pointing at the installed configuration.
#
#   packaging_test.sh BUILD_DIR CXX CMAKE CTEST GENERATOR PKG_CONFIG LIBDIR BINDIR INCLUDEDIR DATADIR
#
# Exit status 77 (skipped) when cmake or pkg-config is missing.
set -u

build_dir=$1 cxx=$2 cmake=$3 ctest=$4 generator=$5 pkg_config=$6
libdir=$7 bindir=$8 includedir=$9 datadir=${10}
here=$(cd "$(dirname "$0")" && pwd)

skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*"; exit 1; }

[ -x "$cmake" ] || cmake=$(command -v cmake) || skip "no cmake to build the consumer with"
[ -x "$ctest" ] || ctest=$(command -v ctest) || skip "no ctest to run the consumer with"
[ -n "$pkg_config" ] && [ -x "$pkg_config" ] || pkg_config=$(command -v pkg-config) ||
  skip "no pkg-config to build the consumer with"
command -v "$cxx" > /dev/null || fail "no compiler $cxx"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/quib-packaging.XXXXXX") || fail "no temporary directory"
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix

# Nothing of the build tree may leak into what follows.
unset LD_LIBRARY_PATH FACADEXMLPATH FACADEFILELIST RAVO_SIM_MACHINE CMAKE_PREFIX_PATH PKG_CONFIG_PATH

echo "== cmake --install $build_dir --prefix $prefix"
"$cmake" --install "$build_dir" --prefix "$prefix" > "$tmp/install.log" 2>&1 ||
  { cat "$tmp/install.log"; fail "cmake --install"; }

echo "== installed files"
for f in "$libdir"/libquib.so "$libdir"/libravo.so "$libdir"/libtrace_ravo.so "$libdir"/libfwsvc.so \
         "$bindir"/kavdbg "$bindir"/kavxml "$bindir"/quibsim "$bindir"/ravosim \
         "$includedir"/quib/platform/ravo_sim_control.h "$includedir"/quib/platform/ravo.h \
         "$datadir"/quib/config/FileList.bin "$datadir"/quib/machine/default.xml \
         "$libdir"/cmake/quib/quibConfig.cmake "$libdir"/cmake/quib/quibConfigVersion.cmake \
         "$libdir"/pkgconfig/quib.pc "$libdir"/pkgconfig/quib-ravosim.pc; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done
# Every installed program and library finds ours in the installation.
installed_libdir=$(realpath "$prefix/$libdir")
for f in "$prefix/$libdir"/*.so "$prefix/$bindir"/*; do
  missing=$(ldd "$f" | grep "not found")
  [ -z "$missing" ] || fail "$f: $missing"
  for lib in $(ldd "$f" | awk '$1 ~ /^lib(quib|ravo|trace_ravo|fwsvc)\.so$/ { print $3 }'); do
    [ "$(dirname "$(realpath "$lib")")" = "$installed_libdir" ] || fail "$f takes $lib from outside the installation"
  done
done

echo "== public headers: self-contained, and exactly what they include"
inc=$prefix/$includedir
public="kav/kav.h kav/kavosc.h kav/kavdbg_wire.h quib/Quib.h"
for h in $public; do
  "$cxx" -std=c++17 -Wall -Wextra -Werror -fsyntax-only -I"$inc" -x c++ "$inc/$h" || fail "$h does not compile alone"
done
for h in ravo_sim_control.h ravo.h trace_ravo.h fw/ErrorLogRepository.h; do
  "$cxx" -std=c++17 -Wall -Wextra -Werror -fsyntax-only -I"$inc/quib/platform" -x c++ "$inc/quib/platform/$h" ||
    fail "quib/platform/$h does not compile alone"
done
needed=$(cd "$inc" && for h in $public; do "$cxx" -std=c++17 -MM -MT x -I. -x c++ "$h"; done |
         tr ' \\' '\n\n' | grep -E "^(kav|quib)/" | sort -u)
installed=$(cd "$inc" && find kav quib -name '*.h' -not -path 'quib/platform/*' | sort)
[ "$needed" = "$installed" ] ||
  fail "installed headers differ from what the public headers include:
$(diff <(echo "$needed") <(echo "$installed"))"

echo "== installed tools"
"$prefix/$bindir/kavxml" check "$prefix/$datadir"/quib/config/*.bin > "$tmp/kavxml.log" 2>&1 ||
  { cat "$tmp/kavxml.log"; fail "kavxml check of the installed configuration"; }
"$prefix/$bindir/kavdbg" --help > /dev/null || fail "kavdbg --help"
"$prefix/$bindir/ravosim" --help > /dev/null || fail "ravosim --help"
mkdir -p "$tmp/quibsim"
RAVO_SIM_MACHINE=$prefix/$datadir/quib/machine/default.xml RAVO_SIM_STATE_DIR=$tmp/quibsim \
  KVOM_DUMPXML_FILENAME=$tmp/quibsim/kavdump KVOM_DUMPXML_FILECOUNT=4 KAV_DEBUG_SERVER=off \
  "$prefix/$bindir/quibsim" --config "$prefix/$datadir/quib/config" --no-progress --once > "$tmp/quibsim.log" 2>&1 ||
  { cat "$tmp/quibsim.log"; fail "quibsim on the installed configuration"; }
# Without --config and RAVO_SIM_MACHINE the installed quibsim takes the
# configuration and the machine installed beside it, and writes no dumps.
env -u RAVO_SIM_MACHINE -u KVOM_DUMPXML_FILENAME -u KVOM_DUMPXML_FILECOUNT RAVO_SIM_STATE_DIR=$tmp/quibsim \
  KAV_DEBUG_SERVER=off "$prefix/$bindir/quibsim" --no-progress --once > "$tmp/quibsim-defaults.log" 2>&1 ||
  { cat "$tmp/quibsim-defaults.log"; fail "quibsim with its defaults, installed"; }
for line in "configuration: $prefix/$datadir/quib/config" "machine: $prefix/$datadir/quib/machine/default.xml" \
            "tree dumps: none"; do
  grep -qF "$line" "$tmp/quibsim-defaults.log" ||
    { cat "$tmp/quibsim-defaults.log"; fail "installed quibsim: no '$line'"; }
done

# What the consumer prints on the default machine (first line: the machine).
expected() {
  cat << EOF
machine: $1
start: 0x0
plug 0x10: 0x0
plug 0x11: 0x0
finish: 0x0
config complete: yes
status: 0x0
cards: 2
card 0x10: set 0x10, state 2, 0 clock domains
card 0x11: set 0x20, state 2, 0 clock domains
card 0x10 accessed: yes
stop: 0x0
config complete after stop: no
EOF
}
check_output() {  # name, expected machine, output file
  if ! diff <(expected "$2") "$3" > "$tmp/diff"; then
    cat "$tmp/diff"
    fail "$1: unexpected output"
  fi
  lib=$(ldd "$tmp/$1/quib_consumer" | awk '$1 == "libquib.so" { print $3 }')
  [ -n "$lib" ] && [ "$(dirname "$(realpath "$lib")")" = "$installed_libdir" ] ||
    fail "$1: libquib.so is not the installed one (${lib:-not found})"
}
# Each run keeps the simulated machine's state and the tree dumps apart.
run_env() {  # name
  mkdir -p "$tmp/$1/state"
  echo RAVO_SIM_STATE_DIR="$tmp/$1/state" KVOM_DUMPXML_FILENAME="$tmp/$1/kavdump" KVOM_DUMPXML_FILECOUNT=4
}

echo "== consumer through find_package(quib)"
"$cmake" -S "$here/consumer" -B "$tmp/cmake" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
  -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror" > "$tmp/cmake.log" 2>&1 ||
  { cat "$tmp/cmake.log"; fail "configuring the consumer"; }
grep -F "quib_DIR:PATH=$prefix/$libdir/cmake/quib" "$tmp/cmake/CMakeCache.txt" > /dev/null ||
  fail "find_package(quib) did not find the installation: $(grep quib_DIR "$tmp/cmake/CMakeCache.txt")"
"$cmake" --build "$tmp/cmake" > "$tmp/cmake-build.log" 2>&1 ||
  { cat "$tmp/cmake-build.log"; fail "building the consumer with CMake"; }
# The consumer's own test runs it with quib_ENVIRONMENT.
env $(run_env cmake) "$ctest" --test-dir "$tmp/cmake" -V > "$tmp/ctest.log" 2>&1 ||
  { cat "$tmp/ctest.log"; fail "the consumer built with CMake"; }
sed -n 's/^1: //p' "$tmp/ctest.log" | sed -n '/^machine: /,$p' > "$tmp/cmake.out"
check_output cmake "$prefix/$datadir/quib/machine/default.xml" "$tmp/cmake.out"
echo ok

echo "== consumer through pkg-config"
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
mkdir -p "$tmp/pkgconfig"
flags=$("$pkg_config" --cflags --libs quib quib-ravosim) || fail "pkg-config quib quib-ravosim"
rpath=$("$pkg_config" --variable=libdir quib)
# shellcheck disable=SC2086
"$cxx" -std=c++17 -Wall -Wextra -Werror -o "$tmp/pkgconfig/quib_consumer" "$here/consumer/main.cpp" $flags \
  -Wl,-rpath,"$rpath" || fail "building the consumer with pkg-config"
machine=$("$pkg_config" --variable=machinefile quib-ravosim)
env $(run_env pkgconfig) FACADEXMLPATH="$("$pkg_config" --variable=configdir quib)" \
  FACADEFILELIST="$("$pkg_config" --variable=filelist quib)" RAVO_SIM_MACHINE="$machine" \
  "$tmp/pkgconfig/quib_consumer" > "$tmp/pkgconfig.out" 2>&1 ||
  { cat "$tmp/pkgconfig.out"; fail "the consumer built with pkg-config"; }
check_output pkgconfig "$machine" "$tmp/pkgconfig.out"
echo ok
