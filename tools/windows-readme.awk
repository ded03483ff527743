# The Windows zip's README.txt, cut from the user's guide:
#
#   awk -f tools/windows-readme.awk doc/guide.txt > README.txt
#   awk -v out=README.txt -f tools/windows-readme.awk doc/guide.txt
#
# The guide is written so that a cut is all it takes, never a rewrite, and
# the two cannot drift apart. Left out:
#   - a section whose title names Linux (a title is a line underlined
#     with dashes), up to the next title;
#   - a unit that starts with "On Linux", and the units right after it
#     that are indented deeper (its examples). A unit is a paragraph; a
#     list item ("- " or "1. " and the lines under it); or an entry of a
#     list of lines or options: a line at two spaces that follows lines
#     indented deeper, with the lines under it. An entry also counts as
#     starting with "On Linux" when its explanation, the first line under
#     it at six spaces or more (past a long entry's own second line at
#     four), does.
# Blank lines stand as in the guide: before a unit kept, as many as
# before it or before any unit left out since the last one kept. Lines
# end in CRLF, for Notepad and the like.

function emit(s) {
	if (out != "")
		print s > out
	else
		print s
}

function indent_of(s) { match(s, /^ */); return RLENGTH }

# The words a line starts with, past its indentation and list mark.
function words_of(s) {
	sub(/^ */, "", s)
	sub(/^(- |[0-9]+\. )/, "", s)
	return s
}

function linux_only(first, second) {
	return words_of(first) ~ /^On Linux/ || (second != "" && words_of(second) ~ /^On Linux/)
}

{ line[NR] = $0 }

END {
	ORS = "\r\n"
	blanks = 0          # blank lines before the unit being read
	held = 0            # blank lines owed to the next unit kept
	dropping = 0        # inside a section left out
	drop_indent = -1    # units deeper than this are left out with the last
	for (i = 1; i <= NR; i++) {
		s = line[i]
		if (s ~ /^ *$/) {
			blanks++
			continue
		}
		title = i < NR && line[i + 1] ~ /^---+$/
		prev = i > 1 ? line[i - 1] : ""
		starts = blanks > 0 || i == 1 || title || s ~ /^ *(- |[0-9]+\. )/ || \
		         (indent_of(s) == 2 && prev !~ /^ *$/ && indent_of(prev) > 2)
		if (starts) {
			if (title)
				dropping = s ~ /Linux/
			second = ""
			if (indent_of(s) == 2) {
				for (j = i + 1; j <= NR && line[j] !~ /^ *$/ && indent_of(line[j]) > 2 && indent_of(line[j]) < 6; j++)
					;
				if (j <= NR && indent_of(line[j]) >= 6)
					second = line[j]
			}
			if (dropping) {
				kept = 0
			} else if (drop_indent >= 0 && indent_of(s) > drop_indent) {
				kept = 0
			} else if (!title && linux_only(s, second)) {
				kept = 0
				drop_indent = indent_of(s)
			} else {
				kept = 1
				drop_indent = -1
			}
			if (blanks > held)
				held = blanks
			if (kept) {
				for (; held > 0; held--)
					emit("")
			}
			blanks = 0
		}
		if (kept)
			emit(s)
	}
	if (out != "" && close(out) != 0) {
		print "windows-readme: cannot write " out > "/dev/stderr"
		exit 1
	}
}
