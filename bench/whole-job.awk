# Turns the result lines of bench/whole-job into Markdown tables: the figures of the speed goals,
# per scale and core count, each against its goal; the medians behind them; the run's notes.
# Input lines: qvtl-bench scale=S cores=C round=R task=T tool=N bytes=B seconds=X peak_kb=K ...
# and notes "# text". Run with bench/stats.awk before it (field, median, extreme).
#
# A ratio of two tools is taken round by round (both ran in the same round, one after the
# other) and its median shown, with the range of the rounds in brackets.
/^# / { notes[++noteCount] = substr($0, 3); next }
/^qvtl-bench / {
  s = field("scale"); c = field("cores"); r = field("round"); tool = field("tool")
  if (!(s in scaleSeen)) { scaleSeen[s] = 1; scaleList[++scaleCount] = s }
  if (!(c in coresSeen)) { coresSeen[c] = 1; coresList[++coresCount] = c }
  secs[s, c, tool] = secs[s, c, tool] " " field("seconds")
  peaks[s, c, tool] = peaks[s, c, tool] " " field("peak_kb")
  bytes[s, tool] = field("bytes")
  at[s, c, r, tool] = field("seconds") + 0
  if (r + 0 > roundsOf[s]) roundsOf[s] = r + 0
}

function has(s, c, tool) { return ((s, c, tool) in secs) }
function ms(s, c, tool) { return median(secs[s, c, tool]) * 1000 }
function peakMb(s, c, tool) { return median(peaks[s, c, tool]) * 1024 / 1e6 }

# The ratios of one tool's time to another's, round by round, as a list for median and extreme.
function ratios(s, c, over, under,    r, list) {
  list = ""
  for (r = 1; r <= roundsOf[s]; r++)
    if ((s, c, r, over) in at && (s, c, r, under) in at && at[s, c, r, under] > 0)
      list = list " " at[s, c, r, over] / at[s, c, r, under]
  return list
}
function ratioText(list) {
  if (list == "") return "—"
  return sprintf("%.2fx (%.2f–%.2f)", median(list), extreme(list, 0), extreme(list, 1))
}
# "met" where every core count meets the goal, "missed" where none does, else the core counts
# that meet it. `value` holds one number per core count, "" where it was not measured.
function verdict(value, atMost, goal,    i, c, met, missed, metList) {
  met = 0; missed = 0; metList = ""
  for (i = 1; i <= coresCount; i++) {
    c = coresList[i]
    if (value[c] == "") continue
    if (atMost ? value[c] <= goal : value[c] >= goal) { met++; metList = metList (metList == "" ? "" : ", ") c }
    else missed++
  }
  if (met + missed == 0) return "—"
  if (missed == 0) return "met"
  if (met == 0) return "**missed**"
  return "met with " metList (metList == "1" ? " core" : " cores") " only"
}
# A table's header: `first` and the data column, a column per core count, then `last` (columns
# that follow, already with their bars, and their rule).
function coreHeader(first, last, lastRule,    i, line, rule) {
  line = "| " first " | data |"; rule = "|---|---|"
  for (i = 1; i <= coresCount; i++) {
    line = line " " coresList[i] (coresList[i] == 1 ? " core" : " cores") " |"; rule = rule "---:|"
  }
  print line last
  print rule lastRule
}
# One row of ratios over the rounds: `over` against `under`; `invert` for "its speed" figures.
function ratioRow(figure, s, over, under, invert, atMost, goal, goalText, moonshot,    i, c, list, line, value, any) {
  line = "| " figure " | " s "x |"; any = 0
  for (i = 1; i <= coresCount; i++) {
    c = coresList[i]
    list = invert ? ratios(s, c, under, over) : ratios(s, c, over, under)
    value[c] = list == "" ? "" : median(list)
    if (list != "") any = 1
    line = line " " ratioText(list) " |"
  }
  if (any) print line " " goalText " | " moonshot " | " verdict(value, atMost, goal) " |"
}
function memoryRow(s,    i, c, line, value, inputs) {
  inputs = bytes[s, "qvtl"]
  line = "| peak memory of the whole job vs the sum of its input sizes | " s "x |"
  for (i = 1; i <= coresCount; i++) {
    c = coresList[i]
    value[c] = has(s, c, "qvtl") ? median(peaks[s, c, "qvtl"]) * 1024 / inputs : ""
    line = line " " (value[c] == "" ? "—" : sprintf("%.2fx (%.0f MB)", value[c], peakMb(s, c, "qvtl"))) " |"
  }
  print line " **≤ 1.5x** | 1.2x | " verdict(value, 1, 1.5) " |"
}
# The growth from one scale to the next, round by round: the rounds in which both ran (the scales
# take turns within a round), so that both met the same load.
function growthRatios(small, large, c, tool,    r, list) {
  list = ""
  for (r = 1; r <= roundsOf[small] && r <= roundsOf[large]; r++)
    if ((small, c, r, tool) in at && (large, c, r, tool) in at && at[small, c, r, tool] > 0)
      list = list " " at[large, c, r, tool] / at[small, c, r, tool]
  return list
}
function growthRow(small, large,    i, c, line, value, list) {
  line = "| growth of the whole job's time | " small "x → " large "x (" sprintf("%.1fx", bytes[large, "qvtl"] / bytes[small, "qvtl"]) " the data) |"
  for (i = 1; i <= coresCount; i++) {
    c = coresList[i]
    list = growthRatios(small, large, c, "qvtl")
    value[c] = list == "" ? "" : median(list)
    line = line " " (list == "" ? "—" : ratioText(list) sprintf(", floor %.2fx", median(growthRatios(small, large, c, "floor")))) " |"
  }
  print line " **≤ 11x** | 10x | " verdict(value, 1, 11) " |"
}
function timeCell(s, c, tool) {
  if (!has(s, c, tool)) return "—"
  return sprintf("%.0f (%.0f–%.0f)", ms(s, c, tool), extreme(secs[s, c, tool], 0) * 1000, extreme(secs[s, c, tool], 1) * 1000)
}
function timeRow(label, s, tool,    i, line) {
  for (i = 1; i <= coresCount; i++) if (has(s, coresList[i], tool)) break
  if (i > coresCount) return
  line = "| " label " | " s "x |"
  for (i = 1; i <= coresCount; i++) line = line " " timeCell(s, coresList[i], tool) " |"
  print line
}
function peakRow(label, s, tool,    i, line) {
  for (i = 1; i <= coresCount; i++) if (has(s, coresList[i], tool)) break
  if (i > coresCount) return
  line = "| " label " | " s "x |"
  for (i = 1; i <= coresCount; i++)
    line = line " " (has(s, coresList[i], tool) ? sprintf("%.1f", peakMb(s, coresList[i], tool)) : "—") " |"
  print line
}

