/* A module with an entry point and nothing else, which the module tests copy, link and swap. */
__attribute__((visibility("default"))) int kv_module_probe_entry(void) { return 7; }
