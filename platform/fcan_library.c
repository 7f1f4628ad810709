/* libfcan.so holds the CAN transport of ferrule_platform as it is (linked
 * whole, exports limited to fcan_* by fcan.map); this file only gives the
 * library target a source of its own. */
