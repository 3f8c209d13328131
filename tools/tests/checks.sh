# Sourced by the end-to-end scripts of tools/tests after e2e_setup.sh: one way to run a program
# and look at what it said.

# Runs a program with its output in $work/out and $work/err, its exit code in code.
run() {
  code=0
  "$@" >"$work/out" 2>"$work/err" </dev/null || code=$?
}