END {
  print "The figures of the goals (median of the rounds' ratios, the rounds' range in brackets):"
  print ""
  coreHeader("figure", " goal | moonshot | |", "---:|---:|---|")
  for (k = 1; k <= scaleCount; k++)
    ratioRow("whole `qvtl import` vs its floor (read inputs once + write both lists with fsync)", scaleList[k], "qvtl", "floor", 0, 1, 2, "**≤ 2x**", "1.5x")
  for (k = 1; k <= scaleCount; k++)
    ratioRow("loading the Email List, whole process (`qvtl check --as email`): its speed vs pugixml's", scaleList[k], "qvtl-check", "pugixml", 1, 0, 3, "**≥ 3x**", "5x")
  for (k = 2; k <= scaleCount; k++) growthRow(scaleList[k - 1], scaleList[k])
  for (k = 1; k <= scaleCount; k++) memoryRow(scaleList[k])
  for (k = 1; k <= scaleCount; k++)
    ratioRow("the window's import (press on Import to the lists written) vs `qvtl import`", scaleList[k], "window", "qvtl", 0, 1, 1.2, "**≤ 1.2x**", "1.05x")
  for (k = 1; k <= scaleCount; k++)
    ratioRow("`qvtl.exe` under Wine vs `qvtl` on Linux, same job", scaleList[k], "wine", "qvtl", 0, 1, 1.3, "**≤ 1.3x**", "1.1x")

  print ""
  print "The times behind them (ms, median of the rounds, the range in brackets; whole processes"
  print "unless stated):"
  print ""
  coreHeader("measurement", "", "")
  for (k = 1; k <= scaleCount; k++) {
    s = scaleList[k]
    timeRow("`qvtl import --quiet --lists-dir D backup.fbk`", s, "qvtl")
    timeRow("its floor (`qvtl-rawio floor`)", s, "floor")
    timeRow("the floor inside its process", s, "floor-in-process")
    timeRow("`qvtl.exe import` under Wine", s, "wine")
    timeRow("the window: press on Import to the completion box", s, "window-box")
    timeRow("the window: press on Import to the lists written at program end", s, "window")
    timeRow("the window's whole process (`WindowBench once`: start, import, end)", s, "window-process")
    timeRow("`qvtl check --as email EmailList.xml`", s, "qvtl-check")
    timeRow("pugixml: parse, then every ROW's attributes (`qvtl-peerload pugixml`)", s, "pugixml")
    peakRow("peak memory of `qvtl import` (MB)", s, "qvtl")
    peakRow("peak memory of `qvtl check` (MB)", s, "qvtl-check")
    peakRow("peak memory of pugixml (MB)", s, "pugixml")
  }
  print ""
  print "The run:"
  print ""
  for (i = 1; i <= noteCount; i++) print "- " notes[i]
}
