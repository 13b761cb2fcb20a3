#!/usr/bin/env bash
# What the package installs beside the command: the manual page and the bash
# and zsh completions, each naming every command and option of `--help`.
#   reference.sh VELMORA_BINARY BUILD_DIR
set -euo pipefail
velmora=$1
build=$2
name=reference-test
source "$(dirname "$0")/cli-test-helpers.sh"

cmake --install "$build" --prefix "$work/usr" >/dev/null
manual="$work/usr/share/man/man1/velmora.1"
bash_completion="$work/usr/share/bash-completion/completions/velmora"
zsh_completion="$work/usr/share/zsh/vendor-completions/_velmora"
for file in "$manual" "$bash_completion" "$zsh_completion"; do
  [ -s "$file" ] || fail "not installed: $file"
done
man -l "$manual" >/dev/null 2>&1 || groff -man -Tutf8 "$manual" >/dev/null || fail "the manual page does not render"
bash -n "$bash_completion" || fail "the bash completion does not parse"

# The commands and options --help lists, with their parent command.
subcommands() { "$velmora" "$@" --help | sed -n '/^Subcommands:/,$p' | awk 'NR > 1 && /^  [a-z]/ { print $1 }'; }
options() { "$velmora" "$@" --help | sed -n '/^Options:/,/^Subcommands:/p' | grep -oE -- '--[a-z][a-z-]*' | grep -vx -- --help || true; }
checked=0
for command in $(subcommands); do
  for sub in "" $(subcommands "$command"); do
    words="$command${sub:+ $sub}"
    grep -qxF ".B ${words//-/\\-}" "$manual" || grep -qF ".B ${words//-/\\-} " "$manual" \
      || fail "the manual page lacks the command '$words'"
    for option in $(options $words); do
      grep -qF -- "${option//-/\\-}" "$manual" || fail "the manual page lacks $option of '$words'"
      grep -qF -- "$option" "$bash_completion" || fail "the bash completion lacks $option of '$words'"
      grep -qF -- "$option" "$zsh_completion" || fail "the zsh completion lacks $option of '$words'"
    done
    grep -qE "(^| )${sub:-$command}([ )]|$)" "$bash_completion" || fail "the bash completion lacks '$words'"
    grep -qE "(^| )${sub:-$command}([ )]|$)" "$zsh_completion" || fail "the zsh completion lacks '$words'"
    checked=$((checked + 1))
  done
done
[ "$checked" -gt 20 ] || fail "only $checked commands found in --help"

# The completion offers what a person types next.
source "$bash_completion"
COMP_WORDS=(velmora sta); COMP_CWORD=1; _velmora
[[ " ${COMPREPLY[*]} " == *" status "* ]] || fail "bash does not complete 'sta': ${COMPREPLY[*]}"
COMP_WORDS=(velmora list --se); COMP_CWORD=2; _velmora
[[ " ${COMPREPLY[*]} " == *" --search "* ]] || fail "bash does not complete 'list --se': ${COMPREPLY[*]}"
echo "PASS ($checked commands)"
