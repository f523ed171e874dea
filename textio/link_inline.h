// The mark of a function of the value scan that another file calls for
// every value (the conversion of a real token, the scan of a statement):
// where the build links with link-time optimisation, the function is
// inlined into its caller as if both were one file, and loading a series
// takes fewer instructions than with a call (bench/count-instructions, its
// loading column, with the mark and without). Elsewhere the function stays
// a call, and GCC warns that it might not be inlinable, a warning that
// would make the build fail: it is turned off around the marked definitions
// alone.
//
//   TEXTIO_LINK_INLINE_BEGIN
//   ScanResult scan_statement(...) { ... }
//   TEXTIO_LINK_INLINE_END
#pragma once

#if defined(__GNUC__) && !defined(__clang__)
#define TEXTIO_LINK_INLINE_BEGIN \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wattributes\"") [[gnu::always_inline]]
#define TEXTIO_LINK_INLINE_END _Pragma("GCC diagnostic pop")
#else
#define TEXTIO_LINK_INLINE_BEGIN [[gnu::always_inline]]
#define TEXTIO_LINK_INLINE_END
#endif
