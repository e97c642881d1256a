# bash completion for vandrel-cli: its commands, each command's options, first|last after --keep, folders after
# -d, file names after -o, --files-from and for the files themselves. It needs nothing from bash-completion.

# The options of one command (or, for "", those before a command), short and long forms.
_vandrel_cli_options()
{
    local selection='-h --help -n --nodes -k --key -c --case-sensitive -t --trim -N --ns'
    local stream='--stream --no-stream' list='--files-from -0 --null'
    case $1 in
        remove) echo "$selection --keep -o --output --reformat $stream --check" ;;
        report) echo "$selection --groups --json --keep $stream" ;;
        scan) echo "$selection --json --across --groups $stream $list" ;;
        batch) echo "$selection --keep -d --dir -j --jobs --reformat --across $stream $list" ;;
        paths) echo "-h --help -N --ns" ;;
        keys) echo "-h --help -n --nodes -N --ns --stats --best -c --case-sensitive -t --trim" ;;
        '') echo "-h --help --version" ;;
    esac
}

# Names beginning with $1: every file and folder, or with -d folders only. One name a line, so blanks survive.
_vandrel_cli_names()
{
    local cur=$1 kind=${2:--f}
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen "$kind" -- "$cur")
}

_vandrel_cli()
{
    local cword=$COMP_CWORD
    local cur=${COMP_WORDS[cword]} prev=''
    ((cword > 0)) && prev=${COMP_WORDS[cword - 1]}
    # bash splits "--keep=la" at the "=": the option stands one word before it.
    if [[ $cur == = ]]; then
        cur=
    elif [[ $prev == = ]] && ((cword > 1)); then
        prev=${COMP_WORDS[cword - 2]}
    fi
    COMPREPLY=()

    local command='' i
    for ((i = 1; i < cword; i++)); do
        case ${COMP_WORDS[i]} in
            remove | report | scan | batch | paths | keys)
                command=${COMP_WORDS[i]}
                break
                ;;
            -*) ;;
            *) return 0 ;; # not a command: nothing sensible to offer
        esac
    done

    if [[ -n $command ]]; then
        case $prev in
            --keep)
                mapfile -t COMPREPLY < <(compgen -W 'first last' -- "$cur")
                return 0
                ;;
            -d | --dir)
                _vandrel_cli_names "$cur" -d
                return 0
                ;;
            -o | --output | --files-from)
                _vandrel_cli_names "$cur"
                return 0
                ;;
            -n | --nodes | -k | --key | -N | --ns | -j | --jobs)
                return 0 # an XPath, a binding or a number: nothing to offer
                ;;
        esac
    fi

    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$(_vandrel_cli_options "$command")" -- "$cur")
    elif [[ -z $command ]]; then
        mapfile -t COMPREPLY < <(compgen -W 'remove report scan batch paths keys' -- "$cur")
    else
        _vandrel_cli_names "$cur"
    fi
    return 0
}

complete -F _vandrel_cli vandrel-cli
