#!/usr/bin/env bash
# Formats every C++ file of the tree with .clang-format, once, and switches
# the format check (tests/rules, rules_format) from the lines changed since
# tools/format-base to every line of every file. Run at the tree's root, on a
# clean working tree, and commit the result on its own:
#   tools/format-tree.sh && git commit -am "Format the tree with .clang-format"
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang-format >/dev/null; then
  echo "clang-format is not installed" >&2
  exit 1
fi
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "the working tree has changes: commit them first, so that the format commit holds only formatting" >&2
  exit 1
fi

# clang-format wraps a one-line enum into a ragged column when no column
# limit is set: such an enum gets one enumerator per line first.
git ls-files -z '*.cpp' '*.h' | xargs -0 -r perl -i -pe '
  if (/^(\s*)((?:enum(?: class| struct)?)\s+\w+(?:\s*:\s*\w+)?)\s*\{([^{}]*)\};\s*$/) {
    my ($indent, $head, $body) = ($1, $2, $3);
    my @names = grep { length } map { s/^\s+|\s+$//gr } split /,/, $body;
    $_ = "$indent$head {\n" . join(",\n", map { "$indent    $_" } @names) . "\n$indent};\n";
  }'
git ls-files -z '*.cpp' '*.h' | xargs -0 -r -n 20 -P "$(nproc)" clang-format -i --style=file

cat > tools/format-base <<'BASE'
# The format check (tests/rules, rules_format): the tree is formatted with
# .clang-format, and every file is checked whole.
tree
BASE
echo "Formatted $(git diff --name-only | grep -c -E '\.(cpp|h)$' || true) files; $(git diff --numstat -- '*.cpp' '*.h' | awk '{s += $2} END {print s + 0}') lines changed."
