// Refused in the shell's portable sources (platform/portableSources.h): malloc_trim and the other
// glibc extensions it declares have their portable forms in platform/system.h.
#error "<malloc.h> is Linux-only: use platform/system.h"
