#!/bin/sh
# Tests pos (pos.c) against a hidden virtual VELKOPAD, as a CI job would: no display, no sleeps.
# Each step waits for what the program does (an expect of velkopad-ctl run, or velkopad-ctl
# wait, checked by the device at each change) and the end checks what it did (velkopad-ctl
# events). Exits non-zero at the first
# thing that went wrong.
#   sh pos-test.sh [./pos]
# (velkopad-run starts the device; the script runs itself under it.)
set -eu
pos=${1:-./pos}
ctl=$(pkg-config --variable=velkopad_ctl velkowin)

# A private hidden device for this test, on a socket and folder of its own (VELKO_SOCKET), gone
# with the test however it ends; should a step fail, its events, state and a picture of its
# display are kept in velkopad-artifacts/.
if [ "${2:-}" != --inside ]; then
    run=$(pkg-config --variable=velkopad_run velkowin)
    exec "$run" --artifacts velkopad-artifacts --artifacts-on-failure -- sh "$0" "$pos" --inside
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for sample in completo erro; do
    "$ctl" reset
    since=$("$ctl" events | tail -n 1 | sed 's/^{"seq":\([0-9]*\),.*/\1/')
    "$pos" &
    pos_pid=$!
    # The session as one script over one connection (velkopad-ctl run): it stops at the first
    # expect that does not hold, naming its line and the state it saw (exit 6). A CI job adds
    # --junit report.xml or --tap for its report.
    "$ctl" run - <<EOF
# The prompt is shown and the reader on: only now is a swipe read.
expect reader=1 'line1~^PASSE O CARTAO' within 5000
swipe --sample $sample
# Everything the program sent has reached the device once it has gone.
expect event=disconnect within 5000
EOF
    wait "$pos_pid"
    "$ctl" events --since "$since" > "$work/events.jsonl"
    beeps=$(grep -c '"name":"buzzer","value":true' "$work/events.jsonl" || true)
    if [ "$sample" = completo ]; then
        echo "expect line1=APROVADO 'line2=CARTAO FINAL 1111'" | "$ctl" run -
        [ "$beeps" -eq 0 ]
        # The number is masked in the events.
        grep -q '"type":"card","number":"411111\*\*\*\*\*\*1111"' "$work/events.jsonl"
    else
        "$ctl" wait --timeout 0 'line1=ERRO DE LEITURA' >/dev/null
        [ "$beeps" -eq 1 ]
    fi
    # It closed the reader before it went.
    "$ctl" wait --timeout 0 reader=0 hosts=0 >/dev/null
    echo "pos-test: $sample: ok"
done
