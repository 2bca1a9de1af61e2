# Peer for the benchmark: every line of both files, interleaved by line number
# (at each number the new line, then the reference line), "++ " for a new line,
# "-- " for a deleted line and three blanks for a same line. Lines of a text are
# paired occurrence by occurrence in file order.
#   awk -f nth.awk REF NEW
NR == FNR { r[FNR] = $0; left[$0]++; nr = FNR; next }
{
    n[FNR] = $0; nn = FNR
    if (left[$0] > 0) { left[$0]--; paired[$0]++ } else isnew[FNR] = 1
}
END {
    last = nr > nn ? nr : nn
    for (k = 1; k <= last; k++) {
        if (k in isnew) print "++ " n[k]
        if (k <= nr) {
            t = r[k]
            if (paired[t] > 0) { paired[t]--; print "   " t } else print "-- " t
        }
    }
}
