#!/usr/bin/env bash
# Fails when a source file includes a module above its own. The modules, from the top:
#   app > service > setup > report > pipeline > runtime, audio (side by side; neither includes the other) > platform
# A file may include its own module and any module below it.
set -uo pipefail
cd "$(dirname "$0")/.."
rank() {
  case $1 in
    app) echo 7 ;; service) echo 6 ;; setup) echo 5 ;; report) echo 4 ;; pipeline) echo 3 ;; runtime | audio) echo 2 ;; platform) echo 1 ;;
    *) echo 0 ;;
  esac
}
status=0
while IFS= read -r line; do
  file=${line%%:*}
  from=${file#src/}; from=${from%%/*}
  to=$(sed -E 's/.*#include "([a-z_]+)\/.*/\1/' <<<"$line")
  rf=$(rank "$from") rt=$(rank "$to")
  if ((rt == 0)) || [ "$from" = "$to" ]; then continue; fi
  if ((rt > rf)) || { ((rt == rf)) && [ "$from" != "$to" ]; }; then
    echo "upward include: $line"
    status=1
  fi
done < <(grep -rnE '^#include "[a-z_]+/' src)
((status == 0)) && echo "[includes] every include points down"
exit $status
