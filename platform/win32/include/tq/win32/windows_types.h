#ifndef TQ_WIN32_WINDOWS_TYPES_H
#define TQ_WIN32_WINDOWS_TYPES_H

/* The project-wide Windows handle types used in exported interfaces. Plain C
   and C++, no other includes. */
#ifndef TQ_HWND_DEFINED
#define TQ_HWND_DEFINED
typedef struct HWND__* HWND;
#endif

#endif /* TQ_WIN32_WINDOWS_TYPES_H */
