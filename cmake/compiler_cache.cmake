# kv_compiler_cache_launcher(<var> <source dir> <build dir> <ccache>): the compiler launcher that lets a
# clone or worktree anywhere take the compiles of another from the compiler cache.
# ccache caches files built on a precompiled header only with this sloppiness (our sources use
# neither __DATE__ nor __TIME__). The depend mode takes a missed file's headers from the compiler's
# dependency file instead of running the preprocessor once more, a few percent of a build from an
# empty cache. The cache rewrites the paths under its base folder as relative ones, and the base
# folder is the one that holds both the sources and the build folder (the clone itself, for its
# build-test/ or build-dev/). A base of / would make the system's headers relative too, which then
# differ with the depth of the clone, and no clone at another depth hit. The working folder stays
# out of the hash (CCACHE_NOHASHDIR), though the line tables name it. A file built on a precompiled
# header is hashed with the header's checksum (CCACHE_PCH_EXTSUM), which cmake/kv_ccache writes
# beside each header. scripts/tests/cache_across_folders_test.sh compiles through it in two clones.
function(kv_compiler_cache_launcher var source_dir binary_dir ccache)
  set(base ${source_dir})
  string(FIND "${binary_dir}/" "${base}/" at)
  while(NOT at EQUAL 0 AND NOT base STREQUAL "/")
    cmake_path(GET base PARENT_PATH base)
    string(FIND "${binary_dir}/" "${base}/" at)
  endwhile()
  set(${var} env CCACHE_SLOPPINESS=pch_defines,time_macros CCACHE_DEPEND=1 CCACHE_PCH_EXTSUM=1
    CCACHE_BASEDIR=${base} CCACHE_NOHASHDIR=1
    ${source_dir}/cmake/kv_ccache ${source_dir} ${binary_dir} ${ccache} PARENT_SCOPE)
endfunction()
