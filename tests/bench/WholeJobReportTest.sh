#!/bin/sh
# The report of bench/whole-job from known result lines, byte for byte: ratios taken round by
# round (not of the medians), the median of an even count of rounds, each kind of verdict, the
# growth from one scale to the next over the rounds both ran, and the cells and rows of what was
# not measured.
#   WholeJobReportTest.sh SOURCE_DIR
set -eu
root=$1
awk -f "$root/bench/stats.awk" -f "$root/bench/whole-job.awk" "$root/tests/data/bench/whole-job-results.txt" |
  diff -u "$root/tests/data/bench/whole-job-report.md" -
