/* Message catalogues are not used on Windows: GLib and GMime need only the
   gettext entry points, which hand back the untranslated text. */
#ifndef TESSIVO_LIBINTL_H
#define TESSIVO_LIBINTL_H
#include <locale.h>
/* Windows' C library has no message category; gettext's header adds one. */
#ifndef LC_MESSAGES
#define LC_MESSAGES 1729
#endif
/* The text handed back is a format when the original is one, as with gettext. */
#define TESSIVO_FORMATO(n) __attribute__((__format_arg__(n)))
#ifdef __cplusplus
extern "C" {
#endif
char *gettext(const char *msgid) TESSIVO_FORMATO(1);
char *dgettext(const char *domain, const char *msgid) TESSIVO_FORMATO(2);
char *dcgettext(const char *domain, const char *msgid, int category) TESSIVO_FORMATO(2);
char *ngettext(const char *msgid, const char *plural, unsigned long n) TESSIVO_FORMATO(1) TESSIVO_FORMATO(2);
char *dngettext(const char *domain, const char *msgid, const char *plural, unsigned long n)
    TESSIVO_FORMATO(2) TESSIVO_FORMATO(3);
char *dcngettext(const char *domain, const char *msgid, const char *plural, unsigned long n, int category)
    TESSIVO_FORMATO(2) TESSIVO_FORMATO(3);
char *textdomain(const char *domain);
char *bindtextdomain(const char *domain, const char *dirname);
char *bind_textdomain_codeset(const char *domain, const char *codeset);
#ifdef __cplusplus
}
#endif
#endif
