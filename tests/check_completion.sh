#!/usr/bin/env bash
# The bash completion offers the -- words, files and folders after --data=
# and --out= and qualities after --ogg=, as bash splits them at the "=",
# and nothing after --jobs= or --tracks=: first what it offers for the
# words of a line, then lines typed with Tab into an interactive bash.
set -u
completion=$(realpath "$1")
source "$completion"
cd "$(mktemp -d)" || exit 1
trap 'rm -rf "$PWD"' EXIT
mkdir music
touch quilobgm.dat
failed=0
expect() {  # words of the line, then what COMPREPLY must hold
    local expected=$1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _bgm2wav
    local got="${COMPREPLY[*]-}"
    if [[ $got != "$expected" ]]; then
        echo "completing '$*': '$got', not '$expected'" >&2
        failed=1
    fi
}
expect "--flac" bgm2wav --fl
expect "--ogg --ogg=" bgm2wav 3 --og
expect "--tracks=" bgm2wav --tr
expect "--numbered" bgm2wav t5 --nu
expect "quilobgm.dat" bgm2wav --data = quil
expect "music quilobgm.dat" bgm2wav --data =
expect "music" bgm2wav --out = m
expect "--out=music" bgm2wav --out=m
expect "" bgm2wav --out = q
# After an "=" that takes a value of the user's own, no -- word.
expect "0 1 2 3 4 5 6 7 8 9 10" bgm2wav --ogg =
expect "1 10" bgm2wav --ogg = 1
expect "--ogg=6" bgm2wav --ogg=6
expect "" bgm2wav --jobs =
expect "quilobgm.dat" bgm2wav --cover = quil
expect "--cover=quilobgm.dat" bgm2wav --cover=q
expect "" bgm2wav --album = Q
expect "--album= --artist=" bgm2wav --a
expect "--list --list=json" bgm2wav --li
expect "" bgm2wav --tracks = 3,
expect "" bgm2wav --tracks=

# Each line typed, then Tab, then a key that writes down the line as Tab
# left it and empties it. bash reads the keys from a terminal of its own
# (script's); what was typed waits there until bash reads it, so the lines
# come out the same whatever the machine's speed.
if ! command -v script >/dev/null; then
    echo "the completion's typed lines left out: no script (util-linux) to give bash a terminal"
    if [[ $failed == 0 ]]; then exit 77; fi
    exit $failed
fi
typed=(
    "bgm2wav --fl|bgm2wav --flac "
    "bgm2wav --tr|bgm2wav --tracks="
    "bgm2wav --ogg=9|bgm2wav --ogg=9 "
    "bgm2wav --ogg=1|bgm2wav --ogg=1"
    "bgm2wav --ogg=|bgm2wav --ogg="
    "bgm2wav --jobs=|bgm2wav --jobs="
    "bgm2wav --tracks=3,|bgm2wav --tracks=3,"
    "bgm2wav 1 --out=m|bgm2wav 1 --out=music/"
    "bgm2wav --data=qu|bgm2wav --data=quilobgm.dat "
)
{
    echo 'unset HISTFILE'
    echo "PS1='\$ '"
    printf 'source %q\n' "$completion"
    echo "bind -x '\"\\C-t\": printf \"%s\\n\" \"\$READLINE_LINE\" >>lines; READLINE_LINE=; READLINE_POINT=0'"
} >rc
keys=
for line in "${typed[@]}"; do
    keys+="${line%%|*}"$'\t\x14'
done
printf '%s' "$keys"$'exit\r' >keys
INPUTRC=/dev/null TERM=dumb timeout 60 script -qec "bash --noprofile --rcfile rc -i" /dev/null <keys >typed.log 2>&1
lines=()
[[ -f lines ]] && mapfile -t lines <lines
for i in "${!typed[@]}"; do
    expected=${typed[i]#*|}
    if [[ ${lines[i]-} != "$expected" ]]; then
        echo "typing '${typed[i]%%|*}' and Tab: '${lines[i]-}', not '$expected'" >&2
        failed=1
    fi
done
exit $failed
