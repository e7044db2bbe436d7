#ifndef TQ720_H
#define TQ720_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Error record of every exported function (the caller may pass none). The
   message is constant text owned by the library; the caller never frees it. */
typedef struct tq720_error_details_t {
  int32_t code;
  const char* message;
} tq720_error_details_t;

#ifdef __cplusplus
}
#endif

#endif /* TQ720_H */
