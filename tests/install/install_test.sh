#!/bin/sh
# Usage: install_test.sh CMAKE BUILD_DIR CONSUMER_SOURCE SCRATCH CC CANDIDATES
set -eu
cmake=$1 build=$2 consumer=$3 scratch=$4 cc=$5 candidates=$6
rm -rf "$scratch"
mkdir -p "$scratch"
prefix=$scratch/prefix

"$cmake" --install "$build" --prefix "$prefix" >"$scratch/install.log"
lib=$(find "$prefix" -name 'libfedorov.so.0' | head -n 1)
[ -n "$lib" ] || { echo "no libfedorov.so.0 installed"; exit 1; }
soname=$(objdump -p "$lib" | sed -n 's/^ *SONAME *//p')
[ "$soname" = libfedorov.so.0 ] || { echo "SONAME is '$soname'"; exit 1; }
model_lib=$(find "$prefix" -name 'libfedorov_model.so.0' | head -n 1)
[ -n "$model_lib" ] || { echo "no libfedorov_model.so.0 installed"; exit 1; }

# find_package(fedorov), from a copy of the consumer outside the source tree.
cp -r "$consumer" "$scratch/source"
"$cmake" -S "$scratch/source" -B "$scratch/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_C_COMPILER="$cc" >"$scratch/configure.log"
"$cmake" --build "$scratch/cmake-build" >"$scratch/build.log"
"$scratch/cmake-build/consumer" "$candidates" "$scratch/find_package.results.txt"
"$scratch/cmake-build/model_consumer"

# pkg-config --cflags --libs fedorov
libdir=$(dirname "$lib")
PKG_CONFIG_PATH=$libdir/pkgconfig
export PKG_CONFIG_PATH
flags=$(pkg-config --cflags --libs fedorov)
"$cc" -std=c99 -pedantic -Werror "$scratch/source/consumer.c" $flags -o "$scratch/pkg-config-consumer"
LD_LIBRARY_PATH=$libdir "$scratch/pkg-config-consumer" "$candidates" "$scratch/pkg-config.results.txt"
# pkg-config --cflags --libs fedorov_model (it requires fedorov)
model_flags=$(pkg-config --cflags --libs fedorov_model)
"$cc" -std=c99 -pedantic -Werror "$scratch/source/model_consumer.c" $model_flags -o "$scratch/pkg-config-model"
LD_LIBRARY_PATH=$libdir "$scratch/pkg-config-model"
echo "installed package used through find_package and pkg-config ($flags; $model_flags)"
