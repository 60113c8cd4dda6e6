/* The C interface between script threads and plug-in libraries: shared
 * objects that a script names in its uses clause ("zip.so", or "zip.dll" as
 * scripts written for Windows say) or that serve the functions named
 * "<key>_<name>" from the folder packages/ of the program folder.
 *
 * A plug-in library exports, with C linkage:
 *   int32_t qd_plugin_abi(void);  QD_PLUGIN_ABI_VERSION; without it, or with
 *                                 another value, the library is unloaded
 *                                 again and nothing of it is called
 *   void DoInit(void *script, qd_add_function_fn, qd_add_variable_fn,
 *               qd_add_const_fn, qd_add_enum_fn);
 *                                 optional; called once per thread after a
 *                                 load for a uses clause, with the thread's
 *                                 script and the four registration callbacks
 *                                 (only during DoInit)
 *   void DoFree(void);            optional; called once per thread before
 *                                 the thread unloads the library
 *   void <name>(qd_value *result, int32_t argc, const qd_value *argv);
 *                                 one per function, named by the function's
 *                                 name in lower case; at most 6 arguments
 *
 * Values cross the boundary by copy only, so host and library never free
 * each other's memory and each keeps its own allocator (one process heap;
 * no memory manager is shared). Texts are UTF-8 with their length in bytes
 * and a NUL after them. Argument texts stay valid for the call. A result
 * text belongs to the library and must stay valid until the function
 * returns (a static or thread-local buffer will do); the host copies it
 * before anything else runs. A function that leaves the result's kind at
 * QD_EMPTY gives nothing (the call keeps the value the engine gave it).
 *
 * Threads: each script thread loads, calls and unloads its libraries on its
 * own; one library may serve several threads at once. */
#ifndef QD_PLUGIN_H
#define QD_PLUGIN_H

#include <stdint.h>

#define QD_PLUGIN_ABI_VERSION 1
#define QD_PLUGIN_MAX_ARGS 6

#ifdef __cplusplus
extern "C" {
#endif

enum qd_kind {
  QD_EMPTY = 0, /* no value */
  QD_NULL = 1,
  QD_INT = 2,   /* integer */
  QD_FLOAT = 3, /* number */
  QD_BOOL = 4,  /* integer: 0 false, anything else true */
  QD_TEXT = 5   /* text, length */
};

typedef struct qd_value {
  int32_t kind;     /* enum qd_kind */
  int32_t reserved; /* 0 */
  int64_t integer;
  double number;
  const char *text; /* UTF-8, NUL after length bytes */
  int64_t length;
} qd_value;

/* Registration callbacks, valid during DoInit only; script is the pointer
 * DoInit was given. Declarations are script declaration texts, for example
 * "function zip_count(path:string):integer;". */
typedef void (*qd_add_function_fn)(void *script, const char *declaration, const char *category,
                                   const char *description);
typedef void (*qd_add_variable_fn)(void *script, const char *name, const char *type_name, const qd_value *value);
typedef void (*qd_add_const_fn)(void *script, const char *name, const char *type_name, const qd_value *value);
typedef void (*qd_add_enum_fn)(void *script, const char *type_name, const char *names);

typedef int32_t (*qd_plugin_abi_fn)(void);
typedef void (*qd_do_init_fn)(void *script, qd_add_function_fn add_function, qd_add_variable_fn add_variable,
                              qd_add_const_fn add_const, qd_add_enum_fn add_enum);
typedef void (*qd_do_free_fn)(void);
typedef void (*qd_function_fn)(qd_value *result, int32_t argc, const qd_value *argv);

#ifdef __cplusplus
}
#endif

#endif /* QD_PLUGIN_H */
