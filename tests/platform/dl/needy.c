/* A library that cannot load without the probe library. */
const char *probe_variant(void);

const char *needy_variant(void) { return probe_variant(); }
