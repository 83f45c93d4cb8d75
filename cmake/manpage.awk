# Turns the --help text of a program into a manual page (man(7) markup).
#
#   PROGRAM --help | awk -v name=NAME -v summary=TEXT -v source=TEXT -f manpage.awk
#
# The text's first line, "usage: NAME ARGUMENTS", is the synopsis; lines that
# start with spaces and a dash are options ("  --port PORT   what it does",
# continued on further indented lines); every other line is description.

function escape(text) {
    gsub(/\\/, "\\e", text)
    return text
}

# A text line of the page: one that starts with a dot or a quote would be read
# as a request.
function text_line(text) {
    text = escape(text)
    if (text ~ /^[.']/) text = "\\&" text
    return text
}

# "--port PORT" in bold and italics; dashes as minus signs, so that the option
# can be searched for and copied.
function option_tag(usage,    words, n, i, tag, word) {
    n = split(usage, words, / +/)
    tag = ""
    for (i = 1; i <= n; i++) {
        word = escape(words[i])
        if (word ~ /^-/) {
            gsub(/-/, "\\-", word)
            word = "\\fB" word "\\fR"
        } else {
            word = "\\fI" word "\\fR"
        }
        tag = tag (i > 1 ? " " : "") word
    }
    return tag
}

NR == 1 {
    synopsis = $0
    sub(/^[Uu]sage: +[^ ]+ */, "", synopsis)
    next
}

/^ +-/ {
    usage = $0
    sub(/^ +/, "", usage)
    what = ""
    gap = index(usage, "  ")
    if (gap > 0) {
        what = substr(usage, gap)
        sub(/^ +/, "", what)
        usage = substr(usage, 1, gap - 1)
    }
    options[++option_count] = ".TP\n" option_tag(usage) (what == "" ? "" : "\n" text_line(what))
    next
}

/^ +[^ ]/ && option_count > 0 && description_count == 0 {
    more = $0
    sub(/^ +/, "", more)
    options[option_count] = options[option_count] "\n" text_line(more)
    next
}

/^ *$/ {
    if (description_count > 0) description[++description_count] = ".PP"
    next
}

{
    more = $0
    sub(/^ +/, "", more)
    description[++description_count] = text_line(more)
}

END {
    if (NR == 0) {
        print "manpage.awk: no --help text" > "/dev/stderr"
        exit 1
    }
    printf ".TH %s 1 \"\" \"%s\" \"User Commands\"\n", toupper(name), source
    print ".SH NAME"
    print escape(name) " \\- " escape(summary)
    print ".SH SYNOPSIS"
    print ".B " escape(name)
    if (synopsis != "") print text_line(synopsis)
    print ".SH DESCRIPTION"
    print text_line(summary) "."
    if (description_count > 0) print ".PP"
    for (i = 1; i <= description_count; i++) print description[i]
    if (option_count > 0) print ".SH OPTIONS"
    for (i = 1; i <= option_count; i++) print options[i]
}
