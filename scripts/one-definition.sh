#!/usr/bin/env bash
# Fails when a symbol is defined strongly in one of the object files given and weakly in another:
# a function defined out of line in a source and again inline in a header (or a template's explicit
# specialisation one source never saw). The linker says nothing of it, keeping the strong copy for
# some callers while others run the copy inlined into them. Prints each such symbol, demangled.
# Usage: one-definition.sh OBJECT... (or @FILE, a file listing them, as nm reads it)
set -euo pipefail
found=$(nm -A --defined-only "$@" | awk '
    # "file.o:ADDRESS TYPE NAME"; the name is the last field, the type the one before.
    { type = $(NF - 1); name = $NF }
    type ~ /^[TDBR]$/ { strong[name] = 1 }
    type ~ /^[WV]$/ { weak[name] = 1 }
    END { for (name in strong) if (name in weak) print name }')
if [[ -n "$found" ]]; then
  echo "one-definition: defined both out of line and inline (or as a template) elsewhere:" >&2
  c++filt <<<"$found" | sed 's/^/  /' >&2
  exit 1
fi
