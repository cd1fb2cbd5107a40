// The program's allocator: jemalloc, linked in. The engine's browser side runs in this process and
// makes millions of small allocations on many threads; after a burst of traffic the C library's
// allocator kept some 15 MiB of it as fragmented pages, even after malloc_trim. jemalloc hands freed
// pages back by itself within a second (from a background thread), and two arenas are plenty for
// this process.
extern "C" {
// Read by jemalloc at its start; the name is its interface.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
const char* malloc_conf = "background_thread:true,dirty_decay_ms:1000,muzzy_decay_ms:0,narenas:2";
}
