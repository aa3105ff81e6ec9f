# bash completion for tessarine and tessarine-wire: their options, the values of --ui, and
# the wire tool's commands with each one's options. Installed under both names, so that
# either command loads both.

# The word being completed, with the words bash split off at '=' joined back: sets cur,
# prev (the option whose value cur is, if any) and wants (1: cur is that value).
_tessarine_words() {
    local i=$COMP_CWORD
    cur=${COMP_WORDS[i]}
    prev=${COMP_WORDS[i - 1]}
    wants=0
    if [[ $cur == = ]]; then
        cur=""
        wants=1
    elif [[ $prev == = ]]; then
        prev=${COMP_WORDS[i - 2]}
        wants=1
    elif [[ $cur == --*=* ]]; then
        # '=' is not a word break here: the value follows it within the word.
        prev=${cur%%=*}
        cur=${cur#*=}
        wants=2
    fi
}

# Replies with the words of $1 that start with cur; after "--opt=" in one word, each keeps
# its "--opt=".
_tessarine_reply() {
    local word
    COMPREPLY=()
    for word in $1; do
        [[ $word == "$cur"* ]] || continue
        if [[ $wants == 2 ]]; then
            COMPREPLY+=("$prev=$word")
        else
            COMPREPLY+=("$word")
        fi
    done
}

_tessarine() {
    local cur prev wants
    _tessarine_words
    case $prev in
        --ui) _tessarine_reply "headless qt tty"; return ;;
        --nick | --port) COMPREPLY=(); return ;;
        --profile)
            # The folder is optional: an option may follow instead.
            if [[ $wants != 0 || $cur != -* ]]; then
                COMPREPLY=($(compgen -d -- "$cur"))
                return
            fi ;;
    esac
    _tessarine_reply "--ui= --headless --script --json --nick --profile --port --version --help"
    if [[ ${#COMPREPLY[@]} == 1 && ${COMPREPLY[0]} == *= ]]; then
        compopt -o nospace 2>/dev/null
    fi
}

_tessarine_wire() {
    local cur prev wants
    _tessarine_words
    if [[ $COMP_CWORD == 1 ]]; then
        _tessarine_reply "decode encode listen send probe --help --version"
        return
    fi
    case $prev in
        --port | --nick | --seconds) COMPREPLY=(); return ;;
        --to) _tessarine_reply "127.255.255.255 255.255.255.255 auto"; return ;;
    esac
    case ${COMP_WORDS[1]} in
        listen) _tessarine_reply "--port" ;;
        send) _tessarine_reply "--port --to" ;;
        probe) _tessarine_reply "--port --to --nick --seconds" ;;
        *) COMPREPLY=() ;;
    esac
}

complete -F _tessarine tessarine
complete -F _tessarine_wire tessarine-wire
