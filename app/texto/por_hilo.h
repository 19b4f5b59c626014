#pragma once
// TESSIVO_POR_HILO: what a function keeps for the thread that runs it, such as
// a compiled regular expression.
//
// MinGW-w64's GCC keeps thread_local objects in emulated TLS, which its thread
// library may free before it runs those objects' destructors when a thread
// ends: the destructor then works on freed memory and corrupts the heap (crashes
// while reading PDFs on several threads). There, the object is one for every
// thread instead; a const QRegularExpression can be matched from several
// threads at once (Qt compiles it under a lock).
#if defined(__MINGW32__)
#define TESSIVO_POR_HILO static
#else
#define TESSIVO_POR_HILO thread_local
#endif
