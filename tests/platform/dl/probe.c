/* A library that says which copy it is. */
const char *probe_variant(void) { return PROBE_VARIANT; }
