#!/usr/bin/env bash
# The lint step: every tracked C and C++ file as .clang-format lays it out, every shell script
# free of shellcheck's warnings, and every Python file free of pyflakes' findings (unused imports,
# undefined names). The clang-format is the one tests/tools/install-deps.sh installs,
# by its versioned name, since each version lays some code out otherwise.
# shellcheck source=tests/lib/lib.sh
source "$(dirname "$0")/../lib/lib.sh"
cd "$source"
clang_format=clang-format-14
need "$clang_format" shellcheck pyflakes3 git

status=0
git ls-files -z '*.c' '*.h' '*.cpp' '*.hpp' | xargs -0 "$clang_format" --dry-run --Werror || status=1

# The scripts: *.sh, and the files that start with a shell's #! line (.ci/run).
scripts=()
while IFS= read -r -d '' file; do
    if [[ $file == *.sh ]] || head -n 1 "$file" | grep -qE '^#!.*[/ ](ba)?sh$'; then
        scripts+=("$file")
    fi
done < <(git ls-files -z)
# -x follows the sources that a `# shellcheck source=` line names, from the top of the tree.
shellcheck -x -S warning "${scripts[@]}" || status=1

python=()
while IFS= read -r -d '' file; do
    python+=("$file")
done < <(git ls-files -z '*.py')
pyflakes3 "${python[@]}" || status=1

[ "$status" -eq 0 ] || fail "lint: the findings above"
echo "lint: ${#scripts[@]} scripts, ${#python[@]} Python files and the C and C++ files are clean"
