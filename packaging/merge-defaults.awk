# Completes an INI file (main.ini) with the defaults of a new version of the package:
#   awk -f merge-defaults.awk part=old <previous defaults> part=new <new defaults> \
#       part=scan <main.ini> part=out <main.ini>       the completed main.ini on stdout
# A key missing from main.ini gets the new default, added after the last key of its group (or in a
# new group at the end); a key that still holds the previous default follows the new one; every
# other line, comment and line ending is copied as it is. Group and key names match
# case-insensitively, as kestrel reads them; values are compared as bytes (run it with LC_ALL=C:
# the file may be GBK).
function trim(s) { sub(/^[ \t]+/, "", s); sub(/[ \t\r]+$/, "", s); return s }
# Sets kind ("group", "key" or ""), name and value for one line.
function parse(line,    t, eq) {
    t = trim(line); kind = ""; name = ""; value = ""
    if (t == "" || t ~ /^[;#]/) return
    if (t ~ /^\[/) {
        if (index(t, "]") > 2) { kind = "group"; name = tolower(trim(substr(t, 2, index(t, "]") - 2))) }
        return
    }
    eq = index(t, "=")
    if (eq > 1 && trim(substr(t, 1, eq - 1)) != "") {
        kind = "key"; name = tolower(trim(substr(t, 1, eq - 1))); value = trim(substr(t, eq + 1))
    }
}
FNR == 1 { g = "" }
{ parse($0) }
part == "old" { if (kind == "group") g = name; else if (kind == "key") old[g SUBSEP name] = value; next }
part == "new" {
    if (kind == "group") {
        g = name
        if (!(g in groupSeen)) { groupSeen[g] = 1; groups[++groupCount] = g; groupTitle[g] = trim($0) }
    } else if (kind == "key") {
        if (!((g SUBSEP name) in new)) { keys[g, ++keyCount[g]] = name; keyLine[g SUBSEP name] = trim($0) }
        new[g SUBSEP name] = value
    }
    next
}
part == "scan" {
    if (FNR == 1) crlf = /\r$/
    if (kind == "group") { g = name; present[g] = 1; insertAfter[g] = FNR }
    else if (kind == "key") { has[g SUBSEP name] = 1; insertAfter[g] = FNR }
    next
}
part == "out" {
    line = $0
    if (kind == "group") g = name
    else if (kind == "key" && (g SUBSEP name) in new && (g SUBSEP name) in old \
             && value == old[g SUBSEP name] && new[g SUBSEP name] != old[g SUBSEP name]) {
        # The new value replaces the old one only: the spaces after "=" and the line end stay.
        eq = index(line, "=")
        match(substr(line, eq + 1), /^[ \t]*/)
        line = substr(line, 1, eq + RLENGTH) new[g SUBSEP name] (line ~ /\r$/ ? "\r" : "")
    }
    print line
    for (i = 1; i <= groupCount; i++)
        if (groups[i] in insertAfter && insertAfter[groups[i]] == FNR) addMissing(groups[i])
}
function addMissing(group,    j, k) {
    for (j = 1; j <= keyCount[group]; j++) {
        k = keys[group, j]
        if (!((group SUBSEP k) in has)) print keyLine[group SUBSEP k] (crlf ? "\r" : "")
    }
}
END {
    for (i = 1; i <= groupCount; i++) {
        if (groups[i] in present) continue
        print (crlf ? "\r" : "")
        print groupTitle[groups[i]] (crlf ? "\r" : "")
        addMissing(groups[i])
    }
}
