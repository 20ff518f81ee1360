# The scripts' one step timer (sourced, not run).
#   step NAME COMMAND...     runs the command as a step and notes how long it took
#   step_begin NAME ... step_end     the same for the lines between them
#   step_times TITLE         every step's time so far, and the total
# shellcheck shell=bash
# (Its variables carry a prefix: bash's scoping would show a step's locals to the command it runs.)

step_names=()
step_seconds=()

step_begin() {
    step_current_name=$1
    step_current_start=$EPOCHREALTIME
    echo "== $step_current_name"
}

step_end() {
    local step_took
    step_took=$(awk -v a="$step_current_start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }')
    step_names+=("$step_current_name")
    step_seconds+=("$step_took")
    echo "== $step_current_name: ${step_took}s"
}

step() {
    local step_run_name=$1
    shift
    step_begin "$step_run_name"
    "$@"
    # The command may have run steps of its own.
    step_current_name=$step_run_name
    step_end
}

step_times() {
    local i
    echo "Step times ($1):"
    for i in "${!step_names[@]}"; do
        printf '  %-40s %7ss\n' "${step_names[$i]}" "${step_seconds[$i]}"
    done
    printf '%s\n' "${step_seconds[@]}" | awk '{ total += $1 } END { printf "  %-40s %7.1fs\n", "total", total }'
}
