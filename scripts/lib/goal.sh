# The ratio and the verdict of a goal line (bench/goal.h), for the benchmark scripts: sourced
# by bench/bench_*.sh. The ratio is how many times the goal the figure reaches, so 1 or more
# is met: measured / wanted for "at_least", wanted / measured for "under" and "at_most".
#   goal_verdict MEASURED under|at_most|at_least WANTED     prints "RATIO met" or "RATIO NOT met"
goal_verdict() {
  # The comparisons stand in statements of their own: in a printf list a ">" is a
  # redirection to POSIX awk (mawk, Debian's default).
  awk -v m="$1" -v rel="$2" -v w="$3" 'BEGIN {
    ratio = 0
    if (rel == "at_least") { if (w > 0) ratio = m / w }
    else if (m > 0) ratio = w / m
    met = ratio >= 1
    if (rel == "under") met = m < w
    verdict = "NOT met"
    if (met) verdict = "met"
    printf "%.2f %s\n", ratio, verdict
  }'
}
