# Turns a program's --help (as Qt's command line parser prints it, with the
# program's own paragraphs after the options) into a manual page, so the page
# lists exactly the options the program takes.
#   awk -v name=vodrik2 -v summary="..." -v version=8.5 -v see=zqx-sim \
#       -v doc=/usr/share/doc/vodrik2 -f manpage.awk < help.txt
# Layout read: "Usage: ..." first, the description up to the first blank
# line, then headings (an unindented line ending in ":"), option lines
# ("  -x, --long <V>  text", wrapped lines indented deeper) and free text.

function roff(s) {
  gsub(/\\/, "\\e", s)
  gsub(/-/, "\\-", s)
  if (s ~ /^[.']/) s = "\\&" s
  return s
}

function term(t,   n, parts, i, out, w) {
  n = split(t, parts, /, /)
  out = ""
  for (i = 1; i <= n; i++) {
    w = parts[i]
    if (match(w, / /)) w = "\\fB" roff(substr(w, 1, RSTART - 1)) "\\fR \\fI" roff(substr(w, RSTART + 1)) "\\fR"
    else w = "\\fB" roff(w) "\\fR"
    out = out (i > 1 ? ", " : "") w
  }
  return out
}

function verbatim(on) {
  if (on && !nf) { print ".PP"; print ".nf" }
  if (!on && nf) print ".fi"
  nf = on
}

{ line[++count] = $0 }

END {
  print ".TH " toupper(name) " 1 \"\" \"" name " " version "\" \"User Commands\""
  print ".SH NAME"
  print name " \\- " roff(summary)
  print ".SH SYNOPSIS"
  usage = line[1]
  sub(/^Usage: [^ ]*/, "", usage)
  print ".B " name
  if (usage != "") print roff(substr(usage, 2))
  print ".SH DESCRIPTION"
  for (i = 2; i <= count && line[i] != ""; i++) print roff(line[i])
  nf = 0; options = 0; notes = 0
  for (; i <= count; i++) {
    l = line[i]
    if (l ~ /^[^ ].*:$/) {
      heading = substr(l, 1, length(l) - 1)
      verbatim(0)
      if (heading == "Options") { print ".SH OPTIONS"; options = 1 }
      else if (heading == "Exit codes") { print ".SH \"EXIT STATUS\""; options = 0 }
      else if (line[i + 1] ~ /^  -/) { print ".SS \"" roff(heading) "\""; options = 1 }
      else {
        if (!notes) print ".SH NOTES"
        notes = 1; options = 0
        print ".SS \"" roff(heading) "\""
      }
      continue
    }
    if (options && l ~ /^  -/) {
      verbatim(0)
      rest = substr(l, 3)
      if (match(rest, /   */)) { t = substr(rest, 1, RSTART - 1); text = substr(rest, RSTART + RLENGTH) }
      else { t = rest; text = "" }
      print ".TP"
      print term(t)
      if (text != "") print roff(text)
      while (i < count && line[i + 1] ~ /^    +[^ ]/) {
        i++
        c = line[i]; sub(/^ +/, "", c)
        print roff(c)
      }
      continue
    }
    if (l == "") {
      if (nf) print ""
      continue
    }
    verbatim(1)
    print roff(l)
  }
  verbatim(0)
  if (see != "") {
    print ".SH \"SEE ALSO\""
    print "\\fB" roff(see) "\\fR(1); the manual in " roff(doc) "/README.md and its docs/ pages."
  }
}
