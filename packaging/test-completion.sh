#!/usr/bin/env bash
# Loads the bash completion of vandrel-cli and asks it what a user's Tab would ask: the commands and each
# command's options must be those the program's --help lists, --keep offers first|last, -d folders only, and
# file arguments the files.
#   test-completion.sh vandrel-cli.bash path/to/vandrel-cli
set -uo pipefail
completion=$1
cli=$2
failures=0

# shellcheck source=/dev/null
source "$completion" || { echo "cannot load $completion" >&2; exit 1; }
if [[ $(complete -p vandrel-cli 2>/dev/null) != *"-F _vandrel_cli "* ]]; then
    echo "$completion sets no completion for vandrel-cli" >&2
    exit 1
fi

# The sorted offers for a command line whose words are the arguments, the last one being completed.
Offers()
{
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _vandrel_cli vandrel-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//'
}

Expect()
{
    local expected=$1
    shift
    local actual
    actual=$(Offers "$@")
    if [[ $actual != "$expected" ]]; then
        echo "FAIL: '$*' offers [$actual], expected [$expected]" >&2
        failures=$((failures + 1))
    fi
}

# Option names from a --help text: the first column of the "Options:" block, "-n,--nodes" split at the comma.
HelpOptions()
{
    "$cli" "$@" --help | awk '/^Options:/ { on = 1; next } /^[^ ]/ { on = 0 } on && $1 ~ /^-/ { print $1 }' |
        tr ',' '\n' | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//'
}

commands=$("$cli" --help | awk '/^Subcommands:/ { on = 1; next } /^[^ ]/ { on = 0 } on && NF { print $1 }' |
    LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')
[[ -n $commands ]] || { echo "no commands in $cli --help" >&2; exit 1; }
Expect "$commands" vandrel-cli ''
Expect "$(HelpOptions)" vandrel-cli -
for command in $commands; do
    options=$(HelpOptions "$command")
    [[ -n $options ]] || { echo "no options in $cli $command --help" >&2; exit 1; }
    Expect "$options" vandrel-cli "$command" -
done

Expect "remove report" vandrel-cli re
Expect "first last" vandrel-cli remove --keep ''
Expect "last" vandrel-cli batch -n //item --keep l
Expect "first" vandrel-cli batch --keep = f # what bash makes of --keep=f
Expect "--keep --key" vandrel-cli remove --ke
Expect "" vandrel-cli keys --ke # keys removes nothing
Expect "" vandrel-cli remove -n ''

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir out
touch catalog.xml 'two words.xml'
Expect "out" vandrel-cli batch -k @id -d ''
Expect "catalog.xml out two words.xml" vandrel-cli scan -n //item ''
Expect "catalog.xml" vandrel-cli remove -n //item -k @id c
Expect "two words.xml" vandrel-cli remove -o tw

if ((failures > 0)); then
    echo "$failures completion checks failed" >&2
    exit 1
fi
echo "bash completion: every check passed"
