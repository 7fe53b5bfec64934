#!/usr/bin/env bash
# The README and the guide against the tree:
#   docs_test.sh SOURCE_DIR readme-length   README.md has at most 300 lines
#   docs_test.sh SOURCE_DIR links           every link of README.md and docs/*.md to a file resolves
#   docs_test.sh SOURCE_DIR architecture    every path docs/architecture.md names exists, and every
#                                           Class::member it names is in the code
# Prints each fault and fails.
set -euo pipefail
root=$1
check=$2
cd "$root"
status=0

fault() {
  echo "$1"
  status=1
}

case "$check" in
  readme-length)
    lines=$(wc -l <README.md)
    [ "$lines" -le 300 ] || fault "README.md has $lines lines, more than 300"
    ;;

  links)
    for page in README.md docs/*.md; do
      dir=$(dirname "$page")
      # Every ](target) of a link or a picture, without its title or anchor.
      while IFS= read -r target; do
        case "$target" in
          http://* | https://* | mailto:* | '#'*) continue ;;
        esac
        path=${target%%#*}
        path=${path%% *}
        [ -e "$dir/$path" ] || fault "$page: the link to $target leads nowhere"
      done < <(grep -o '](\([^)]*\))' "$page" | sed 's/^](\(.*\))$/\1/')
    done
    ;;

  architecture)
    page=docs/architecture.md
    tops="common|toolkit|vellora|tambrix|pcxprint|orvanix|shell|platform|app|tools|man|docs|samples|tests|bench|scripts"
    # Paths of the tree: a top folder, then names; a * stands for any name.
    while IFS= read -r path; do
      path=${path%[.,;:]}
      if [[ $path == *'*'* ]]; then
        compgen -G "$path" >/dev/null || fault "$page names $path, which matches nothing"
      else
        [ -e "$path" ] || fault "$page names $path, which does not exist"
      fi
    done < <(grep -oE "(^|[^A-Za-z0-9_./-])($tops)/[A-Za-z0-9_./*-]*" "$page" | sed -E 's/^[^a-z]//' | sort -u)
    # Members named as `Class::member`: the member must be in the code.
    while IFS= read -r name; do
      member=${name##*::}
      grep -rqw --include='*.h' --include='*.cpp' -e "$member" common toolkit platform app vellora tambrix pcxprint orvanix shell ||
        fault "$page names $name, which the code does not have"
    done < <(grep -oE '`[A-Za-z_][A-Za-z0-9_]*::[A-Za-z_][A-Za-z0-9_]*`' "$page" | tr -d '`' | sort -u)
    # Other names in backticks that look like code (a class or a function) must be in it too.
    while IFS= read -r name; do
      grep -rqw --include='*.h' --include='*.cpp' -e "$name" common toolkit platform app vellora tambrix pcxprint orvanix shell ||
        fault "$page names \`$name\`, which the code does not have"
    done < <(grep -oE '`[A-Z][A-Za-z0-9]+`|`[a-z]+[A-Z][A-Za-z0-9]*`' "$page" | tr -d '`' | sort -u)
    ;;

  *)
    echo "docs_test.sh: unknown check $check" >&2
    exit 2
    ;;
esac
exit $status
