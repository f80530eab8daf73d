#!/bin/sh
# Usage: make_kernel_dir.sh <dir> [mode]
#
# Makes <dir> a kernel directory for the shell: <dir>/torvelin-kernel is a
# small wrapper that execs the test kernel, so the pid the shell started is
# the pid the kernel publishes. With a mode, the wrapper fixes
# TORVELIN_TEST_KERNEL_MODE to it; without one the environment decides.
set -eu

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: $0 <dir> [mode]" >&2
    exit 2
fi

here=$(CDPATH='' cd -- "$(dirname -- "$0")" && pwd -P)
kernel="$here/test_kernel.py"

# Quotes a value for the generated script.
quote() {
    printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"
}

mkdir -p -- "$1"
wrapper="$1/torvelin-kernel"
{
    echo '#!/bin/sh'
    if [ $# -eq 2 ]; then
        echo "TORVELIN_TEST_KERNEL_MODE=$(quote "$2")"
        echo 'export TORVELIN_TEST_KERNEL_MODE'
    fi
    echo "exec /usr/bin/env python3 $(quote "$kernel") --argv0 \"\$0\" \"\$@\""
} > "$wrapper"
chmod 0755 -- "$wrapper"
