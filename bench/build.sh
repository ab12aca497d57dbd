# The Release build of the benchmarks (sourced, not run), shared by bench/run and bench/lib.sh.
# The caller sets `root` (the clone), `build` (the build folder), `die` and `say` first.
# shellcheck shell=bash

# build_source: the tree a build folder was configured from (its CMake cache says), or nothing
# when it has not been configured yet.
build_source() {
    [ -f "$build/CMakeCache.txt" ] || return 0
    awk -F= '/^CMAKE_HOME_DIRECTORY:/ { print $2; exit }' "$build/CMakeCache.txt"
}

# bench_build TARGET...: the targets built in $build. A folder not yet configured, or configured
# from this clone, is configured by the bench preset first; one configured from another tree (an
# older build to compare against) keeps that tree's sources and its configuration, and is only
# brought up to date. VESSORA_BENCH_JOBS (default: every core) caps the compiler's jobs, for a
# machine that others build on too.
bench_build() {
    local source
    source=$(build_source)
    say "Release build in $build${source:+ (sources: $source)}"
    mkdir -p "$build"
    if [ -z "$source" ] || [ "$(cd "$source" 2> /dev/null && pwd -P)" = "$(cd "$root" && pwd -P)" ]; then
        (cd "$root" && cmake --preset bench -B "$build") > "$build/bench-cmake.log" 2>&1 ||
            { cat "$build/bench-cmake.log" >&2; die "cmake failed"; }
    fi
    cmake --build "$build" -j "${VESSORA_BENCH_JOBS:-$(nproc)}" --target "$@" > "$build/bench-build.log" 2>&1 ||
        { tail -50 "$build/bench-build.log" >&2; die "build failed"; }
}

# build_commit: the commit of the tree $build was made from, marked when that tree has changes.
build_commit() {
    local source commit
    source=$(build_source)
    source=${source:-$root}
    commit=$(git -C "$source" rev-parse --short HEAD 2> /dev/null || echo unknown)
    git -C "$source" diff --quiet HEAD 2> /dev/null || commit="$commit with local changes"
    echo "$commit"
}
