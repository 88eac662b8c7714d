# Shared by the benchmark scripts: the seeded data set, made once per generator source, seed and
# scale, and the result lines of the benchmark tools.
# shellcheck shell=bash

QVTL_BENCH_SEED=20240318

# The stamp of a data set: the generator's source, the seed and the scale.
bench_data_stamp() {
  echo "$(cat bench/tools/DataSet.h bench/tools/DataSet.cpp | sha1sum | cut -d' ' -f1) seed=$QVTL_BENCH_SEED scale=$1"
}

# Makes DIR hold the data set of SCALE with GEN (build/bin/qvtl-gen), unless it is there already
# from the same generator source, seed and scale.
bench_ensure_data() {
  local gen=$1 dir=$2 scale=$3
  if [ "$(cat "$dir/.stamp" 2>/dev/null)" != "$(bench_data_stamp "$scale")" ]; then
    say "generating the ${scale}x data in $dir"
    rm -rf "$dir"
    "$gen" --scale "$scale" --seed "$QVTL_BENCH_SEED" --out "$dir"
    bench_data_stamp "$scale" >"$dir/.stamp"
  fi
}
