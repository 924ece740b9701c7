#!/usr/bin/env bash
# The bash completion offers the -- words, files and folders after --data=
# and --out= and qualities after --ogg=, as bash splits them at the "=",
# and nothing after --jobs= or --tracks=.
set -u
source "$1"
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
expect "" bgm2wav --tracks = 3,
expect "" bgm2wav --tracks=
exit $failed
