# The helpers of the benchmark reports (bench/report.awk, bench/whole-job.awk): a field of a
# result line "qvtl-bench name=value ...", and the median and the extremes of a list of numbers
# separated by spaces.
function field(name,    i, kv) {
  for (i = 2; i <= NF; i++) {
    split($i, kv, "=")
    if (kv[1] == name) return kv[2]
  }
  return ""
}
function median(list,    n, v, i, j, t) {
  n = split(list, v, " ")
  for (i = 2; i <= n; i++) {
    t = v[i] + 0
    for (j = i - 1; j >= 1 && v[j] + 0 > t; j--) v[j + 1] = v[j]
    v[j + 1] = t
  }
  if (n % 2) return v[(n + 1) / 2]
  return (v[n / 2] + v[n / 2 + 1]) / 2
}
function extreme(list, wantMax,    n, v, i, r) {
  n = split(list, v, " ")
  r = v[1] + 0
  for (i = 2; i <= n; i++) if (wantMax ? v[i] + 0 > r : v[i] + 0 < r) r = v[i] + 0
  return r
}
