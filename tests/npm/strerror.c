/* The C interface's text for each failure of the codec, one "STATUS TEXT"
 * line each: what the package's messages are checked against. */
#include <rast/rast.h>
#include <stdio.h>

int main(void) {
    for (int status = RAST_E_WIDTH_OUT_OF_RANGE; status <= RAST_E_OUT_OF_MEMORY; ++status)
        printf("%d %s\n", status, rast_strerror(status));
    return 0;
}
