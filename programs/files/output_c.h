/* An output by name for a caller in C (the Python module): the very rules
 * the programs follow for their outputs (files/platform.hpp, Output),
 * behind an opaque handle. A new output gets what a plain create gives it
 * under the umask; an existing file is replaced only when everything was
 * written, by a file that keeps its permission bits and group; a device,
 * a FIFO or a file with further hard links is written in place; a symbolic
 * link stays and the file it points to is replaced; an output that is the
 * input is refused before it is touched.
 *
 * The bytes go through a rast_writer (rast/rast.h), so the codec's stream
 * calls write them as the programs do. Outputs opened here leave the
 * process's signals alone: an interrupt does not remove the temporary
 * file, rast_output_discard() does (and a failed rast_output_commit()).
 * Several threads may each have outputs of their own at once. */
#ifndef RAST_FILES_OUTPUT_C_H
#define RAST_FILES_OUTPUT_C_H

#include <rast/rast.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct rast_output rast_output;

typedef enum rast_output_status {
    RAST_OUTPUT_OK = 0,
    RAST_OUTPUT_CANNOT_OPEN = 1, /* errno says why where the system said it, else 0 */
    RAST_OUTPUT_SAME_FILE = 2,   /* the output name is the file open as the input */
    RAST_OUTPUT_WRITE_FAILED = 3 /* a write, the close or the rename failed */
} rast_output_status;

/* No input to hold the output name against. */
#define RAST_OUTPUT_NO_INPUT ((intptr_t)-1)

/* Opens `name` as an output; `input` is the descriptor of the input file
 * of the run (RAST_OUTPUT_NO_INPUT: none), and an output name that is the
 * same file (the same name, another spelling of it, a link to it) is
 * refused. *output is set only on RAST_OUTPUT_OK. */
rast_output_status rast_output_open(const char* name, intptr_t input, rast_output** output);

/* The writer of `output`: write() takes all the bytes or fails, rewind()
 * goes back to the first byte (it fails where the output cannot seek).
 * Once a write has failed, the output is not committed. */
rast_writer rast_output_writer(rast_output* output);

/* Closes the output and puts it in place; frees `output` either way. On
 * RAST_OUTPUT_WRITE_FAILED the output name keeps what it had (except an
 * output written in place) and no temporary file is left. */
rast_output_status rast_output_commit(rast_output* output);

/* Frees `output` uncommitted: its temporary file is removed, the output
 * name keeps what it had. NULL is allowed. */
void rast_output_discard(rast_output* output);

#ifdef __cplusplus
}
#endif

#endif
