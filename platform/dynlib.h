/* Dynamic libraries: load by driver name, look up entries, unload.
 *
 * Library names (plat_lib_file_name):
 *   "foo"                      the file "libfoo.so"
 *   "foo.dll", "FOO.DLL"       also "libfoo.so": a file name of the Windows
 *                              family is its stem, so "vxlapi.dll" is
 *                              libvxlapi.so and "PCANBasic.dll" libPCANBasic.so
 *   a name with a "/"          a path, used as it stands
 * File names are matched without regard to ASCII case, as on the systems
 * those names come from: "PCAN_ISA.DLL" finds libpcan_isa.so.  A file whose
 * name matches exactly is preferred in each directory.  The file is searched first
 * in the directory of the library (or program) that contains `anchor`, then
 * along the dynamic linker's own search path (LD_LIBRARY_PATH, run paths,
 * ld.so.cache, /lib, /usr/lib ...).
 *
 * Every failure reports a system error number through `*err`:
 *   ENOENT                    the file was not found anywhere
 *   PLAT_ERR_NO_ENTRY         the library has no entry of that name
 *   the file was found but could not be loaded:
 *     ENOEXEC                 not an ELF shared object of this machine
 *     EACCES                  no permission to read it (or a library it needs)
 *     ELIBACC                 a library it needs cannot be found
 *     ENOMEM                  out of memory while loading
 *     ELIBBAD                 anything else (undefined symbols, bad relocations)
 * plat_strerror() gives the text of any of them; plat_lib_last_error() the
 * loader's own words.
 */
#ifndef FERRULE_PLATFORM_DYNLIB_H
#define FERRULE_PLATFORM_DYNLIB_H

#include <stddef.h>
#include <errno.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The fixed error number for "entry not found" (ENOSYS, "Function not
 * implemented"). */
#define PLAT_ERR_NO_ENTRY ENOSYS

/* Writes the file name of library `name` ("vxlapi.dll" -> "libvxlapi.so")
 * into `file` (size `size`).  Returns 0, EINVAL for an empty name or a path,
 * ENAMETOOLONG when it does not fit. */
int plat_lib_file_name(const char *name, char *file, size_t size);

/* Finds the file of driver `name` without loading it, in the search order
 * above.  Writes the full path to `path` (size `size`) and returns 0, or
 * returns ENOENT (not found) or ENAMETOOLONG. */
int plat_lib_find(const char *name, const void *anchor, char *path, size_t size);

/* Loads driver `name`.  Returns a handle or NULL with `*err` set. */
void *plat_lib_open(const char *name, const void *anchor, int *err);

/* Loads the file `file` through the dynamic loader's own search alone
 * (exact name; or a path when it holds a "/"), without the name rule and
 * the directory of the caller above: for a vendor's library installed
 * under its own file name.  Returns a handle or NULL with `*err` set. */
void *plat_lib_open_exact(const char *file, int *err);

/* Looks up entry `symbol`.  Returns its address or NULL with `*err` set to
 * PLAT_ERR_NO_ENTRY. */
void *plat_lib_symbol(void *lib, const char *symbol, int *err);

/* Unloads.  Returns 0 or a system error number. */
int plat_lib_close(void *lib);

/* The loader's own text for the last failure of plat_lib_open or
 * plat_lib_symbol in this thread ("" when there was none), for diagnostics
 * beside the error number. */
const char *plat_lib_last_error(void);

#ifdef __cplusplus
}
#endif
#endif
