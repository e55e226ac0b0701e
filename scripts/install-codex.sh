#!/usr/bin/env bash
# Gives the tests the real Codex command-line agent: the npm package @openai/codex, pinned, is
# installed with `npm install --prefix` once into a cache folder outside the clone and shared by
# every clone, never into a home the agent bridge searches (~/.local/bin, ~/.codex, ...).
#   scripts/install-codex.sh
# Prints the path of the `codex` executable on standard output. The cache is $OSTREL_CODEX_CACHE,
# else ${XDG_CACHE_HOME:-~/.cache}/ostrel-test/codex; the pinned version already there is not
# installed again. Exits non-zero, printing nothing on standard output, when Node.js or npm is
# missing or the registry cannot be reached: the tests that drive the real agent then skip.
set -euo pipefail

# The agent's options and its request and event formats change between releases; the tests are
# written against this one.
version=0.171.0

cache=${OSTREL_CODEX_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/ostrel-test/codex}
prefix="$cache/$version"
executable="$prefix/node_modules/.bin/codex"

# The package's own manifest is written last by npm, so a version there means a finished install.
installed() {
  [[ -x $executable ]] &&
    grep -q "\"version\": *\"$version\"" "$prefix/node_modules/@openai/codex/package.json" 2>/dev/null
}

if ! installed; then
  if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    echo "install-codex: Node.js and npm are needed to install @openai/codex@$version" \
      "(Debian's packages nodejs and npm, or a Node.js distribution that brings npm)" >&2
    exit 1
  fi
  mkdir -p "$cache"
  # A half-finished install must never be taken for the pinned one: install beside it, then move
  # the whole folder into place.
  work=$(mktemp -d "$cache/install.XXXXXX")
  chmod 755 "$work"
  trap 'rm -rf "$work"' EXIT
  # npm's own download cache is kept beside the install, not in ~/.npm, and dropped with it: the
  # package is fetched once per pinned version anyway.
  if ! npm install --prefix "$work" --cache "$work/.npm-cache" --no-save --no-audit --no-fund \
    --loglevel=error "@openai/codex@$version" >&2; then
    echo "install-codex: npm could not install @openai/codex@$version" >&2
    exit 1
  fi
  rm -rf "$work/.npm-cache" "$prefix"
  mv "$work" "$prefix"
  trap - EXIT
  installed || { echo "install-codex: @openai/codex@$version did not install its codex executable" >&2; exit 1; }
fi

echo "$executable"
