/* Compiled for a 32-bit target: the header's own static assertions check
   the 32-byte parameter block and every record offset there. */
#include <pagestruct/pagestruct.h>

_Static_assert(sizeof(void *) == 4, "this check is for 32-bit targets");
_Static_assert(sizeof(DocStructParams) == 32, "parameter block");

int main(void) { return 0; }
