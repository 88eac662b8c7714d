# Turns the result lines of bench/compare into Markdown tables: medians per tool, throughput,
# peak memory, the ratio of our throughput to each peer's, and the goals met or missed.
# Input lines: qvtl-bench scale=S task=T tool=N bytes=B seconds=X peak_kb=K rows=R check=C
# (run with bench/stats.awk before it, which has field, median and extreme)
function mb(bytes) { return bytes / 1e6 }
function has(s, task, tool) { return ((s, task, tool) in secs) }
function seconds(s, task, tool) { return median(secs[s, task, tool]) }
function rate(s, task, tool) { return mb(size[s, task, tool]) / seconds(s, task, tool) }
function peak(s, task, tool) { return median(peaks[s, task, tool]) * 1024 / 1e6 }
function row(s, task, tool, label, caption,    ratio) {
  if (!has(s, task, tool)) return
  ratio = "—"
  if (tool != "ours" && has(s, task, "ours") && task != "job")
    ratio = sprintf("%.2fx its speed", rate(s, task, "ours") / rate(s, task, tool))
  if (task == "job" && tool == "cat" && has(s, "job", "qvtl"))
    ratio = sprintf("%.1fx its time", seconds(s, "job", "qvtl") / seconds(s, "job", "cat"))
  printf "| %s | %s | %.1f | %.1f (%.1f–%.1f) | %.0f | %.1f | %s |\n", caption, label, mb(size[s, task, tool]),
         seconds(s, task, tool) * 1000, extreme(secs[s, task, tool], 0) * 1000, extreme(secs[s, task, tool], 1) * 1000,
         rate(s, task, tool), peak(s, task, tool), ratio
}
function step(s, task, label, whole,    t) {
  if (!has(s, task, "ours")) return
  t = seconds(s, task, "ours")
  printf "| %s | %.1f | %s |\n", label, t * 1000, (whole > 0 ? sprintf("%.0f%%", 100 * t / whole) : "")
}
function steps(s,    load, adds, job) {
  if (!has(s, "load.read", "ours")) return
  load = seconds(s, "load.read", "ours") + seconds(s, "load.parse", "ours") + seconds(s, "load.bind", "ours") + \
         seconds(s, "load.index", "ours")
  adds = seconds(s, "import.lines", "ours") + seconds(s, "import.addemail", "ours") + \
         seconds(s, "import.adddomain", "ours")
  job = has(s, "job", "qvtl") ? seconds(s, "job", "qvtl") : 0
  printf "Where our time goes, %sx (each step timed on its own, medians):\n\n", s
  print "| step | time (ms) | share |"
  print "|---|---:|---:|"
  step(s, "load.read", "load the Email List: read the file (ReadWholeFile)", load)
  step(s, "load.parse", "load the Email List: parse (ReadListPacket)", load)
  step(s, "load.bind", "load the Email List: bind the fields", load)
  step(s, "load.index", "load the Email List: build the key index", load)
  step(s, "import.lines", "import: read the backup file's lines alone (LineReader)", adds)
  step(s, "import.addemail", "import: the AddEmail calls alone", adds)
  step(s, "import.adddomain", "import: the AddDomain calls alone", adds)
  step(s, "job.load", "whole job in the process: the store loads both lists", job)
  step(s, "job.import", "whole job in the process: ImportBackupFile", job)
  step(s, "job.close", "whole job in the process: both lists sorted, written and replaced", job)
  print ""
}
function goal(text, ok, detail) {
  printf "| %s | %s | %s |\n", text, detail, ok ? "met" : "**missed**"
}
$1 == "qvtl-bench" {
  s = field("scale"); task = field("task"); tool = field("tool")
  if (!(s in seen)) { seen[s] = 1; order[++scales] = s }
  secs[s, task, tool] = secs[s, task, tool] " " field("seconds")
  peaks[s, task, tool] = peaks[s, task, tool] " " field("peak_kb")
  size[s, task, tool] = field("bytes")
}
END {
  for (k = 1; k <= scales; k++) {
    s = order[k]
    printf "### %sx data (median of %s runs)\n\n", s, runs
    print "| measurement | tool | MB | time (ms): median (min–max) | MB/s | peak memory (MB) | ours vs this |"
    print "|---|---|---:|---:|---:|---:|---|"
    row(s, "load", "ours", "ours: read, parse, bind, key index", "load the Email List")
    row(s, "load", "pugixml", "pugixml DOM, then every ROW's attributes", "")
    row(s, "load", "libxml2", "libxml2 SAX2 (push, ISO-8859-1)", "")
    row(s, "load", "expat", "expat (ISO-8859-1)", "")
    row(s, "load", "wine", "ours on Windows, under Wine", "")
    row(s, "storeload", "ours", "ours: the store loads both lists", "")
    row(s, "import", "ours", "ours: ImportBackupFile, silent view", "import the backup file")
    row(s, "import", "memchr", "memchr scan for line ends", "")
    row(s, "import", "wine", "ours on Windows, under Wine", "")
    row(s, "write", "ours", "ours: WriteListPacket + one write", "write the Email List")
    row(s, "format", "ours", "ours: WriteListPacket alone", "")
    row(s, "write", "pieces", "ours: in pieces, a write per piece (as the store writes)", "")
    row(s, "write", "write", "one write() of as many bytes", "")
    row(s, "job", "qvtl", "qvtl import --quiet --lists-dir DIR BACKUP", "whole job")
    row(s, "job", "cat", "cat of the three files", "")
    print ""
    steps(s)
  }
  print "### Goals\n"
  print "| goal | measured | |"
  print "|---|---|---|"
  for (k = 1; k <= scales; k++) {
    s = order[k]
    if (has(s, "load", "ours") && has(s, "load", "pugixml")) {
      r = rate(s, "load", "ours") / rate(s, "load", "pugixml")
      goal(s "x: loading >= 2x pugixml's throughput", r >= 2, sprintf("%.2fx", r))
      r = peak(s, "load", "ours") / mb(size[s, "load", "ours"])
      goal(s "x: loading peak memory <= 2x the file", r <= 2,
           sprintf("%.1f MB = %.2fx of %.1f MB", peak(s, "load", "ours"), r, mb(size[s, "load", "ours"])))
    }
    if (has(s, "import", "ours")) {
      r = rate(s, "import", "ours")
      goal(s "x: import >= 200 MB/s", r >= 200, sprintf("%.0f MB/s", r))
    }
    if (has(s, "write", "pieces")) {
      r = rate(s, "write", "pieces")
      goal(s "x: writing (formatting and the write, in pieces) >= 1 GB/s", r >= 1000, sprintf("%.0f MB/s", r))
    }
    if (has(s, "job", "qvtl") && has(s, "job", "cat")) {
      r = seconds(s, "job", "qvtl") / seconds(s, "job", "cat")
      goal(s "x: whole job <= 50x cat of the three files", r <= 50, sprintf("%.1fx", r))
    }
    if (k > 1 && has(s, "job", "qvtl") && has(order[k - 1], "job", "qvtl")) {
      p = order[k - 1]
      grow = mb(size[s, "job", "qvtl"]) / mb(size[p, "job", "qvtl"])
      r = seconds(s, "job", "qvtl") / seconds(p, "job", "qvtl")
      goal(sprintf("whole job %sx vs %sx (%.1fx the data): <= %.1fx the time", s, p, grow, grow * 1.1),
           r <= grow * 1.1, sprintf("%.2fx", r))
    }
  }
}
