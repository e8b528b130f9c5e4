#!/usr/bin/env bash
# Prints how many compiles a build may run at once: one per core in $1
# (default: all), but no more than the memory holds, since a compile of
# sixteen files takes up to 2.5 GB and a compiler killed for memory fails the
# build.
cores=${1:-$(nproc)}
memory=$(( $(awk '/^MemTotal:/ {print $2}' /proc/meminfo) / (2560 * 1024) ))
jobs=$(( memory < cores ? memory : cores ))
echo $(( jobs < 1 ? 1 : jobs ))
