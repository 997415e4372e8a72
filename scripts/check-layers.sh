#!/usr/bin/env bash
# Checks that the layers depend downwards only, by what each source file
# includes:
#   data/      data/ only, and of Qt only Qt Core (no widget, no GUI header)
#   controls/  controls/, data/
#   export/    export/, data/
#   pages/X/   pages/X/, the pages' shared files in pages/, controls/, export/, data/
#   app/       app/, pages/, controls/, export/, data/
#   tools/     tools/, app/launcher, data/
# Usage: check-layers.sh [QTCORE_INCLUDE_DIR]; prints each breach and fails.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root" || exit 2
qtcore="${1:-}"
if [[ -z "$qtcore" ]]; then
  for d in /usr/include/*/qt6/QtCore /usr/include/qt6/QtCore; do [[ -d "$d" ]] && qtcore="$d"; done
fi

allowed_for() {
  case "$1" in
    data/*) echo "data" ;;
    controls/*) echo "controls data" ;;
    export/*) echo "export data" ;;
    pages/*/*) echo "pages/${1#pages/}" | sed 's#^\(pages/[^/]*\)/.*#\1#'; echo "pages-root controls export data" ;;
    pages/*) echo "pages-root controls export data" ;;
    app/*) echo "app pages pages-root controls export data" ;;
    tools/*) echo "tools app/launcher data" ;;
  esac
}

breaches=0
while IFS= read -r file; do
  allowed=" $(allowed_for "$file" | tr '\n' ' ') "
  while IFS=: read -r line inc; do
    target="${inc#*\"}"; target="${target%\"*}"
    [[ "$target" == */* ]] || continue
    top="${target%%/*}"
    key="$top"
    if [[ "$top" == pages ]]; then
      rest="${target#pages/}"
      if [[ "$rest" == */* ]]; then key="pages/${rest%%/*}"; else key="pages-root"; fi
    elif [[ "$target" == app/launcher.h ]]; then
      [[ "$allowed" == *" app/launcher "* || "$allowed" == *" app "* ]] && continue
    fi
    [[ "$top" =~ ^(data|controls|export|pages|app|tools)$ ]] || continue
    [[ "$top" == pages && "$allowed" == *" pages "* ]] && continue
    if [[ "$allowed" != *" $key "* ]]; then
      echo "$file:$line: includes $target, outside its layer"
      breaches=$((breaches + 1))
    fi
  done < <(grep -n -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" | sed -E 's/^([0-9]+):.*(".*").*/\1:\2/')
done < <(git ls-files -co --exclude-standard -- 'data/*' 'controls/*' 'export/*' 'pages/*' 'app/*' 'tools/*' | grep -E '\.(h|cpp)$')

# The data layer: Qt Core headers only.
while IFS=: read -r file line inc; do
  header="${inc#*<}"; header="${header%>*}"
  case "$header" in
    QtCore/*) continue ;;
    Qt*/*) ;;
    Q*) [[ -n "$qtcore" && -e "$qtcore/$header" ]] && continue ;;
    *) continue ;;
  esac
  echo "$file:$line: includes <$header>, not a Qt Core header"
  breaches=$((breaches + 1))
done < <(git ls-files -co --exclude-standard -- 'data/*' | grep -E '\.(h|cpp)$' | xargs grep -n -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*<Q' /dev/null |
         sed -E 's/^([^:]*):([0-9]+):.*(<.*>).*/\1:\2:\3/')

if [[ $breaches -gt 0 ]]; then
  echo "check-layers: $breaches include(s) break the layers"
  exit 1
fi
echo "check-layers: every include points down"
