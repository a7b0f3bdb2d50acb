/*
 * tq/platform.h - calling convention and export macros for the tqtext ABI.
 *
 * Every exported entry and every host operation that crosses the boundary
 * uses the C calling convention, spelled TQ_CALL. On 32-bit Windows that is
 * __cdecl (the reader is built to be loaded by hosts compiled with any
 * default convention); elsewhere the platform's one C convention applies.
 */
#ifndef TQ_PLATFORM_H
#define TQ_PLATFORM_H

#if defined(_WIN32) && !defined(_WIN64)
#define TQ_CALL __cdecl
#else
#define TQ_CALL
#endif

/* TQ_API marks the five exported entries. The Windows DLL takes its export
 * table (names and ordinals) from a module definition file, so the library
 * itself needs no dllexport; its users import (define TQ_STATIC_LIBRARY when
 * linking the static library instead). ELF builds use hidden visibility by
 * default and open up exactly these. */
#if defined(_WIN32)
#if defined(TQ_BUILDING_LIBRARY) || defined(TQ_STATIC_LIBRARY)
#define TQ_API
#else
#define TQ_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define TQ_API __attribute__((visibility("default")))
#else
#define TQ_API
#endif

#ifdef __cplusplus
#define TQ_EXTERN_C_BEGIN extern "C" {
#define TQ_EXTERN_C_END }
#else
#define TQ_EXTERN_C_BEGIN
#define TQ_EXTERN_C_END
#endif

/* Compile-time layout checks, in C99 too (as a negative array size). */
#define TQ_CONCAT_(a, b) a##b
#define TQ_CONCAT(a, b) TQ_CONCAT_(a, b)
#if defined(__cplusplus)
#define TQ_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define TQ_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#else
/* __COUNTER__ keeps the names apart when two headers put a check on the
 * same line number; __LINE__ serves compilers without it. */
#if defined(__COUNTER__)
#define TQ_LAYOUT_CHECK_ID __COUNTER__
#else
#define TQ_LAYOUT_CHECK_ID __LINE__
#endif
#define TQ_STATIC_ASSERT(cond, msg) \
  typedef char TQ_CONCAT(tq_layout_check_, TQ_LAYOUT_CHECK_ID)[(cond) ? 1 : -1]
#endif

#endif /* TQ_PLATFORM_H */
