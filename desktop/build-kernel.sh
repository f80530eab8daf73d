#!/bin/sh
# Installs the development kernel where the shell looks for it when started
# from the repository root: kernel-build/dist/torvelin-kernel/torvelin-kernel.
#
# The installed file is a copy of kernel/torvelin_kernel.py with its execute
# bit set, so the process the shell starts is the kernel itself (its pid is
# the one it publishes). Safe to run again; works from any directory.
set -eu

script_dir=$(CDPATH='' cd -- "$(dirname -- "$0")" && pwd -P)
repo_root=$(dirname -- "$script_dir")
source_file="$repo_root/kernel/torvelin_kernel.py"
dist_dir="$repo_root/kernel-build/dist/torvelin-kernel"
target="$dist_dir/torvelin-kernel"

if [ ! -f "$source_file" ]; then
    echo "build-kernel: missing $source_file" >&2
    exit 1
fi

mkdir -p -- "$dist_dir"
# Copy then rename, so a shell starting meanwhile never runs half a file.
staging="$dist_dir/.torvelin-kernel.$$"
trap 'rm -f -- "$staging"' EXIT
cp -- "$source_file" "$staging"
chmod 0755 -- "$staging"
mv -f -- "$staging" "$target"
trap - EXIT

echo "build-kernel: installed $target"
